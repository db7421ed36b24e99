// Text without a font library: every character the game may show, drawn
// once by the native font at each size and weight the game uses, kept with
// the Shift_JIS (CP932) table the native converter gives. The build makes
// the file natively (velmora-glyphs); a build without SDL_ttf and iconv
// (the browser's) draws, measures and converts from it and gets the native
// pixels and bytes.
//
// A text is its characters' masks side by side, each drawn alone: the pen
// moves by the character's advance, less `cut` pixels in bold (the font
// library widens a bold character's own picture but not its step); the text
// is as wide as the furthest of the pen and any character's right edge, and
// `textHeight` tall when it has more than one character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/machine.h"

namespace kit::detail {

struct Glyph {
    int advance = 0;
    TextMask mask;  // the character drawn alone
};

struct GlyphFace {
    int size = 0;
    bool bold = false;
    int cut = 0;         // taken from each advance
    int textHeight = 0;  // of a text of two characters or more
    std::unordered_map<char32_t, Glyph> glyphs;
};

struct GlyphSet {
    std::vector<GlyphFace> faces;
    // CP932 code (a byte, or lead << 8 | trail) -> code point, and back.
    std::map<std::uint16_t, char32_t> fromCp932;
    std::map<char32_t, std::uint16_t> toCp932;
    // Bytes that start a two-byte CP932 character.
    bool leadByte[256] = {};

    const GlyphFace* face(int size, bool bold) const;
};

// The code points of a UTF-8 text; a broken sequence gives U+FFFD.
std::u32string decodeUtf8(const char* utf8);
void appendUtf8(std::string& out, char32_t c);

bool drawGlyphText(const GlyphSet& set, const char* utf8, int size, bool bold, TextMask& out);
int measureGlyphText(const GlyphSet& set, const char* utf8, int size, bool bold);
// As machine.h's convertText, for "CP932" and "UTF-8"; anything else is
// returned unchanged.
std::string convertWithTable(const GlyphSet& set, const char* from, const char* to, const char* bytes,
                             std::size_t length, bool dropCutTail);

// Where the browser's machine (machine_text_web.cpp) reads its set from
// (by default data/glyphs.bin); takes effect at the next openFont. The
// native machine has a font and no such file.
void useGlyphFile(const std::string& path);

std::string saveGlyphSet(const GlyphSet& set);
bool loadGlyphSet(const std::string& bytes, GlyphSet& out);

// Natively (glyph_build.cpp): the set drawn with the machine's font, for
// these characters (and U+FFFD, which stands for any other) at these sizes,
// normal and bold, with the machine converter's CP932 table.
GlyphSet buildGlyphSet(const std::u32string& characters, const std::vector<int>& sizes);
// Every character the CP932 table holds (JIS X 0208 and the vendors'
// additions, ASCII, half-width kana).
std::u32string cp932Characters(const GlyphSet& set);
// The CP932 table as the machine's converter answers, byte by byte.
void addCp932Table(GlyphSet& set);

}  // namespace kit::detail
