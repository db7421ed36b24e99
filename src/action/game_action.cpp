/*
 * Runs the stage scene around a rules world. Each update reads one joypad word, or a Watch's
 * recorded one, and steps the world with it. It then turns the world's events into sounds,
 * particles and progress records before asking to leave. draw places the camera and paints the
 * backdrop, blocks, ghost, character, particles and effects from back to front, then lays the
 * score, the gauges and the current phase's panel over them in the plain or the finished look.
 * enter must come before the first update: it picks the block sheet, reads the stage once, and
 * starts the run and the music, while leave undoes a Watch's change to the record.
 */
#include "action/game_action.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "action/english.h"
#include "frame/key_bindings.h"
#include "frame/language.h"
#include "frame/play_context.h"
#include "frame/progress.h"
#include "frame/run_file.h"
#include "frame/settings.h"
#include "frame/stage_source.h"
#include "platform/kit.h"
#include "story/stories.h"

namespace {

// Indexed by SoundCue, so the order follows the enum from CUE_DEATH to CUE_FLOAT and CUE_COUNT
// bounds the table.
const char* const SOUND_FILES[CUE_COUNT] = {
    "data/wav/se_death.wav", "data/wav/se_jump.wav", "data/wav/coin01.wav",
    "data/wav/griss_up.wav", "data/wav/bosu16.wav",
};

constexpr kit::Color WHITE = 0xFFFFFF;
constexpr kit::Color BLACK = 0x000000;
// The ghost in the finished look: a light edge and a pale blue body.
constexpr kit::Color GHOST_EDGE = 0xE8F4FF;
constexpr kit::Color GHOST_BODY = 0xC8DEFF;

// Null means no trace. Once setRulesTrace gives a file, enter writes one begin line and every
// update writes one line of word, state hash, play frames and score.
std::FILE* rulesTrace = nullptr;

// Particles move in hundredths of a screen pixel. Kept within a billion,
// the 128 frames a particle lives cannot overflow them; a place that far
// out is off the screen anyway.
std::int32_t particleUnits(int screen) {
    // The product is taken in long long so it cannot overflow before the clamp: 640 becomes 64000,
    // and 30000000 is held at 1000000000.
    return static_cast<std::int32_t>(std::clamp(screen * 100LL, -1000000000LL, 1000000000LL));
}

void drawCentred(int y, const char* text, kit::Color c) {
    const int w = kit::getStringWidth(text);
    // Centred on the 640-pixel screen: a text 100 pixels wide starts at x 270.
    kit::drawString(320 - w / 2, y, text, c);
}

// A stage played from the editor or a pack goes back there, not to the
// map: its panels say so.
const language::Text BACK_TO_EDITOR = {"← エディタに戻る →", "← back to the editor →"};
const language::Text BACK_TO_PACK = {"← パックに戻る →", "← back to the pack →"};
const language::Text CLEAR_TO_EDITOR = {"%sキーでエディタに戻る", "PRESS %s TO GO BACK TO THE EDITOR"};
const language::Text CLEAR_TO_PACK = {"%sキーでパックに戻る", "PRESS %s TO GO BACK TO THE PACK"};
const language::Text TEST_MARK = {"テスト中　Esc：エディタに戻る", "TEST   Esc: back to the editor"};

int escapeKey() { return kit::inputByName("escape"); }

}  // namespace

// The main stages take the table's map choice. A custom stage names the editor when it is an
// editor test, and the pack otherwise.
const char* CsceneGameAction::stageSelectChoice() {
    if (!play::isCustom()) return panelText("← 面セレクト画面へ →");
    return language::shown(play::current().editorTest ? BACK_TO_EDITOR : BACK_TO_PACK);
}

// Each format holds one %s, which is filled with the decide key's name; snprintf cuts a line
// longer than 159 bytes.
std::string CsceneGameAction::nextStageLine() {
    const char* format = !play::isCustom()            ? panelText("PUSH %s TO NEXT STAGE")
                         : play::current().editorTest ? language::shown(CLEAR_TO_EDITOR)
                                                      : language::shown(CLEAR_TO_PACK);
    char text[160];
    std::snprintf(text, sizeof text, format, decideKeyName().c_str());
    return text;
}

// Up to four lines a hint, and an empty string is a line left blank. Each non-empty line goes
// through panelText, so it must match a key of the English table character for character to be
// shown in English.
const char* const CsceneGameAction::HINTS[HINT_COUNT][4] = {
    {"死んで途中位置から再開すると、最大得点が5000点づつ下がっていくの。",
     "もしも点数が気に入らないのなら←最初から→をオススメするわ。", "", ""},
    {"青の宝石は１００点、橙の宝石は５００点。", "得点を稼ぎたいのなら特定の宝石を無視するという手もあるわ。", "", ""},
    {"焦らないで落ち着いて、煮詰まって来ると物事は好転しないわ。", "", "", ""},
    {"スペシャルヒント？　そんなやさしさは存在しないわ", "", "", ""},
    {"時間差をつけることで射出するナイフを制御出来るわ。", "", "", ""},
    {"ジャンプする時はブロックの画面端を心がけてみましょう。", "", "", ""},
    {"滑ゲージは色々場面で使えます。", "使い方を覚えてうまく活用してくださいね。", "", ""},
    {"壁にはまった？　その場合は自爆するしかないわね", "きっといいことがあるわ", "", ""},
    {"一定数コインを取得すると空中で一瞬だけ浮くことが出来ます", "これで少しは楽になるかしら？", "", ""},
    {"コインは取得した後に死ぬととった事にならないわよ", "がんばって死なずにクリアすることが大事ね", "", ""},
    {"ナイフは特定の場所に行くと動くこともあるわ", "動く箇所を見極めることが攻略のポイントね", "", ""},
};

