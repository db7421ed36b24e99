/*
 * Plays one stage run as data only. beginRun copies the stage bytes and clears the run and block
 * types, then loadStage fills the block-type table and places objects from the front and back
 * layers. After that, step takes one input word per frame, refreshes the button records and
 * dispatches on run.phase through the start panel, play, goal, clear and retry panels. Objects
 * hold pointers into this world's blockTypes, which is why copyFrom and sameAs retarget them and
 * stateHash hashes a type's index instead of its address. Each step empties events_ first, so
 * callers read events() after every step.
 */
#include "rules/action_world.h"

#include <algorithm>
#include <cstring>

#include "rules/number_reader.h"

namespace {

// A hazard cell read from a layer. It is kept until the whole grid has been read, so that hazards
// take the object slots after that layer's other blocks.
struct Deferred {
    long long x, y;
    int v;
};

// Type 0 passes this test; loadLayer skips 0 on its own as an empty cell.
bool typeNumberValid(int v) { return v >= 0 && v < BLOCK_TYPE_MAX; }

// FNV-1a over the bytes of fixed-size values: a state hash that depends on
// the values only, never on padding or on where things lie in memory.
class StateHasher {
public:
    // Each byte is folded in, in order. The result therefore depends on the order of calls, so
    // stateHash must feed its fields in a fixed sequence.
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            h_ ^= b[i];
            h_ *= 0x100000001b3ULL;
        }
    }
    void i64(std::int64_t v) { bytes(&v, sizeof v); }
    // The double's exact bit pattern is hashed. memcpy reads it without casting the pointer.
    void f64(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        bytes(&u, sizeof u);
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

}  // namespace

// Both tables are allocated once here at fixed capacity and never resized. reset and copyFrom only
// overwrite their contents, so pointers into blockTypes stay valid for the world's whole life.
ActionWorld::ActionWorld()
    : blockTypes(std::make_unique<BlockType[]>(BLOCK_TYPE_MAX)), objects(std::make_unique<StageObject[]>(OBJECT_MAX)) {
    events_.reserve(64);
}

void ActionWorld::reset() {
    run = RunState{};
    std::fill_n(blockTypes.get(), BLOCK_TYPE_MAX, BlockType{});
    // Objects past objectCount are in their new state already.
    std::fill_n(objects.get(), std::clamp<int>(objectCount, 0, OBJECT_MAX), StageObject{});
    objectCount = 0;
    stage_ = StageBytes{};
    floats_ = 0;
    resetInput();
    events_.clear();
}

void ActionWorld::copyFrom(const ActionWorld& other) {
    if (&other == this) return;
    run = other.run;
    std::copy_n(other.blockTypes.get(), BLOCK_TYPE_MAX, blockTypes.get());
    // Every object either side has placed: the copy leaves none of this
    // world's own behind.
    const int used = std::clamp<int>(std::max(objectCount, other.objectCount), 0, OBJECT_MAX);
    for (int i = 0; i < used; ++i) {
        objects[i] = other.objects[i];
        objects[i].retarget(other.blockTypes.get(), blockTypes.get());
    }
    objectCount = other.objectCount;
    stage_ = other.stage_;
    floats_ = other.floats_;
    std::copy_n(other.input_, BUTTON_MAX, input_);
    // Any events here came from this world's own last step, so after the copy it holds none.
    events_.clear();
}

// The scalar checks come first, so unequal runs return before the table scans.
bool ActionWorld::sameAs(const ActionWorld& other) const {
    if (!(run == other.run) || objectCount != other.objectCount || floats_ != other.floats_) return false;
    if (!std::equal(input_, input_ + BUTTON_MAX, other.input_)) return false;
    if (!(stage_ == other.stage_)) return false;
    if (!std::equal(blockTypes.get(), blockTypes.get() + BLOCK_TYPE_MAX, other.blockTypes.get())) return false;
    // With equal counts, the objects past objectCount are in their new state in both worlds, so
    // only the placed ones need comparing.
    const int used = std::clamp<int>(objectCount, 0, OBJECT_MAX);
    for (int i = 0; i < used; ++i) {
        // A copy of the other object is retargeted onto this world's types. This makes == compare
        // the type by its index, not by the address of the other world's table.
        StageObject theirs = other.objects[i];
        theirs.retarget(other.blockTypes.get(), blockTypes.get());
        if (!(objects[i] == theirs)) return false;
    }
    return true;
}

