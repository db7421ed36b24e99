// The controls: which keys and pad button each of the game's buttons
// answers to. Button 1 on a line waits for the key or pad button to give
// it; the last line puts every button back to its defaults. Escape leaves
// whatever the bindings are, so bad ones never lock the player in.
#pragma once

#include <string>

#include "frame/scene.h"

constexpr int CONTROLS_RESET_LINE = kit::BIND_COUNT;
constexpr int CONTROLS_LINES = kit::BIND_COUNT + 1;

class CsceneControls : public CsceneCommon {
public:
    CsceneControls() = default;
    void enter() override;
    void leave() override {}
    void update() override;
    void draw() override;
    // The background is the common one.

    int cursor() const { return cursor_; }
    bool waiting() const { return waiting_; }
    // What the screen last said happened ("Z MOVED FROM BUTTON 1 TO ...").
    const std::string& message() const { return message_; }
    // The name of line i ("BUTTON 1  JUMP / DECIDE").
    static const char* lineName(int i);

private:
    void leaveScreen();
    void bind(int code);

    int cursor_ = 0;
    bool waiting_ = false;
    // After a key is bound it is still held: nothing acts until every button
    // is let go, or the new key would act at once.
    bool holdOff_ = false;
    bool escapeWasDown_ = false;
    std::string message_;
    kit::Bindings table_{};
};