// Each outfit's sheet gives eight 32-pixel cells, four across and two down, kept in the order r,
// s, t.
void CharaSprites::load() {
    loadImageCells("data/img/chara_r.png", sheets_[0], 8, 4, 2, 32, 32);
    loadImageCells("data/img/chara_s.png", sheets_[1], 8, 4, 2, 32, 32);
    loadImageCells("data/img/chara_t.png", sheets_[2], 8, 4, 2, 32, 32);
}

void CharaSprites::selectSheet() {
    // The sheets are kept as r, s, t; the character numbers go r, t, s.
    if (selectedChara == 0) sheet_ = sheets_[0];
    else if (selectedChara == 1) sheet_ = sheets_[2];
    else if (selectedChara == 2) sheet_ = sheets_[1];
    // A selectedChara outside 0–2 keeps whatever sheet was chosen before. It falls back to the r
    // sheet when no sheet was chosen or the chosen one is null.
    if (!sheet_) sheet_ = sheets_[0];
}

// The ground cell is the default. In the finished look a rising or falling character takes an air
// pose instead, and the three air sheets load on the first such frame only. The pose cell adds 2
// for facing left and 1 for falling, so falling while facing left takes cell 3 and rising while
// facing right takes cell 0. A pose of -1 keeps the ground cell.
int CharaSprites::pictureOf(const PlayerChara& c) {
    selectSheet();
    int handle = sheet_[c.cell()];
    if (airPose_ && (c.state == CHARA_RISING || c.state == CHARA_FALLING)) {
        if (!airLoaded_) {
            look::loadPictureCells("data/img/chara_r_air.png", 4, 2, 2, 32, 32, air_[0]);
            look::loadPictureCells("data/img/chara_s_air.png", 4, 2, 2, 32, 32, air_[1]);
            look::loadPictureCells("data/img/chara_t_air.png", 4, 2, 2, 32, 32, air_[2]);
            airLoaded_ = true;
        }
        // The outfit is read from the sheet pointer, not from selectedChara, so the air pose comes
        // from the same outfit as the sheet being drawn.
        const int outfit = sheet_ == sheets_[0] ? 0 : sheet_ == sheets_[1] ? 1 : 2;
        const int pose = air_[outfit][(c.facing == FACING_LEFT ? 2 : 0) + (c.state == CHARA_FALLING ? 1 : 0)];
        if (pose != -1) handle = pose;
    }
    return handle;
}

void CharaSprites::draw(const PlayerChara& c, int camX, int camY, int opacity) {
    const int handle = pictureOf(c);
    // Full opacity leaves the character's own alpha; anything less scales it, so alpha 255 at
    // opacity 110 draws at 110.
    kit::setBlendMode(kit::BLEND_ALPHA, opacity == 255 ? c.alpha : c.alpha * opacity / 255);
    kit::drawImage(saturateToInt(c.x - camX - 6), saturateToInt(c.y - 2 - camY), handle, true);
    kit::setBlendMode(kit::BLEND_NONE, 0);
}

// The plain look draws the ghost as the character at opacity 110. The finished look makes two
// tinted copies per picture handle, once each, and keeps them in ghostCopies_. It draws the edge
// copy four times, one pixel left, right, up and down, at 200/255 of the alpha, then the body over
// it at 170/255, which leaves a light outline around a pale figure.
void CharaSprites::drawGhost(const PlayerChara& c, int camX, int camY) {
    if (!airPose_) {
        draw(c, camX, camY, 110);
        return;
    }
    const int handle = pictureOf(c);
    // No picture, so there is nothing to tint.
    if (handle == -1) return;
    auto found = ghostCopies_.find(handle);
    if (found == ghostCopies_.end())
        found = ghostCopies_
                    .emplace(handle, std::make_pair(kit::tintedImage(handle, GHOST_EDGE, 255),
                                                    kit::tintedImage(handle, GHOST_BODY, 150)))
                    .first;
    const int x = saturateToInt(c.x - camX - 6), y = saturateToInt(c.y - 2 - camY);
    kit::setBlendMode(kit::BLEND_ALPHA, c.alpha * 200 / 255);
    for (const auto& o : {std::make_pair(-1, 0), std::make_pair(1, 0), std::make_pair(0, -1), std::make_pair(0, 1)})
        kit::drawImage(x + o.first, y + o.second, found->second.first, true);
    kit::setBlendMode(kit::BLEND_ALPHA, c.alpha * 170 / 255);
    kit::drawImage(x, y, found->second.second, true);
    kit::setBlendMode(kit::BLEND_NONE, 0);
}

