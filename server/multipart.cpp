/*
 * Reads multipart/form-data in two steps: multipartBoundary takes the boundary from a Content-Type
 * value, and parseMultipart splits a body held whole in memory at that boundary into named Parts
 * that findPart looks up. Both rely on one reader of ;-separated header parameters and check the
 * boundary against RFC 2046's characters. Every malformed or oversized input ends in false;
 * parseMultipart then also sets a reason and leaves in parts those read before the failure.
 */
#include "multipart.h"

#include <cctype>

namespace rankd {

namespace {

std::string lower(std::string s) {
    // The cast to unsigned char keeps bytes above 0x7F valid input for tolower.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only spaces and tabs count as blanks.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// RFC 2046's bchars, 1 to 70 of them, not ending in a space.
bool validBoundary(const std::string& b) {
    // A space is allowed inside a boundary, only not at its end.
    static const std::string others = "'()+_,-./:=? ";
    if (b.empty() || b.size() > 70 || b.back() == ' ') return false;
    for (char c : b)
        if (!std::isalnum(static_cast<unsigned char>(c)) && others.find(c) == std::string::npos) return false;
    return true;
}

// The parameters after the first ';' of a header value: name=value or
// name="quoted \"value\"". False on a quote left open or a control byte.
bool parameters(const std::string& value, std::vector<std::pair<std::string, std::string>>& out) {
    // Starts past the first ';', so the type before it is never read as a parameter; with no ';'
    // the loop does not run and the result is true with nothing added.
    std::size_t i = value.find(';');
    while (i != std::string::npos && i < value.size()) {
        ++i;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        const std::size_t eq = value.find('=', i);
        // No '=' left: true only when the rest is blank, as after the trailing ';' of "a=b;",
        // false for "a=b; junk".
        if (eq == std::string::npos) return trim(value.substr(i)).empty();
        const std::string key = lower(trim(value.substr(i, eq - i)));
        std::string v;
        i = eq + 1;
        // Example: name="a\"b" yields a"b, since a backslash takes the next byte as it is; after
        // the closing quote only blanks may come before a ';' or the end.
        if (i < value.size() && value[i] == '"') {
            ++i;
            for (;; ++i) {
                if (i >= value.size()) return false;
                const char c = value[i];
                if (c == '"') break;
                if (c == '\\' && i + 1 < value.size()) {
                    v += value[++i];
                    continue;
                }
                v += c;
            }
            ++i;
            while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
            if (i < value.size() && value[i] != ';') return false;
        } else {
            const std::size_t end = value.find(';', i);
            // Unquoted: up to the next ';' or the end, trimmed; i becomes that ';' or npos, and
            // npos ends the loop.
            v = trim(value.substr(i, end == std::string::npos ? std::string::npos : end - i));
            i = end;
        }
        // Checked after unescaping, so a control byte passed through a backslash is refused as
        // well.
        for (char c : v)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        // Repeated keys are all kept in order; the callers decide which one counts.
        out.emplace_back(key, v);
        if (i >= value.size()) break;
    }
    return true;
}

bool fail(std::string& why, const char* what) {
    why = what;
    return false;
}

}  // namespace

bool multipartBoundary(const std::string& contentType, std::string& boundary) {
    const std::size_t semi = contentType.find(';');
    // The type before any ';' is compared case-insensitively, so "Multipart/Form-Data; boundary=x"
    // is taken.
    if (lower(trim(contentType.substr(0, semi))) != "multipart/form-data") return false;
    std::vector<std::pair<std::string, std::string>> params;
    if (!parameters(contentType, params)) return false;
    boundary.clear();
    for (const auto& [k, v] : params)
        if (k == "boundary") {
            // A second boundary parameter is refused; a missing one leaves boundary empty, which
            // validBoundary refuses.
            if (!boundary.empty()) return false;
            boundary = v;
        }
    return validBoundary(boundary);
}

bool parseMultipart(const std::string& body, const std::string& boundary, std::vector<Part>& parts,
                    std::string& why) {
    parts.clear();
    if (body.size() > MULTIPART_BODY_MAX) return fail(why, "the body is too large");
    if (!validBoundary(boundary)) return fail(why, "no valid boundary");
    const std::string dash = "--" + boundary;
    // The CRLF before each boundary belongs to the delimiter, not to the data of the part it ends.
    const std::string delimiter = "\r\n" + dash;
    // A preamble before the first boundary is allowed and ignored.
    std::size_t pos;
    // A body opening with the boundary has no preamble; otherwise the first delimiter is searched
    // for.
    if (body.compare(0, dash.size(), dash) == 0) {
        pos = dash.size();
    } else {
        pos = body.find(delimiter);
        if (pos == std::string::npos) return fail(why, "no boundary in the body");
        pos += delimiter.size();
    }
    // Each turn reads one part; "--b--" right after the first boundary ends with true and no
    // parts.
    for (;;) {
        // After a boundary: "--" closes the body, CRLF opens a part.
        if (body.compare(pos, 2, "--") == 0) return true;  // an epilogue after it is ignored
        // Blanks may follow a boundary before its line ends.
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
        if (body.compare(pos, 2, "\r\n") != 0) return fail(why, "a boundary not followed by a line end");
        pos += 2;
        // Checked before a part is read: the eighth part is taken, a ninth fails.
        if (parts.size() == MULTIPART_PARTS_MAX) return fail(why, "too many parts");
        Part part;
        bool named = false;
        for (std::size_t lines = 0;; ++lines) {
            const std::size_t end = body.find("\r\n", pos);
            if (end == std::string::npos) return fail(why, "a part's headers do not end");
            // The length is checked before the line is copied.
            if (end - pos > MULTIPART_HEADER_MAX) return fail(why, "a part's header is too long");
            const std::string line = body.substr(pos, end - pos);
            pos = end + 2;
            if (line.empty()) break;
            // Counted after the blank line ends the headers, so eight header lines pass and a
            // ninth fails.
            if (lines == MULTIPART_HEADERS_MAX) return fail(why, "too many headers in a part");
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos || colon == 0) return fail(why, "a part's header is not a header");
            const std::string key = lower(line.substr(0, colon));
            const std::string value = trim(line.substr(colon + 1));
            // Only the disposition and the transfer encoding are read; any other header,
            // Content-Type included, is ignored.
            if (key == "content-disposition") {
                if (named) return fail(why, "a part has two dispositions");
                const std::size_t semi = value.find(';');
                if (lower(trim(value.substr(0, semi))) != "form-data") return fail(why, "a part is not form-data");
                std::vector<std::pair<std::string, std::string>> params;
                if (!parameters(value, params)) return fail(why, "a part's disposition cannot be read");
                for (const auto& [k, v] : params) {
                    // A repeated name or filename parameter keeps the last one; a filename, even
                    // an empty one, marks the part as a file.
                    if (k == "name") {
                        part.name = v;
                        named = true;
                    } else if (k == "filename") {
                        part.file = true;
                        part.filename = v;
                    }
                }
            } else if (key == "content-transfer-encoding") {
                const std::string e = lower(value);
                if (e != "binary" && e != "8bit" && e != "7bit") return fail(why, "a part is encoded");
            }
        }
        // A name parameter given empty counts as no name.
        if (!named || part.name.empty()) return fail(why, "a part without a name");
        // A linear search, over at most eight parts.
        if (findPart(parts, part.name)) return fail(why, "a field given twice");
        const std::size_t end = body.find(delimiter, pos);
        if (end == std::string::npos) return fail(why, "the body does not end with its boundary");
        // The data is everything up to the next CRLF and boundary; it may hold any bytes, CRLFs
        // included, but not that delimiter.
        part.data = body.substr(pos, end - pos);
        parts.push_back(std::move(part));
        pos = end + delimiter.size();
    }
}

// The first part of that name; the pointer is into parts and lasts only while that vector is left
// unchanged.
const Part* findPart(const std::vector<Part>& parts, const std::string& name) {
    for (const Part& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace rankd
