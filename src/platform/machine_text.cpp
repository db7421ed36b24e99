// Text natively: the game's font through SDL_ttf, drawn crisp (no
// smoothing), and the Shift_JIS conversions through iconv.
#include <SDL_ttf.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "platform/kit.h"
#include "platform/machine.h"

namespace kit::detail {
namespace {

// A Japanese font whose ASCII and half-width kana are half as wide as kanji.
const char* const FONT_CANDIDATES[] = {
    "data/font.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
    "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

// The chosen font file, whether SDL_ttf started, and one opened font per pixel size, all shared
// through fonts().
struct FontState {
    std::string path;
    bool ready = false;
    std::map<int, TTF_Font*> bySize;  // by pixel size
};

FontState& fonts() {
    static FontState f;
    return f;
}

// Gives nullptr until openFont has started SDL_ttf, and sizes below 1 become 1. Each size is
// opened on first use and kept, even a failed open or a missing font file (stored as nullptr), so
// failures are not retried. Bold is set on the shared font at every call, so the style comes from
// the latest call.
TTF_Font* font(int size, bool bold) {
    auto& f = fonts();
    if (!f.ready) return nullptr;
    if (size < 1) size = 1;
    auto it = f.bySize.find(size);
    if (it == f.bySize.end())
        it = f.bySize.emplace(size, f.path.empty() ? nullptr : TTF_OpenFont(f.path.c_str(), size)).first;
    if (it->second) TTF_SetFontStyle(it->second, bold ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
    return it->second;
}

}  // namespace

void openFont() {
    auto& f = fonts();
    // TTF_Init is tried again only while an earlier try has not succeeded.
    if (!f.ready) f.ready = TTF_Init() == 0;
    // The search runs only until a path is found. Absolute candidates are used as they are, others
    // go through resolvePath, and the first file that opens for reading wins.
    if (f.path.empty()) {
        for (const char* c : FONT_CANDIDATES) {
            std::string p = c[0] == '/' ? std::string(c) : resolvePath(c);
            if (std::FILE* file = std::fopen(p.c_str(), "rb")) {
                std::fclose(file);
                f.path = p;
                break;
            }
        }
    }
}

// Every cached font is closed before TTF_Quit. The path is kept, so a later openFont uses it
// without searching.
void closeFont() {
    auto& f = fonts();
    for (auto& [size, font] : f.bySize)
        if (font) TTF_CloseFont(font);
    f.bySize.clear();
    if (f.ready) TTF_Quit();
    f.ready = false;
}

bool drawTextMask(const char* utf8, int size, bool bold, TextMask& out) {
    TTF_Font* f = font(size, bold);
    if (!f) return false;
    SDL_Color white{255, 255, 255, 255};
    // Solid rendering gives an 8-bit surface without smoothing, where index 0 is the background,
    // so any non-zero byte becomes a mask value of 1.
    SDL_Surface* s = TTF_RenderUTF8_Solid(f, utf8, white);
    if (!s) return false;
    out.w = s->w;
    out.h = s->h;
    out.on.resize(static_cast<std::size_t>(out.w) * out.h);
    SDL_LockSurface(s);
    for (int y = 0; y < out.h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch;
        for (int x = 0; x < out.w; ++x) out.on[static_cast<std::size_t>(y) * out.w + x] = row[x] != 0 ? 1 : 0;
    }
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    return true;
}

int measureText(const char* utf8, int size, bool bold) {
    TTF_Font* f = font(size, bold);
    if (!f) return 0;
    int w = 0, h = 0;
    if (TTF_SizeUTF8(f, utf8, &w, &h) != 0) return 0;
    return w;
}

std::string convertText(const char* from, const char* to, const char* bytes, std::size_t length, bool dropCutTail) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    // When iconv cannot convert between these character sets, the bytes come back unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes, length);
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = length;
    // Four output bytes are allowed per input byte, plus 16. If the buffer still fills, iconv
    // fails with E2BIG, and the loop appends what was written and goes on with the same buffer.
    std::vector<char> buf(length * 4 + 16);
    while (inLeft > 0) {
        char* outPtr = buf.data();
        std::size_t outLeft = buf.size();
        std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buf.data(), buf.size() - outLeft);
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // With dropCutTail false, a cut character at the end falls through, shows as '?' and skips
        // one byte.
        if (errno == EINVAL && dropCutTail) break;  // half a character at the end
        // An invalid or unmappable character: show '?' and go on after it
        // (after all of it, for a multi-byte UTF-8 sequence).
        out.push_back('?');
        std::size_t skip = 1;
        // A lead byte followed by two continuation bytes gives skip 3, so one '?' stands for the
        // whole character.
        if (std::string(from) == "UTF-8") {
            while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
        }
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return out;
}

}  // namespace kit::detail