// The icon uses the sheet as it stands and chooses one only when none was chosen yet.
void CharaSprites::drawIcon(const PlayerChara& c, int sx, int sy) {
    if (!sheet_) selectSheet();
    kit::drawImage(sx, sy - 2, sheet_[c.cell()], true);
}

void setRulesTrace(std::FILE* out) { rulesTrace = out; }

// The particle table is allocated once for the scene's life. The character sheets, block sheet,
// sounds and volumes are ready before the first enter.
CsceneGameAction::CsceneGameAction() : particles_(std::make_unique<Particle[]>(PARTICLE_MAX)) {
    charaSprites_.load();
    loadBlockSheet();
    for (int i = 0; i < CUE_COUNT; ++i) sounds[i] = kit::loadSound(SOUND_FILES[i]);
    applyVolumes();
}

// Each band of stage numbers shares a track: stage 22 plays 03.mp3, and stage 55 and up play
// 09.mp3. An index out of range gives null, and enter then starts no music.
const char* CsceneGameAction::musicFor(int stage) {
    if (stage < 0 || stage >= STAGE_MAX) return nullptr;
    if (stage <= 9) return "data/wav/01.mp3";
    if (stage <= 19) return "data/wav/02.mp3";
    if (stage <= 24) return "data/wav/03.mp3";
    if (stage <= 34) return "data/wav/04.mp3";
    if (stage <= 39) return "data/wav/05.mp3";
    if (stage <= 47) return "data/wav/06.mp3";
    if (stage <= 49) return "data/wav/07.mp3";
    if (stage <= 54) return "data/wav/08.mp3";
    return "data/wav/09.mp3";
}

// The music and every cue's sound follow the settings' volumes, converted through kitVolume.
void CsceneGameAction::applyVolumes() {
    kit::setMusicVolume(kitVolume(bgmVolume));
    for (int s : sounds) kit::setSoundVolume(s, kitVolume(seVolume));
}

// A cue outside the table is ignored rather than read past the end of sounds.
void CsceneGameAction::playCue(int cue) {
    if (cue < 0 || cue >= CUE_COUNT) return;
    kit::playSound(sounds[cue], kit::PLAY_BACK, true);
}

// The block-sheet cache is emptied before loadBlockSheet runs, or it would hand back cells of
// pictures that were let go. The effects sheet reloads on the next finished-look draw because
// fxLoaded_ is cleared.
void CsceneGameAction::loadGraphics() {
    charaSprites_.load();
    // Every picture was let go (or is about to be): load the sheets afresh.
    blockSheets_.clear();
    charaSprites_.forgetAir();
    backdrop_.forget();
    fxLoaded_ = false;
    look::reloadPanelFrame();
    loadBlockSheet();
    loadImage("data/img/st_guage_up.png", gaugeUpImage);
    loadImage("data/img/st_guage.png", gaugeImage);
    loadImage("data/img/st_guage_down.png", gaugeDownImage);
    loadImage("data/img/uki.png", floatFrameImage);
    loadImage("data/img/uki_pow.png", floatIconImage);
}

void CsceneGameAction::loadBlockSheet() {
    // Each sheet is loaded once while the pictures live (the kit frees
    // none alone): going between packs and the main stages loads nothing again.
    auto cached = blockSheets_.find(blockSheetPath_);
    if (cached == blockSheets_.end()) {
        std::array<int, BLOCK_SHEET_CELLS> cells;
        const int loaded =
            blockSheetPath_.empty()
                ? loadImageCells("data/img/block.png", cells.data(), BLOCK_SHEET_CELLS, 10, 10, 32, 32)
                : kit::loadImageCells(blockSheetPath_.c_str(), BLOCK_SHEET_CELLS, 10, 10, 32, 32, cells.data());
        // A sheet that does not load leaves the game's own.
        if (loaded != 0 && !blockSheetPath_.empty()) {
            // The game's sheet is loaded under the empty key, and then the wanted path is put back
            // so that enter still sees it as current. The failing path is never cached, so later
            // calls try it again before falling back.
            const std::string wanted = blockSheetPath_;
            blockSheetPath_.clear();
            loadBlockSheet();
            blockSheetPath_ = wanted;
            return;
        }
        cached = blockSheets_.emplace(blockSheetPath_, cells).first;
    }
    // drawObjects reads blockSheet, which receives a copy of the cached cells.
    std::copy(cached->second.begin(), cached->second.end(), blockSheet);
}

