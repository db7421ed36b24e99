// Pictures, boxes and text drawn by the kit against a plain compositor that
// blends one pixel at a time: every kind of picture (opaque, colour-keyed,
// translucent), with and without transparency, mirrored, under the blend
// modes, at the screen's edges and corners and off it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "support/pixel_formula.h"

namespace {

constexpr int W = kit::SCREEN_W, H = kit::SCREEN_H;
using Screen = std::vector<std::uint32_t>;

using testing_support::expectedOver;

struct Picture {
    int w, h;
    std::vector<std::uint32_t> px;
};

// A small hash for pixel patterns that repeat nowhere.
std::uint32_t noise(std::uint32_t i) {
    i ^= i >> 16;
    i *= 0x7FEB352Du;
    i ^= i >> 15;
    i *= 0x846CA68Bu;
    return i ^ (i >> 16);
}

enum Kind { OPAQUE, KEYED, TRANSLUCENT };
Picture makePicture(int w, int h, Kind kind, std::uint32_t seed) {
    Picture p{w, h, {}};
    for (int i = 0; i < w * h; ++i) {
        std::uint32_t n = noise(seed * 7919u + static_cast<std::uint32_t>(i));
        std::uint32_t alpha = kind == OPAQUE ? 255 : kind == KEYED ? ((n >> 24) & 1) * 255 : (n >> 24);
        p.px.push_back(alpha << 24 | (n & 0xFFFFFF));
    }
    return p;
}

// Scenery as the backdrops hold it: clear rows at the top, and rows clear
// at both ends by varying amounts, around keyed or translucent pixels.
Picture makeScenery(int w, int h, Kind kind, std::uint32_t seed) {
    Picture p = makePicture(w, h, kind, seed);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            if (row < h / 3 || col < (row * 7) % 23 || col >= w - (row * 5) % 19)
                p.px[static_cast<std::size_t>(row * w + col)] &= 0xFFFFFFu;
    return p;
}

// Hills as the far layers hold them: long solid stretches under a ridge,
// with a few gaps, colour-keyed.
Picture makeHills(int w, int h, std::uint32_t seed) {
    Picture p = makePicture(w, h, OPAQUE, seed);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const int ridge = h / 4 + static_cast<int>(noise(seed + static_cast<std::uint32_t>(col / 40)) % (h / 2));
            const bool gap = (col / 7 + row / 5) % 23 == 0;
            if (row < ridge || gap) p.px[static_cast<std::size_t>(row * w + col)] &= 0xFFFFFFu;
        }
    return p;
}

int blendAlpha(int mode, int param) { return mode == kit::BLEND_ALPHA ? std::clamp(param, 0, 255) : 255; }

// drawRectImage's (or drawImage's, with the whole picture) pixels, one at a
// time: source (sx, sy) of size w x h at (x, y).
void expectDrawn(Screen& screen, const Picture& p, int x, int y, int sx, int sy, int w, int h, bool transparent,
                 bool mirrored, int alpha) {
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            long long tx = static_cast<long long>(x) + col, ty = static_cast<long long>(y) + row;
            if (tx < 0 || ty < 0 || tx >= W || ty >= H) continue;
            std::uint32_t s = p.px[(sy + row) * p.w + sx + (mirrored ? w - 1 - col : col)];
            int a = transparent ? static_cast<int>(s >> 24) : 255;
            a = a * alpha / 255;
            std::uint32_t& d = screen[static_cast<std::size_t>(ty * W + tx)];
            d = expectedOver(d, s, a);
        }
}

Screen current() { return Screen(kit::screenPixels(), kit::screenPixels() + W * H); }

