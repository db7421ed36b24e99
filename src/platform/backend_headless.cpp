// The headless machine: frames instead of time, a script instead of hands,
// files instead of a screen.
#include <algorithm>
#include <cstdio>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/kit_internal.h"
#include "platform/text_input.h"

namespace kit {
namespace {

// Shared by the backend and headlessFrame(), which needs no backend object to read it. The
// constructor resets it to 0 and each present() adds one.
long long gFrame = 0;

class HeadlessBackend final : public Backend {
public:
    // Every new headless backend starts its script, its shots and its frame budget from frame 0.
    explicit HeadlessBackend(HeadlessOptions o) : options_(std::move(o)) { gFrame = 0; }
    bool open(const std::string&, bool) override { return true; }
    void close() override {}
    void setWindowed(bool) override {}
    bool pumpEvents() override {
        // Draw only the frames that someone will look at.
        detail::state().drawing = options_.drawAll || options_.shots.count(gFrame) != 0;
        // The loop ends when the budget is used up or when the step holding at this frame asks to
        // close.
        return budgetUsed() || current().close;
    }
    // A negative frame count means no budget at all. With frames = 3, frames 0, 1 and 2 run, and
    // at gFrame 3 the loop ends.
    bool budgetUsed() const override { return options_.frames >= 0 && gFrame >= options_.frames; }
    void present(const std::uint32_t* pixels) override {
        auto it = options_.shots.find(gFrame);
        if (it != options_.shots.end())
            for (const auto& path : it->second)
                if (!savePng(path, pixels, SCREEN_W, SCREEN_H))
                    std::fprintf(stderr, "velmora-headless: cannot write %s\n", path.c_str());
        // The counter moves on only after the shots are saved, so a shot keyed by frame n holds
        // the picture presented while gFrame was n.
        ++gFrame;
    }
    std::uint32_t inputWord() override {
        const InputStep& step = current();
        // A step that names no keys gives its literal word. Otherwise its direct bits are ORed
        // with the word the bindings build from the keys it holds.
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
    // The clock runs at 60 frames a second, so frame 90 reads as 1500 ms.
    int clockMs() override { return static_cast<int>(gFrame * 1000 / 60); }
    int textInput(int x, int y, int maxChars, std::string& out, bool cancelAllowed, const std::uint32_t* screen,
                  bool masked) override {
        // Each box takes the next scripted string in order. Once they run out, the box reports a
        // cancel instead.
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
            // The canvas is restored so the box is not left over the game's picture. Erasing the
            // shot keeps present() on the same frame from overwriting these files with the picture
            // without the box.
            std::copy(behind.begin(), behind.end(), canvas.begin());
            options_.shots.erase(shot);
        }
        if (typed) {
            out = options_.typed[typedNext_++];
            return 1;
        }
        // With no string left, the result is 2 (cancelled) when a cancel is allowed, and -1
        // otherwise.
        return cancelAllowed ? 2 : -1;
    }
    void openUrl(const std::string& url) override {
        if (options_.printUrls) std::printf("open-url %s\n", url.c_str());
        // The flush makes each line visible at once to whatever reads standard output.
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
        // Before the first step's frame, nothing is held.
        if (it == options_.input.begin()) return NOTHING;
        return *(it - 1);
    }
    static bool held(const InputStep& step, int code) {
        return std::find(step.keys.begin(), step.keys.end(), code) != step.keys.end();
    }
    HeadlessOptions options_;
    // Index of the next unused string in options_.typed.
    std::size_t typedNext_ = 0;
    std::vector<int> seen_;  // the keys held at the last takePressed
    NullAudio audio_;
};

}  // namespace

std::unique_ptr<Backend> makeHeadlessBackend(const HeadlessOptions& options) {
    return std::make_unique<HeadlessBackend>(options);
}

long long headlessFrame() { return gFrame; }

}  // namespace kit
