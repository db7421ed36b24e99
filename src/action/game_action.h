// The action stage scene: plays the stage chosen on the stage select, from
// the start panel to the clear panel or the retry panel.
#pragma once

#include <cstdint>

#include "action/action_world.h"
#include "action/run_tracker.h"
#include "frame/scene.h"

// The character's three sprite sheets (one per outfit) and its drawing.
class CharaSprites {
public:
    void load();
    // Draws the character in the sheet of selectedChara; opacity 0..255
    // scales its own (a ghost is drawn see-through).
    void draw(const PlayerChara& chara, int camX, int camY, int opacity = 255);
    // The start panel's icon, in the sheet the character was last drawn in.
    void drawIcon(const PlayerChara& chara, int sx, int sy);

private:
    // Follows selectedChara; any other value keeps the last sheet.
    void selectSheet();

    int sheets_[3][8] = {{-1, -1, -1, -1, -1, -1, -1, -1},
                         {-1, -1, -1, -1, -1, -1, -1, -1},
                         {-1, -1, -1, -1, -1, -1, -1, -1}};
    const int* sheet_ = nullptr;
};

class CsceneGameAction : public CsceneCommon {
public:
    CsceneGameAction();
    void enter() override;
    void leave() override;
    void draw() override;
    void update() override;
    void loadGraphics() override;
    void applyVolumes();
    void playCue(int cue);

    // The update with a given input word instead of the kit's (tests).
    void updateWithWord(std::uint32_t word);

    // The timer, the recording, the ghost and Watch.
    const RunTracker& runs() const { return runs_; }

    // The stage being played.
    ActionWorld& world() { return world_; }
    const ActionWorld& world() const { return world_; }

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
    // The rules, with their sounds played by this scene.
    class World final : public ActionWorld {
    public:
        explicit World(CsceneGameAction& scene) : scene_(scene) {}
        void playCue(int cue) override { scene_.playCue(cue); }
        // Watch plays the run with the floats it had and keeps no record.
        int floatsForLoad() const override {
            return scene_.runs_.watching() ? scene_.runs_.watchFloats() : ActionWorld::floatsForLoad();
        }
        bool keepsRecords() const override { return !scene_.runs_.watching(); }

    private:
        CsceneGameAction& scene_;
    };

    void updateFrom(bool useWord, std::uint32_t word);
    void drawPanel();
    void drawRunTexts();
    void endWatch();
    void loadBlockSheet();

    RunTracker runs_;
    World world_{*this};
    CharaSprites charaSprites_;
};
