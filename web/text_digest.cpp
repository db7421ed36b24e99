// Prints every text of the game as the kit's machine draws it, at every
// size the game uses, normal and bold: "SIZE WEIGHT W H WIDTH DIGEST TEXT"
// (FNV-1a of the mask), then every text converted to CP932 and back.
// Built natively (SDL_ttf, iconv) and to wasm (the glyph set): the two
// lists must be equal.
//
//   text-digest SOURCE_DIR [GLYPH_FILE]
#include <cinttypes>
#include <cstdio>

#include "../tools/glyphs/game_texts.h"
#include "platform/glyph_set.h"
#include "platform/machine.h"

namespace {
std::uint64_t fnv(const std::uint8_t* p, std::size_t n) {
    std::uint64_t d = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < n; ++i) d = (d ^ p[i]) * 0x100000001b3ULL;
    return d;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: text-digest SOURCE_DIR [GLYPH_FILE]\n");
        return 2;
    }
#ifdef __EMSCRIPTEN__
    if (argc == 3) kit::detail::useGlyphFile(argv[2]);
#endif
    kit::detail::openFont();
    const std::vector<std::string> texts = glyphs::gameTexts(argv[1]);
    int drawn = 0;
    for (int size : {12, 14, 16, 20, 24}) {
        for (bool bold : {false, true}) {
            for (const std::string& t : texts) {
                kit::detail::TextMask m;
                const int width = kit::detail::measureText(t.c_str(), size, bold);
                if (!kit::detail::drawTextMask(t.c_str(), size, bold, m)) {
                    std::printf("%d %d none %d %s\n", size, bold ? 1 : 0, width, t.c_str());
                    continue;
                }
                ++drawn;
                std::printf("%d %d %d %d %d %016" PRIx64 " %s\n", size, bold ? 1 : 0, m.w, m.h, width,
                            fnv(m.on.data(), m.on.size()), t.c_str());
            }
        }
    }
    for (const std::string& t : texts) {
        const std::string sjis = kit::detail::convertText("UTF-8", "CP932", t.data(), t.size(), true);
        const std::string back = kit::detail::convertText("CP932", "UTF-8", sjis.data(), sjis.size(), true);
        std::printf("cp932 %016" PRIx64 " %s\n", fnv(reinterpret_cast<const std::uint8_t*>(sjis.data()), sjis.size()),
                    back.c_str());
    }
    kit::detail::closeFont();
    if (drawn == 0) {
        std::fprintf(stderr, "text-digest: no text drawn\n");
        return 1;
    }
    return 0;
}
