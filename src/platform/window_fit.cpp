#include "platform/window_fit.h"

#include <algorithm>

#include "platform/kit.h"

namespace kit {

static_assert(MIN_WINDOW_W == SCREEN_W && MIN_WINDOW_H == SCREEN_H);

PictureRect fitPicture(int w, int h) {
    if (w <= 0 || h <= 0) return {0, 0, 0, 0};
    const int scale = std::min(w / SCREEN_W, h / SCREEN_H);
    int pw = SCREEN_W * scale, ph = SCREEN_H * scale;
    if (scale == 0) {
        // Smaller than the picture: the largest 4:3 rectangle that fits.
        pw = std::min(w, h * SCREEN_W / SCREEN_H);
        ph = std::min(h, pw * SCREEN_H / SCREEN_W);
    }
    return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}

}  // namespace kit
