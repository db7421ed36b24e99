// The stage map: 60 nodes linked in four directions, walked with the arrow
// keys, with the records panel, the return dialog and two music tracks that
// cross-fade between the main and the extra route.
#pragma once

#include <string>

#include "frame/progress.h"
#include "frame/scene.h"

struct StageNode {
    bool present;
    int x;
    int y;
    int up;
    int down;
    int left;
    int right;
};

// Nodes up to this one are the main route; the rest the extra route.
constexpr int MAIN_ROUTE_LAST = 24;

// The map's key hints stand in a bar along the top edge, from this x on,
// where no stage marker, no arrow and no Nagisa ever stands.
constexpr int MAP_HINT_LEFT = 172;
constexpr int MAP_HINT_BOTTOM = 20;
// Sizes of what the map draws at a node (x, y): the marker at (x, y),
// Nagisa and the coin above it, the up arrow above them.
constexpr int MAP_MARKER_W = 40, MAP_MARKER_H = 20;

class CsceneStageSelect : public CsceneCommon {
public:
    enum Mode { MODE_MAP = 0, MODE_DIALOG = 1 };

    CsceneStageSelect();
    void enter() override;
    void leave() override;
    void update() override;
    void draw() override;
    void loadGraphics() override;

    // Whether the cursor may step onto node n (a link of -1 never).
    static bool enterable(int n);
    // The record panel's fewest retries: "-" for a stage never cleared.
    static std::string fewestRetriesText(int value);
    // The key hints of the bar: the board always (B works on every stage),
    // Watch while the stage has a best run to watch.
    static std::string hintLine(bool hasBest);
    void crossFade();

    const StageNode& node(int i) const { return nodes_[i]; }
    int cursor() const { return cursor_; }
    int mode() const { return mode_; }
    bool dialogChoice() const { return dialogChoice_; }
    int counter() const { return counter_; }
    int mainVolume() const { return mainVolume_; }
    int extraVolume() const { return extraVolume_; }
    int extraTrack() const { return extraTrack_; }

    // The message of a Watch that could not start ("" for none).
    const char* watchMessage() const { return watchMessageFrames_ > 0 ? watchMessage_ : ""; }

private:
    void startWatch();
    void drawRunPanel();

    bool dialogChoice_ = false;  // "no" until changed: a stray Z stays on the map
    int counter_ = 0;
    int mode_ = MODE_MAP;
    StageNode nodes_[STAGE_MAX];
    int lockedImage_ = -1;
    int openImage_ = -1;
    int clearedImage_ = -1;
    int charaCells_[3][8];
    int coinImage_ = -1;
    int cursor_ = 0;
    int arrowCells_[4];
    int extraTrack_ = -1;
    int mainVolume_ = 0;
    int extraVolume_ = 0;
    // The Watch button, which has no record in the input table.
    ButtonState watchButton_[1]{};
    ButtonState boardButton_[1]{};
    const char* watchMessage_ = "";
    int watchMessageFrames_ = 0;
};
