// The headless machine: frames instead of time, a script instead of hands,
// files instead of a screen.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/kit_internal.h"

namespace kit {
namespace {

long long gFrame = 0;

class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(HeadlessOptions o) : options_(std::move(o)) { gFrame = 0; }
    bool open(const std::string&, bool) override { return true; }
    void close() override {}
    void setWindowed(bool) override {}
    bool pumpEvents() override {
        // Draw only the frames that someone will look at.
        detail::state().drawing = options_.drawAll || options_.shots.count(gFrame) != 0;
        return budgetUsed() || current().close;
    }
    bool budgetUsed() const override { return options_.frames >= 0 && gFrame >= options_.frames; }
    void present(const std::uint32_t* pixels) override {
        auto it = options_.shots.find(gFrame);
        if (it != options_.shots.end())
            for (const auto& path : it->second)
                if (!savePng(path, pixels, SCREEN_W, SCREEN_H))
                    std::fprintf(stderr, "velmora-headless: cannot write %s\n", path.c_str());
        ++gFrame;
    }
    std::uint32_t inputWord() override {
        const InputStep& step = current();
        if (step.keys.empty()) return step.word;
        return step.direct | boundWord(inputBindings(), [&](int code) { return held(step, code); });
    }
    int takePressed() override {
        const InputStep& step = current();
        int pressed = NO_INPUT;
        for (int code : step.keys)
            if (pressed == NO_INPUT && std::find(seen_.begin(), seen_.end(), code) == seen_.end()) pressed = code;
        seen_ = step.keys;
        return pressed;
    }
    bool inputDown(int code) override { return held(current(), code); }
    bool f1Down() override { return current().f1; }
    int clockMs() override { return static_cast<int>(gFrame * 1000 / 60); }
    int textInput(int, int, int, std::string& out, bool cancelAllowed, const std::uint32_t*, bool) override {
        if (typedNext_ < options_.typed.size()) {
            out = options_.typed[typedNext_++];
            return 1;
        }
        return cancelAllowed ? 2 : -1;
    }
    void openUrl(const std::string& url) override {
        if (options_.printUrls) std::printf("open-url %s\n", url.c_str());
        std::fflush(stdout);
    }
    void pause(int) override {}
    AudioDevice& audio() override { return audio_; }

private:
    const InputStep& current() const {
        static const InputStep NOTHING{0, 0, false};
        // Steps are ordered by frame: the last one at or before this frame holds.
        auto it = std::upper_bound(options_.input.begin(), options_.input.end(), gFrame,
                                   [](long long f, const InputStep& s) { return f < s.frame; });
        if (it == options_.input.begin()) return NOTHING;
        return *(it - 1);
    }
    static bool held(const InputStep& step, int code) {
        return std::find(step.keys.begin(), step.keys.end(), code) != step.keys.end();
    }
    HeadlessOptions options_;
    std::size_t typedNext_ = 0;
    std::vector<int> seen_;  // the keys held at the last takePressed
    NullAudio audio_;
};

}  // namespace

std::unique_ptr<Backend> makeHeadlessBackend(const HeadlessOptions& options) {
    return std::make_unique<HeadlessBackend>(options);
}

long long headlessFrame() { return gFrame; }

bool parseInputScript(const std::string& text, std::vector<InputStep>& out, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    long long last = 0;
    out.clear();
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::istringstream ls(line.substr(start));
        std::string frameText, keys, extra;
        ls >> frameText >> keys;
        if (keys.empty() || (ls >> extra)) {
            error = "input line " + std::to_string(lineNo) + ": expected 'FRAME KEYS'";
            return false;
        }
        char* end = nullptr;
        long long f = std::strtoll(frameText.c_str(), &end, 10);
        if (*end != 0 || f < 0) {
            error = "input line " + std::to_string(lineNo) + ": bad frame number '" + frameText + "'";
            return false;
        }
        if (f < last) {
            error = "input line " + std::to_string(lineNo) + ": frame numbers must not decrease";
            return false;
        }
        last = f;
        InputStep step{f, 0, false};
        if (keys == "close") {
            // The player closes the window.
            step.close = true;
        } else if (keys != "-") {
            std::size_t pos = 0;
            while (pos <= keys.size()) {
                std::size_t plus = keys.find('+', pos);
                std::string name = keys.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos);
                const int code = inputByName(name);
                if (name == "f1") step.f1 = true;
                // The game's buttons themselves, whatever keys are bound to
                // them: recorded runs use these.
                else if (name == "button:left") step.direct |= IN_LEFT;
                else if (name == "button:right") step.direct |= IN_RIGHT;
                else if (name == "button:up") step.direct |= IN_UP;
                else if (name == "button:down") step.direct |= IN_DOWN;
                else if (name == "button:1") step.direct |= IN_BUTTON1;
                else if (name == "button:2") step.direct |= IN_BUTTON2;
                else if (name == "button:3") step.direct |= IN_BUTTON3;
                else if (name == "button:watch") step.direct |= IN_WATCH;
                else if (name == "button:board") step.direct |= IN_BOARD;
                // Any key of the key set, read through the bindings of the run.
                else if (code != NO_INPUT) {
                    if (std::find(step.keys.begin(), step.keys.end(), code) == step.keys.end())
                        step.keys.push_back(code);
                } else {
                    error = "input line " + std::to_string(lineNo) + ": unknown key '" + name + "'";
                    return false;
                }
                if (plus == std::string::npos) break;
                pos = plus + 1;
            }
        }
        step.word = step.direct | boundWord(defaultBindings(), [&](int c) {
                        return std::find(step.keys.begin(), step.keys.end(), c) != step.keys.end();
                    });
        out.push_back(step);
    }
    return true;
}

}  // namespace kit
