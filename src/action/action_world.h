// The rules of a stage run, apart from any drawing: loading a stage, the
// frame of play, the interaction pass, the score, the phases and the
// records. The action scene adds the sounds, the music and the pictures.
#pragma once

#include <cstdint>
#include <memory>

#include "action/block_type.h"
#include "action/player_chara.h"
#include "action/stage_object.h"
#include "frame/scene.h"
#include "platform/kit.h"
#include "protocol/ranking_protocol.h"

constexpr int PARTICLE_MAX = 2500;
constexpr int DEFERRED_MAX = 5000;
constexpr int SCORE_FLOOR = 1000;
constexpr int CONTINUE_PENALTY = 5000;
constexpr int START_PANEL_FRAMES = 60;
constexpr int CLEAR_PANEL_WAIT = 180;
constexpr int RETRY_PANEL_WAIT = 60;
constexpr int DEATH_BURST_SIZE = 400;
constexpr int HINT_COUNT = 11;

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

struct ContinuePoint {
    std::int32_t active = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t continues = 0;
    std::int32_t score = 0;

    bool operator==(const ContinuePoint&) const = default;
};

enum ParticleKind { PARTICLE_BURST = 0, PARTICLE_PUFF = 1 };

// Screen-space, in hundredths of a pixel.
struct Particle {
    std::int32_t kind = 0;
    std::int32_t active = 0;
    std::int32_t x = 0, y = 0;
    std::int32_t vx = 0, vy = 0;
    std::int32_t accel = 0;
    std::int32_t brightness = 0;

    bool operator==(const Particle&) const = default;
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
    bool blink = false;
    std::int32_t nextStage = 0;
    std::int32_t score = 0;
    PlayerChara chara;
    std::int32_t hintIndex = 0;
    std::int32_t maxCamX = 0, maxCamY = 0, camX = 0, camY = 0;

    bool operator==(const RunState&) const = default;
};

// The stage's file names.
void stageFileName(char* out, int size, const char* pattern, int stage);

// A stage and its run: the run state, the tables a stage fills (block
// types, placed objects, particles) and the rules that play them. The
// action scene owns one and adds the sounds, the music and the pictures.
class ActionWorld {
public:
    ActionWorld();
    virtual ~ActionWorld() = default;
    ActionWorld(const ActionWorld&) = delete;
    ActionWorld& operator=(const ActionWorld&) = delete;

    // Back to the state of a new world: a fresh run, no block types, no
    // objects, no particles.
    void reset();
    // Takes over another world's run and tables; the objects point into
    // this world's own block types.
    void copyFrom(const ActionWorld& other);
    // The same run and the same tables (objects compared by the index of
    // their types, not by where the types live).
    bool sameAs(const ActionWorld& other) const;

    void loadStage(int n);
    // One update after the input records were refreshed.
    void runPhase(const ButtonState* input);
    void stepParticles();
    void interactionPass();
    void goalRecords();
    void spawnPuff(int sx, int sy, int dir);
    void deathBurst();
    // Self-destruct from the character's frame of play.
    void selfDestruct();
    void floatTaken();
    // The camera follows the character within the scroll limits.
    void updateCamera();

    // Seams: the scene plays the sound and leaves; the rules only say when.
    virtual void playCue(int cue) {}
    virtual void leaveStage(int nextScene) { changeScene(nextScene); }
    // The kit's chance: only the look of a run (particles, advice) uses it.
    virtual int random(int max) { return kit::getRand(max); }
    // Floats of a load: one for every ten coins the player holds.
    virtual int floatsForLoad() const;
    // Whether the goal and the retry panel write the player's records.
    virtual bool keepsRecords() const { return true; }

    RunState run;
    // The fixed-capacity tables, allocated once with the world. Objects
    // past objectCount are always in their new state.
    std::unique_ptr<BlockType[]> blockTypes;
    std::unique_ptr<StageObject[]> objects;
    std::int32_t objectCount = 0;
    std::unique_ptr<Particle[]> particles;

private:
    void loadTable(int n);
    void loadLayer(int n, bool second);
    void retryPanel(const ButtonState* input);
    void clearPanel(const ButtonState* input);
};

// Whether a stage index addresses the progress record.
inline bool stageIndexValid(int n) { return n >= 0 && n < 60; }
