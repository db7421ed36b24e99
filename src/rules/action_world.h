// The rules of a stage run, apart from any drawing, sound or file: a stage
// read from its bytes, one input word a frame, and what happened reported
// as data (sounds to play, puffs and bursts to show, a goal, a counted
// retry, the wish to leave). The action scene turns those into pictures,
// sounds and records; the verifier, the ghost and the tools play the same
// rules with nothing on top.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "rules/block_type.h"
#include "rules/input.h"
#include "rules/player_chara.h"
#include "rules/stage.h"
#include "rules/stage_object.h"

constexpr int DEFERRED_MAX = 5000;
constexpr int SCORE_FLOOR = 1000;
constexpr int CONTINUE_PENALTY = 5000;
constexpr int START_PANEL_FRAMES = 60;
constexpr int CLEAR_PANEL_WAIT = 180;
constexpr int RETRY_PANEL_WAIT = 60;
// The highest score a stage keeps (the progress record's cap).
constexpr std::int32_t RULES_SCORE_CAP = 200000;

enum ActionPhase {
    PHASE_START = 0,
    PHASE_PLAY = 10,
    PHASE_GOAL = 20,
    PHASE_CLEAR = 21,
    PHASE_DEATH = 25,
    PHASE_RETRY = 26,
};

enum RetryChoice { CHOICE_CONTINUE = 0, CHOICE_FROM_START = 1, CHOICE_STAGE_SELECT = 2 };

enum SoundCue { CUE_DEATH = 0, CUE_JUMP, CUE_COIN, CUE_BIG_COIN, CUE_FLOAT, CUE_COUNT };

// What the run wants once its panel is answered.
enum LeaveWish { LEAVE_NONE = 0, LEAVE_CLEARED = 1, LEAVE_TO_MAP = 2 };

enum RulesEventKind {
    EVENT_SOUND,    // value: the SoundCue
    EVENT_PUFF,     // a float's puff at (x, y) in the stage, value: its direction
    EVENT_BURST,    // a death's burst at (x, y) in the stage
    EVENT_GOAL,     // the goal's records are due (nextStage, score, continues, coin)
    EVENT_RETRY,    // a retry was chosen on the retry panel: a death to count
    EVENT_RESTART,  // the run starts again from the beginning
};

struct RulesEvent {
    std::int32_t kind = 0;
    std::int32_t value = 0;
    double x = 0.0, y = 0.0;
};

struct ContinuePoint {
    std::int32_t active = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t continues = 0;
    std::int32_t score = 0;

    bool operator==(const ContinuePoint&) const = default;
};

// Everything a stage run changes as it is played, apart from the world's
// fixed-capacity tables: one value, so that a run is saved, restored,
// compared and started afresh as a whole, and a field added here is never
// left out of any of these.
struct RunState {
    ContinuePoint cont;
    std::int32_t startX = 0, startY = 0;
    std::int32_t choice = 0;
    std::int32_t phaseCount = 0;
    std::int32_t phase = PHASE_START;
    std::int32_t coinFlag = 0;
    std::int32_t slideGauge = 0;
    std::int32_t jumpFactor = 1;
    std::int32_t floatsAllowed = 0;
    std::int32_t fallSpeed = 0;
    std::int32_t nextStage = 0;
    std::int32_t score = 0;
    PlayerChara chara;
    // The scroll limits of the stage (the camera itself is the scene's).
    std::int32_t maxCamX = 0, maxCamY = 0;
    // Frames of play since the run began (continues count both sides of a
    // death); it stops at the goal.
    std::int64_t playFrames = 0;
    bool cleared = false;
    std::int32_t leave = LEAVE_NONE;

    bool operator==(const RunState&) const = default;
};

// A stage and its run: the run state, the tables a stage fills (block
// types, placed objects) and the rules that play them.
class ActionWorld {
public:
    ActionWorld();
    ActionWorld(const ActionWorld&) = delete;
    ActionWorld& operator=(const ActionWorld&) = delete;

    // Back to the state of a new world: a fresh run, no stage, no block
    // types, no objects.
    void reset();
    // Takes over another world's stage, run, input and tables; the objects
    // point into this world's own block types.
    void copyFrom(const ActionWorld& other);
    // The same run, input and tables (objects compared by the index of
    // their types, not by where the types live).
    bool sameAs(const ActionWorld& other) const;

    // A run from the beginning of the stage: a fresh run state, the start
    // panel's first frame, floats mid-air for this run.
    void beginRun(const StageBytes& stage, int floats);
    // One update with this frame's input word. Does nothing once the run
    // asked to leave.
    void step(std::uint32_t word);
    // Forgets the buttons held (the scene left and came back).
    void resetInput();
    // The input records the rules keep between updates (searches save and
    // put them back with the run).
    const ButtonState* input() const { return input_; }
    void setInput(const ButtonState* in) { std::copy_n(in, BUTTON_MAX, input_); }

    // What the last step did, in order.
    const std::vector<RulesEvent>& events() const { return events_; }
    const StageBytes& stage() const { return stage_; }
    // A hash of everything the rules keep (the run, the input and the placed
    // objects): equal states give equal hashes on every machine.
    std::uint64_t stateHash() const;

    RunState run;
    // The fixed-capacity tables, allocated once with the world. Objects
    // past objectCount are always in their new state.
    std::unique_ptr<BlockType[]> blockTypes;
    std::unique_ptr<StageObject[]> objects;
    std::int32_t objectCount = 0;

    // The steps of an update, used by the character's frame of play.
    void emit(int kind, int value = 0, double x = 0.0, double y = 0.0);
    void selfDestruct();
    void floatTaken();

private:
    void loadStage();
    void loadTable();
    void loadLayer(bool second);
    void runPhase();
    void interactionPass();
    void deathAt();
    void retryPanel();
    void clearPanel();

    StageBytes stage_;
    std::int32_t floats_ = 0;
    ButtonState input_[BUTTON_MAX]{};
    std::vector<RulesEvent> events_;
};
