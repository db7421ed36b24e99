// The options: window mode, music and effect volumes, whether the stories
// after stage clears are skipped, then the controls screen, the language
// and the look. Button 2 saves and goes back.
#pragma once

#include "frame/scene.h"

constexpr int OPTION_LINES = 7;
constexpr int OPTION_CONTROLS_LINE = 4;
constexpr int OPTION_LANGUAGE_LINE = 5;
// The classic look or the finished one (backdrops, effects, fades).
constexpr int OPTION_LOOK_LINE = 6;
constexpr int VOLUME_STEP = 5;

// Set by the controls screen as it hands back: the options then come back
// on their CONTROLS line, and the key that left the controls screen does
// not act here as well.
extern bool optionBackFromControls;

class CsceneOption : public CsceneCommon {
public:
    CsceneOption() = default;
    void enter() override;
    void leave() override;
    void update() override;
    void draw() override;
    // The background is the common one.

    // The text of line i as it stands now.
    static void lineText(int i, char* buf, int size);
    int cursor() const { return cursor_; }

private:
    static void toggleLanguage();
    static void toggleLook();
    int cursor_ = 0;
};
