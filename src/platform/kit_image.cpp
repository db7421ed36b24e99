// Pictures: a table of decoded images and a software renderer that draws
// them into the 640x480 back buffer. Both backends share it, so a headless
// run produces exactly the pixels a player sees.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "platform/machine.h"
#include "platform/pixel_rows.h"

namespace kit {
namespace {

struct Pixels {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;  // 0xAARRGGBB
};

// How a picture's pixels are drawn with transparency on, found once when
// it is loaded so the drawing takes the cheapest exact path.
enum class AlphaKind : unsigned char {
    Opaque,  // every alpha 255: a copy
    Keyed,   // alpha 0 or 255 only: a copy that skips the clear pixels
    Blended  // other alpha values: blended pixel by pixel
};

// The columns of a row that hold any pixel that is not fully clear, from
// first to last (first == last: none).
struct Span {
    int first = 0, last = 0;
};

struct Image {
    std::shared_ptr<const Pixels> pixels;
    int x = 0, y = 0, w = 0, h = 0;  // the part of pixels this handle shows
    AlphaKind alpha = AlphaKind::Blended;
    // Per row, for pictures with clear pixels: the clear ends of a row
    // change nothing, so drawing skips them (wide layers of scenery are
    // mostly clear sky).
    std::vector<Span> spans;
    // For colour-keyed pictures of long solid stretches (scenery): each
    // row's stretches of opaque pixels, copied whole; runStart[row] to
    // runStart[row + 1] index runs. Empty when the picture is too speckled
    // for that to pay.
    std::vector<Span> runs;
    std::vector<std::uint32_t> runStart;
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
    detail::DecodedPicture picture;
    if (!detail::decodePicture(resolvePath(path), picture)) return nullptr;
    auto p = std::make_shared<Pixels>();
    p->w = picture.w;
    p->h = picture.h;
    p->px = std::move(picture.px);
    return p;
}

AlphaKind alphaKind(const Image& img) {
    bool keyed = true;
    for (int row = 0; row < img.h; ++row) {
        const std::uint32_t* px = &img.pixels->px[static_cast<std::size_t>(img.y + row) * img.pixels->w + img.x];
        for (int col = 0; col < img.w; ++col) {
            std::uint32_t a = px[col] >> 24;
            if (a != 255 && a != 0) return AlphaKind::Blended;
            if (a == 0) keyed = false;
        }
    }
    return keyed ? AlphaKind::Opaque : AlphaKind::Keyed;
}

std::vector<Span> rowSpans(const Image& img) {
    std::vector<Span> spans(static_cast<std::size_t>(img.h));
    for (int row = 0; row < img.h; ++row) {
        const std::uint32_t* px = &img.pixels->px[static_cast<std::size_t>(img.y + row) * img.pixels->w + img.x];
        int first = 0, last = img.w;
        while (first < last && (px[first] >> 24) == 0) ++first;
        while (last > first && (px[last - 1] >> 24) == 0) --last;
        spans[static_cast<std::size_t>(row)] = Span{first, last};
    }
    return spans;
}

void findRuns(Image& img) {
    std::size_t opaque = 0;
    img.runStart.assign(1, 0);
    for (int row = 0; row < img.h; ++row) {
        const std::uint32_t* px = &img.pixels->px[static_cast<std::size_t>(img.y + row) * img.pixels->w + img.x];
        for (int col = 0; col < img.w;) {
            if ((px[col] >> 24) == 0) {
                ++col;
                continue;
            }
            const int first = col;
            while (col < img.w && (px[col] >> 24) != 0) ++col;
            img.runs.push_back(Span{first, col});
            opaque += static_cast<std::size_t>(col - first);
        }
        img.runStart.push_back(static_cast<std::uint32_t>(img.runs.size()));
    }
    // Short runs cost more as separate copies than the vector copy of
    // the whole row.
    if (opaque < 32 * img.runs.size()) {
        img.runs.clear();
        img.runStart.clear();
    }
}

int addImage(Image img) {
    auto& t = table();
    img.alpha = alphaKind(img);
    if (img.alpha != AlphaKind::Opaque) img.spans = rowSpans(img);
    if (img.alpha == AlphaKind::Keyed) findRuns(img);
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

int globalAlpha(const detail::KitState& s) {
    if (s.blendMode == BLEND_ALPHA) return std::clamp(s.blendParam, 0, 255);
    return 255;
}

// Draws w x h pixels of img from (sx, sy) at (dx, dy), clipped to the
// screen, a whole row at a time.
void blit(int dx, int dy, const Image& img, int sx, int sy, int w, int h, bool transparent, bool mirrored, int ga) {
    if (w <= 0 || h <= 0 || ga == 0) return;  // with alpha 0 nothing changes
    // In 64 bits: a position far off the screen must not overflow.
    const long long x = dx, y = dy;
    const int row0 = static_cast<int>(std::clamp(-y, 0LL, static_cast<long long>(h)));
    const int row1 = static_cast<int>(std::clamp(SCREEN_H - y, 0LL, static_cast<long long>(h)));
    const int col0 = static_cast<int>(std::clamp(-x, 0LL, static_cast<long long>(w)));
    const int col1 = static_cast<int>(std::clamp(SCREEN_W - x, 0LL, static_cast<long long>(w)));
    const int n = col1 - col0;
    if (row0 >= row1 || n <= 0) return;

    // Without transparency, or with an opaque picture, every pixel has the
    // alpha of the blend mode.
    enum { Copy, CopyKeyed, BlendConstant, Blend } how;
    if (!transparent || img.alpha == AlphaKind::Opaque) how = ga == 255 ? Copy : BlendConstant;
    else if (img.alpha == AlphaKind::Keyed && ga == 255) how = CopyKeyed;
    else how = Blend;

    const Pixels& p = *img.pixels;
    std::uint32_t* canvas = detail::state().canvas.px.data();
    std::uint32_t reversed[SCREEN_W];
    // Clear pixels leave the back buffer as it is in both paths that keep
    // the picture's own alpha: only the part of a row between its first
    // and last other pixel is drawn.
    if (how == CopyKeyed && !mirrored && !img.runs.empty()) {
        for (int row = row0; row < row1; ++row) {
            const std::size_t r = static_cast<std::size_t>(sy + row);
            const std::uint32_t* srcRow = &p.px[static_cast<std::size_t>(img.y + sy + row) * p.w + img.x];
            // Source column c lands on screen column dx + c - sx.
            const long long dstRow = static_cast<long long>(dy + row) * SCREEN_W + dx - sx;
            for (std::uint32_t k = img.runStart[r]; k < img.runStart[r + 1]; ++k) {
                const int lo = std::max(sx + col0, img.runs[k].first), hi = std::min(sx + col1, img.runs[k].last);
                if (lo < hi)
                    std::memcpy(canvas + (dstRow + lo), srcRow + lo, static_cast<std::size_t>(hi - lo) * sizeof *canvas);
            }
        }
        return;
    }
    if ((how == CopyKeyed || how == Blend) && !mirrored && !img.spans.empty()) {
        for (int row = row0; row < row1; ++row) {
            const Span& span = img.spans[static_cast<std::size_t>(sy + row)];
            const int lo = std::max(sx + col0, span.first), hi = std::min(sx + col1, span.last);
            if (lo >= hi) continue;
            const std::uint32_t* src = &p.px[static_cast<std::size_t>(img.y + sy + row) * p.w + img.x + lo];
            std::uint32_t* dst = canvas + static_cast<std::size_t>(dy + row) * SCREEN_W + dx + (lo - sx);
            if (how == CopyKeyed) rows::copyKeyed(dst, src, hi - lo);
            else rows::blend(dst, src, hi - lo, ga);
        }
        return;
    }
    for (int row = row0; row < row1; ++row) {
        const std::uint32_t* src = &p.px[static_cast<std::size_t>(img.y + sy + row) * p.w + img.x + sx];
        std::uint32_t* dst = canvas + static_cast<std::size_t>(dy + row) * SCREEN_W + dx + col0;
        if (mirrored) {
            // Column col shows source column w - 1 - col.
            for (int k = 0; k < n; ++k) reversed[k] = src[w - 1 - (col0 + k)];
            src = reversed;
        } else {
            src += col0;
        }
        switch (how) {
        case Copy:
            if (img.alpha == AlphaKind::Opaque) std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof *dst);
            else rows::copy(dst, src, n);
            break;
        case CopyKeyed: rows::copyKeyed(dst, src, n); break;
        case BlendConstant: rows::blendConstant(dst, src, n, ga); break;
        case Blend: rows::blend(dst, src, n, ga); break;
        }
    }
}

// Draws sw x sh pixels of img from (sx, sy) scaled to w x h at (dx, dy),
// each screen pixel the nearest source pixel, clipped to the screen.
void blitScaled(int dx, int dy, int w, int h, const Image& img, int sx, int sy, int sw, int sh, bool transparent,
                int ga) {
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || ga == 0) return;
    const int row0 = std::max(0, -dy), row1 = std::min(h, SCREEN_H - dy);
    const int col0 = std::max(0, -dx), col1 = std::min(w, SCREEN_W - dx);
    const int n = col1 - col0;
    if (row0 >= row1 || n <= 0) return;
    const Pixels& p = *img.pixels;
    std::uint32_t* canvas = detail::state().canvas.px.data();
    std::uint32_t line[SCREEN_W];
    const bool ownAlpha = transparent && img.alpha != AlphaKind::Opaque;
    for (int row = row0; row < row1; ++row) {
        const int srcRow = sy + static_cast<int>(static_cast<long long>(row) * sh / h);
        const std::uint32_t* src = &p.px[static_cast<std::size_t>(img.y + srcRow) * p.w + img.x + sx];
        for (int k = 0; k < n; ++k) line[k] = src[static_cast<long long>(col0 + k) * sw / w];
        std::uint32_t* dst = canvas + static_cast<std::size_t>(dy + row) * SCREEN_W + dx + col0;
        if (ownAlpha) rows::blend(dst, line, n, ga);
        else if (ga == 255) rows::copy(dst, line, n);
        else rows::blendConstant(dst, line, n, ga);
    }
}

}  // namespace