// Fields are fed one by one, never as raw struct bytes. The order below fixes the hash value. A
// field added to RunState, PlayerChara, ButtonState or StageObject enters the hash only once it is
// listed here.
std::uint64_t ActionWorld::stateHash() const {
    StateHasher h;
    const RunState& r = run;
    for (std::int64_t v : {r.cont.active, r.cont.x, r.cont.y, r.cont.continues, r.cont.score, r.startX, r.startY,
                           r.choice, r.phaseCount, r.phase, r.coinFlag, r.slideGauge, r.jumpFactor, r.floatsAllowed,
                           r.fallSpeed, r.nextStage, r.score, r.maxCamX, r.maxCamY})
        h.i64(v);
    h.i64(r.playFrames);
    // The bool is widened to 0 or 1, so the hash never depends on how a bool is stored.
    h.i64(r.cleared ? 1 : 0);
    h.i64(r.leave);
    const PlayerChara& c = r.chara;
    for (std::int64_t v : {c.facing, c.frame, c.walkCount, c.alpha, c.width, c.height, c.jumpCount, c.floatsUsed, c.state})
        h.i64(v);
    h.f64(c.x);
    h.f64(c.y);
    for (const ButtonState& b : input_)
        for (std::int64_t v : {b.down, b.pressed, b.holdFrames, b.wasDown}) h.i64(v);
    h.i64(objectCount);
    const int used = std::clamp<int>(objectCount, 0, OBJECT_MAX);
    for (int i = 0; i < used; ++i) {
        const StageObject& o = objects[i];
        // o.type - o.types is the type's index in the table the object points into, so two worlds
        // holding the same stage hash alike. An object with no type hashes -1.
        h.i64(o.type ? o.type - o.types : -1);
        for (std::int64_t v : {std::int64_t(o.active), std::int64_t(o.counter), std::int64_t(o.homeX),
                               std::int64_t(o.homeY), std::int64_t(o.width), std::int64_t(o.height),
                               std::int64_t(o.ownLeft), std::int64_t(o.ownTop), std::int64_t(o.ownRight),
                               std::int64_t(o.ownBottom), std::int64_t(o.contact), std::int64_t(o.delay),
                               std::int64_t(o.duration), std::int64_t(o.triggered)})
            h.i64(v);
        h.f64(o.x);
        h.f64(o.y);
    }
    return h.value();
}

void ActionWorld::resetInput() {
    for (ButtonState& b : input_) b = ButtonState{};
}

void ActionWorld::emit(int kind, int value, double x, double y) {
    RulesEvent e;
    e.kind = kind;
    e.value = value;
    e.x = x;
    e.y = y;
    events_.push_back(e);
}

// Each row is a type number followed by 15 columns. A later row with the same number overwrites an
// earlier one, and types with no row keep the defaults that beginRun cleared them to.
void ActionWorld::loadTable() {
    NumberReader reader;
    const std::string& bytes = stage_.bytes[STAGE_TABLE];
    reader.openBytes(bytes.data(), bytes.size());
    // Ends at the -1, or where the data runs out (a table cut short).
    while (!reader.atEnd()) {
        const std::int32_t t = reader.readInt();
        if (t == -1) break;
        std::int32_t columns[15];
        for (auto& c : columns) c = reader.readInt();
        // All 15 columns are read before the number is checked, so a row with a bad type number is
        // consumed whole and the reader stays aligned on the next row.
        if (!typeNumberValid(t)) continue;
        blockTypes[t].setFromRow(columns);
    }
}