void CsceneGameAction::enter() {
    // A pack may draw its blocks from its own sheet; the main stages from the game's.
    const std::string sheet = play::isCustom() ? play::current().blockSheet : std::string();
    // The sheet loads only when the path differs from the one loaded last.
    if (sheet != blockSheetPath_) {
        blockSheetPath_ = sheet;
        loadBlockSheet();
    }

    // The stage is read once a visit: the kept runs are checked against the
    // very bytes the run plays.
    stage_ = play::playedStage();
    // retries_ counts this visit only, and the plain start panel shows it for custom stages.
    retries_ = 0;
    const StageBytes stage = play::loadStage(stage_);
    runs_.beginVisit(stage_, stage);
    // Watch shows the run in the outfit it was played in, with the floats
    // it had; the record is put back as it was when the Watch ends.
    if (runs_.watching()) selectedChara = runs_.watchChara();
    applyVolumes();
    // Another folder's stages take the main stages' music by number.
    const int musicStage = play::isCustom() && stage_ >= 0 ? stage_ % STAGE_MAX : stage_;
    if (const char* music = musicFor(musicStage)) kit::playMusic(music, kit::PLAY_LOOP);
    applyVolumes();
    // Floats mid-air: the run's own in a Watch, else what the stage's
    // context gives (a pack's stage gives its pack's).
    const int floats = runs_.watching() ? runs_.watchFloats() : play::floats();
    world_.beginRun(stage, floats);
    area_ = look::backdropArea(stage);
    effects_.reset();
    // The trace names the world's stage by its fingerprint, so it can only be written after
    // beginRun.
    if (rulesTrace) std::fprintf(rulesTrace, "begin %s %d\n", world_.stage().fingerprint().c_str(), floats);
    // runs_ sees the world only after the run has begun.
    runs_.stageLoaded(world_);
}

void CsceneGameAction::endWatch() { changeScene(play::returnScene(SCENE_STAGE_SELECT)); }

void CsceneGameAction::leave() {
    // However a Watch ends, the record goes back to what it was, apart from
    // the window mode, which the player may have switched meanwhile.
    runs::WatchRequest& request = runs::watchRequest();
    // Only a Watch with an active request touches the record. Progress is read back from the saved
    // bytes and the window mode chosen meanwhile is put back over it. The cleared request is
    // marked returning when sceneNo is the stage select.
    if (runs_.watching() && request.active) {
        const int mode = windowMode;
        progressFromBytes(request.saved.data(), request.saved.size());
        windowMode = mode;
        request = runs::WatchRequest{};
        request.returning = sceneNo == SCENE_STAGE_SELECT;
    }
    // The input state of both the scene and the world is cleared, so a held button does not carry
    // into the next scene.
    resetInput();
    world_.resetInput();
    kit::stopMusic();
}

void CsceneGameAction::update() { updateFrom(false, 0); }

void CsceneGameAction::updateWithWord(std::uint32_t word) { updateFrom(true, word); }

void CsceneGameAction::updateFrom(bool useWord, std::uint32_t word) {
    // While a scene change is pending, the update only clears BTN_1's press, and the world does
    // not step.
    if (sceneChange == 1) {
        input[BTN_1].pressed = 0;
        return;
    }
    // Particles and effects move even in an update that then leaves for the end of a Watch or an
    // editor test.
    stepParticles();
    effects_.step();
    if (!useWord) word = kit::getJoypadInputState(kit::INPUT_KEY_PAD1);
    // During a Watch, runs_ may replace the live word with a recorded one, and leaveWatch is asked
    // only after that.
    word = runs_.wordFor(word);
    if (runs_.leaveWatch()) {
        endWatch();
        return;
    }
    // Escape leaves a test at any moment, back to the editor.
    const bool escapeDown = kit::isInputDown(escapeKey());
    // escapeWasDown_ is updated on every update that gets this far, so holding Escape down counts
    // as one press.
    const bool escapePressed = escapeDown && !escapeWasDown_;
    escapeWasDown_ = escapeDown;
    if (escapePressed && play::isCustom() && play::current().editorTest) {
        changeScene(play::returnScene(SCENE_STAGE_SELECT));
        return;
    }
    updateInputFrom(word);
    // The phase before the step lets takeEvents and runs_ tell which phase the step left.
    const int phaseBefore = world_.run.phase;
    // lookBeforeStep and lookAfterStep must enclose exactly one step, because they compare the
    // world before the step with the world after it.
    lookBeforeStep();
    world_.step(word);
    lookAfterStep();
    if (rulesTrace)
        std::fprintf(rulesTrace, "%u %016llx %lld %d\n", static_cast<unsigned>(word),
                     static_cast<unsigned long long>(world_.stateHash()), static_cast<long long>(world_.run.playFrames),
                     world_.run.score);
    takeEvents(phaseBefore);
    leaveIfAsked();
    runs_.afterUpdate(world_, phaseBefore, word);
}

// Event positions are in world units. They become screen positions through camX_ and camY_, which
// the last draw set, and records are kept neither in a Watch nor on a custom stage.
void CsceneGameAction::takeEvents(int phaseBefore) {
    // Another folder's stage leaves the progress record as it is.
    const bool keepsRecords = !runs_.watching() && !play::isCustom();
    for (const RulesEvent& e : world_.events()) {
        switch (e.kind) {
        case EVENT_SOUND: playCue(e.value); break;
        case EVENT_PUFF: spawnPuff(saturateToInt(e.x - camX_), saturateToInt(e.y - camY_), e.value); break;
        case EVENT_BURST: deathBurst(saturateToInt(e.x - camX_), saturateToInt(e.y - camY_)); break;
        case EVENT_GOAL:
            if (keepsRecords) goalRecords();
            break;
        case EVENT_RETRY:
            // retries_ counts every retry outside a Watch, custom stages included. totalRetry and
            // stageDeath count only when records are kept.
            if (!runs_.watching()) retries_ += 1;
            if (keepsRecords) {
                totalRetry += 1;
                if (stageIndexValid(currentStage)) stageDeath[currentStage] += 1;
            }
            break;
        default: break;
        }
    }
    // The head maid's advice for the retry panel that opens now.
    if (phaseBefore == PHASE_DEATH) hintIndex_ = kit::getRand(HINT_COUNT - 1);
}

