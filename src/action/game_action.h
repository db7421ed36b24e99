// The action stage scene: plays the stage chosen on the stage select, from
// the start panel to the clear panel or the retry panel.
#pragma once

#include <cstdint>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "action/run_tracker.h"
#include "frame/scene.h"
#include "look/look.h"
#include "rules/action_world.h"

constexpr int PARTICLE_MAX = 2500;
constexpr int DEATH_BURST_SIZE = 400;
constexpr int HINT_COUNT = 11;

enum ParticleKind { PARTICLE_BURST = 0, PARTICLE_PUFF = 1 };

// Screen-space, in hundredths of a pixel. Only the look of a run: the
// rules never see them.
struct Particle {
    std::int32_t kind = 0;
    std::int32_t active = 0;
    std::int32_t x = 0, y = 0;
    std::int32_t vx = 0, vy = 0;
    std::int32_t accel = 0;
    std::int32_t brightness = 0;

    bool operator==(const Particle&) const = default;
};

// Where the action scene writes a line for every update of the rules
// ("begin FINGERPRINT FLOATS" when a run begins, then "WORD HASH FRAMES
// SCORE"), for the tests that hold the scene to the pure rules; null for
// none.
void setRulesTrace(std::FILE* out);

// The character's three sprite sheets (one per outfit) and its drawing.
class CharaSprites {
public:
    void load();
    // Draws the character in the sheet of selectedChara; opacity 0..255
    // scales its own (a ghost is drawn see-through).
    void draw(const PlayerChara& chara, int camX, int camY, int opacity = 255);
    // In the finished look the character shows a pose of its own while it
    // rises and falls, from the outfit's air sheet (when there is one).
    void setAirPose(bool on) { airPose_ = on; }
    // The pictures were released: the air sheets are loaded again when needed.
    void forgetAir() { airLoaded_ = false; }
    // The start panel's icon, in the sheet the character was last drawn in.
    void drawIcon(const PlayerChara& chara, int sx, int sy);

private:
    // Follows selectedChara; any other value keeps the last sheet.
    void selectSheet();

    int sheets_[3][8] = {{-1, -1, -1, -1, -1, -1, -1, -1},
                         {-1, -1, -1, -1, -1, -1, -1, -1},
                         {-1, -1, -1, -1, -1, -1, -1, -1}};
    const int* sheet_ = nullptr;
    // Per outfit (r, s, t): right rising, right falling, left rising, left falling.
    int air_[3][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
    bool airLoaded_ = false;
    bool airPose_ = false;
};

class CsceneGameAction : public CsceneCommon {
public:
    CsceneGameAction();
    // What the retry panel's way out and the clear panel's prompt say: the
    // map for the main game, the editor for its test, the pack for a pack.
    static const char* stageSelectChoice();
    static std::string nextStageLine();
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
    // The look of the run: particles, the advice shown, the camera.
    Particle* particles() { return particles_.get(); }
    int& hintIndex() { return hintIndex_; }
    int camX() const { return camX_; }
    int camY() const { return camY_; }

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
    // The panels in the finished look: navy and gold, the start panel with
    // the stage's area.
    void drawFinishedPanel();
    // The finished look's feedback, read from the world before and after
    // an update: items taken, a landing.
    void lookBeforeStep();
    void lookAfterStep();
    void drawRunTexts();
    void drawObjects();
    void endWatch();
    void loadBlockSheet();
    // What the rules reported of the last update: sounds, particles, records.
    void takeEvents(int phaseBefore);
    void leaveIfAsked();
    void goalRecords();
    void stepParticles();
    void spawnPuff(int sx, int sy, int dir);
    void deathBurst(int sx, int sy);
    // The camera follows the character within the scroll limits.
    void updateCamera();

    RunTracker runs_;
    ActionWorld world_;
    // The block sheet's path when it is not the game's ("" for the game's).
    std::string blockSheetPath_;
    std::map<std::string, std::array<int, BLOCK_SHEET_CELLS>> blockSheets_;
    // The stage of this visit (the play context's) and the retries in it.
    int stage_ = 0;
    int retries_ = 0;
    CharaSprites charaSprites_;
    std::unique_ptr<Particle[]> particles_;
    int hintIndex_ = 0;
    int camX_ = 0, camY_ = 0;
    bool blink_ = false;
    bool escapeWasDown_ = true;  // a test is left on a fresh press only

    // The finished look (drawn only when chosen).
    look::StageBackdrop backdrop_;
    look::Effects effects_;
    int fx_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool fxLoaded_ = false;
    int area_ = look::AREA_MANOR;
    bool lookOn_ = false;
    std::vector<int> itemsBefore_;
    int charaStateBefore_ = 0;
    int phaseBefore_ = 0;

public:
    // For tests: the finished look's effects and the area whose backdrop shows.
    const look::Effects& effects() const { return effects_; }
    int backdropArea() const { return area_; }
};