// The first two header numbers mean the start point on the front layer. On the back layer they
// shift the grid instead. For example, a back header of 64, 96 puts cell (0,0) at (32,64).
void ActionWorld::loadLayer(bool second) {
    run.fallSpeed = 0;
    // A death on a spring left the factor at 2: the first jump after the
    // retry rose twice as high. A load starts the character from rest.
    run.jumpFactor = 1;
    NumberReader reader;
    const std::string& bytes = stage_.bytes[second ? STAGE_BACK : STAGE_FRONT];
    reader.openBytes(bytes.data(), bytes.size());

    const std::int32_t h1 = reader.readInt();
    const std::int32_t h2 = reader.readInt();
    const std::int32_t columns = reader.readInt();
    const std::int32_t rows = reader.readInt();
    const std::int32_t startScore = reader.readInt();
    long long originX = 0, originY = 0;
    if (!second) {
        run.startX = h1;
        run.startY = h2;
    } else {
        originX = static_cast<long long>(h1) - 32;
        originY = static_cast<long long>(h2) - 32;
    }
    // Both layers write the score and reset the character. Because loadStage reads the back layer
    // second, its header decides the starting score; the position is still the front layer's start
    // point.
    run.score = startScore;
    run.chara.reset(run.startX, run.startY);
    run.phaseCount = 0;
    run.slideGauge = 0;
    // An absurd header must not overflow the limits.
    auto limit = [](long long cells, long long screenCells) {
        return static_cast<std::int32_t>(std::clamp((cells - screenCells) * 32, -2147483647LL, 2147483647LL));
    };
    run.maxCamX = limit(columns, 20);
    run.maxCamY = limit(rows, 15);

    std::vector<Deferred> deferred;
    // A zero or negative row or column count places nothing.
    for (long long r = 0; r < rows; ++r) {
        for (long long c = 0; c < columns; ++c) {
            // Past the end every cell reads 0: nothing more to place.
            if (reader.atEnd()) goto gridDone;
            const std::int32_t v = reader.readInt();
            if (v == 0 || !typeNumberValid(v)) continue;
            const long long px = originX + 32 * c;
            const long long py = originY + 32 * r;
            // Hazards are held back, up to DEFERRED_MAX of them, so every other block of this
            // layer takes a slot first. Once OBJECT_MAX is reached, further cells are dropped
            // without notice.
            if (blockTypes[v].hazard) {
                if (deferred.size() < static_cast<std::size_t>(DEFERRED_MAX)) deferred.push_back({px, py, v});
            } else if (objectCount < OBJECT_MAX) {
                objects[objectCount++].init(static_cast<double>(px), static_cast<double>(py), &blockTypes[v],
                                            blockTypes.get());
            }
        }
    }
gridDone:
    for (const Deferred& d : deferred) {
        if (objectCount >= OBJECT_MAX) break;
        StageObject& o = objects[objectCount++];
        o.init(static_cast<double>(d.x), static_cast<double>(d.y), &blockTypes[d.v], blockTypes.get());
        // shrinkBox is applied only to hazards, never to the other blocks.
        o.shrinkBox(80);
    }
}

// The table is read before the layers, because placement reads blockTypes[v].hazard and objects
// point at those entries.
void ActionWorld::loadStage() {
    loadTable();
    run.phase = PHASE_START;
    // Every load shows the start panel from its first frame.
    run.phaseCount = 0;
    // Only a load places objects, each below objectCount, so the ones the
    // last load placed are all there is to clear.
    const int placed = std::clamp<int>(objectCount, 0, OBJECT_MAX);
    std::fill_n(objects.get(), placed, StageObject{});
    objectCount = 0;
    loadLayer(false);
    // The back layer's objects follow the front layer's in the list. Its header also sets the
    // final score, unless a continue point overrides it below.
    loadLayer(true);
    // An active continue point replaces the layers' start position and score. It survives a
    // loadStage from the retry panel but not a beginRun.
    if (run.cont.active) {
        run.chara.x = run.cont.x;
        run.chara.y = run.cont.y;
        run.score = run.cont.score;
    }
    run.coinFlag = -1;
    run.floatsAllowed = floats_;
}

