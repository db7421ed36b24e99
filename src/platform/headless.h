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

// One thing the scripted mouse does at a frame.
struct PointerStep {
    enum Kind { MOVE, PRESS, RELEASE, WHEEL, LEAVE };
    long long frame;
    Kind kind;
    int x = 0, y = 0;           // MOVE: where to, in the picture's pixels
    std::uint32_t button = 0;   // PRESS, RELEASE: POINTER_LEFT, _RIGHT or _MIDDLE
    int wheel = 0;              // WHEEL: notches, positive up
};

// The scripted mouse at a frame: every step up to it played in order, the
// wheel turned in that very frame.
PointerState pointerAt(const std::vector<PointerStep>& steps, long long frame);

struct HeadlessOptions {
    long long frames = -1;  // -1: run until the game quits
    std::vector<InputStep> input;
    std::vector<PointerStep> pointer;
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
// word "close" alone, which closes the window. The mouse has lines of its
// own, which leave the keys held as they were:
//   F mouse X Y        the pointer moves to (X, Y) of the picture
//   F mouse off        the pointer leaves the picture
//   F press BUTTON     BUTTON (left, right or middle) is held from F on
//   F release BUTTON   ...and let go at F
//   F click X Y [BUTTON]  moves to (X, Y), holds BUTTON (left by default)
//                      in frame F only
//   F wheel N          the wheel turns N notches in frame F (N > 0 up)
// On error returns false and sets error to a one-line message.
bool parseInputScript(const std::string& text, std::vector<InputStep>& out, std::vector<PointerStep>& pointer,
                      std::string& error);
// The same for scripts of keys alone (mouse lines are read and dropped).
bool parseInputScript(const std::string& text, std::vector<InputStep>& out, std::string& error);

// Frame number the headless backend is in (number of flips so far).
long long headlessFrame();
// The last finished picture (after the most recent flip, or the current
// back buffer when asked mid-frame), as 0xAARRGGBB pixels.
const std::uint32_t* screenPixels();
bool savePng(const std::string& path, const std::uint32_t* pixels, int w, int h);

}  // namespace kit