namespace detail {
void releaseAllImages() {
    // Calls of this frame still name the pictures: draw them first.
    forgetShown();
    forgetBackground();
    table().images.clear();
}

int addImagePixels(int w, int h, std::vector<std::uint32_t> px) {
    if (w <= 0 || h <= 0 || px.size() != static_cast<std::size_t>(w) * h) return -1;
    auto p = std::make_shared<Pixels>();
    p->w = w;
    p->h = h;
    p->px = std::move(px);
    Image img;
    img.w = w;
    img.h = h;
    img.pixels = std::move(p);
    return addImage(std::move(img));
}

int drawAlpha() { return globalAlpha(state()); }

void clearNow() {
    // A count known when compiling lets the fill use vector stores.
    std::fill_n(state().canvas.px.data(), SCREEN_W * SCREEN_H, 0xFF000000u);
}

void drawPictureNow(const DrawOp& op) {
    const Image* img = find(op.handle);
    if (!img) return;
    if (op.srcW > 0) blitScaled(op.x, op.y, op.w, op.h, *img, op.srcX, op.srcY, op.srcW, op.srcH, op.transparent, op.alpha);
    else blit(op.x, op.y, *img, op.srcX, op.srcY, op.w, op.h, op.transparent, op.mirrored, op.alpha);
}

bool coversScreen(const DrawOp& op) {
    if (op.kind != DrawOp::Kind::Picture || op.alpha != 255 || op.x > 0 || op.y > 0) return false;
    const Image* img = find(op.handle);
    if (!img || (op.transparent && img->alpha != AlphaKind::Opaque)) return false;
    return static_cast<long long>(op.x) + op.w >= SCREEN_W && static_cast<long long>(op.y) + op.h >= SCREEN_H;
}

void drawPixelNow(const DrawOp& op) {
    if (op.x < 0 || op.y < 0 || op.x >= SCREEN_W || op.y >= SCREEN_H) return;
    std::uint32_t& d = state().canvas.px[static_cast<std::size_t>(op.y) * SCREEN_W + op.x];
    d = rows::over(d, op.colour, op.alpha);
}

void drawBoxNow(const DrawOp& op) {
    int left = std::max(op.x, 0), right = std::min(op.x2, SCREEN_W);
    int top = std::max(op.y, 0), bottom = std::min(op.y2, SCREEN_H);
    if (left >= right || top >= bottom || op.alpha == 0) return;
    const int n = right - left;
    std::uint32_t colour[SCREEN_W];
    std::fill_n(colour, n, op.colour);
    for (int y = top; y < bottom; ++y) {
        std::uint32_t* dst = state().canvas.px.data() + static_cast<std::size_t>(y) * SCREEN_W + left;
        if (op.alpha == 255) rows::copy(dst, colour, n);
        else rows::blendConstant(dst, colour, n, op.alpha);
    }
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

int tintedImage(int handle, Color toward, int amount) {
    const Image* img = find(handle);
    if (!img) return -1;
    const int a = std::clamp(amount, 0, 255);
    const int tr = (toward >> 16) & 0xFF, tg = (toward >> 8) & 0xFF, tb = toward & 0xFF;
    const auto mix = [a](int from, int to) { return from + ((to - from) * a + 127) / 255; };
    std::vector<std::uint32_t> px(static_cast<std::size_t>(img->w) * img->h);
    for (int row = 0; row < img->h; ++row) {
        const std::uint32_t* src = &img->pixels->px[static_cast<std::size_t>(img->y + row) * img->pixels->w + img->x];
        for (int col = 0; col < img->w; ++col) {
            const std::uint32_t c = src[col];
            const int r = mix((c >> 16) & 0xFF, tr), g = mix((c >> 8) & 0xFF, tg), b = mix(c & 0xFF, tb);
            px[static_cast<std::size_t>(row) * img->w + col] = (c & 0xFF000000u) | (static_cast<std::uint32_t>(r) << 16) |
                                                               (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
        }
    }
    return detail::addImagePixels(img->w, img->h, std::move(px));
}

namespace {
// srcW and srcH: the picture's own size when it is drawn at another (w, h);
// 0 draws its pixels as they are.
void drawPicture(int x, int y, int handle, int srcX, int srcY, int w, int h, bool transparent, bool mirrored,
                 int srcW = 0, int srcH = 0) {
    auto& s = detail::state();
    if (!s.drawing || w <= 0 || h <= 0) return;
    detail::DrawOp op;
    op.kind = detail::DrawOp::Kind::Picture;
    op.alpha = globalAlpha(s);
    op.x = x;
    op.y = y;
    op.handle = handle;
    op.srcX = srcX;
    op.srcY = srcY;
    op.w = w;
    op.h = h;
    op.srcW = srcW;
    op.srcH = srcH;
    op.transparent = transparent;
    op.mirrored = mirrored;
    detail::draw(std::move(op));
}
}  // namespace

void drawImage(int x, int y, int handle, bool transparent) {
    if (const Image* img = find(handle)) drawPicture(x, y, handle, 0, 0, img->w, img->h, transparent, false);
}

void drawRectImage(int x, int y, int srcX, int srcY, int w, int h, int handle, bool transparent) {
    const Image* img = find(handle);
    if (!img) return;
    // Clip the source rectangle to the image.
    if (srcX < 0) { x -= srcX; w += srcX; srcX = 0; }
    if (srcY < 0) { y -= srcY; h += srcY; srcY = 0; }
    w = std::min(w, img->w - srcX);
    h = std::min(h, img->h - srcY);
    drawPicture(x, y, handle, srcX, srcY, w, h, transparent, false);
}

void drawImageScaled(int x, int y, int w, int h, int handle, bool transparent) {
    const Image* img = find(handle);
    if (!img) return;
    if (w == img->w && h == img->h) drawPicture(x, y, handle, 0, 0, w, h, transparent, false);
    else drawPicture(x, y, handle, 0, 0, w, h, transparent, false, img->w, img->h);
}

void drawImageMirrored(int x, int y, int handle, bool transparent) {
    if (const Image* img = find(handle)) drawPicture(x, y, handle, 0, 0, img->w, img->h, transparent, true);
}

void drawPixel(int x, int y, Color c) {
    auto& s = detail::state();
    if (!s.drawing) return;
    detail::DrawOp op;
    op.kind = detail::DrawOp::Kind::Pixel;
    op.alpha = globalAlpha(s);
    op.x = x;
    op.y = y;
    op.colour = c;
    detail::draw(std::move(op));
}

void drawBox(int x1, int y1, int x2, int y2, Color c, bool filled) {
    if (!filled) {
        drawBox(x1, y1, x2, y1 + 1, c, true);
        drawBox(x1, y2 - 1, x2, y2, c, true);
        drawBox(x1, y1 + 1, x1 + 1, y2 - 1, c, true);
        drawBox(x2 - 1, y1 + 1, x2, y2 - 1, c, true);
        return;
    }
    auto& s = detail::state();
    if (!s.drawing) return;
    detail::DrawOp op;
    op.kind = detail::DrawOp::Kind::Box;
    op.alpha = globalAlpha(s);
    op.x = x1;
    op.y = y1;
    op.x2 = x2;
    op.y2 = y2;
    op.colour = c;
    detail::draw(std::move(op));
}

void markBackground() {
    auto& s = detail::state();
    if (!s.drawing) return;
    detail::DrawOp op;
    op.kind = detail::DrawOp::Kind::Background;
    detail::draw(std::move(op));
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

void releaseImages() { detail::releaseAllImages(); }

bool savePng(const std::string& path, const std::uint32_t* pixels, int w, int h) {
    return detail::writePng(path, pixels, w, h);
}

}  // namespace kit