void CsceneGameAction::leaveIfAsked() {
    // A cleared main stage goes to the story that follows it, unless advCut is 1 or there is no
    // such story, in which case it goes straight to the stage select. Custom clears and the map
    // choice go wherever play::returnScene names.
    if (world_.run.leave == LEAVE_TO_MAP) {
        changeScene(play::returnScene(SCENE_STAGE_SELECT));
    } else if (world_.run.leave == LEAVE_CLEARED && play::isCustom()) {
        changeScene(play::returnScene(SCENE_STAGE_SELECT));
    } else if (world_.run.leave == LEAVE_CLEARED) {
        const int story = advCut == 1 ? NO_STORY : storyAfterClear(currentStage);
        if (story == NO_STORY) {
            changeScene(SCENE_STAGE_SELECT);
            return;
        }
        advNo = story;
        changeScene(SCENE_ADV);
    }
}

// The next stage opens unless it is already cleared, and each record keeps the better value. A
// stored best of 3000 against a run of 4200 becomes 4200, a stored fewest of 2 continues against a
// run of 1 becomes 1, and more coins replace fewer.
void CsceneGameAction::goalRecords() {
    const RunState& run = world_.run;
    const int c = currentStage;
    const int n = run.nextStage;
    // A stage outside the record (an edited save, a goal naming no stage)
    // is cleared without touching anything outside the record.
    if (stageIndexValid(c)) stageState[c] = STAGE_CLEARED;
    if (stageIndexValid(n) && stageState[n] != STAGE_CLEARED) stageState[n] = STAGE_OPEN;
    if (!stageIndexValid(c)) return;
    if (run.score > stageScore[c]) stageScore[c] = run.score;
    if (run.cont.continues < stageMinRetry[c]) stageMinRetry[c] = run.cont.continues;
    if (run.coinFlag > stageCoin[c]) stageCoin[c] = run.coinFlag;
}

// Each update moves a particle by its speed, then adds accel to its vertical speed and dims it by
// 2. Starting from 255, it goes out after 128 updates, when its brightness reaches -1.
void CsceneGameAction::stepParticles() {
    for (int i = 0; i < PARTICLE_MAX; ++i) {
        Particle& p = particles_[i];
        if (!p.active) continue;
        p.x += p.vx;
        p.y += p.vy;
        p.vy += p.accel;
        p.brightness -= 2;
        if (p.brightness < 0) p.active = 0;
    }
}

// The puff takes the first free slot, and nothing happens when all 2500 slots are busy. dir
// multiplies the horizontal speed, so its sign picks the side the puff drifts to.
void CsceneGameAction::spawnPuff(int sx, int sy, int dir) {
    for (int i = 0; i < PARTICLE_MAX; ++i) {
        Particle& p = particles_[i];
        if (p.active) continue;
        p.kind = PARTICLE_PUFF;
        p.x = particleUnits(sx);
        p.y = particleUnits(sy);
        p.vx = kit::getRand(300) * dir;
        p.vy = kit::getRand(500);
        p.accel = kit::getRand(10) + 10;
        p.brightness = 255;
        p.active = 1;
        return;
    }
}

void CsceneGameAction::deathBurst(int screenX, int screenY) {
    const std::int32_t sx = particleUnits(screenX);
    const std::int32_t sy = particleUnits(screenY);
    // Each of the 400 particles searches from slot 0 for a free one. Once the table is full, the
    // remaining searches find none and the burst comes out smaller.
    for (int k = 0; k < DEATH_BURST_SIZE; ++k) {
        for (int i = 0; i < PARTICLE_MAX; ++i) {
            Particle& p = particles_[i];
            if (p.active) continue;
            p.kind = PARTICLE_BURST;
            p.x = sx;
            p.y = sy;
            p.vx = kit::getRand(1000) - 500;
            p.vy = -kit::getRand(500);
            p.accel = kit::getRand(10) + 10;
            p.brightness = 255;
            p.active = 1;
            break;
        }
    }
}

// Only the finished look needs this. It keeps the indices of active objects worth points, along
// with the phase and the character state, to compare after the step. itemsBefore_ is emptied
// first, so lookAfterStep never works from a stale list.
void CsceneGameAction::lookBeforeStep() {
    lookOn_ = look::finished();
    itemsBefore_.clear();
    if (!lookOn_) return;
    phaseBefore_ = world_.run.phase;
    // Outside play the state is taken as ground, so no landing is reported across a phase change.
    charaStateBefore_ = world_.run.phase == PHASE_PLAY ? world_.run.chara.state : CHARA_GROUND;
    for (int i = 0; i < world_.objectCount; ++i) {
        const StageObject& o = world_.objects[i];
        if (o.active && o.type && o.type->points > 0) itemsBefore_.push_back(i);
    }
}

