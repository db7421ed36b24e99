// The controls: which keys and pad button each of the game's buttons
// answers to. Button 1 on a line waits for the key or pad button to give
// it; the last line puts every button back to its defaults. Escape leaves
// whatever the bindings are, so bad ones never lock the player in, and no
// step leaves a direction or button 1 or 2 without a key.
#pragma once

#include <string>
#include <vector>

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
    // What the screen last said happened, a line for each key that moved
    // ("Right arrow: moved from RIGHT to LEFT"), in the language shown.
    const std::vector<std::string>& message() const { return message_; }
    // The name of line i in the language shown ("BUTTON 1").
    static std::string lineName(int i);
    // The name of a button in the screen's messages ("BUTTON 1", "LEFT").
    static std::string buttonName(int button);

private:
    void leaveScreen();
    void bind(int code);
    void saved(bool ok);

    int cursor_ = 0;
    bool waiting_ = false;
    // After a key is bound it is still held: nothing acts until every button
    // is let go, or the new key would act at once.
    bool holdOff_ = false;
    bool escapeWasDown_ = false;
    std::vector<std::string> message_;
    kit::Bindings table_{};
};
