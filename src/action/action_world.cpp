/*
 * Holds and steps one action stage: a per-stage table of block types, objects placed from two grid
 * layers, a fixed pool of particles, and run state covering phase, score, camera, character and
 * continue point. loadStage loads the type table first, because placed objects point into it, then
 * clears the previous objects and reads the main and second layers. runPhase is called each frame
 * and moves through the start panel, play, goal, clear, death and retry phases. During play,
 * interactionPass decides deaths, coins, continue points and goals. copyFrom and sameAs copy and
 * compare worlds, retargeting each object's type pointer to the receiving world's own table.
 */
#include "action/action_world.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "action/number_reader.h"
#include "frame/progress.h"
#include "platform/kit.h"
#include "story/stories.h"

namespace {

// A hazard cell waiting to be placed after all other objects, with its pixel position and type
// number.
struct Deferred {
    long long x, y;
    int v;
};

// Particles move in hundredths of a screen pixel. Kept within a billion,
// the 128 frames a particle lives cannot overflow them; a place that far
// out is off the screen anyway.
std::int32_t particleUnits(int screen) {
    // A screen position of 320 gives 32000, and 20000000 is clamped to 1000000000.
    return static_cast<std::int32_t>(std::clamp(screen * 100LL, -1000000000LL, 1000000000LL));
}

// 0 is in range, but the grid skips 0 cells separately.
bool typeNumberValid(int v) { return v >= 0 && v < BLOCK_TYPE_MAX; }

}  // namespace

// pattern takes one %d, and the result is cut to fit size.
void stageFileName(char* out, int size, const char* pattern, int stage) { std::snprintf(out, size, pattern, stage); }

ActionWorld::ActionWorld()
    : blockTypes(std::make_unique<BlockType[]>(BLOCK_TYPE_MAX)),
      objects(std::make_unique<StageObject[]>(OBJECT_MAX)),
      particles(std::make_unique<Particle[]>(PARTICLE_MAX)) {}

void ActionWorld::reset() {
    run = RunState{};
    std::fill_n(blockTypes.get(), BLOCK_TYPE_MAX, BlockType{});
    // Objects past objectCount are in their new state already.
    std::fill_n(objects.get(), std::clamp<int>(objectCount, 0, OBJECT_MAX), StageObject{});
    objectCount = 0;
    std::fill_n(particles.get(), PARTICLE_MAX, Particle{});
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
        // Objects hold pointers into a type table (init receives &blockTypes[v]), so each copy is
        // retargeted from the source's table to this world's.
        objects[i].retarget(other.blockTypes.get(), blockTypes.get());
    }
    objectCount = other.objectCount;
    std::copy_n(other.particles.get(), PARTICLE_MAX, particles.get());
}

bool ActionWorld::sameAs(const ActionWorld& other) const {
    // Objects are compared only up to objectCount, whereas copyFrom copies whichever count is
    // larger.
    if (!(run == other.run) || objectCount != other.objectCount) return false;
    if (!std::equal(blockTypes.get(), blockTypes.get() + BLOCK_TYPE_MAX, other.blockTypes.get())) return false;
    if (!std::equal(particles.get(), particles.get() + PARTICLE_MAX, other.particles.get())) return false;
    const int used = std::clamp<int>(objectCount, 0, OBJECT_MAX);
    for (int i = 0; i < used; ++i) {
        StageObject theirs = other.objects[i];
        // Their object is retargeted onto this table before comparing, so pointers into two
        // different tables do not make equal worlds differ.
        theirs.retarget(other.blockTypes.get(), blockTypes.get());
        if (!(objects[i] == theirs)) return false;
    }
    return true;
}

void ActionWorld::loadTable(int n) {
    char path[128];
    stageFileName(path, sizeof path, "data2/btable%d.tsv", n);
    // When the file is absent a message is logged and reading is still attempted.
    if (kit::fileSize(path) == -1) kit::logAdd("TABLEファイルが存在してません！");
    NumberReader reader;
    reader.open(path);
    // Ends at the -1, or where the data runs out (a table cut short).
    while (!reader.atEnd()) {
        const std::int32_t t = reader.readInt();
        if (t == -1) break;
        std::int32_t columns[15];
        // The 15 columns are read even for an invalid type, so the next row stays aligned; a row
        // of "3" plus 15 numbers fills blockTypes[3].
        for (auto& c : columns) c = reader.readInt();
        if (!typeNumberValid(t)) continue;
        blockTypes[t].setFromRow(columns);
    }
}