::testing::AssertionResult sameScreen(const Screen& want) {
    const std::uint32_t* got = kit::screenPixels();
    if (std::memcmp(got, want.data(), sizeof(std::uint32_t) * W * H) == 0) return ::testing::AssertionSuccess();
    for (int i = 0; i < W * H; ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure()
                   << "pixel (" << i % W << ", " << i / W << ") is " << std::hex << got[i] << ", want " << want[i];
    return ::testing::AssertionSuccess();
}

class Drawing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kit::HeadlessOptions o;
        o.drawAll = true;
        o.printUrls = false;
        kit::selectHeadlessBackend(o);
        ASSERT_EQ(kit::init(), 0);
    }
    static void TearDownTestSuite() { kit::end(); }

    void SetUp() override {
        // A back buffer of noise to draw over.
        Picture bg = makePicture(W, H, OPAQUE, 1);
        int h = kit::detail::addImagePixels(W, H, bg.px);
        kit::setBlendMode(kit::BLEND_NONE, 255);
        kit::drawImage(0, 0, h, false);
        ASSERT_TRUE(sameScreen(bg.px));
    }
    void TearDown() override { kit::setBlendMode(kit::BLEND_NONE, 255); }
};

TEST_F(Drawing, PicturesMatchThePixelByPixelFormulaInEveryModeAndPlace) {
    // Widths that are and are not multiples of the vector width; one wider
    // and taller than the screen.
    const Picture pictures[] = {
        makePicture(37, 23, OPAQUE, 2),    makePicture(37, 23, KEYED, 3),    makePicture(37, 23, TRANSLUCENT, 4),
        makePicture(8, 5, TRANSLUCENT, 5), makePicture(1, 1, KEYED, 6),      makePicture(660, 490, TRANSLUCENT, 7),
        makePicture(64, 9, KEYED, 8),      makePicture(640, 480, OPAQUE, 9),
        makeScenery(700, 60, KEYED, 10),   makeScenery(45, 30, TRANSLUCENT, 11), makeScenery(3, 3, KEYED, 12),
        makeHills(1280, 120, 15),          makeHills(90, 40, 16),
    };
    struct Place {
        int x, y;
    };
    // Inside, across each edge and corner, just off each edge, far off.
    const Place places[] = {{100, 200}, {-10, 50},  {620, 60},    {300, -7},   {250, 470},   {-5, -5},    {630, 475},
                            {-20, 470}, {633, -3},  {-37, 10},    {640, 10},   {10, -23},    {10, 480},   {-30, -10},
                            {0, 0},     {603, 457}, {-100000, 3}, {3, 100000}, {INT_MIN, 7}, {7, INT_MAX}};
    const struct {
        int mode, param;
    } blends[] = {{kit::BLEND_NONE, 0},  {kit::BLEND_ALPHA, 255}, {kit::BLEND_ALPHA, 254}, {kit::BLEND_ALPHA, 100},
                  {kit::BLEND_ALPHA, 1}, {kit::BLEND_ALPHA, 0},   {kit::BLEND_ALPHA, 300}, {kit::BLEND_ALPHA, -5}};
    Screen want = current();
    for (const Picture& p : pictures) {
        const int handle = kit::detail::addImagePixels(p.w, p.h, p.px);
        ASSERT_NE(handle, -1);
        for (const Place& at : places)
            for (const auto& b : blends)
                for (int flags = 0; flags < 4; ++flags) {
                    const bool transparent = flags & 1, mirrored = flags & 2;
                    SCOPED_TRACE(std::to_string(p.w) + "x" + std::to_string(p.h) + " at (" + std::to_string(at.x) +
                                 ", " + std::to_string(at.y) + "), blend " + std::to_string(b.mode) + "/" +
                                 std::to_string(b.param) + (transparent ? ", transparent" : "") +
                                 (mirrored ? ", mirrored" : ""));
                    kit::setBlendMode(b.mode, b.param);
                    if (mirrored)
                        kit::drawImageMirrored(at.x, at.y, handle, transparent);
                    else
                        kit::drawImage(at.x, at.y, handle, transparent);
                    expectDrawn(want, p, at.x, at.y, 0, 0, p.w, p.h, transparent, mirrored,
                                blendAlpha(b.mode, b.param));
                    ASSERT_TRUE(sameScreen(want));
                }
    }
}

