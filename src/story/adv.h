// The story scene: portraits, a text window and a script typed out page by
// page. Which script plays is advNo; the scene after it depends on it too.
#pragma once

#include <map>

#include "frame/scene.h"
#include "story/adv_script.h"
#include "story/stories.h"

class CsceneAdv : public CsceneCommon {
public:
    CsceneAdv();
    ~CsceneAdv() override;
    void enter() override;
    void leave() override;
    void draw() override;
    void update() override;
    void loadGraphics() override;

    const CadvScript& script() const { return script_; }
    int frameCount() const { return frameCount_; }
    int scriptFile() const { return scriptFile_; }

private:
    void closeScript();

    // The finished look's backdrop of each story, loaded when first shown.
    void drawBackdrop();
    void drawNamePlate();
    // The finished look shows a portrait that is not speaking darkened
    // but solid, so a bright backdrop does not show through it.
    int quietPortrait(int handle);

    CadvScript script_;
    static constexpr int BACKDROP_SLOTS = 8;
    int backdrops_[BACKDROP_SLOTS] = {};
    bool backdropLoaded_[BACKDROP_SLOTS] = {};
    std::map<int, int> quiet_;  // portrait handle -> its darkened copy
    int windowImage_ = -1;
    int frameCount_ = 0;
    int scriptFile_ = 0;
};