void CsceneGameAction::lookAfterStep() {
    if (!lookOn_) return;
    const RunState& run = world_.run;
    // Items that went out in this update were taken (a restart brings them
    // back, never takes them away).
    for (int i : itemsBefore_) {
        const StageObject& o = world_.objects[i];
        // The count check skips any index past objectCount, so those objects get no sparkle.
        if (i < world_.objectCount && !o.active)
            effects_.sparkle(saturateToInt(o.x) + 16, saturateToInt(o.y) + 16, o.type->points);
    }
    // A death, by a knife or self-destruct, flashes.
    if (phaseBefore_ == PHASE_PLAY && run.phase == PHASE_DEATH) effects_.flash();
    // A landing means falling before the step and on the ground after it, with both in play. The
    // dust appears at the middle of the character's feet.
    if (run.phase == PHASE_PLAY && charaStateBefore_ == CHARA_FALLING && run.chara.state == CHARA_GROUND)
        effects_.dust(saturateToInt(run.chara.x) + run.chara.width / 2, saturateToInt(run.chara.y) + run.chara.height);
}

// The camera centres the character on the 640×480 screen and is held between 0 and the scroll
// limit: a character at x 1000 puts camX_ at 680, unless maxCamX is smaller. The 0 clamp comes
// last, so a negative limit still gives 0.
void CsceneGameAction::updateCamera() {
    const RunState& run = world_.run;
    camX_ = saturateToInt(run.chara.x - 320);
    if (camX_ > run.maxCamX) camX_ = run.maxCamX;
    if (camX_ < 0) camX_ = 0;
    camY_ = saturateToInt(run.chara.y - 240);
    if (camY_ > run.maxCamY) camY_ = run.maxCamY;
    if (camY_ < 0) camY_ = 0;
}

void CsceneGameAction::drawObjects() {
    for (int i = 0; i < world_.objectCount; ++i) {
        const StageObject& o = world_.objects[i];
        const int cell = o.drawCell();
        // An object whose draw cell lies outside the sheet, negative included, is not drawn.
        if (cell < 0 || cell >= BLOCK_SHEET_CELLS) continue;
        kit::drawImage(saturateToInt(o.x - camX_), saturateToInt(o.y - camY_), blockSheet[cell], true);
    }
}

// Painted from back to front: the backdrop (finished look only), blocks, ghost, character,
// particles and effects, then the score, gauges, floats, panel and run texts, so the panels cover
// the play field.
void CsceneGameAction::draw() {
    if (sceneChange == 1) return;

    // The camera is updated only here, and takeEvents in the next update places its particles with
    // this position.
    updateCamera();
    const RunState& run = world_.run;

    const bool finished = look::finished();
    charaSprites_.setAirPose(finished);
    if (finished) backdrop_.draw(area_, camX_, camY_, run.maxCamY);
    drawObjects();
    // The ghost behind the character.
    if (runs_.ghost().visible()) charaSprites_.drawGhost(runs_.ghost().chara(), camX_, camY_);
    charaSprites_.draw(run.chara, camX_, camY_);

    for (int i = 0; i < PARTICLE_MAX; ++i) {
        const Particle& p = particles_[i];
        if (!p.active) continue;
        // Burst particles stay red, while puffs are yellow and dim with brightness. Positions are
        // in hundredths of a pixel, so x 32050 draws at pixel 320.
        const kit::Color c = p.kind == PARTICLE_BURST ? kit::getColor(255, 0, 0)
                                                      : kit::getColor(p.brightness, p.brightness, 0);
        kit::drawPixel(p.x / 100, p.y / 100, c);
    }
    if (finished) {
        if (!fxLoaded_) {
            look::loadPictureCells("data/img/fx.png", 8, 8, 1, 32, 32, fx_);
            fxLoaded_ = true;
        }
        effects_.draw(camX_, camY_, fx_);
        effects_.drawFlash();
    }

    char text[64];
    std::snprintf(text, sizeof text, "SCORE %d", run.score);
    drawOutlinedText(3, 3, 0x000000, 0x7F7F7F, text);

    kit::drawImage(5, 466, gaugeDownImage, true);
    // The bar is a quarter of the gauge in pixels, whatever its sign: a gauge of -400 shows 100
    // pixels.
    kit::drawRectImage(6, 467, 0, 0, std::abs(run.slideGauge) / 4, 32, gaugeImage, true);
    kit::drawImage(8, 461, gaugeUpImage, true);

    kit::drawImage(9, 446, floatFrameImage, true);
    // One icon for each float still left, 9 pixels apart.
    for (int k = 0; k < run.floatsAllowed - run.chara.floatsUsed; ++k)
        kit::drawImage(22 + 9 * k, 446, floatIconImage, true);

    // Watching is not playing, and another folder's stage is not the main
    // game's play time.
    if (!runs_.watching() && !play::isCustom()) tickPlayTime();

    if (finished) drawFinishedPanel();
    else drawPanel();
    drawRunTexts();
    if (play::isCustom() && play::current().editorTest) {
        // A plate saying this is the editor's test, and how to leave it.
        kit::setFontSize(12);
        const char* mark = language::shown(TEST_MARK);
        const int w = kit::getStringWidth(mark);
        kit::drawBox(630 - w - 12, 24, 630, 44, 0x602020, true);
        kit::drawBox(630 - w - 12, 24, 630, 44, 0xFFC040, false);
        kit::drawString(630 - w - 6, 28, mark, WHITE);
        kit::setFontSize(16);
    }
}