// Passing this world's own stage() is allowed: the self-assignment is skipped. retryPanel relies
// on this when it restarts from the start.
void ActionWorld::beginRun(const StageBytes& stage, int floats) {
    if (&stage != &stage_) stage_ = stage;
    floats_ = floats;
    // Nothing of an earlier run or stage carries over: the same stage and
    // the same input always play the same run.
    run = RunState{};
    // The retry panel opens on "from start" until a continue point is touched.
    run.choice = CHOICE_FROM_START;
    resetInput();
    // Types are cleared before the table is read. A stage whose table omits a row then gets that
    // type's defaults, not an earlier stage's values.
    std::fill_n(blockTypes.get(), BLOCK_TYPE_MAX, BlockType{});
    loadStage();
}

// Unlike deathAt, this shows no burst and leaves chara.state to the caller; playFrame sets it to
// dead itself.
void ActionWorld::selfDestruct() {
    run.phase = PHASE_DEATH;
    emit(EVENT_SOUND, CUE_DEATH);
}

// Each float costs 100 points. The score floor is applied only after the frame, in runPhase.
void ActionWorld::floatTaken() {
    emit(EVENT_SOUND, CUE_FLOAT);
    run.score -= 100;
}

void ActionWorld::deathAt() {
    emit(EVENT_BURST, 0, run.chara.x + 16, run.chara.y + 16);
    run.chara.state = CHARA_DEAD;
    run.phase = PHASE_DEATH;
    emit(EVENT_SOUND, CUE_DEATH);
}

// Every active object is tested against the character's probe. A touchTest result of 2 on a hazard
// kills, 4 on a pickup collects it, and 3 on a goal block ends the stage. One frame can collect
// several pickups, and when a death and a goal both occur, the later object in the list sets
// run.phase.
void ActionWorld::interactionPass() {
    const Probe p = run.chara.probe();
    for (int i = 0; i < objectCount; ++i) {
        StageObject& o = objects[i];
        if (!o.active) continue;
        const BlockType& t = *o.type;
        if (t.hazard) {
            if (o.touchTest(p) == 2) deathAt();
        } else if (t.points != 0) {
            if (o.touchTest(p) == 4) {
                o.deactivate();
                // A points value of -1 marks a continue point. It stores the object's position,
                // with x shifted by 4, and the score at the moment it was touched.
                if (t.points == -1) {
                    run.choice = CHOICE_CONTINUE;
                    run.cont.active = 1;
                    run.cont.x = saturateToInt(o.x + 4);
                    run.cont.y = saturateToInt(o.y);
                    run.cont.score = run.score;
                } else {
                    // The sum is done in long long before the cap. For example, 198000 + 5000
                    // gives 203000, which is kept as 200000.
                    run.score = static_cast<std::int32_t>(
                        std::min<long long>(static_cast<long long>(run.score) + t.points, RULES_SCORE_CAP));
                    // A pickup worth 5000 or more plays the big cue and sets coinFlag to 1, which
                    // the goal's records report.
                    if (t.points >= 5000) {
                        emit(EVENT_SOUND, CUE_BIG_COIN);
                        run.coinFlag = 1;
                    } else {
                        emit(EVENT_SOUND, CUE_COIN);
                    }
                }
            }
        } else if (t.target != -1) {
            if (o.touchTest(p) == 3) {
                // A target of -2 means the stage after this one: from stage 4 the next is 5.
                run.nextStage = t.target == -2 ? stage_.number + 1 : t.target;
                run.phase = PHASE_GOAL;
            }
        }
    }
}

