// Pictures: a table of decoded images and a software renderer that draws
// them into the 640x480 back buffer. Both backends share it, so a headless
// run produces exactly the pixels a player sees.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "platform/kit.h"
#include "platform/kit_internal.h"

namespace kit {
namespace {

struct Pixels {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;  // 0xAARRGGBB
};

struct Image {
    std::shared_ptr<const Pixels> pixels;
    int x = 0, y = 0, w = 0, h = 0;  // the part of pixels this handle shows
};

struct ImageTable {
    std::unordered_map<int, Image> images;
    int next = 1;
};

ImageTable& table() {
    static ImageTable t;
    return t;
}

std::shared_ptr<Pixels> decode(const char* path) {
    if (!path) return nullptr;
    std::string full = resolvePath(path);
    SDL_Surface* loaded = IMG_Load(full.c_str());
    if (!loaded) return nullptr;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!argb) return nullptr;
    auto p = std::make_shared<Pixels>();
    p->w = argb->w;
    p->h = argb->h;
    p->px.resize(static_cast<std::size_t>(p->w) * p->h);
    SDL_LockSurface(argb);
    for (int row = 0; row < p->h; ++row) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(argb->pixels) +
                                                                 static_cast<std::size_t>(row) * argb->pitch);
        std::copy(src, src + p->w, p->px.begin() + static_cast<std::ptrdiff_t>(row) * p->w);
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    return p;
}

int addImage(Image img) {
    auto& t = table();
    int h = t.next++;
    if (t.next <= 0) t.next = 1;  // wrap far in the future, never onto -1
    t.images.emplace(h, std::move(img));
    return h;
}

const Image* find(int handle) {
    auto& t = table();
    auto it = t.images.find(handle);
    return it == t.images.end() ? nullptr : &it->second;
}