void CsceneGameAction::drawRunTexts() {
    const RunState& run = world_.run;
    const int c = run.phaseCount;
    char text[160];
    const bool clearPanel = run.phase == PHASE_GOAL || run.phase == PHASE_CLEAR;
    // The clear time shows once the clear panel has run 120 frames and runs_ reports a clear.
    // Otherwise, after the start panel, the timer shows at the top right when the show_timer
    // setting is on.
    if (clearPanel && runs_.cleared() && c >= 120) {
        std::snprintf(text, sizeof text, language::shown(runs::text::TIME), runs::formatTime(runs_.time()).c_str());
        std::string line = text;
        if (runs_.newBest()) line += std::string("  ") + language::shown(runs::text::NEW_BEST);
        drawCentred(247, line.c_str(), WHITE);
    } else if (run.phase != PHASE_START && settings::getBool("show_timer", false)) {
        const std::string t = runs::formatTime(runs_.time());
        drawOutlinedText(636 - kit::getStringWidth(t.c_str()), 3, 0x000000, 0x7F7F7F, t.c_str());
    }
    // A Watch label takes precedence over the ghost's name, and the ghost's name shows only during
    // play.
    if (runs_.watching() && run.phase != PHASE_START) {
        kit::setFontSize(12);
        if (runs_.watchWho().empty()) {
            drawOutlinedText(3, 22, 0xFFFFFF, 0x000000, language::shown(runs::text::WATCH_PLAYING));
        } else {
            std::snprintf(text, sizeof text, language::shown(runs::text::WATCH_WORLD), runs_.watchWho().c_str());
            drawOutlinedText(3, 22, 0xFFFFFF, 0x000000, text);
        }
        kit::setFontSize(16);
    } else if (!runs_.ghostWho().empty() && run.phase == PHASE_PLAY) {
        // A world run races beside the player: say whose.
        kit::setFontSize(12);
        std::snprintf(text, sizeof text, language::shown(runs::text::GHOST_OF), runs_.ghostWho().c_str());
        if (look::finished()) look::drawPlate(3, 22, 20, text, GHOST_BODY);
        else drawOutlinedText(3, 22, 0xC0C0C0, 0x000000, text);
        kit::setFontSize(16);
    }
}

// The plain look. The clear panel's white bars grow 32 pixels a frame, the top one from the left
// and the bottom one from the right, and fill 640 pixels at frame 20. Its title, score and key
// line follow at frames 60, 120 and 150, and the key line blinks every 30 frames.
void CsceneGameAction::drawPanel() {
    const RunState& run = world_.run;
    const int c = run.phaseCount;
    char text[127];
    switch (run.phase) {
    case PHASE_START:
        kit::drawBox(0, 0, 640, 480, BLACK, true);
        std::snprintf(text, sizeof text, "STAGE%3d", stage_ + 1);
        kit::drawString(300, 200, text, WHITE);
        // A custom stage shows this visit's retries; the main game shows all retries.
        std::snprintf(text, sizeof text, "×%6d", play::isCustom() ? retries_ : totalRetry);
        kit::drawString(325, 225, text, WHITE);
        charaSprites_.drawIcon(run.chara, 270, 225);
        break;
    case PHASE_GOAL:
    case PHASE_CLEAR: {
        kit::drawBox(0, 180, 640, 300, BLACK, true);
        kit::drawBox(0, 180, 32 * c, 183, WHITE, true);
        kit::drawBox(32 * (20 - c), 300, 640, 303, WHITE, true);
        if (c >= 60) drawCentred(200, panelText("- ステージクリア -"), WHITE);
        if (c >= 120) {
            // A stage outside the record compares against 0, so any score of 0 or more claims a
            // new record there.
            const int best = stageIndexValid(currentStage) ? stageScore[currentStage] : 0;
            // A Watch and another folder's stage record nothing, so they claim no record.
            if (run.score < best || runs_.watching() || play::isCustom()) std::snprintf(text, sizeof text, panelText("%d 点"), run.score);
            else std::snprintf(text, sizeof text, panelText("%d 点 記録更新！！"), run.score);
            drawCentred(230, text, WHITE);
        }
        if (c >= 150) {
            if (c % 30 == 0) blink_ = !blink_;
            if (blink_) {
                drawCentred(265, nextStageLine().c_str(), WHITE);
            }
        }
        break;
    }
    case PHASE_DEATH:
    case PHASE_RETRY: {
        // The retry panel waits 30 frames after the death, draws its bars from frame 30 until they
        // are full at frame 50, and draws its texts from frame 60.
        if (c < 30) break;
        const int b = c - 30;
        kit::drawBox(0, 104, 640, 224, BLACK, true);
        kit::drawBox(0, 104, 32 * b, 107, WHITE, true);
        kit::drawBox(640 - 32 * b, 224, 640, 227, WHITE, true);
        if (c < 60) break;
        drawCentred(134, "- RETRY -", WHITE);
        const kit::Color red = kit::getColor(255, 0, 0);
        if (run.choice == CHOICE_CONTINUE) {
            drawCentred(174, panelText("← コンテニュー →"), red);
            kit::setFontSize(12);
            kit::drawString(380, 204, "The score decreases by 5000 points", kit::getColor(0, 0, 255));
            kit::setFontSize(16);
        } else if (run.choice == CHOICE_FROM_START) {
            drawCentred(174, panelText("← 最初から →"), red);
        } else if (run.choice == CHOICE_STAGE_SELECT) {
            drawCentred(174, stageSelectChoice(), red);
        }
        kit::drawBox(0, 382, 640, 462, BLACK, true);
        kit::drawBox(0, 382, 32 * b, 384, WHITE, true);
        kit::drawBox(640 - 32 * b, 462, 640, 464, WHITE, true);
        kit::setFontSize(14);
        kit::setFontThickness(3);
        // An index outside the table falls back to the first hint.
        const int hint = hintIndex_ >= 0 && hintIndex_ < HINT_COUNT ? hintIndex_ : 0;
        for (int line = 0; line < 4; ++line) {
            const char* t = HINTS[hint][line];
            if (*t) kit::drawString(10, 392 + 18 * line, panelText(t), WHITE);
        }
        kit::setFontSize(16);
        kit::setFontThickness(6);
        break;
    }
    default: break;
    }
}

