// State shared by the kit's source files. Not for the game.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/kit.h"

namespace kit::detail {

struct Canvas {
    std::vector<std::uint32_t> px = std::vector<std::uint32_t>(SCREEN_W * SCREEN_H, 0xFF000000u);
};

// One drawing call of the game's, as asked: carried out at once, or kept
// in the frame's list until the picture is needed.
struct DrawOp {
    enum class Kind : std::uint8_t { Clear, Picture, Box, Pixel, Text, Background };
    Kind kind = Kind::Clear;
    int alpha = 255;  // the blend mode's alpha when the call was made
    int x = 0, y = 0;
    // Picture: the handle and the part of it drawn at (x, y). Box: the
    // corner opposite (x, y) in x2, y2.
    int handle = -1;
    int srcX = 0, srcY = 0, w = 0, h = 0;
    // Picture: the part's own size when it is drawn scaled to w x h (0: not scaled).
    int srcW = 0, srcH = 0;
    int x2 = 0, y2 = 0;
    bool transparent = false, mirrored = false;
    Color colour = 0;
    // Text: what, in which font size and weight.
    std::string text;
    int fontSize = 0;
    bool bold = false;

    bool operator==(const DrawOp&) const = default;
};

struct KitState {
    std::unique_ptr<Backend> backend;
    std::string title = "Velmora";
    bool windowed = true;
    bool initialised = false;
    Canvas canvas;
    int blendMode = BLEND_NONE;
    int blendParam = 255;
    // False while no one will look at the picture (headless frames that no
    // shot asks for): drawing is skipped, everything else runs as usual.
    bool drawing = true;
    // From clearScreen() on, a frame's drawing calls are kept and carried
    // out when its picture is needed (flip, screenPixels). A frame that
    // asks for the same calls as the one the back buffer shows is not
    // drawn again: static screens (a story page, a menu) cost nothing.
    bool recording = false;
    std::vector<DrawOp> ops;
    std::vector<DrawOp> shown;  // the calls whose picture the back buffer holds
    bool shownValid = false;
    // The background (the calls up to markBackground) of the last frame
    // drawn, and the copy of a background two frames in a row drew.
    std::vector<DrawOp> lastBackground;
    std::vector<DrawOp> keptBackground;
    std::vector<std::uint32_t> keptPixels;
    // While the back buffer holds keptPixels with only these rows and
    // columns drawn over (the foreground of the last frame drawn), the next
    // frame on the same background puts back just them.
    struct Dirty {
        int x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
    };
    std::vector<Dirty> dirty;
    bool dirtyValid = false;
    // Bits of the input word held when the modal text input closed: the
    // key that closed it is still down then, and must not act again in
    // the game (Escape would leave the screen too). Each counts again once let go.
    std::uint32_t heldThroughBox = 0;
    // Set by every write of the kit's file layer: a machine whose files
    // live elsewhere (the browser's IndexedDB) flushes them after the frame.
    bool filesWritten = false;
};

KitState& state();

// Called by init()/end() and the window switch.
void releaseAllImages();
void initText();
void shutdownText();
void shutdownSound();
// The alpha drawing uses now: the blend mode's, or 255 when none is set.
int drawAlpha();
// Starts a frame's list of drawing calls with a cleared screen.
void beginFrame();
// Adds a call to the frame's list, or carries it out when no frame is kept.
void draw(DrawOp op);
// Carries out the frame's list: the back buffer then holds its picture and
// later calls of the frame are drawn at once.
void finishDrawing();
// The back buffer was changed outside the list (text input, images gone):
// the next frame is drawn whatever it asks for.
void forgetShown();
// The calls themselves, on the back buffer.
void clearNow();
void drawPictureNow(const DrawOp& op);
void drawBoxNow(const DrawOp& op);
void drawPixelNow(const DrawOp& op);
void drawTextNow(const DrawOp& op);
// Forgets the kept background (its pictures are gone).
void forgetBackground();
// Whether op overwrites every pixel of the screen with its own.
bool coversScreen(const DrawOp& op);
// Adds a picture from 0xAARRGGBB pixels, as if loaded from a file (for
// tests of the renderer). -1 when the size does not match.
int addImagePixels(int w, int h, std::vector<std::uint32_t> px);

}  // namespace kit::detail
