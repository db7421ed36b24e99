/*
 * Converts text between CP932 and UTF-8 through iconv, and checks a UTF-8 ID for the ranking
 * server. idProblem first decodes and validates the code points, then sends each character through
 * CP932 and back, and measures the ID by its CP932 byte count; an empty result means the ID is
 * acceptable.
 */
#include "text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace rankd {

namespace {

bool convert(const char* from, const char* to, const std::string& in, std::string& out) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    // Allows four output bytes per input byte plus slack; if that runs short, iconv fails and the
    // whole conversion returns false.
    std::vector<char> buf(in.size() * 4 + 16);
    char* dst = buf.data();
    std::size_t room = buf.size();
    // The second call, with null input, flushes any pending shift state; success needs both calls
    // to succeed.
    bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &dst, &room) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    // room counts down from the buffer size, so only the bytes actually written are kept.
    if (ok) out.assign(buf.data(), buf.size() - room);
    return ok;
}

}  // namespace

bool cp932ToUtf8(const std::string& cp932, std::string& out) { return convert("CP932", "UTF-8", cp932, out); }

bool utf8ToCp932(const std::string& utf8, std::string& out) { return convert("UTF-8", "CP932", utf8, out); }

}  // namespace rankd

#include "protocol/ranking_protocol.h"

namespace rankd {

namespace {

// The code points of a UTF-8 text; false when it is not valid UTF-8.
bool codePoints(const std::string& s, std::u32string& out) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of continuation bytes, e.g. 0xE3 gives 2.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // A sequence cut short by the end of the string is refused.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
        char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values above U+10FFFF and
        // surrogates.
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace

std::string idProblem(const std::string& utf8) {
    std::u32string cps;
    if (utf8.empty()) return "Please enter an ID.";
    if (!codePoints(utf8, cps)) return "The ID is not valid text.";
    for (char32_t c : cps) {
        bool refused = c < 0x20 || (c >= 0x7F && c < 0xA0);
        for (char32_t r : RANKING_ID_REFUSED) refused = refused || c == r;
        if (refused) return "The ID may not hold spaces, commas or control characters.";
    }
    std::string cp932, back;
    // i steps through bytes and n through code points; validation above guarantees each lead byte
    // gives the right length.
    for (std::size_t i = 0, n = 0; n < cps.size(); ++n) {
        // The length of this character's UTF-8 form.
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        std::size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
        std::string one = utf8.substr(i, len), bytes;
        i += len;
        // A character is kept only if it survives conversion to CP932 and back unchanged.
        if (!utf8ToCp932(one, bytes) || !cp932ToUtf8(bytes, back) || back != one)
            return "The ID holds a character the game cannot show: " + one;
        cp932 += bytes;
    }
    // The limit counts CP932 bytes, so a two-byte Japanese character counts twice.
    if (cp932.size() > static_cast<std::size_t>(RANKING_TEXT_MAX))
        return "The ID is too long: at most 32 letters, digits or signs, or 16 Japanese characters.";
    return "";
}

}  // namespace rankd
