// The options: window mode, music and effect volumes, and whether the
// stories after stage clears are skipped. Button 2 saves and goes back.
#pragma once

#include "frame/scene.h"

constexpr int OPTION_LINES = 4;
constexpr int VOLUME_STEP = 5;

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
    int cursor_ = 0;
};
