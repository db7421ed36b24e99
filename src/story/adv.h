// Placeholder until the story scene is built: hands over at once, as a
// missing script does.
#pragma once

#include "frame/scene.h"

class CsceneAdv : public CsceneCommon {
public:
    CsceneAdv() { advNo = 0; }
    void enter() override {}
    void leave() override {}
    void update() override {
        // Opening and endings lead to the title, item stories to the map.
        bool itemStory = advNo == 2 || advNo == 3 || advNo == 4 || advNo == 7;
        changeScene(itemStory ? SCENE_STAGE_SELECT : SCENE_TITLE);
    }
    void draw() override {}
};
