// Drawing, measuring and converting text from a glyph set (glyph_set.h),
// and its file. Free of any library, for the browser's build.
#include "platform/glyph_set.h"

#include <algorithm>
#include <cstring>

namespace kit::detail {

// Linear search: the first face with this size and weight wins, so a later duplicate is never
// used; nullptr when none matches.
const GlyphFace* GlyphSet::face(int size, bool bold) const {
    for (const GlyphFace& f : faces)
        if (f.size == size && f.bold == bold) return &f;
    return nullptr;
}

namespace {

// A UTF-8 continuation byte has the pattern 10xxxxxx, e.g. 0xA9 & 0xC0 is 0x80.
bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Cut means the sequence runs past the end of the text. Bad means an invalid lead byte, a missing
// continuation byte, or a value that is overlong, above U+10FFFF or a surrogate.
enum class Utf8Step { Ok, Cut, Bad };

// One character at text[i] (of n bytes): its code point and length, or why
// there is none.
Utf8Step stepUtf8(const unsigned char* text, std::size_t n, std::size_t i, char32_t& c, std::size_t& len) {
    const unsigned char b = text[i];
    char32_t min = 0;
    if (b < 0x80) {
        c = b;
        len = 1;
        return Utf8Step::Ok;
    } else if (b >= 0xC2 && b < 0xE0) {
        c = b & 0x1F, len = 2, min = 0x80;
    } else if (b >= 0xE0 && b < 0xF0) {
        c = b & 0x0F, len = 3, min = 0x800;
    } else if (b >= 0xF0 && b < 0xF8) {
        // Lead bytes 0xF5 to 0xF7 pass here, but the value they build is above 0x10FFFF and is
        // refused below, e.g. 0xF5 & 0x07 is 5, and 5 << 18 is 0x140000.
        c = b & 0x07, len = 4, min = 0x10000;
    } else if (b >= 0xF8 && b < 0xFE) {
        // The old five- and six-byte forms: never a character, but one cut
        // short at the end is dropped like any other.
        c = 0, len = b < 0xFC ? 5 : 6, min = 0xFFFFFFFF;
    } else {
        return Utf8Step::Bad;
    }
    // Running out of text is checked first, so a valid but unfinished sequence reports Cut, while
    // a wrong byte inside the text reports Bad.
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= n) return Utf8Step::Cut;
        if (!continuation(text[i + k])) return Utf8Step::Bad;
        c = (c << 6) | (text[i + k] & 0x3F);
    }
    // min refuses overlong forms: E0 80 80 builds 0, below 0x800. E3 81 82 builds 3, then 0xC1,
    // then 0x3042, which passes.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return Utf8Step::Bad;
    return Utf8Step::Ok;
}

// Resynchronises after a bad or cut character by stepping past its lead byte and every
// continuation byte after it, so a broken sequence costs one replacement.
std::size_t skipBad(const unsigned char* text, std::size_t n, std::size_t i) {
    std::size_t j = i + 1;
    while (j < n && continuation(text[j])) ++j;
    return j;
}

// Lowest byte first, so 0x01020304 appends 04 03 02 01; Reader::u32 reads the same order.
void putU32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// A cursor over the bytes. A read that would pass the end sets ok to false for good and returns 0
// or nullptr without moving at.
struct Reader {
    const std::string& bytes;
    std::size_t at = 0;
    bool ok = true;
    std::uint32_t u32() {
        if (at + 4 > bytes.size()) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
        at += 4;
        return v;
    }
    // The pointer aims into bytes and is only good while that string lives unchanged.
    const unsigned char* take(std::size_t n) {
        if (at + n > bytes.size()) {
            ok = false;
            return nullptr;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        at += n;
        return p;
    }
};

// sizeof MAGIC counts the terminating zero, hence the sizeof MAGIC - 1 used when saving and
// loading.
const char MAGIC[] = "VGLYPHS2";
// A character's advance and sides fit a byte each.
constexpr int MAX_SIDE = 255;

}  // namespace

