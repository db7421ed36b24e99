// A backend that passes everything to the headless one it wraps: a test
// overrides the few calls through which it plays a machine the headless
// backend cannot (a key still held after the text box, a tap shorter than
// a frame).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/backend.h"
#include "platform/kit_internal.h"

namespace testing_support {

class WrappedBackend : public kit::Backend {
public:
    explicit WrappedBackend(std::unique_ptr<kit::Backend> inner) : inner_(std::move(inner)) {}
    // Puts a backend of type B around the kit's current one (after
    // selectHeadlessBackend, before or after init) and returns it.
    template <class B, class... Args>
    static B& wrapKitBackend(Args&&... args) {
        auto& slot = kit::detail::state().backend;
        auto wrapped = std::make_unique<B>(std::move(slot), std::forward<Args>(args)...);
        B& b = *wrapped;
        slot = std::move(wrapped);
        return b;
    }

    bool open(const std::string& t, bool w) override { return inner_->open(t, w); }
    void close() override { inner_->close(); }
    void setWindowed(bool w) override { inner_->setWindowed(w); }
    bool pumpEvents() override { return inner_->pumpEvents(); }
    void present(const std::uint32_t* pixels) override { inner_->present(pixels); }
    std::uint32_t inputWord() override { return inner_->inputWord(); }
    int takePressed() override { return inner_->takePressed(); }
    bool inputDown(int code) override { return inner_->inputDown(code); }
    bool f1Down() override { return inner_->f1Down(); }
    int clockMs() override { return inner_->clockMs(); }
    int textInput(int x, int y, int maxChars, std::string& out, bool cancelAllowed, const std::uint32_t* screen,
                  bool masked) override {
        return inner_->textInput(x, y, maxChars, out, cancelAllowed, screen, masked);
    }
    void openUrl(const std::string& url) override { inner_->openUrl(url); }
    void pause(int ms) override { inner_->pause(ms); }
    kit::AudioDevice& audio() override { return inner_->audio(); }

private:
    std::unique_ptr<kit::Backend> inner_;
};

}  // namespace testing_support
