// The kit on the headless backend inside a test process, with scripted
// input: frame F of the script is the frame after F flips.
#pragma once

#include <string>

#include "platform/headless.h"
#include "platform/kit.h"

namespace testing_support {

class HeadlessKit {
public:
    explicit HeadlessKit(const std::string& script = "", long long frames = -1) {
        kit::HeadlessOptions o;
        o.frames = frames;
        std::string error;
        kit::parseInputScript(script, o.input, error);
        kit::selectHeadlessBackend(o);
        kit::init();
    }
    ~HeadlessKit() { kit::end(); }
    HeadlessKit(const HeadlessKit&) = delete;
    HeadlessKit& operator=(const HeadlessKit&) = delete;
    // Ends the current frame.
    void nextFrame() { kit::flip(); }
};

}  // namespace testing_support