// The input must be NUL-terminated. Each Bad or Cut character adds one U+FFFD, e.g. "A\xC3" gives
// 'A' then U+FFFD.
std::u32string decodeUtf8(const char* utf8) {
    std::u32string out;
    const auto* text = reinterpret_cast<const unsigned char*>(utf8);
    const std::size_t n = std::strlen(utf8);
    for (std::size_t i = 0; i < n;) {
        char32_t c = 0;
        std::size_t len = 1;
        if (stepUtf8(text, n, i, c, len) == Utf8Step::Ok) {
            out.push_back(c);
            i += len;
        } else {
            out.push_back(0xFFFD);
            i = skipBad(text, n, i);
        }
    }
    return out;
}

// Picks one to four bytes by range, e.g. U+3042 becomes E3 81 82.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace {

// The characters' places in a text: where each mask goes, and the text's size.
struct Layout {
    // Each entry pairs the pen x where a mask starts with a pointer into the face's glyph map,
    // valid while the set is unchanged.
    std::vector<std::pair<int, const Glyph*>> placed;
    int w = 0, h = 0;
};

// Fails for an unknown face, null or empty text, or text where no character finds a glyph, even
// through the U+FFFD fallback.
bool layOut(const GlyphSet& set, const char* utf8, int size, bool bold, Layout& out) {
    const GlyphFace* f = set.face(size, bold);
    if (!f || !utf8 || !*utf8) return false;
    const std::u32string text = decodeUtf8(utf8);
    int pen = 0, right = 0, tallest = 0;
    for (char32_t c : text) {
        auto it = f->glyphs.find(c);
        if (it == f->glyphs.end()) it = f->glyphs.find(0xFFFD);
        if (it == f->glyphs.end()) continue;  // a character the set never drew takes no room
        const Glyph& g = it->second;
        out.placed.emplace_back(pen, &g);
        right = std::max(right, pen + g.mask.w);
        tallest = std::max(tallest, g.mask.h);
        // With advances 8 and 9 and cut 1, masks go at x 0 and 7 and the pen ends at 15.
        pen += g.advance - f->cut;
    }
    if (out.placed.empty()) return false;
    // A last mask wider than its step can pass the pen: a 10-wide mask at x 7 makes right 17,
    // beyond a pen of 15.
    out.w = std::max(pen, right);
    // One character is as tall as its own mask; two or more are at least textHeight tall.
    out.h = out.placed.size() > 1 ? std::max(f->textHeight, tallest) : tallest;
    return true;
}

}  // namespace

// One byte per pixel, row-major, l.w wide. Masks only set pixels, so overlaps combine, and columns
// outside [0, l.w) are dropped. On false, out is left untouched.
bool drawGlyphText(const GlyphSet& set, const char* utf8, int size, bool bold, TextMask& out) {
    Layout l;
    if (!layOut(set, utf8, size, bold, l) || l.w <= 0) return false;
    out.w = l.w;
    out.h = l.h;
    out.on.assign(static_cast<std::size_t>(l.w) * l.h, 0);
    for (const auto& [x, g] : l.placed) {
        for (int y = 0; y < g->mask.h; ++y)
            for (int gx = 0; gx < g->mask.w; ++gx)
                if (g->mask.on[static_cast<std::size_t>(y) * g->mask.w + gx] && x + gx >= 0 && x + gx < l.w)
                    out.on[static_cast<std::size_t>(y) * l.w + x + gx] = 1;
    }
    return true;
}

// 0 stands both for a failed layout and for a text with no width.
int measureGlyphText(const GlyphSet& set, const char* utf8, int size, bool bold) {
    Layout l;
    return layOut(set, utf8, size, bold, l) ? l.w : 0;
}

