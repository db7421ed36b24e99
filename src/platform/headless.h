// The headless backend: no window, no audio device, a deterministic clock
// and scripted input. Used by velmora-headless and the tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/kit.h"

namespace kit {

struct InputStep {
    long long frame;  // from this frame on...
    std::uint32_t word;  // ...these bits are held (keys as the default bindings read them)
    bool f1;
    // Keys and pad buttons named in a script: when there are any, the word
    // is built from them through the bindings of the run, with the bits
    // named directly ("button:1") added.
    std::vector<int> keys = {};
    std::uint32_t direct = 0;
    bool close = false;  // "close": the player closes the window
};

struct HeadlessOptions {
    long long frames = -1;  // -1: run until the game quits
    std::vector<InputStep> input;
    std::map<long long, std::vector<std::string>> shots;  // frame -> PNG paths
    std::vector<std::string> typed;  // answers of the modal text input
    bool printUrls = true;
    // Draw every frame, not only those a shot asks for (benchmarks, tests
    // of the renderer).
    bool drawAll = false;
};

// Parses the input script format ("F KEYS" lines, KEYS being "-" or names
// joined by '+': a key or pad button of the platform's key set, f1, or one
// of the game's buttons as button:left .. button:3, button:watch), or the
// word "close" alone, which closes the window. On error returns false
// and sets error to a one-line message.
bool parseInputScript(const std::string& text, std::vector<InputStep>& out, std::string& error);

// Frame number the headless backend is in (number of flips so far).
long long headlessFrame();
// The last finished picture (after the most recent flip, or the current
// back buffer when asked mid-frame), as 0xAARRGGBB pixels.
const std::uint32_t* screenPixels();
bool savePng(const std::string& path, const std::uint32_t* pixels, int w, int h);

}  // namespace kit