// phaseCount rises before the test, so button 1 is ignored for the first 179 frames of the panel.
void ActionWorld::clearPanel() {
    run.phaseCount += 1;
    if (run.phaseCount < CLEAR_PANEL_WAIT || !input_[BTN_1].pressed) return;
    run.leave = LEAVE_CLEARED;
}

// Left steps the choice forward and right steps it back, skipping "continue" when there is no
// continue point. For example, from "from start" (1), left gives 2 and right gives 0, which
// becomes "stage select" (2).
void ActionWorld::retryPanel() {
    run.chara.fadeStep();
    run.phaseCount += 1;
    if (run.phaseCount < RETRY_PANEL_WAIT) return;
    if (input_[BTN_LEFT].pressed) {
        run.choice = (run.choice + 1) % 3;
        if (run.choice == CHOICE_CONTINUE && !run.cont.active) run.choice = CHOICE_FROM_START;
    } else if (input_[BTN_RIGHT].pressed) {
        run.choice = (run.choice + 2) % 3;
        if (run.choice == CHOICE_CONTINUE && !run.cont.active) run.choice = CHOICE_STAGE_SELECT;
    } else if (input_[BTN_1].pressed) {
        // Resetting phaseCount makes a later panel wait its full RETRY_PANEL_WAIT again.
        run.phaseCount = 0;
        emit(EVENT_RETRY);
        switch (run.choice) {
        case CHOICE_CONTINUE:
            // Each continue costs CONTINUE_PENALTY, floored at SCORE_FLOOR. For example, 5500
            // drops to 500 and is raised to 1000.
            run.cont.score -= CONTINUE_PENALTY;
            run.cont.continues += 1;
            if (run.cont.score < SCORE_FLOOR) run.cont.score = SCORE_FLOOR;
            loadStage();
            break;
        case CHOICE_FROM_START:
            // beginRun leaves events_ alone, so this step reports EVENT_RETRY followed by
            // EVENT_RESTART.
            beginRun(stage_, floats_);
            emit(EVENT_RESTART);
            break;
        case CHOICE_STAGE_SELECT: run.leave = LEAVE_TO_MAP; break;
        default: break;
        }
    }
}

// The default branch plays PHASE_PLAY and any phase value not listed.
void ActionWorld::runPhase() {
    switch (run.phase) {
    case PHASE_START:
        run.phaseCount += 1;
        // With START_PANEL_FRAMES at 60, the 60th step switches to play.
        if (run.phaseCount >= START_PANEL_FRAMES) {
            run.phaseCount = 0;
            run.phase = PHASE_PLAY;
        }
        break;
    // The goal phase lasts a single step, so EVENT_GOAL is emitted once.
    case PHASE_GOAL:
        emit(EVENT_GOAL);
        run.phaseCount = 0;
        run.phase = PHASE_CLEAR;
        break;
    case PHASE_CLEAR: clearPanel(); break;
    case PHASE_DEATH:
        // The death step already runs the retry panel's first frame, so the fade and the panel
        // count begin at once.
        run.phase = PHASE_RETRY;
        retryPanel();
        break;
    case PHASE_RETRY: retryPanel(); break;
    default:
        run.chara.playFrame(*this, input_);
        // The floor is applied after the frame's costs: one point per frame and 100 per float.
        if (run.score < SCORE_FLOOR) run.score = SCORE_FLOOR;
        interactionPass();
        break;
    }
}

// Events are cleared before the leave check, so once the run has left, events() stays empty.
void ActionWorld::step(std::uint32_t word) {
    events_.clear();
    if (run.leave != LEAVE_NONE) return;
    updateButtons(input_, word);
    const int before = run.phase;
    runPhase();
    // playFrames counts each step that began in play, including the step that reaches the goal or
    // a death. cleared is set only when the goal came from a play step.
    if (before == PHASE_PLAY) {
        ++run.playFrames;
        if (run.phase == PHASE_GOAL) run.cleared = true;
    }
}
