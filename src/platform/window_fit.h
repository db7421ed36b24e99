// Where the 640x480 picture goes in a window of any size: scaled by the
// largest whole multiple that fits (crisp pixels), centred between black
// bars. A window smaller than the picture (a window manager that ignores
// the least size, a small screen in full-screen mode) gets the whole
// picture scaled down to fit, never a cropped part of it.
#pragma once

namespace kit {

// The least size of the window: the picture at its own size.
constexpr int MIN_WINDOW_W = 640;
constexpr int MIN_WINDOW_H = 480;

struct PictureRect {
    int x, y, w, h;
    bool operator==(const PictureRect&) const = default;
};

// The rectangle the picture fills in a window (or screen) of w x h pixels.
PictureRect fitPicture(int w, int h);

// The picture's pixel under a point of the window (both in the renderer's
// pixels): false when the point is off the picture (px, py then hold the
// nearest pixel of the picture).
bool windowToPicture(const PictureRect& r, int wx, int wy, int& px, int& py);

}  // namespace kit
