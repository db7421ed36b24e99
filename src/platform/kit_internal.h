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

}  // namespace kit::detail
