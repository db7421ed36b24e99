// The start-up logo: the picture for 120 frames with a jingle, the first
// load of every scene's images, then the opening story.
#pragma once

#include "frame/scene.h"

class CsceneLogo : public CsceneCommon {
public:
    CsceneLogo();
    void enter() override;
    void leave() override {}
    void update() override;
    void draw() override;
    void loadGraphics() override;

    int frameCounter() const { return frameCounter_; }

private:
    int frameCounter_ = 0;
};