void ActionWorld::loadLayer(int n, bool second) {
    char mapPath[128];
    char cachePath[128];
    stageFileName(mapPath, sizeof mapPath, second ? "data2/_stage%d_.csv" : "data2/_stage%d.csv", n);
    stageFileName(cachePath, sizeof cachePath, second ? "data2/st/_stage%d_.ddv" : "data2/st/_stage%d.ddv", n);

    run.fallSpeed = 0;
    // A death on a spring left the factor at 2: the first jump after the
    // retry rose twice as high. A load starts the character from rest.
    run.jumpFactor = 1;
    NumberReader reader;
    // Without a cached .ddv, the .csv is read, written out scrambled as the cache and then
    // unscrambled in memory; otherwise the cache is read and unscrambled. Both paths leave plain
    // numbers to read.
    if (kit::fileSize(cachePath) == -1) {
        reader.open(mapPath);
        reader.writeScrambled(cachePath);
        reader.unscramble();
    } else {
        reader.open(cachePath);
        reader.unscramble();
    }

    // The same five-number header has two meanings. In the main layer h1 and h2 are the start
    // position. In the second layer they give an origin 32 pixels back, so h1 = 96 puts column 0
    // at x 64.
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
    // Each layer sets the score, so the second layer's value is the one that stays.
    run.score = startScore;
    run.chara.reset(run.startX, run.startY);
    run.phaseCount = 0;
    run.slideGauge = 0;
    run.camX = 0;
    run.camY = 0;
    // An absurd header must not overflow the limits.
    auto limit = [](long long cells, long long screenCells) {
        return static_cast<std::int32_t>(std::clamp((cells - screenCells) * 32, -2147483647LL, 2147483647LL));
    };
    run.maxCamX = limit(columns, 20);
    run.maxCamY = limit(rows, 15);

    std::vector<Deferred> deferred;
    for (long long r = 0; r < rows; ++r) {
        for (long long c = 0; c < columns; ++c) {
            // Past the end every cell reads 0: nothing more to place.
            if (reader.atEnd()) goto gridDone;
            const std::int32_t v = reader.readInt();
            // Empty cells and out-of-range numbers place nothing.
            if (v == 0 || !typeNumberValid(v)) continue;
            const long long px = originX + 32 * c;
            const long long py = originY + 32 * r;
            // Hazards wait until every other cell is placed, so they sit at the end of the object
            // array. Hazards past DEFERRED_MAX are dropped.
            if (blockTypes[v].hazard) {
                if (deferred.size() < static_cast<std::size_t>(DEFERRED_MAX))
                    deferred.push_back({px, py, v});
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
        // Each hazard's box is shrunk with shrinkBox right after init.
        o.shrinkBox(80);
    }
}

void ActionWorld::loadStage(int n) {
    // The table goes first because each placed object takes a pointer to its type's entry.
    loadTable(n);
    run.phase = PHASE_START;
    // Every load shows the start panel from its first frame.
    run.phaseCount = 0;
    // Only a load places objects, each below objectCount, so the ones the
    // last load placed are all there is to clear.
    const int placed = std::clamp<int>(objectCount, 0, OBJECT_MAX);
    std::fill_n(objects.get(), placed, StageObject{});
    objectCount = 0;
    loadLayer(n, false);
    loadLayer(n, true);
    // After a continue, the continue point's position and score replace the layer's start.
    if (run.cont.active) {
        run.chara.x = run.cont.x;
        run.chara.y = run.cont.y;
        run.score = run.cont.score;
    }
    run.coinFlag = -1;
    // A tenth of countCoins, rounded down: 35 coins allow 3.
    run.floatsAllowed = floatsForLoad();
}

int ActionWorld::floatsForLoad() const { return countCoins() / 10; }

void ActionWorld::stepParticles() {
    for (int i = 0; i < PARTICLE_MAX; ++i) {
        Particle& p = particles[i];
        if (!p.active) continue;
        // Position moves by velocity before acceleration changes the velocity, so acceleration
        // first shows a frame later.
        p.x += p.vx;
        p.y += p.vy;
        p.vy += p.accel;
        // From 255, losing 2 per frame, brightness first falls below zero on frame 128 (255 - 256
        // = -1), so a particle lives 128 frames.
        p.brightness -= 2;
        if (p.brightness < 0) p.active = 0;
    }
}

void ActionWorld::spawnPuff(int sx, int sy, int dir) {
    // The first free slot is used, and with the pool full no puff appears.
    for (int i = 0; i < PARTICLE_MAX; ++i) {
        Particle& p = particles[i];
        if (p.active) continue;
        p.kind = PARTICLE_PUFF;
        p.x = particleUnits(sx);
        p.y = particleUnits(sy);
        p.vx = random(300) * dir;
        p.vy = random(500);
        p.accel = random(10) + 10;
        p.brightness = 255;
        p.active = 1;
        return;
    }
}

void ActionWorld::deathBurst() {
    // The +16 takes the middle of a 32-pixel character, and subtracting the camera gives screen
    // coordinates.
    const std::int32_t sx = particleUnits(saturateToInt(run.chara.x + 16 - run.camX));
    const std::int32_t sy = particleUnits(saturateToInt(run.chara.y + 16 - run.camY));
    // Each burst particle takes the next free slot, and any left over when the pool fills are
    // skipped.
    for (int k = 0; k < DEATH_BURST_SIZE; ++k) {
        for (int i = 0; i < PARTICLE_MAX; ++i) {
            Particle& p = particles[i];
            if (p.active) continue;
            p.kind = PARTICLE_BURST;
            p.x = sx;
            p.y = sy;
            p.vx = random(1000) - 500;
            // The vertical speed has the opposite sign to a puff's.
            p.vy = -random(500);
            p.accel = random(10) + 10;
            p.brightness = 255;
            p.active = 1;
            break;
        }
    }
}

void ActionWorld::updateCamera() {
    // Centres the character on the 640 by 480 screen. The upper limit is applied before the lower,
    // so a negative limit still ends at 0: chara.x 100 gives -220 and then 0.
    run.camX = saturateToInt(run.chara.x - 320);
    if (run.camX > run.maxCamX) run.camX = run.maxCamX;
    if (run.camX < 0) run.camX = 0;
    run.camY = saturateToInt(run.chara.y - 240);
    if (run.camY > run.maxCamY) run.camY = run.maxCamY;
    if (run.camY < 0) run.camY = 0;
}

// Unlike a hazard touch, this sets the death phase without a burst.
void ActionWorld::selfDestruct() {
    run.phase = PHASE_DEATH;
    playCue(CUE_DEATH);
}

void ActionWorld::floatTaken() {
    playCue(CUE_FLOAT);
    // A float costs 100 points.
    run.score -= 100;
}

void ActionWorld::interactionPass() {
    // One probe is taken per pass, and every active object tests against it. Each kind of object
    // acts only on its own touchTest result.
    const Probe p = run.chara.probe();
    for (int i = 0; i < objectCount; ++i) {
        StageObject& o = objects[i];
        if (!o.active) continue;
        const BlockType& t = *o.type;
        // A type is treated as exactly one kind: hazard first, then points, then stage target.
        if (t.hazard) {
            if (o.touchTest(p) == 2) {
                deathBurst();
                run.chara.state = CHARA_DEAD;
                run.phase = PHASE_DEATH;
                playCue(CUE_DEATH);
            }
        } else if (t.points != 0) {
            if (o.touchTest(p) == 4) {
                o.deactivate();
                // A points value of -1 marks a continue point, which stores a position and the
                // score at the moment it is touched.
                if (t.points == -1) {
                    run.choice = CHOICE_CONTINUE;
                    run.cont.active = 1;
                    run.cont.x = saturateToInt(o.x + 4);
                    run.cont.y = saturateToInt(o.y);
                    run.cont.score = run.score;
                } else {
                    // The sum is formed in long long and capped at STAGE_SCORE_CAP, so it cannot
                    // overflow.
                    run.score = static_cast<std::int32_t>(
                        std::min<long long>(static_cast<long long>(run.score) + t.points, STAGE_SCORE_CAP));
                    // A coin worth 5000 or more sets coinFlag to 1, which goalRecords keeps as the
                    // stage's best.
                    if (t.points >= 5000) {
                        playCue(CUE_BIG_COIN);
                        run.coinFlag = 1;
                    } else {
                        playCue(CUE_COIN);
                    }
                }
            }
        } else if (t.target != -1) {
            if (o.touchTest(p) == 3) {
                // A target of -2 means the stage after the current one.
                run.nextStage = t.target == -2 ? currentStage + 1 : t.target;
                run.phase = PHASE_GOAL;
            }
        }
    }
}

void ActionWorld::goalRecords() {
    if (!keepsRecords()) return;
    const int c = currentStage;
    const int n = run.nextStage;
    // A stage outside the record (an edited save, a goal naming no stage)
    // is cleared without touching anything outside the record.
    if (stageIndexValid(c)) stageState[c] = STAGE_CLEARED;
    // The next stage is opened unless it is already cleared, so a clear is never downgraded.
    if (stageIndexValid(n) && stageState[n] != STAGE_CLEARED) stageState[n] = STAGE_OPEN;
    if (!stageIndexValid(c)) return;
    // The best values are kept: the highest score, the fewest continues and the highest coinFlag.
    if (run.score > stageScore[c]) stageScore[c] = run.score;
    if (run.cont.continues < stageMinRetry[c]) stageMinRetry[c] = run.cont.continues;
    if (run.coinFlag > stageCoin[c]) stageCoin[c] = run.coinFlag;
}

void ActionWorld::clearPanel(const ButtonState* in) {
    run.phaseCount += 1;
    if (run.phaseCount < CLEAR_PANEL_WAIT || !in[BTN_1].pressed) return;
    // With advCut at 1 no story plays, and the game goes straight to stage select.
    const int story = advCut == 1 ? NO_STORY : storyAfterClear(currentStage);
    if (story == NO_STORY) {
        leaveStage(SCENE_STAGE_SELECT);
        return;
    }
    advNo = story;
    leaveStage(SCENE_ADV);
}

void ActionWorld::retryPanel(const ButtonState* in) {
    run.chara.fadeStep();
    run.phaseCount += 1;
    if (run.phaseCount < RETRY_PANEL_WAIT) return;
    if (in[BTN_LEFT].pressed) {
        // Left steps forward and right steps back through the three choices. Landing on continue
        // with no continue point moves past it, to start for left or to stage select for right.
        run.choice = (run.choice + 1) % 3;
        if (run.choice == CHOICE_CONTINUE && !run.cont.active) run.choice = CHOICE_FROM_START;
    } else if (in[BTN_RIGHT].pressed) {
        run.choice = (run.choice + 2) % 3;
        if (run.choice == CHOICE_CONTINUE && !run.cont.active) run.choice = CHOICE_STAGE_SELECT;
    } else if (in[BTN_1].pressed) {
        run.phaseCount = 0;
        if (keepsRecords()) {
            totalRetry += 1;
            if (stageIndexValid(currentStage)) stageDeath[currentStage] += 1;
        }
        switch (run.choice) {
        case CHOICE_CONTINUE:
            run.cont.score -= CONTINUE_PENALTY;
            run.cont.continues += 1;
            // The continue penalty never takes the score below SCORE_FLOOR.
            if (run.cont.score < SCORE_FLOOR) run.cont.score = SCORE_FLOOR;
            loadStage(currentStage);
            break;
        case CHOICE_FROM_START:
            // Dropping the continue point makes loadStage use the layer's start position and
            // score.
            run.cont.active = 0;
            run.cont.continues = 0;
            loadStage(currentStage);
            break;
        case CHOICE_STAGE_SELECT: leaveStage(SCENE_STAGE_SELECT); break;
        default: break;
        }
    }
}

void ActionWorld::runPhase(const ButtonState* in) {
    switch (run.phase) {
    case PHASE_START:
        run.phaseCount += 1;
        if (run.phaseCount >= START_PANEL_FRAMES) {
            run.phaseCount = 0;
            run.phase = PHASE_PLAY;
        }
        break;
    case PHASE_GOAL:
        // GOAL lasts a single call, so the records are written once before the clear panel.
        goalRecords();
        run.phaseCount = 0;
        run.phase = PHASE_CLEAR;
        break;
    case PHASE_CLEAR: clearPanel(in); break;
    case PHASE_DEATH:
        // DEATH also lasts a single call: a hint is picked, and the retry panel runs in that same
        // frame.
        run.hintIndex = random(HINT_COUNT - 1);
        run.phase = PHASE_RETRY;
        retryPanel(in);
        break;
    case PHASE_RETRY: retryPanel(in); break;
    default:
        run.chara.playFrame(*this, in);
        // The floor is applied after the character's frame and before interactions.
        if (run.score < SCORE_FLOOR) run.score = SCORE_FLOOR;
        interactionPass();
        break;
    }
}
