// The headless machine: frames instead of time, a script instead of hands,
// files instead of a screen.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/kit_internal.h"
#include "platform/text_input.h"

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
    PointerState pointer() override { return pointerAt(options_.pointer, gFrame); }
    int clockMs() override { return static_cast<int>(gFrame * 1000 / 60); }
    int textInput(int x, int y, int maxChars, std::string& out, bool cancelAllowed, const std::uint32_t* screen,
                  bool masked) override {
        const bool typed = typedNext_ < options_.typed.size();
        // A shot of the frame the box opens on shows the box, with what is
        // typed into it, over the screen it was asked from.
        auto shot = options_.shots.find(gFrame);
        if (shot != options_.shots.end()) {
            auto& canvas = detail::state().canvas.px;
            const std::vector<std::uint32_t> behind(screen, screen + SCREEN_W * SCREEN_H);
            TextInputBox box(maxChars, masked);
            if (typed) box.insert(options_.typed[typedNext_]);
            box.draw(x, y, true);
            for (const auto& path : shot->second)
                if (!savePng(path, canvas.data(), SCREEN_W, SCREEN_H))
                    std::fprintf(stderr, "velmora-headless: cannot write %s\n", path.c_str());
            std::copy(behind.begin(), behind.end(), canvas.begin());
            options_.shots.erase(shot);
        }
        if (typed) {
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

PointerState pointerAt(const std::vector<PointerStep>& steps, long long frame) {
    PointerState p;
    for (const PointerStep& s : steps) {
        if (s.frame > frame) break;
        switch (s.kind) {
        case PointerStep::MOVE:
            p.x = s.x;
            p.y = s.y;
            p.inside = true;
            break;
        case PointerStep::LEAVE: p.inside = false; break;
        case PointerStep::PRESS: p.buttons |= s.button; break;
        case PointerStep::RELEASE: p.buttons &= ~s.button; break;
        case PointerStep::WHEEL:
            if (s.frame == frame) p.wheel += s.wheel;
            break;
        }
    }
    return p;
}

namespace {

bool pointerButton(const std::string& name, std::uint32_t& out) {
    if (name == "left") out = POINTER_LEFT;
    else if (name == "right") out = POINTER_RIGHT;
    else if (name == "middle") out = POINTER_MIDDLE;
    else return false;
    return true;
}

bool smallNumber(const std::string& text, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

// A mouse line's words after the frame; false (and error) when it is not one.
bool parsePointerLine(long long f, const std::vector<std::string>& w, std::vector<PointerStep>& out,
                      std::string& error) {
    error.clear();
    const std::string& verb = w[0];
    auto place = [&](std::size_t at, int& x, int& y) {
        if (w.size() > at + 1 && smallNumber(w[at], 0, SCREEN_W - 1, x) && smallNumber(w[at + 1], 0, SCREEN_H - 1, y))
            return true;
        error = "expected '" + verb + " X Y' with X 0.." + std::to_string(SCREEN_W - 1) + " and Y 0.." +
                std::to_string(SCREEN_H - 1);
        return false;
    };
    PointerStep step{f, PointerStep::MOVE};
    if (verb == "mouse") {
        if (w.size() == 2 && w[1] == "off") {
            step.kind = PointerStep::LEAVE;
        } else if (w.size() != 3 || !place(1, step.x, step.y)) {
            if (error.empty()) error = "expected 'mouse X Y' or 'mouse off'";
            return false;
        }
        out.push_back(step);
        return true;
    }
    if (verb == "press" || verb == "release") {
        if (w.size() != 2 || !pointerButton(w[1], step.button)) {
            error = "expected '" + verb + " left', 'right' or 'middle'";
            return false;
        }
        step.kind = verb == "press" ? PointerStep::PRESS : PointerStep::RELEASE;
        out.push_back(step);
        return true;
    }
    if (verb == "click") {
        std::uint32_t button = POINTER_LEFT;
        if ((w.size() != 3 && w.size() != 4) || !place(1, step.x, step.y)) {
            if (error.empty()) error = "expected 'click X Y [BUTTON]'";
            return false;
        }
        if (w.size() == 4 && !pointerButton(w[3], button)) {
            error = "expected 'click X Y [left|right|middle]'";
            return false;
        }
        out.push_back(step);
        out.push_back({f, PointerStep::PRESS, 0, 0, button});
        out.push_back({f + 1, PointerStep::RELEASE, 0, 0, button});
        return true;
    }
    if (verb == "wheel") {
        if (w.size() != 2 || !smallNumber(w[1], -1000, 1000, step.wheel)) {
            error = "expected 'wheel N' with N -1000..1000";
            return false;
        }
        step.kind = PointerStep::WHEEL;
        out.push_back(step);
        return true;
    }
    error = "expected 'FRAME KEYS'";
    return false;
}

}  // namespace

bool parseInputScript(const std::string& text, std::vector<InputStep>& out, std::string& error) {
    std::vector<PointerStep> ignored;
    return parseInputScript(text, out, ignored, error);
}

bool parseInputScript(const std::string& text, std::vector<InputStep>& out, std::vector<PointerStep>& pointer,
                      std::string& error) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    long long last = 0;
    out.clear();
    pointer.clear();
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::istringstream ls(line.substr(start));
        std::string frameText, keys, word;
        ls >> frameText >> keys;
        std::vector<std::string> words{keys};
        while (ls >> word) words.push_back(word);
        if (keys.empty()) {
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
        if (words.size() > 1) {
            if (!parsePointerLine(f, words, pointer, error)) {
                error = "input line " + std::to_string(lineNo) + ": " + error;
                return false;
            }
            continue;
        }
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
    // A click's release lands one frame on, perhaps after lines of that
    // frame: the steps go in frame order, each frame's in the order written.
    std::stable_sort(pointer.begin(), pointer.end(),
                     [](const PointerStep& a, const PointerStep& b) { return a.frame < b.frame; });
    return true;
}

}  // namespace kit
