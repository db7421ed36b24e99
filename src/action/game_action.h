// The action stage scene: plays the stage chosen on the stage select, from
// the start panel to the clear panel or the retry panel.
#pragma once

#include <cstdint>

#include "action/action_world.h"
#include "frame/scene.h"

class CsceneGameAction : public CsceneCommon, public ActionWorld {
public:
    CsceneGameAction();
    void enter() override;
    void leave() override;
    void draw() override;
    void update() override;
    void loadGraphics() override;
    void applyVolumes();
    void playCue(int cue) override;

    // The update with a given input word instead of the kit's (tests).
    void updateWithWord(std::uint32_t word);

    // The stage music of a stage; null for a stage outside the map.
    static const char* musicFor(int stage);
    // The advice lines (11 entries of 4 lines, "" for an empty line).
    static const char* const HINTS[HINT_COUNT][4];

    int sounds[CUE_COUNT] = {-1, -1, -1, -1, -1};
    // The block sheet every stage draws its objects from.
    int blockSheet[BLOCK_SHEET_CELLS];
    int gaugeUpImage = -1;
    int gaugeImage = -1;
    int gaugeDownImage = -1;
    int floatFrameImage = -1;
    int floatIconImage = -1;

private:
    void updateFrom(bool useWord, std::uint32_t word);
    void drawPanel();
    void loadBlockSheet();
};