TEST_F(Drawing, PartsOfPicturesAreClippedToThePictureAndTheScreen) {
    for (const Picture& p : {makePicture(50, 40, TRANSLUCENT, 10), makeScenery(50, 40, KEYED, 13),
                             makeScenery(50, 40, TRANSLUCENT, 14), makeHills(50, 40, 17)}) {
        const int handle = kit::detail::addImagePixels(p.w, p.h, p.px);
        // x, y, srcX, srcY, w, h as asked; then the rectangle actually drawn.
        const struct {
            int x, y, sx, sy, w, h;
            int dx, dy, dsx, dsy, dw, dh;
        } cases[] = {
            {10, 10, 5, 6, 20, 10, 10, 10, 5, 6, 20, 10},       // inside the picture
            {10, 10, 40, 30, 20, 20, 10, 10, 40, 30, 10, 10},   // past its right and bottom edges
            {10, 10, -5, -8, 20, 20, 15, 18, 0, 0, 15, 12},     // before its left and top edges
            {-3, 470, 0, 0, 50, 40, -3, 470, 0, 0, 50, 40},     // across the screen's corner
            {630, -5, 10, 10, 30, 30, 630, -5, 10, 10, 30, 30}, // across the other corner
            {10, 10, 60, 0, 20, 20, 10, 10, 60, 0, 0, 0},       // wholly outside the picture
            {10, 10, 0, 0, 0, 5, 10, 10, 0, 0, 0, 0},           // empty
        };
        Screen want = current();
        for (int alpha : {255, 77}) {
            kit::setBlendMode(kit::BLEND_ALPHA, alpha);
            for (const auto& c : cases) {
                SCOPED_TRACE("rect at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ") from (" +
                             std::to_string(c.sx) + ", " + std::to_string(c.sy) + "), alpha " + std::to_string(alpha));
                kit::drawRectImage(c.x, c.y, c.sx, c.sy, c.w, c.h, handle, true);
                expectDrawn(want, p, c.dx, c.dy, c.dsx, c.dsy, c.dw, c.dh, true, false, alpha);
                ASSERT_TRUE(sameScreen(want));
            }
        }
    }
}

TEST_F(Drawing, CellsOfASheetAreDrawnFromTheirOwnPart) {
    // A sheet whose cells differ in kind: an opaque cell beside keyed ones.
    Picture sheet = makePicture(30, 20, KEYED, 11);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 15; ++x) sheet.px[y * 30 + x] |= 0xFF000000u;
    for (int y = 10; y < 20; ++y)
        for (int x = 15; x < 30; ++x) sheet.px[y * 30 + x] = (sheet.px[y * 30 + x] & 0xFFFFFF) | (x * 17u % 256) << 24;
    const int handle = kit::detail::addImagePixels(30, 20, sheet.px);
    ASSERT_NE(handle, -1);
    // The kit's cells are what loadImageCells makes; draw each cell's part
    // through drawRectImage of the whole sheet and through a cell picture.
    Screen want = current();
    for (int cell = 0; cell < 4; ++cell) {
        int cx = (cell % 2) * 15, cy = (cell / 2) * 10;
        Picture part{15, 10, {}};
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 15; ++x) part.px.push_back(sheet.px[(cy + y) * 30 + cx + x]);
        const int cellHandle = kit::detail::addImagePixels(15, 10, part.px);
        for (bool mirrored : {false, true}) {
            SCOPED_TRACE("cell " + std::to_string(cell) + (mirrored ? ", mirrored" : ""));
            int x = 600 + 7 * cell, y = -3 + 120 * cell;
            if (mirrored) kit::drawImageMirrored(x, y, cellHandle, true);
            else kit::drawImage(x, y, cellHandle, true);
            expectDrawn(want, part, x, y, 0, 0, 15, 10, true, mirrored, 255);
            ASSERT_TRUE(sameScreen(want));
        }
        kit::drawRectImage(100, 100, cx, cy, 15, 10, handle, true);
        expectDrawn(want, sheet, 100, 100, cx, cy, 15, 10, true, false, 255);
        ASSERT_TRUE(sameScreen(want));
    }
}

