// A stand-in for a screen that is not built yet: shows the menu background
// and goes back to the title on button 2.
#pragma once

#include "frame/scene.h"

class CscenePlaceholder : public CsceneCommon {
public:
    void enter() override {
        counter_ = 0;
        resetInput();
    }
    void leave() override {}
    void update() override {
        updateInput();
        if (++counter_ < 5) return;
        if (input[BTN_2].pressed) changeScene(SCENE_TITLE);
    }
    void draw() override { kit::drawImage(0, 0, backgroundImage, true); }

private:
    int counter_ = 0;
};