// Any pair other than these two returns the bytes copied, even the same encoding twice.
// dropCutTail chooses between dropping an unfinished last character and writing '?' for it.
std::string convertWithTable(const GlyphSet& set, const char* from, const char* to, const char* bytes,
                             std::size_t length, bool dropCutTail) {
    const std::string f = from, t = to;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    std::string out;
    if (f == "CP932" && t == "UTF-8") {
        for (std::size_t i = 0; i < length;) {
            const unsigned char b = in[i];
            std::uint16_t code = b;
            std::size_t len = 1;
            // A lead byte joins the next byte as lead << 8 | trail, e.g. 0x82 0xA0 gives 0x82A0.
            if (set.leadByte[b]) {
                if (i + 1 >= length) {
                    if (!dropCutTail) out.push_back('?');
                    break;
                }
                code = static_cast<std::uint16_t>(b << 8 | in[i + 1]);
                len = 2;
            }
            auto it = set.fromCp932.find(code);
            if (it == set.fromCp932.end()) {
                // Show '?' and read on from the next byte, as the native converter does.
                out.push_back('?');
                // Only one byte is passed over even when a two-byte code was looked up, so the
                // trail byte is read again as a character of its own.
                i += 1;
                continue;
            }
            appendUtf8(out, it->second);
            i += len;
        }
        return out;
    }
    if (f == "UTF-8" && t == "CP932") {
        for (std::size_t i = 0; i < length;) {
            char32_t c = 0;
            std::size_t len = 1;
            const Utf8Step s = stepUtf8(in, length, i, c, len);
            // Without dropCutTail, a cut sequence gives one '?' through skipBad, like any bad one.
            if (s == Utf8Step::Cut && dropCutTail) break;
            auto it = s == Utf8Step::Ok ? set.toCp932.find(c) : set.toCp932.end();
            if (it == set.toCp932.end()) {
                out.push_back('?');
                i = skipBad(in, length, i);
                continue;
            }
            // A code above 0xFF goes out lead byte first; a smaller code is its single byte.
            if (it->second > 0xFF) out.push_back(static_cast<char>(it->second >> 8));
            out.push_back(static_cast<char>(it->second & 0xFF));
            i += len;
        }
        return out;
    }
    return std::string(bytes, length);
}

// The file holds the magic, then the face count and, for each face, its size, bold flag, cut,
// textHeight, glyph count and glyphs. Both CP932 tables follow as counts and pairs, then 256 lead
// flags. loadGlyphSet reads them in this order.
std::string saveGlyphSet(const GlyphSet& set) {
    std::string out(MAGIC, sizeof MAGIC - 1);
    putU32(out, static_cast<std::uint32_t>(set.faces.size()));
    for (const GlyphFace& f : set.faces) {
        putU32(out, static_cast<std::uint32_t>(f.size));
        putU32(out, f.bold ? 1 : 0);
        putU32(out, static_cast<std::uint32_t>(f.cut));
        putU32(out, static_cast<std::uint32_t>(f.textHeight));
        // In code point order, so the same set gives the same file.
        std::vector<char32_t> order;
        // A glyph too large for the file's bytes is left out (it draws as
        // U+FFFD): none of the game's sizes comes near.
        auto fits = [](int v) { return v >= 0 && v <= MAX_SIDE; };
        // The map's iteration order is unspecified, hence the sort below.
        for (const auto& [c, g] : f.glyphs)
            if (fits(g.advance) && fits(g.mask.w) && fits(g.mask.h)) order.push_back(c);
        std::sort(order.begin(), order.end());
        putU32(out, static_cast<std::uint32_t>(order.size()));
        for (char32_t c : order) {
            const Glyph& g = f.glyphs.at(c);
            // Only the rows with ink in them, one bit a pixel: most of a
            // character's picture is the empty space above and below it.
            const int w = g.mask.w;
            // Blank rows are trimmed from both ends. An all-blank mask ends with top at h and no
            // rows stored.
            int top = 0, end = g.mask.h;
            auto blank = [&](int y) {
                return std::none_of(g.mask.on.begin() + y * w, g.mask.on.begin() + (y + 1) * w,
                                    [](std::uint8_t v) { return v != 0; });
            };
            while (top < end && blank(top)) ++top;
            while (end > top && blank(end - 1)) --end;
            putU32(out, c);
            // Each field is one byte. fits keeps advance, w and h within 255, so top and the row
            // count fit too.
            for (int v : {g.advance, w, g.mask.h, top, end - top}) out.push_back(static_cast<char>(v));
            const std::size_t first = static_cast<std::size_t>(top) * w,
                              count = static_cast<std::size_t>(end - top) * w;
            // Bits are packed low bit first, row after row; a 10-wide glyph with 3 inked rows
            // stores 30 bits in 4 bytes.
            std::string bits((count + 7) / 8, '\0');
            for (std::size_t k = 0; k < count; ++k)
                if (g.mask.on[first + k]) bits[k / 8] = static_cast<char>(bits[k / 8] | (1 << (k % 8)));
            out += bits;
        }
    }
    putU32(out, static_cast<std::uint32_t>(set.fromCp932.size()));
    for (const auto& [code, c] : set.fromCp932) {
        putU32(out, code);
        putU32(out, c);
    }
    putU32(out, static_cast<std::uint32_t>(set.toCp932.size()));
    for (const auto& [c, code] : set.toCp932) {
        putU32(out, c);
        putU32(out, code);
    }
    for (bool lead : set.leadByte) out.push_back(lead ? 1 : 0);
    return out;
}

