// Making a glyph set natively: each character drawn alone by the machine's
// font, and the CP932 table asked of the machine's converter.
#include <string>

#include "platform/glyph_set.h"
#include "platform/machine.h"

namespace kit::detail {

// Learns both directions of CP932 by asking the converter about every byte, every lead-and-trail
// pair, and every character of the basic plane.
void addCp932Table(GlyphSet& set) {
    // Accepts a result only if it decodes to exactly one character that is not U+FFFD.
    auto oneCharacter = [](const std::string& utf8, char32_t& c) {
        const std::u32string cs = decodeUtf8(utf8.c_str());
        if (cs.size() != 1 || cs[0] == 0xFFFD) return false;
        c = cs[0];
        return true;
    };
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const std::string alone = convertText("CP932", "UTF-8", &byte, 1, true);
        char32_t c = 0;
        // A nonzero byte that converts to nothing alone is taken as the first half of a pair. Byte
        // 0 is excluded here so that it never becomes a lead.
        if (alone.empty() && b != 0) {
            // Half a character: a lead byte.
            set.leadByte[b] = true;
            // All 256 second bytes are tried. A pair is stored under b << 8 | t, so lead 0x81 with
            // trail 0x40 gives key 0x8140.
            for (int t = 0; t < 256; ++t) {
                const char pair[2] = {byte, static_cast<char>(t)};
                const std::string got = convertText("CP932", "UTF-8", pair, 2, true);
                if (got[0] != '?' && oneCharacter(got, c)) set.fromCp932[static_cast<std::uint16_t>(b << 8 | t)] = c;
            }
        } else if (b == 0) {
            set.fromCp932[0] = 0;
        } else if ((alone != "?" || b == '?') && oneCharacter(alone, c)) {
            set.fromCp932[static_cast<std::uint16_t>(b)] = c;
        }
    }
    // Surrogates are skipped because they are not characters alone. Only one- or two-byte results
    // are kept, with a pair packed high byte first.
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        std::string utf8;
        appendUtf8(utf8, c);
        const std::string got = convertText("UTF-8", "CP932", utf8.data(), utf8.size(), true);
        if (got.empty() || got.size() > 2 || (got == "?" && c != '?')) continue;
        const auto code = static_cast<std::uint16_t>(got.size() == 1 ? static_cast<unsigned char>(got[0])
                                                                     : static_cast<unsigned char>(got[0]) << 8 |
                                                                           static_cast<unsigned char>(got[1]));
        set.toCp932[c] = code;
    }
}

// Every character CP932 maps to, except controls below space and DEL. A character given by two
// codes appears twice.
std::u32string cp932Characters(const GlyphSet& set) {
    std::u32string out;
    for (const auto& [code, c] : set.fromCp932)
        if (c >= 0x20 && c != 0x7F) out.push_back(c);
    return out;
}

// Each size gets a regular face and then a bold one. U+FFFD is added to the list so that faces can
// carry a replacement glyph.
GlyphSet buildGlyphSet(const std::u32string& characters, const std::vector<int>& sizes) {
    GlyphSet set;
    addCp932Table(set);
    std::u32string all = characters;
    all.push_back(0xFFFD);
    for (int size : sizes) {
        for (bool bold : {false, true}) {
            GlyphFace f;
            f.size = size;
            f.bold = bold;
            // A bold character's own picture is wider by a tenth of the
            // size, its step in a text is not.
            f.cut = bold ? size / 10 : 0;
            TextMask two;
            // The face's text height is the height of "AA" as drawn; if that drawing fails it
            // keeps its default.
            if (drawTextMask("AA", size, bold, two)) f.textHeight = two.h;
            for (char32_t c : all) {
                // Skips characters repeated in the input.
                if (f.glyphs.count(c)) continue;
                std::string utf8;
                appendUtf8(utf8, c);
                Glyph g;
                // A character the font cannot draw is left out of the face.
                if (!drawTextMask(utf8.c_str(), size, bold, g.mask)) continue;
                g.advance = glyphAdvance(c, size, bold);
                f.glyphs.emplace(c, std::move(g));
            }
            set.faces.push_back(std::move(f));
        }
    }
    return set;
}

}  // namespace kit::detail