// drawImageScaled's pixels: screen pixel (col, row) of a w x h drawing
// shows the picture's pixel (col * p.w / w, row * p.h / h).
void expectScaled(Screen& screen, const Picture& p, int x, int y, int w, int h, bool transparent, int alpha) {
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const long long tx = static_cast<long long>(x) + col, ty = static_cast<long long>(y) + row;
            if (tx < 0 || ty < 0 || tx >= W || ty >= H) continue;
            const std::uint32_t s = p.px[static_cast<std::size_t>(row * p.h / h * p.w + col * p.w / w)];
            const int a = (transparent ? static_cast<int>(s >> 24) : 255) * alpha / 255;
            std::uint32_t& d = screen[static_cast<std::size_t>(ty * W + tx)];
            d = expectedOver(d, s, a);
        }
}

TEST_F(Drawing, ScaledPicturesTakeTheNearestPixelInEveryKindAndClipAtTheEdges) {
    // A cell of the block sheet shrunk to the editor's cells and its
    // overview's, grown, and squeezed one way only; inside and across edges.
    const struct {
        int x, y, w, h;
    } cases[] = {{100, 100, 28, 28}, {10, 300, 12, 12}, {200, 50, 7, 7},    {300, 300, 64, 48},
                 {-9, 470, 28, 28},  {630, -5, 28, 28}, {50, 60, 32, 16},   {400, 20, 1, 1}};
    for (const Picture& p : {makePicture(32, 32, OPAQUE, 21), makePicture(32, 32, KEYED, 22),
                             makePicture(32, 32, TRANSLUCENT, 23)}) {
        const int handle = kit::detail::addImagePixels(p.w, p.h, p.px);
        ASSERT_NE(handle, -1);
        Screen want = current();
        for (int alpha : {255, 90})
            for (bool transparent : {true, false})
                for (const auto& c : cases) {
                    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at (" + std::to_string(c.x) +
                                 ", " + std::to_string(c.y) + "), alpha " + std::to_string(alpha) +
                                 (transparent ? ", transparent" : ""));
                    kit::setBlendMode(kit::BLEND_ALPHA, alpha);
                    kit::drawImageScaled(c.x, c.y, c.w, c.h, handle, transparent);
                    expectScaled(want, p, c.x, c.y, c.w, c.h, transparent, alpha);
                    ASSERT_TRUE(sameScreen(want));
                }
        // Nothing for an empty size.
        kit::drawImageScaled(20, 20, 0, 10, handle, true);
        ASSERT_TRUE(sameScreen(want));
    }
}

