// Draws the glyph set the browser build writes text with: every character
// of the game's texts and of CP932 (the JIS X 0208 set a typed name may
// use), each alone, at every size the game draws text, normal and bold,
// with the native font, and the CP932 table of the native converter.
//
//   velmora-glyphs SOURCE_DIR OUTPUT
#include <cstdio>
#include <string>

#include "game_texts.h"
#include "platform/glyph_set.h"
#include "platform/kit.h"
#include "platform/machine.h"

// The sizes the game's screens set.
const std::vector<int> SIZES = {12, 14, 16, 20, 24};

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora-glyphs SOURCE_DIR OUTPUT\n");
        return 2;
    }
    kit::detail::openFont();
    kit::detail::GlyphSet table;
    kit::detail::addCp932Table(table);
    std::u32string characters = kit::detail::cp932Characters(table);
    for (const std::string& text : glyphs::gameTexts(argv[1])) characters += kit::detail::decodeUtf8(text.c_str());
    const kit::detail::GlyphSet set = kit::detail::buildGlyphSet(characters, SIZES);
    kit::detail::closeFont();
    if (set.faces.empty() || set.faces[0].glyphs.size() < 2) {
        std::fprintf(stderr, "velmora-glyphs: no font to draw with\n");
        return 1;
    }
    const std::string file = kit::detail::saveGlyphSet(set);
    if (!kit::writeFileAtomic(argv[2], file.data(), file.size())) {
        std::fprintf(stderr, "velmora-glyphs: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
