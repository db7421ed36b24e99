// velmora-rankd's multipart/form-data reader, as a pack upload reaches it:
// the first line of the input is the Content-Type header, the rest the
// body. Properties: a boundary taken from the header is one RFC 2046
// allows and reads back the same when quoted; a body read holds at most
// the parts allowed, each named once, each part's bytes found in the body,
// and written out again as curl writes a form it reads back as the same
// parts; a refusal says why in one line.
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "multipart.h"

namespace {

// A parameter value quoted as a header carries it.
std::string quoted(const std::string& v) {
    std::string out = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

void boundaryAllowed(const std::string& b) {
    FUZZ_CHECK(!b.empty() && b.size() <= 70 && b.back() != ' ');
    std::string again;
    FUZZ_CHECK(rankd::multipartBoundary("multipart/form-data; boundary=" + quoted(b), again));
    FUZZ_CHECK(again == b);
}

// The parts as curl sends them. False when a header written so would pass
// the reader's cap on a header line (quoting may lengthen what was sent).
bool written(const std::vector<rankd::Part>& parts, const std::string& boundary, std::string& body) {
    body = "--" + boundary;
    for (const rankd::Part& p : parts) {
        std::string disposition = "Content-Disposition: form-data; name=" + quoted(p.name);
        if (p.file) disposition += "; filename=" + quoted(p.filename);
        if (disposition.size() > rankd::MULTIPART_HEADER_MAX) return false;
        body += "\r\n" + disposition + "\r\n";
        if (p.file) body += "Content-Type: application/octet-stream\r\n";
        body += "\r\n" + p.data + "\r\n--" + boundary;
    }
    body += "--\r\n";
    return true;
}

bool sameParts(const std::vector<rankd::Part>& a, const std::vector<rankd::Part>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].file != b[i].file || a[i].filename != b[i].filename || a[i].data != b[i].data)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nl = input.find('\n');
    const std::string type = input.substr(0, nl);
    const std::string body = nl == std::string::npos ? std::string() : input.substr(nl + 1);

    // Without a boundary from the header, the line itself is tried as one:
    // the reader must refuse what RFC 2046 does not allow on its own.
    std::string boundary;
    if (rankd::multipartBoundary(type, boundary))
        boundaryAllowed(boundary);
    else
        boundary = type;

    std::vector<rankd::Part> parts;
    std::string why;
    if (!rankd::parseMultipart(body, boundary, parts, why)) {
        FUZZ_CHECK(!why.empty() && why.find('\n') == std::string::npos);
        FUZZ_CHECK(parts.size() <= rankd::MULTIPART_PARTS_MAX);
        return 0;
    }
    boundaryAllowed(boundary);
    FUZZ_CHECK(body.size() <= rankd::MULTIPART_BODY_MAX && parts.size() <= rankd::MULTIPART_PARTS_MAX);
    for (const rankd::Part& p : parts) {
        FUZZ_CHECK(!p.name.empty());
        FUZZ_CHECK(rankd::findPart(parts, p.name) == &p);
        FUZZ_CHECK(p.file || p.filename.empty());
        FUZZ_CHECK(body.find(p.data) != std::string::npos);
    }

    std::string again;
    if (!written(parts, boundary, again)) return 0;
    std::vector<rankd::Part> back;
    FUZZ_CHECK(rankd::parseMultipart(again, boundary, back, why));
    FUZZ_CHECK(sameParts(parts, back));
    return 0;
}