// The finished look draws framed panels instead of bars. Each panel opens 15 pixels to each side
// per frame, up to 300, so it is 600 pixels wide at frame 20.
void CsceneGameAction::drawFinishedPanel() {
    const RunState& run = world_.run;
    const int c = run.phaseCount;
    char text[127];
    switch (run.phase) {
    case PHASE_START: {
        // The stage shows dimmed behind the panel.
        kit::setBlendMode(kit::BLEND_ALPHA, 170);
        kit::drawBox(0, 0, 640, 480, BLACK, true);
        kit::setBlendMode(kit::BLEND_NONE, 255);
        look::drawPanel(150, 150, 490, 320);
        std::snprintf(text, sizeof text, "STAGE %d", currentStage + 1);
        kit::setFontSize(24);
        drawCentred(172, text, look::GOLD_LIGHT);
        kit::setFontSize(16);
        drawCentred(214, look::areaName(area_), WHITE);
        kit::drawBox(200, 244, 440, 245, look::GOLD, true);
        // The retries beside the outfit's icon, the pair centred.
        std::snprintf(text, sizeof text, "× %d", totalRetry);
        // The icon's slot is 40 pixels wide; with a text 60 wide the pair is 100 wide and starts
        // at x 270.
        const int left = 320 - (40 + kit::getStringWidth(text)) / 2;
        charaSprites_.drawIcon(run.chara, left, 262);
        kit::drawString(left + 40, 270, text, WHITE);
        break;
    }
    case PHASE_GOAL:
    case PHASE_CLEAR: {
        // The panel opens from the middle over its first 20 frames.
        const int half = std::min(c, 20) * 15;
        look::drawPanel(320 - half, 176, 320 + half, 304);
        if (c < 20) break;
        if (c >= 60) drawCentred(200, panelText("- ステージクリア -"), look::GOLD_LIGHT);
        if (c >= 120) {
            const int best = stageIndexValid(currentStage) ? stageScore[currentStage] : 0;
            if (run.score < best || runs_.watching()) std::snprintf(text, sizeof text, panelText("%d 点"), run.score);
            else std::snprintf(text, sizeof text, panelText("%d 点 記録更新！！"), run.score);
            drawCentred(226, text, WHITE);
        }
        if (c >= 150) {
            if (c % 30 == 0) blink_ = !blink_;
            if (blink_) {
                drawCentred(272, nextStageLine().c_str(), look::GOLD);
            }
        }
        break;
    }
    case PHASE_DEATH:
    case PHASE_RETRY: {
        if (c < 30) break;
        // The two retry panels open the same way, starting 30 frames after the death.
        const int half = std::min(c - 30, 20) * 15;
        look::drawPanel(320 - half, 100, 320 + half, 228);
        look::drawPanel(320 - half, 378, 320 + half, 466);
        if (c < 60) break;
        drawCentred(130, "- RETRY -", look::GOLD_LIGHT);
        const kit::Color red = 0xff6a78;
        if (run.choice == CHOICE_CONTINUE) {
            drawCentred(170, panelText("← コンテニュー →"), red);
            kit::setFontSize(12);
            kit::drawString(370, 202, panelText("続けると得点が5000点下がります"), 0x8fc3f2);
            kit::setFontSize(16);
        } else if (run.choice == CHOICE_FROM_START) {
            drawCentred(170, panelText("← 最初から →"), red);
        } else if (run.choice == CHOICE_STAGE_SELECT) {
            drawCentred(170, stageSelectChoice(), red);
        }
        kit::setFontSize(14);
        kit::setFontThickness(3);
        // As in the plain look, an index outside the table shows the first hint.
        const int hint = hintIndex_ >= 0 && hintIndex_ < HINT_COUNT ? hintIndex_ : 0;
        for (int line = 0; line < 4; ++line) {
            const char* t = HINTS[hint][line];
            if (*t) kit::drawString(34, 392 + 18 * line, panelText(t), WHITE);
        }
        kit::setFontSize(16);
        kit::setFontThickness(6);
        break;
    }
    default: break;
    }
}
