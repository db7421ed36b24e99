// The window shows the whole picture at any size: whole multiples where
// they fit, scaled down where the window is smaller, and the window itself
// is never made smaller than the picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/kit.h"
#include "platform/kit_internal.h"
#include "platform/window_fit.h"

namespace {

using kit::PictureRect;

TEST(WindowFit, WholeMultiplesCentredAndSmallerWindowsScaledDownNeverCropped) {
    const struct {
        int w, h;
        PictureRect expected;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {700, 500, {30, 10, 640, 480}},        // not yet twice: bars
        {1280, 960, {0, 0, 1280, 960}},
        {1920, 1080, {320, 60, 1280, 960}},     // a full-HD screen: twice, bars all round
        {3840, 2160, {640, 120, 2560, 1920}},   // 4K: four times
        {639, 480, {0, 0, 639, 479}},           // one pixel short: scaled down, not cropped
        {640, 479, {1, 0, 638, 478}},
        {320, 240, {0, 0, 320, 240}},
        {100, 400, {0, 162, 100, 75}},
        {800, 300, {200, 0, 400, 300}},
        {0, 480, {0, 0, 0, 0}},
        {-5, -5, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const PictureRect r = kit::fitPicture(c.w, c.h);
        EXPECT_EQ(r, c.expected) << c.w << "x" << c.h << ": got " << r.x << "," << r.y << " " << r.w << "x" << r.h;
        // Whatever the window, the whole picture lies inside it.
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.w, std::max(c.w, 0));
        EXPECT_LE(r.y + r.h, std::max(c.h, 0));
    }
}

// The mouse over a scaled picture lands on the picture's own pixels; over
// the bars it is off the picture, held to the nearest edge.
TEST(WindowFit, WindowPointsMapToThePicturesPixels) {
    const struct {
        PictureRect r;
        int wx, wy;
        bool inside;
        int px, py;
    } cases[] = {
        {{0, 0, 640, 480}, 0, 0, true, 0, 0},
        {{0, 0, 640, 480}, 639, 479, true, 639, 479},
        {{0, 0, 640, 480}, 640, 100, false, 639, 100},
        {{320, 60, 1280, 960}, 320, 60, true, 0, 0},        // twice, with bars
        {{320, 60, 1280, 960}, 321, 61, true, 0, 0},
        {{320, 60, 1280, 960}, 322, 63, true, 1, 1},
        {{320, 60, 1280, 960}, 1599, 1019, true, 639, 479},
        {{320, 60, 1280, 960}, 319, 500, false, 0, 220},    // one pixel into the left bar
        {{320, 60, 1280, 960}, 1600, 59, false, 639, 0},
        {{0, 0, 320, 240}, 160, 120, true, 320, 240},       // scaled down
        {{0, 0, 0, 0}, 10, 10, false, 0, 0},
    };
    for (const auto& c : cases) {
        int px = -1, py = -1;
        EXPECT_EQ(kit::windowToPicture(c.r, c.wx, c.wy, px, py), c.inside) << c.wx << "," << c.wy;
        EXPECT_EQ(px, c.px) << c.wx << "," << c.wy;
        EXPECT_EQ(py, c.py) << c.wx << "," << c.wy;
    }
}

// The real window on SDL's dummy video driver: asked to be smaller than the
// picture, it stays at least 640x480.
TEST(WindowFit, TheWindowIsNeverMadeSmallerThanThePicture) {
    const char* old = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    kit::selectWindowBackend();
    ASSERT_EQ(kit::init(), 0) << "the window opens on the dummy driver";
    auto& backend = *kit::detail::state().backend;
    auto size = backend.windowSize();
    EXPECT_EQ(size.minW, kit::SCREEN_W);
    EXPECT_EQ(size.minH, kit::SCREEN_H);
    EXPECT_EQ(size.w, kit::SCREEN_W);
    EXPECT_EQ(size.h, kit::SCREEN_H);
    for (const auto& [w, h] : {std::pair{320, 240}, {639, 479}, {1000, 200}, {100, 900}}) {
        backend.resizeWindow(w, h);
        size = backend.windowSize();
        EXPECT_GE(size.w, kit::SCREEN_W) << "asked for " << w << "x" << h;
        EXPECT_GE(size.h, kit::SCREEN_H) << "asked for " << w << "x" << h;
    }
    backend.resizeWindow(1300, 1000);
    size = backend.windowSize();
    EXPECT_EQ(size.w, 1300) << "larger is the player's choice";
    EXPECT_EQ(size.h, 1000);
    kit::flip();  // draws into the resized window
    kit::end();
    if (old) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
}

}  // namespace

namespace {

// The real window on the dummy driver: mouse events land on the picture's
// pixels at any window size, a click shorter than a frame counts for one
// frame, and the wheel counts per frame.
TEST(WindowFit, TheMouseInTheWindowIsReadInThePicturesPixels) {
    const char* old = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    kit::selectWindowBackend();
    ASSERT_EQ(kit::init(), 0);
    auto& backend = *kit::detail::state().backend;
    using E = kit::Backend::MouseEvent;
    auto frame = [&](std::initializer_list<E> events) {
        for (const E& e : events) backend.queueMouseEvent(e);
        EXPECT_EQ(kit::processMessage(), 0);
        return kit::getPointerState();
    };
    kit::PointerState p = frame({{E::MOVE, 100, 50}});
    EXPECT_TRUE(p.inside);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 50);
    EXPECT_EQ(p.buttons, 0u);
    // Down and up within one frame: held for that frame only.
    p = frame({{E::DOWN, 120, 60, kit::POINTER_LEFT}, {E::UP, 120, 60, kit::POINTER_LEFT}});
    EXPECT_EQ(p.buttons, kit::POINTER_LEFT);
    EXPECT_EQ(p.x, 120);
    p = frame({});
    EXPECT_EQ(p.buttons, 0u);
    p = frame({{E::DOWN, 10, 10, kit::POINTER_RIGHT}, {E::WHEEL, 0, 0, 0, 2}, {E::WHEEL, 0, 0, 0, 1}});
    EXPECT_EQ(p.buttons, kit::POINTER_RIGHT);
    EXPECT_EQ(p.wheel, 3);
    p = frame({});
    EXPECT_EQ(p.buttons, kit::POINTER_RIGHT) << "held until let go";
    EXPECT_EQ(p.wheel, 0) << "the wheel counts in its own frame";
    p = frame({{E::UP, 10, 10, kit::POINTER_RIGHT}});
    EXPECT_EQ(p.buttons, 0u);
    // Twice the size: the picture is scaled by two, centred.
    backend.resizeWindow(1400, 1000);
    p = frame({{E::MOVE, 60 + 2 * 300, 20 + 2 * 200}});
    EXPECT_TRUE(p.inside);
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 200);
    p = frame({{E::MOVE, 30, 500}});  // over the black bar at the left
    EXPECT_FALSE(p.inside);
    kit::end();
    if (old) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
