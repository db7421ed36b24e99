/*
 * Parses urlencoded request bodies and decimal numbers, and escapes text for HTML, keeping no
 * state between calls. parseForm splits a body on & and =, decodes both halves with urlDecode, and
 * caps how many fields there are and how long each is once decoded. parseList reads each
 * comma-separated item with parseInt.
 */
#include "form.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace rankd {

namespace {

// Returns -1 for anything that is not a hex digit, so urlDecode leaves a malformed escape as it
// stands.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool parseInt(const std::string& s, int& out) {
    // Eleven characters fit a sign and ten digits, as in -2147483648. A sign is allowed only first
    // and only before more characters, so "-" or "+" alone fails. The range check after strtol
    // rejects values such as 2147483648 that a long can hold but an int cannot.
    if (s.empty() || s.size() > 11) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] >= '0' && s[i] <= '9') && !(i == 0 && (s[i] == '-' || s[i] == '+') && s.size() > 1)) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

bool parseList(const std::string& s, std::array<int, RANKING_STAGES>& out) {
    std::size_t start = 0;
    for (int n = 0; n < RANKING_STAGES; ++n) {
        std::size_t comma = s.find(',', start);
        bool last = n == RANKING_STAGES - 1;
        // Every item but the last must end in a comma and the last must not, so too few or too
        // many items fail. An empty item, as in "1,,2", fails in parseInt.
        if (last != (comma == std::string::npos)) return false;
        if (!parseInt(s.substr(start, last ? std::string::npos : comma - start), out[n])) return false;
        start = comma + 1;
    }
    return true;
}

std::string urlDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool parseForm(const std::string& body, Form& form) { return parseForm(body, form, FORM_FIELD_MAX); }

bool parseForm(const std::string& body, Form& form, std::size_t fieldMax) {
    std::size_t start = 0, fields = 0;
    // The loop runs once past the last & so that the final pair is read; an empty body gives one
    // empty piece, which is skipped.
    while (start <= body.size()) {
        std::size_t amp = body.find('&', start);
        std::string pair = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        start = amp == std::string::npos ? body.size() + 1 : amp + 1;
        std::size_t eq = pair.find('=');
        // A piece without = is skipped and does not count toward FORM_FIELDS_MAX.
        if (eq == std::string::npos) continue;
        if (++fields > FORM_FIELDS_MAX) return false;
        std::string name = urlDecode(pair.substr(0, eq));
        std::string value = urlDecode(pair.substr(eq + 1));
        // Lengths are checked after decoding, so "%41" counts as one byte.
        if (name.size() > fieldMax || value.size() > fieldMax) return false;
        form[name] = value;
    }
    return true;
}

std::string field(const Form& form, const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace rankd