TEST_F(Drawing, BoxesAndTextBlendWithTheBlendModeAndClipAtTheEdges) {
    Screen want = current();
    const struct {
        int x1, y1, x2, y2;
    } boxes[] = {{10, 10, 50, 30}, {-5, 470, 700, 490}, {630, -20, 650, 3}, {5, 5, 5, 50}, {300, 200, 301, 201}};
    for (int alpha : {255, 200, 1, 0}) {
        kit::setBlendMode(kit::BLEND_ALPHA, alpha);
        for (bool filled : {true, false})
            for (const auto& b : boxes) {
                SCOPED_TRACE("box (" + std::to_string(b.x1) + ", " + std::to_string(b.y1) + ")-(" +
                             std::to_string(b.x2) + ", " + std::to_string(b.y2) + ") alpha " + std::to_string(alpha) +
                             (filled ? " filled" : ""));
                const kit::Color c = 0x12345678u + static_cast<kit::Color>(alpha);
                kit::drawBox(b.x1, b.y1, b.x2, b.y2, c, filled);
                auto paint = [&](int x1, int y1, int x2, int y2) {
                    for (int y = std::max(y1, 0); y < std::min(y2, H); ++y)
                        for (int x = std::max(x1, 0); x < std::min(x2, W); ++x)
                            want[y * W + x] = expectedOver(want[y * W + x], c, alpha);
                };
                if (filled) {
                    paint(b.x1, b.y1, b.x2, b.y2);
                } else {
                    paint(b.x1, b.y1, b.x2, b.y1 + 1);
                    paint(b.x1, b.y2 - 1, b.x2, b.y2);
                    paint(b.x1, b.y1 + 1, b.x1 + 1, b.y2 - 1);
                    paint(b.x2 - 1, b.y1 + 1, b.x2, b.y2 - 1);
                }
                ASSERT_TRUE(sameScreen(want));
            }
    }

    // Text: the pixels a white text lights on black, drawn where it fits;
    // drawn elsewhere over the noise, its colour blends on the same pixels
    // moved there, as far as they are on the screen, and nowhere else.
    kit::setFontSize(16);
    const char* text = "Velmora ヴェルモラ館 0123";
    const int refX = 20, refY = 200;
    Screen before = current();
    kit::setBlendMode(kit::BLEND_NONE, 255);
    kit::drawBox(0, 0, W, H, 0x000000, true);
    kit::drawString(refX, refY, text, 0xFFFFFF);
    const Screen lit = current();
    int litCount = 0;
    for (int i = 0; i < W * H; ++i) {
        ASSERT_TRUE(lit[i] == 0xFF000000u || lit[i] == 0xFFFFFFFFu) << "text pixels are all or nothing";
        if (lit[i] != 0xFF000000u) {
            ASSERT_GT(i % W, refX) << "the text fits where it is measured";
            ++litCount;
        }
    }
    ASSERT_GT(litCount, 100);
    const int back = kit::detail::addImagePixels(W, H, before);
    struct Spot {
        int x, y;
    };
    std::vector<Spot> spots = {{100, 100}, {-13, 3}, {560, 470}, {600, -8}, {-300, 200},
                               {700, 10},  {3, -30}, {INT_MIN, 9}, {9, INT_MAX}};
    // Across the left and the right edge at many offsets, so that lit
    // columns of the text meet the edge columns.
    for (int k = 0; k < 16; ++k) {
        spots.push_back({630 - 11 * k, 150 + k});
        spots.push_back({-3 - 11 * k, 300 + k});
    }
    for (const auto& at : spots)
        for (int alpha : {255, 150}) {
            SCOPED_TRACE("text at (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ") alpha " +
                         std::to_string(alpha));
            kit::setBlendMode(kit::BLEND_NONE, 255);
            kit::drawImage(0, 0, back, false);
            kit::setBlendMode(kit::BLEND_ALPHA, alpha);
            kit::drawString(at.x, at.y, text, 0x30C0F0);
            want = before;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    long long lx = static_cast<long long>(x) - at.x + refX,
                              ly = static_cast<long long>(y) - at.y + refY;
                    if (lx >= 0 && ly >= 0 && lx < W && ly < H && lit[ly * W + lx] != 0xFF000000u)
                        want[y * W + x] = expectedOver(want[y * W + x], 0x30C0F0, alpha);
                }
            ASSERT_TRUE(sameScreen(want));
        }
}

}  // namespace