inline std::uint32_t blendOver(std::uint32_t dst, std::uint32_t src, int a) {
    if (a >= 255) return 0xFF000000u | (src & 0xFFFFFFu);
    if (a <= 0) return dst;
    int inv = 255 - a;
    std::uint32_t r = (((src >> 16) & 0xFF) * a + ((dst >> 16) & 0xFF) * inv) / 255;
    std::uint32_t g = (((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * inv) / 255;
    std::uint32_t b = ((src & 0xFF) * a + (dst & 0xFF) * inv) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

int globalAlpha() {
    auto& s = detail::state();
    if (s.blendMode == BLEND_ALPHA) return std::clamp(s.blendParam, 0, 255);
    return 255;
}

void blit(int dx, int dy, const Image& img, int sx, int sy, int w, int h, bool transparent, bool mirrored) {
    if (w <= 0 || h <= 0 || !detail::state().drawing) return;
    auto& canvas = detail::state().canvas.px;
    const Pixels& p = *img.pixels;
    int ga = globalAlpha();
    int row0 = std::max(0, -dy), row1 = std::min(h, SCREEN_H - dy);
    int col0 = std::max(0, -dx), col1 = std::min(w, SCREEN_W - dx);
    for (int row = row0; row < row1; ++row) {
        const std::uint32_t* src = &p.px[static_cast<std::size_t>(img.y + sy + row) * p.w + img.x + sx];
        std::uint32_t* dst = &canvas[static_cast<std::size_t>(dy + row) * SCREEN_W + dx];
        for (int col = col0; col < col1; ++col) {
            std::uint32_t s = src[mirrored ? w - 1 - col : col];
            int a = transparent ? static_cast<int>(s >> 24) : 255;
            if (ga != 255) a = a * ga / 255;
            dst[col] = blendOver(dst[col], s, a);
        }
    }
}

}  // namespace

namespace detail {
void releaseAllImages() { table().images.clear(); }

void plot(int x, int y, Color c, int alpha255) {
    if (!state().drawing) return;
    if (x < 0 || y < 0 || x >= SCREEN_W || y >= SCREEN_H) return;
    std::uint32_t& d = state().canvas.px[static_cast<std::size_t>(y) * SCREEN_W + x];
    d = blendOver(d, c, alpha255 * globalAlpha() / 255);
}
}  // namespace detail

int loadImage(const char* path) {
    auto p = decode(path);
    if (!p) return -1;
    Image img;
    img.w = p->w;
    img.h = p->h;
    img.pixels = std::move(p);
    return addImage(std::move(img));
}

int loadImageCells(const char* path, int total, int across, int down, int cellW, int cellH, int* out) {
    if (!out || total <= 0) return -1;
    std::fill(out, out + total, -1);
    auto p = decode(path);
    if (!p || across <= 0 || down <= 0 || cellW <= 0 || cellH <= 0) return -1;
    if (across * cellW > p->w || down * cellH > p->h || total > across * down) return -1;
    std::shared_ptr<const Pixels> shared = std::move(p);
    for (int i = 0; i < total; ++i) {
        Image img;
        img.pixels = shared;
        img.x = (i % across) * cellW;
        img.y = (i / across) * cellH;
        img.w = cellW;
        img.h = cellH;
        out[i] = addImage(std::move(img));
    }
    return 0;
}

void drawImage(int x, int y, int handle, bool transparent) {
    if (const Image* img = find(handle)) blit(x, y, *img, 0, 0, img->w, img->h, transparent, false);
}

void drawRectImage(int x, int y, int srcX, int srcY, int w, int h, int handle, bool transparent) {
    const Image* img = find(handle);
    if (!img) return;
    // Clip the source rectangle to the image.
    if (srcX < 0) { x -= srcX; w += srcX; srcX = 0; }
    if (srcY < 0) { y -= srcY; h += srcY; srcY = 0; }
    w = std::min(w, img->w - srcX);
    h = std::min(h, img->h - srcY);
    blit(x, y, *img, srcX, srcY, w, h, transparent, false);
}

void drawImageMirrored(int x, int y, int handle, bool transparent) {
    if (const Image* img = find(handle)) blit(x, y, *img, 0, 0, img->w, img->h, transparent, true);
}

void drawPixel(int x, int y, Color c) { detail::plot(x, y, c, 255); }

void drawBox(int x1, int y1, int x2, int y2, Color c, bool filled) {
    if (!filled) {
        drawBox(x1, y1, x2, y1 + 1, c, true);
        drawBox(x1, y2 - 1, x2, y2, c, true);
        drawBox(x1, y1 + 1, x1 + 1, y2 - 1, c, true);
        drawBox(x2 - 1, y1 + 1, x2, y2 - 1, c, true);
        return;
    }
    if (!detail::state().drawing) return;
    int left = std::max(x1, 0), right = std::min(x2, SCREEN_W);
    int top = std::max(y1, 0), bottom = std::min(y2, SCREEN_H);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) detail::plot(x, y, c, 255);
}

void setBlendMode(int mode, int param) {
    auto& s = detail::state();
    s.blendMode = mode == BLEND_ALPHA ? BLEND_ALPHA : BLEND_NONE;
    s.blendParam = param;
}

Color getColor(int r, int g, int b) {
    return (static_cast<Color>(r & 0xFF) << 16) | (static_cast<Color>(g & 0xFF) << 8) | static_cast<Color>(b & 0xFF);
}

bool getImageSize(int handle, int* w, int* h) {
    const Image* img = find(handle);
    if (!img) return false;
    if (w) *w = img->w;
    if (h) *h = img->h;
    return true;
}

int liveImageCount() { return static_cast<int>(table().images.size()); }

bool savePng(const std::string& path, const std::uint32_t* pixels, int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(pixels), w, h, 32, w * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
    if (!s) return false;
    // The screen is opaque; write it without an alpha channel.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(s);
    if (!rgb) return false;
    int r = IMG_SavePNG(rgb, path.c_str());
    SDL_FreeSurface(rgb);
    return r == 0;
}

}  // namespace kit
