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

struct KitState {
    std::unique_ptr<Backend> backend;
    BackendKind kind = BackendKind::Window;
    std::string title = "Velmora";
    bool windowed = true;
    bool initialised = false;
    Canvas canvas;
    int blendMode = BLEND_NONE;
    int blendParam = 255;
    // False while no one will look at the picture (headless frames that no
    // shot asks for): drawing is skipped, everything else runs as usual.
    bool drawing = true;
};

KitState& state();

// Called by init()/end() and the window switch.
void releaseAllImages();
void initText();
void shutdownText();
void shutdownSound();
// Blends one pixel into the canvas with the current blend mode.
void plot(int x, int y, Color c, int alpha255);
// The alpha drawing uses now: the blend mode's, or 255 when none is set.
int drawAlpha();
// Adds a picture from 0xAARRGGBB pixels, as if loaded from a file (for
// tests of the renderer). -1 when the size does not match.
int addImagePixels(int w, int h, std::vector<std::uint32_t> px);

}  // namespace kit::detail