namespace {

// A frame that asks for the calls the back buffer already shows is not
// drawn again; every frame must still show exactly its own picture.
TEST_F(Drawing, EveryFrameShowsItsOwnPictureWhetherDrawnAgainOrNot) {
    const Picture keyed = makePicture(37, 23, KEYED, 20), translucent = makePicture(60, 40, TRANSLUCENT, 21);
    const Picture full = makePicture(W, H, OPAQUE, 22), fullKeyed = makePicture(W, H, KEYED, 23);
    const int k = kit::detail::addImagePixels(keyed.w, keyed.h, keyed.px);
    const int t = kit::detail::addImagePixels(translucent.w, translucent.h, translucent.px);
    const int f = kit::detail::addImagePixels(W, H, full.px);
    const int fk = kit::detail::addImagePixels(W, H, fullKeyed.px);
    const Picture hills = makeHills(1280, 120, 24);
    const int hi = kit::detail::addImagePixels(hills.w, hills.h, hills.px);
    // A stage's backdrop (marked as the background) and something over it.
    auto scenery = [&](int shift, int actorX) {
        kit::drawImage(0, 0, f, false);
        kit::drawImage(shift, 330, hi, true);
        kit::markBackground();
        if (actorX >= 0) kit::drawImage(actorX, 200, k, true);
    };
    auto page = [&](int alpha, int fontSize) {
        kit::setBlendMode(kit::BLEND_ALPHA, alpha);
        kit::drawImage(10, 10, t, true);
        kit::setBlendMode(kit::BLEND_NONE, 255);
        kit::drawImage(200, 300, k, true);
        kit::setFontSize(fontSize);
        kit::drawString(50, 50, "Velmora", 0xFFFFFF);
        kit::setFontSize(16);
    };
    const std::vector<std::pair<std::string, std::function<void()>>> frames = {
        {"a page", [&] { page(255, 16); }},
        {"the same page", [&] { page(255, 16); }},
        {"its picture at another blend alpha", [&] { page(100, 16); }},
        {"the same again", [&] { page(100, 16); }},
        {"its text in another size", [&] { page(100, 20); }},
        {"the first page", [&] { page(255, 16); }},
        {"the first page and a box drawn after the picture was read",
         [&] {
             page(255, 16);
             kit::screenPixels();
             kit::drawBox(100, 100, 200, 150, 0x00FF00, true);
         }},
        {"the first page without the box", [&] { page(255, 16); }},
        {"an opaque picture over the whole screen",
         [&] {
             kit::drawImage(0, 0, f, true);
             kit::drawImage(300, 200, k, true);
         }},
        {"a keyed picture over the whole screen",
         [&] {
             kit::drawImage(0, 0, fk, true);
             kit::drawImage(300, 200, k, true);
         }},
        {"the opaque one at blend alpha 200",
         [&] {
             kit::setBlendMode(kit::BLEND_ALPHA, 200);
             kit::drawImage(0, 0, f, true);
             kit::setBlendMode(kit::BLEND_NONE, 255);
         }},
        {"the opaque one a column short of the right edge", [&] { kit::drawImage(-1, 0, f, true); }},
        {"the opaque one a row lower", [&] { kit::drawImage(0, 1, f, false); }},
        {"all of it but its last row", [&] { kit::drawRectImage(0, 0, 0, 0, W, H - 1, f, true); }},
        {"all of it but its last column", [&] { kit::drawRectImage(0, 0, 0, 0, W - 1, H, f, true); }},
        {"only the clear", [] {}},
        {"scenery", [&] { scenery(0, 100); }},
        {"the same scenery, the actor moved", [&] { scenery(0, 110); }},
        {"the same scenery, the actor moved again", [&] { scenery(0, 120); }},
        {"the scenery moved", [&] { scenery(-5, 130); }},
        {"the scenery moved again", [&] { scenery(-10, 140); }},
        {"that scenery standing", [&] { scenery(-10, 150); }},
        {"that scenery standing, the actor moved", [&] { scenery(-10, 160); }},
        {"that scenery standing, a text, a box and a pixel over it",
         [&] {
             scenery(-10, 160);
             kit::setFontSize(20);
             kit::drawString(40, 300, "Velmora", 0xFFFFFF);
             kit::setFontSize(16);
             kit::drawBox(500, 20, 600, 60, 0x00FF00, true);
             kit::drawPixel(620, 470, 0xFF0000);
         }},
        {"that scenery standing without them", [&] { scenery(-10, 160); }},
        {"the first scenery again", [&] { scenery(0, 100); }},
        {"a page between", [&] { page(255, 16); }},
        {"the first scenery without the actor", [&] { scenery(0, -1); }},
        {"the first scenery, the actor back", [&] { scenery(0, 100); }},
    };
    // Each frame's picture drawn call by call, outside any frame's list...
    std::vector<Screen> want;
    for (const auto& [name, calls] : frames) {
        kit::detail::forgetShown();
        kit::drawBox(0, 0, W, H, 0x000000, true);
        calls();
        want.push_back(current());
    }
    // ...and the frames one after the other, as the game shows them.
    kit::detail::forgetShown();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(frames[i].first);
        kit::clearScreen();
        frames[i].second();
        kit::flip();
        ASSERT_TRUE(sameScreen(want[i]));
    }
    // The pages differ where they should, or the test shows nothing.
    EXPECT_NE(want[0], want[2]);
    EXPECT_NE(want[2], want[4]);
    EXPECT_NE(want[5], want[6]);
    EXPECT_NE(want[8], want[9]);
    EXPECT_NE(want[16], want[17]);
    EXPECT_NE(want[17], want[19]);
    EXPECT_NE(want[23], want[24]) << "the text, box and pixel show";
    EXPECT_NE(want[20], want[21]);
}

}  // namespace