// On false, out may hold what was read before the failure.
bool loadGlyphSet(const std::string& bytes, GlyphSet& out) {
    out = GlyphSet{};
    // A string shorter than the magic compares unequal and is refused.
    if (bytes.compare(0, sizeof MAGIC - 1, MAGIC) != 0) return false;
    Reader r{bytes, sizeof MAGIC - 1};
    const std::uint32_t faces = r.u32();
    // At most 64 faces are read, whatever the stored count.
    for (std::uint32_t i = 0; r.ok && i < faces && i < 64; ++i) {
        GlyphFace f;
        f.size = static_cast<int>(r.u32());
        f.bold = r.u32() != 0;
        f.cut = static_cast<int>(r.u32());
        f.textHeight = static_cast<int>(r.u32());
        const std::uint32_t count = r.u32();
        for (std::uint32_t k = 0; r.ok && k < count; ++k) {
            const char32_t c = r.u32();
            const unsigned char* head = r.take(5);
            if (!head) return false;
            Glyph g;
            g.advance = head[0];
            const int w = head[1], h = head[2], top = head[3], rows = head[4];
            // Ink rows past the mask's height are refused; rows outside [top, top + rows) stay
            // blank.
            if (top + rows > h) return false;
            g.mask.w = w;
            g.mask.h = h;
            g.mask.on.assign(static_cast<std::size_t>(w) * h, 0);
            const std::size_t first = static_cast<std::size_t>(top) * w, count = static_cast<std::size_t>(rows) * w;
            const unsigned char* bits = r.take((count + 7) / 8);
            if (!bits) return false;
            for (std::size_t p = 0; p < count; ++p) g.mask.on[first + p] = (bits[p / 8] >> (p % 8)) & 1;
            f.glyphs.emplace(c, std::move(g));
        }
        out.faces.push_back(std::move(f));
    }
    const std::uint32_t from = r.u32();
    for (std::uint32_t k = 0; r.ok && k < from; ++k) {
        const auto code = static_cast<std::uint16_t>(r.u32());
        // A code that appears twice keeps its last value.
        out.fromCp932[code] = r.u32();
    }
    const std::uint32_t to = r.u32();
    for (std::uint32_t k = 0; r.ok && k < to; ++k) {
        const char32_t c = r.u32();
        out.toCp932[c] = static_cast<std::uint16_t>(r.u32());
    }
    const unsigned char* lead = r.take(256);
    // Any short read, or a byte left over after the lead table, refuses the whole file.
    if (!r.ok || !lead || r.at != bytes.size()) return false;
    for (int b = 0; b < 256; ++b) out.leadByte[b] = lead[b] != 0;
    return true;
}

}  // namespace kit::detail
