/*
 * Maps between a window of any size and the fixed 640x480 picture. fitPicture finds the centred
 * rectangle the picture fills, and windowToPicture turns a window point back into a picture pixel
 * through that rectangle.
 */
#include "platform/window_fit.h"

#include <algorithm>

#include "platform/kit.h"

namespace kit {

static_assert(MIN_WINDOW_W == SCREEN_W && MIN_WINDOW_H == SCREEN_H);

PictureRect fitPicture(int w, int h) {
    if (w <= 0 || h <= 0) return {0, 0, 0, 0};
    // A 1920x1080 window gives min(3, 2) = 2, so the picture is 1280x960 at (320, 60).
    const int scale = std::min(w / SCREEN_W, h / SCREEN_H);
    int pw = SCREEN_W * scale, ph = SCREEN_H * scale;
    if (scale == 0) {
        // Smaller than the picture: the largest 4:3 rectangle that fits.
        pw = std::min(w, h * SCREEN_W / SCREEN_H);
        ph = std::min(h, pw * SCREEN_H / SCREEN_W);
    }
    return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}

bool windowToPicture(const PictureRect& r, int wx, int wy, int& px, int& py) {
    if (r.w <= 0 || r.h <= 0) {
        px = py = 0;
        return false;
    }
    // Floor division: a point left of the picture must not round to column 0.
    auto floorDiv = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // With x 320 and w 1280, wx 319 gives -640 / 1280, which floors to -1. Truncating division
    // would give 0 and count the point as on the picture.
    const long long fx = floorDiv(static_cast<long long>(wx - r.x) * SCREEN_W, r.w);
    const long long fy = floorDiv(static_cast<long long>(wy - r.y) * SCREEN_H, r.h);
    const bool inside = fx >= 0 && fx < SCREEN_W && fy >= 0 && fy < SCREEN_H;
    px = static_cast<int>(std::clamp<long long>(fx, 0, SCREEN_W - 1));
    py = static_cast<int>(std::clamp<long long>(fy, 0, SCREEN_H - 1));
    return inside;
}

}  // namespace kit
