// Three pages of advice from the head maid: the controls and the blocks,
// the items and the two gauges, then springs, the map's keys, the ghost and
// the editor. Right turns to the next page, left back, Z or X leaves.
#pragma once

#include "frame/scene.h"

class CsceneHelp : public CsceneCommon {
public:
    static constexpr int PAGE_COUNT = 3;
    static constexpr int GUARD_FRAMES = 5;

    CsceneHelp() = default;
    void enter() override;
    void leave() override {}
    void update() override;
    void draw() override;
    void loadGraphics() override;

    int helpPage = 0;

private:
    int counter_ = 0;
    int blockCells_[100];
    int slideGaugeImage_ = -1;
    int floatImage_ = -1;
};

// One line of a help page: its text and position, and the picture beside
// it (a block cell, or one of the two gauge images).
struct HelpLine {
    int x;
    int y;
    const char* text;
    int blockCell;  // -1: none
};
enum { HELP_PICTURE_SLIDE_GAUGE = -2, HELP_PICTURE_FLOAT = -3 };
extern const HelpLine HELP_PAGE1[];
extern const int HELP_PAGE1_COUNT;
extern const HelpLine HELP_PAGE2[];
extern const int HELP_PAGE2_COUNT;
extern const HelpLine HELP_PAGE3[];
extern const int HELP_PAGE3_COUNT;
