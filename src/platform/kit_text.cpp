// Text: the game's font through SDL_ttf, drawn crisp (no smoothing) into the
// back buffer, and the Shift_JIS conversions through iconv.
#include <SDL_ttf.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <map>
#include <unordered_map>

#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "platform/pixel_rows.h"

namespace kit {
namespace {

// A Japanese font whose ASCII and half-width kana are half as wide as kanji.
const char* const FONT_CANDIDATES[] = {
    "data/font.ttf",
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
    "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

struct Mask {
    int w = 0, h = 0;
    std::vector<std::uint8_t> on;  // 1 where the glyphs cover the pixel
};

struct TextState {
    std::string fontPath;
    bool ttfReady = false;
    int size = 16;
    int thickness = 6;
    std::map<int, TTF_Font*> fonts;  // by pixel size
    // Rendered texts, most recently used first, so outlined texts drawn
    // nine times a frame cost one rendering.
    using Key = std::string;
    std::list<std::pair<Key, Mask>> lru;
    std::unordered_map<Key, std::list<std::pair<Key, Mask>>::iterator> index;
};

TextState& ts() {
    static TextState t;
    return t;
}

constexpr std::size_t CACHE_MAX = 1024;

TTF_Font* font(int size) {
    auto& t = ts();
    if (!t.ttfReady) return nullptr;
    if (size < 1) size = 1;
    auto it = t.fonts.find(size);
    if (it != t.fonts.end()) return it->second;
    TTF_Font* f = t.fontPath.empty() ? nullptr : TTF_OpenFont(t.fontPath.c_str(), size);
    t.fonts[size] = f;
    return f;
}

const Mask* render(const char* utf8, int size, bool bold) {
    auto& t = ts();
    if (!utf8 || !*utf8) return nullptr;
    std::string key = std::to_string(size) + (bold ? "b|" : "n|") + utf8;
    auto it = t.index.find(key);
    if (it != t.index.end()) {
        t.lru.splice(t.lru.begin(), t.lru, it->second);
        return &it->second->second;
    }
    TTF_Font* f = font(size);
    if (!f) return nullptr;
    TTF_SetFontStyle(f, bold ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* s = TTF_RenderUTF8_Solid(f, utf8, white);
    if (!s) return nullptr;
    Mask m;
    m.w = s->w;
    m.h = s->h;
    m.on.resize(static_cast<std::size_t>(m.w) * m.h);
    SDL_LockSurface(s);
    for (int y = 0; y < m.h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch;
        for (int x = 0; x < m.w; ++x) m.on[static_cast<std::size_t>(y) * m.w + x] = row[x] != 0 ? 1 : 0;
    }
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    t.lru.emplace_front(key, std::move(m));
    t.index[key] = t.lru.begin();
    if (t.lru.size() > CACHE_MAX) {
        t.index.erase(t.lru.back().first);
        t.lru.pop_back();
    }
    return &t.lru.front().second;
}

std::string convert(const char* from, const char* to, const char* bytes, std::size_t length, bool dropCutTail) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes, length);
    char* in = const_cast<char*>(bytes);
    std::size_t inLeft = length;
    std::vector<char> buf(length * 4 + 16);
    while (inLeft > 0) {
        char* outPtr = buf.data();
        std::size_t outLeft = buf.size();
        std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buf.data(), buf.size() - outLeft);
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (errno == EINVAL && dropCutTail) break;  // half a character at the end
        // An invalid or unmappable character: show '?' and go on after it
        // (after all of it, for a multi-byte UTF-8 sequence).
        out.push_back('?');
        std::size_t skip = 1;
        if (std::string(from) == "UTF-8") {
            while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
        }
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return out;
}

}  // namespace

namespace detail {
void initText() {
    auto& t = ts();
    if (!t.ttfReady) t.ttfReady = TTF_Init() == 0;
    if (t.fontPath.empty()) {
        for (const char* c : FONT_CANDIDATES) {
            std::string p = c[0] == '/' ? std::string(c) : resolvePath(c);
            if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
                std::fclose(f);
                t.fontPath = p;
                break;
            }
        }
    }
}

void shutdownText() {
    auto& t = ts();
    for (auto& [size, f] : t.fonts)
        if (f) TTF_CloseFont(f);
    t.fonts.clear();
    t.lru.clear();
    t.index.clear();
    if (t.ttfReady) TTF_Quit();
    t.ttfReady = false;
}
}  // namespace detail

void setFontSize(int size) { ts().size = size; }
void setFontThickness(int thickness) { ts().thickness = thickness; }
int getFontSize() { return ts().size; }

void drawString(int x, int y, const char* utf8, Color c) {
    auto& s = detail::state();
    if (!s.drawing || !utf8 || !*utf8) return;
    detail::DrawOp op;
    op.kind = detail::DrawOp::Kind::Text;
    op.alpha = detail::drawAlpha();
    op.x = x;
    op.y = y;
    op.colour = c;
    op.text = utf8;
    op.fontSize = ts().size;
    op.bold = ts().thickness >= 7;
    detail::draw(std::move(op));
}

namespace detail {
void drawTextNow(const DrawOp& op) {
    const Mask* m = render(op.text.c_str(), op.fontSize, op.bold);
    if (!m) return;
    // In 64 bits: a position far off the screen must not overflow.
    const long long lx = op.x, ly = op.y;
    const int col0 = static_cast<int>(std::clamp(-lx, 0LL, static_cast<long long>(m->w)));
    const int col1 = static_cast<int>(std::clamp(SCREEN_W - lx, 0LL, static_cast<long long>(m->w)));
    const int row0 = static_cast<int>(std::clamp(-ly, 0LL, static_cast<long long>(m->h)));
    const int row1 = static_cast<int>(std::clamp(SCREEN_H - ly, 0LL, static_cast<long long>(m->h)));
    if (col0 >= col1 || op.alpha == 0) return;
    for (int row = row0; row < row1; ++row) {
        // Only the columns on the screen.
        const std::uint8_t* on = m->on.data() + static_cast<std::size_t>(row) * m->w + col0;
        std::uint32_t* dst = state().canvas.px.data() + static_cast<std::size_t>(op.y + row) * SCREEN_W + op.x + col0;
        const int n = col1 - col0;
        if (op.alpha == 255) {
            rows::fillMasked(dst, on, n, op.colour);
        } else {
            for (int i = 0; i < n; ++i)
                if (on[i]) dst[i] = rows::over(dst[i], op.colour, op.alpha);
        }
    }
}
}  // namespace detail

int getStringWidth(const char* utf8) {
    if (!utf8 || !*utf8) return 0;
    TTF_Font* f = font(ts().size);
    if (!f) return 0;
    TTF_SetFontStyle(f, ts().thickness >= 7 ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
    int w = 0, h = 0;
    if (TTF_SizeUTF8(f, utf8, &w, &h) != 0) return 0;
    return w;
}

std::string sjisToUtf8(const char* bytes, std::size_t length) {
    if (!bytes || length == 0) return {};
    return convert("CP932", "UTF-8", bytes, length, true);
}

std::string sjisToUtf8(const std::string& bytes) { return sjisToUtf8(bytes.data(), bytes.size()); }

std::size_t sjisWholePrefix(const char* text, std::size_t n) {
    std::size_t i = 0;
    while (i < n && text[i] != 0) {
        const std::size_t width = isSjisLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + width > n) break;
        i += width;
    }
    return i;
}

std::string utf8ToSjis(const std::string& utf8) {
    if (utf8.empty()) return {};
    return convert("UTF-8", "CP932", utf8.data(), utf8.size(), true);
}

}  // namespace kit
