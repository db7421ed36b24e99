/*
 * Drives the stage map scene: the constructor copies the fixed node table into nodes_ and loads
 * both music tracks, enter() saves progress and starts the two tracks looping together, and each
 * frame update() moves the cursor or the return dialog while crossFade() shifts volume between the
 * tracks. The cursor's node decides which track rises: nodes up to MAIN_ROUTE_LAST raise the main
 * track, later ones the extra. draw() shows markers, the walking character, arrows toward
 * enterable neighbours, the record numbers, and the run panel with the best time, key hints and
 * any failed-Watch message. Watch and board presses are read from the joypad word apart from the
 * input table.
 */
#include "scenes/stage_select.h"

#include "scenes/english.h"

#include <cstdio>
#include <cstring>

#include "frame/key_bindings.h"
#include "frame/language.h"
#include "frame/play_context.h"
#include "frame/run_file.h"
#include "protocol/ranking_protocol.h"

namespace {

// x, y of the marker's top-left corner, then the up, down, left and right
// neighbours (-1: none).
constexpr int NODE_TABLE[STAGE_MAX][6] = {
    {295, 448, -1, -1, 1, -1},  {234, 437, -1, -1, 2, 0},   {168, 436, -1, -1, 3, 1},   {109, 430, -1, -1, 4, 2},
    {53, 420, -1, -1, 5, 3},    {14, 392, -1, 4, -1, 6},    {80, 367, -1, -1, 5, 7},    {147, 358, -1, -1, 6, 8},
    {207, 364, -1, -1, 7, 9},   {277, 371, -1, -1, 8, 10},  {330, 379, -1, -1, 9, 11},  {393, 395, -1, -1, 10, 12},
    {446, 417, -1, -1, 11, 13}, {508, 439, -1, -1, 12, 14}, {558, 423, 15, -1, 13, -1}, {571, 385, -1, 14, 16, -1},
    {507, 373, -1, -1, 17, 15}, {460, 347, -1, -1, 18, 16}, {407, 327, -1, -1, 19, 17}, {352, 313, 25, -1, 20, 18},
    {288, 306, 48, -1, 21, 19}, {228, 310, -1, -1, 22, 20}, {164, 302, -1, -1, 23, 21}, {98, 307, -1, -1, 24, 22},
    {37, 313, -1, -1, -1, 23},  {374, 275, -1, 19, -1, 26}, {431, 263, -1, -1, 25, 27}, {483, 279, -1, -1, 26, 28},
    {522, 306, -1, -1, 27, 29}, {580, 307, 30, -1, 28, -1}, {581, 266, 31, 29, -1, -1}, {555, 229, 32, 30, -1, -1},
    {522, 197, -1, 31, 33, -1}, {471, 206, -1, -1, 34, 32}, {420, 210, 40, -1, 35, 33}, {365, 215, -1, -1, 36, 34},
    {320, 193, 37, 35, -1, -1}, {310, 150, 38, 36, -1, -1}, {295, 110, 39, 37, -1, -1}, {303, 70, -1, 38, -1, -1},
    {420, 170, 41, 34, -1, -1}, {457, 136, -1, -1, 40, 42}, {517, 119, -1, -1, 41, 43}, {580, 100, 44, -1, 42, -1},
    {580, 60, -1, 43, 45, -1},  {530, 30, -1, -1, 46, 44},  {465, 30, -1, -1, 47, 45},  {408, 45, -1, -1, -1, 46},
    {260, 268, 49, 20, -1, -1}, {213, 255, 55, -1, 50, 48}, {150, 250, -1, -1, 51, 49}, {102, 256, -1, -1, 52, 50},
    {47, 252, 53, -1, -1, 51},  {48, 212, 54, 52, -1, -1},  {86, 185, -1, 53, -1, -1},  {208, 212, 56, 49, -1, -1},
    {192, 167, 57, 55, -1, -1}, {198, 130, 58, 56, -1, -1}, {198, 84, 59, 57, -1, -1},  {200, 43, -1, 58, -1, -1},
};

// Both colours are 0xRRGGBB values handed to the kit draw calls.
constexpr kit::Color WHITE = 0xFFFFFF;
constexpr kit::Color RED = 0xFF0000;

// Maps the saved character number to one of the three loaded sheets, 0 to 2.
int sheetOf(int chara) {
    // An edited save may hold any number; show the first sheet then.
    return (chara >= 0 && chara < 3) ? chara : 0;
}

}  // namespace

// Every node is marked present; a -1 link in the table becomes a direction the cursor never takes,
// since enterable() rejects it.
CsceneStageSelect::CsceneStageSelect() {
    cursor_ = 0;
    for (int i = 0; i < STAGE_MAX; ++i) {
        const int* t = NODE_TABLE[i];
        nodes_[i] = StageNode{true, t[0], t[1], t[2], t[3], t[4], t[5]};
    }
    // Image handles start at -1 so a cell that loadGraphics never fills stays -1.
    for (auto& sheet : charaCells_)
        for (int& h : sheet) h = -1;
    for (int& h : arrowCells_) h = -1;
    sceneSound = kit::loadSound("data/wav/ss1.wav");
    extraTrack_ = kit::loadSound("data/wav/ss3.mp3");
    // The main track starts at full volume and the extra at zero, since the cursor starts on node
    // 0 of the main route.
    mainVolume_ = kitVolume(bgmVolume);
    extraVolume_ = 0;
    crossFade();
}

// The bounds check comes first, so a -1 link or any out-of-range number is refused before
// stageState is indexed.
bool CsceneStageSelect::enterable(int n) {
    if (n < 0 || n >= STAGE_MAX) return false;
    return stageState[n] != STAGE_LOCKED && stageState[n] != STAGE_HIDDEN;
}

// Each call moves the two volumes one step apart, so a switch of route takes as many frames as
// max. With max 100 and the cursor stepping from node 24 to 25, the extra track climbs 0, 1, 2 and
// reaches 100 after 100 updates while the main track falls alongside.
void CsceneStageSelect::crossFade() {
    int max = kitVolume(bgmVolume);
    int& rising = cursor_ <= MAIN_ROUTE_LAST ? mainVolume_ : extraVolume_;
    int& falling = cursor_ <= MAIN_ROUTE_LAST ? extraVolume_ : mainVolume_;
    if (rising < max) rising += 1;
    if (falling > 0) falling -= 1;
    kit::setSoundVolume(sceneSound, mainVolume_);
    kit::setSoundVolume(extraTrack_, extraVolume_);
}

void CsceneStageSelect::enter() {
    // The map is the main game's: whatever played before, its stages play now.
    play::useMain();
    counter_ = 0;
    crossFade();
    // The main save point: a clear is written here, before the new total.
    // Back from a Watch, the record is as it was and the file stays as is.
    runs::WatchRequest& watch = runs::watchRequest();
    // Coming back from a Watch, the save is skipped and the flag is cleared, so the next plain
    // entry saves again.
    if (!watch.returning) saveProgress();
    watch.returning = false;
    // Both tracks always play; only the cross-faded volumes decide which one is heard.
    kit::playSound(sceneSound, kit::PLAY_LOOP, true);
    kit::playSound(extraTrack_, kit::PLAY_LOOP, true);
    playTimeMark = kit::getNowCount();
    // maxScore is rebuilt on each entry as the sum of every stage's score.
    int sum = 0;
    for (int s : stageScore) sum += s;
    maxScore = sum;
    mode_ = MODE_MAP;
}

void CsceneStageSelect::leave() {
    kit::stopSound(sceneSound);
    kit::stopSound(extraTrack_);
}

void CsceneStageSelect::update() {
    crossFade();
    updateInput();
    const std::uint32_t word = kit::getJoypadInputState(kit::INPUT_KEY_PAD1);
    // Each button gets a one-element ButtonState array so updateButtons can derive a press from
    // the joypad bit.
    updateButtons(watchButton_, (word & kit::IN_WATCH) ? 1u : 0u, 1);
    updateButtons(boardButton_, (word & kit::IN_BOARD) ? 1u : 0u, 1);
    if (watchMessageFrames_ > 0) watchMessageFrames_ -= 1;
    counter_ += 1;
    // For the first five frames after entering or opening the dialog, input is ignored, so a held
    // key from the previous screen is not taken as a new press.
    if (counter_ < 5) return;
    if (mode_ == MODE_MAP) {
        runs::wantWorldGhost(cursor_);
        const StageNode& n = nodes_[cursor_];
        // -2 stands for "no direction pressed", kept apart from -1, which means "no neighbour".
        // Left wins over right, down and up when several are pressed.
        int target = -2;
        if (input[BTN_LEFT].pressed) target = n.left;
        else if (input[BTN_RIGHT].pressed) target = n.right;
        else if (input[BTN_DOWN].pressed) target = n.down;
        else if (input[BTN_UP].pressed) target = n.up;
        // A direction press is consumed even when the target is refused, so it never falls through
        // to the buttons below.
        if (target != -2) {
            if (enterable(target)) cursor_ = target;
            return;
        }
        // Choosing a stage counts a play before the action scene starts.
        if (input[BTN_1].pressed) {
            currentStage = cursor_;
            stagePlay[cursor_] += 1;
            changeScene(SCENE_GAME_ACTION);
        } else if (input[BTN_2].pressed) {
            // counter_ restarts so the dialog's opening bars in draw() grow from zero.
            mode_ = MODE_DIALOG;
            counter_ = 0;
        } else if (input[BTN_3].pressed) {
            // Cycles the character 0, 1, 2, 0; an out-of-range saved number counts as 0 and
            // becomes 1. The choice is saved at once.
            selectedChara = (sheetOf(selectedChara) + 1) % 3;
            saveProgress();
        } else if (watchButton_[0].pressed) {
            startWatch();
        } else if (boardButton_[0].pressed) {
            // The world times of the stage under the cursor.
            currentStage = cursor_;
            changeScene(SCENE_BOARD);
        }
        return;
    }
    // Any horizontal press toggles between yes and no.
    if (input[BTN_LEFT].pressed || input[BTN_RIGHT].pressed) {
        dialogChoice_ = !dialogChoice_;
    } else if (input[BTN_1].pressed) {
        // Yes returns to the title; no, like the cancel button, goes back to the map.
        if (dialogChoice_) changeScene(SCENE_TITLE);
        else mode_ = MODE_MAP;
    } else if (input[BTN_2].pressed) {
        mode_ = MODE_MAP;
    }
}

void CsceneStageSelect::startWatch() {
    const runs::Load load = runs::beginWatch(cursor_);
    if (load == runs::Load::OK) {
        changeScene(SCENE_GAME_ACTION);
        return;
    }
    // MISSING and OTHER_RULES get their own messages; every other failure shows BAD_RUN.
    watchMessage_ = language::shown(load == runs::Load::MISSING       ? runs::text::NO_RUN
                                    : load == runs::Load::OTHER_RULES ? runs::text::OTHER_RUN
                                                                      : runs::text::BAD_RUN);
    // The message stays for 120 frames, counted down in update().
    watchMessageFrames_ = 120;
}

std::string CsceneStageSelect::fewestRetriesText(int value) {
    // A stored value at or above RANKING_NEVER_CLEARED prints as "-".
    return value >= RANKING_NEVER_CLEARED ? "-" : std::to_string(value);
}

std::string CsceneStageSelect::hintLine(bool hasBest) {
    // The fixed buffers cut off a very long key label instead of overflowing.
    char board[64];
    std::snprintf(board, sizeof board, language::shown(runs::text::BOARD_HINT), keyLabel(kit::BIND_BOARD).c_str());
    if (!hasBest) return board;
    char watch[96];
    std::snprintf(watch, sizeof watch, language::shown(runs::text::WATCH_HINT), keyLabel(kit::BIND_WATCH).c_str());
    // With a best run the Watch hint comes first, two spaces before the board hint.
    return std::string(watch) + "  " + board;
}

void CsceneStageSelect::drawRunPanel() {
    const long long best = runs::bestTime(cursor_);
    kit::setFontSize(12);
    // A negative best time means the stage has no recorded run, so no best-time box is drawn.
    if (best >= 0) {
        char buf[160];
        std::snprintf(buf, sizeof buf, language::shown(runs::text::BEST), runs::formatTime(best).c_str());
        kit::drawBox(0, 159, 164, 177, kit::getColor(16, 24, 56), true);
        kit::drawString(9, 162, buf, WHITE);
    }
    const std::string hints = hintLine(best >= 0);
    // The hint bar is sized to the text: its width plus 10 px, with the text inset 5 px.
    kit::drawBox(MAP_HINT_LEFT, 0, MAP_HINT_LEFT + kit::getStringWidth(hints.c_str()) + 10, MAP_HINT_BOTTOM,
                 kit::getColor(16, 24, 56), true);
    kit::drawString(MAP_HINT_LEFT + 5, 4, hints.c_str(), WHITE);
    kit::setFontSize(16);
    if (watchMessageFrames_ > 0) {
        const int w = kit::getStringWidth(watchMessage_);
        // The message box is centred on x 320 and reaches 10 px past the text on either side.
        kit::drawBox(320 - w / 2 - 10, 222, 320 + w / 2 + 10, 250, 0, true);
        kit::drawString(320 - w / 2, 228, watchMessage_, WHITE);
    }
}

void CsceneStageSelect::draw() {
    kit::drawImage(0, 0, backgroundImage, true);
    for (int i = 0; i < STAGE_MAX; ++i) {
        const StageNode& n = nodes_[i];
        if (!n.present) continue;
        // Hidden nodes and any other state draw no marker, though a coin may still be drawn.
        switch (stageState[i]) {
            case STAGE_LOCKED: kit::drawImage(n.x, n.y, lockedImage_, true); break;
            case STAGE_OPEN: kit::drawImage(n.x, n.y, openImage_, true); break;
            case STAGE_CLEARED: kit::drawImage(n.x, n.y, clearedImage_, true); break;
            default: break;
        }
        if (stageCoin[i] == 1) kit::drawImage(n.x + 7, n.y - 20, coinImage_, true);
    }

    // Play time is brought up to date before it is formatted below.
    tickPlayTime();

    const StageNode& c = nodes_[cursor_];
    // Each of the first four cells of a sheet shows for 15 frames, a 60-frame cycle: counter_ 47
    // gives cell 3, and 62 gives cell 0.
    kit::drawImage(c.x + 5, c.y - 20, charaCells_[sheetOf(selectedChara)][(counter_ / 15) % 4], true);
    if (enterable(c.up)) kit::drawImage(c.x + 10, c.y - 40, arrowCells_[0], true);
    if (enterable(c.down)) kit::drawImage(c.x + 10, c.y + 20, arrowCells_[1], true);
    if (enterable(c.left)) kit::drawImage(c.x - 15, c.y + 4, arrowCells_[2], true);
    if (enterable(c.right)) kit::drawImage(c.x + 40, c.y + 4, arrowCells_[3], true);

    kit::setFontSize(12);
    char buf[256];
    // Seconds split into hours, minutes and seconds: 3725 prints as 01:02:05.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", playTime / 3600, (playTime / 60) % 60, playTime % 60);
    kit::drawString(101, 15, buf, WHITE);
    const struct {
        int value;
        int y;
    } numbers[] = {
        {maxScore, 37},          {totalRetry, 57},         {stageScore[cursor_], 79},
        {stagePlay[cursor_], 99}, {stageDeath[cursor_], 119},
    };
    for (const auto& num : numbers) {
        std::snprintf(buf, sizeof buf, "%d", num.value);
        // Each number is right-aligned so it ends at x 156.
        kit::drawString(156 - kit::getStringWidth(buf), num.y, buf, WHITE);
    }
    const std::string fewest = fewestRetriesText(stageMinRetry[cursor_]);
    kit::drawString(156 - kit::getStringWidth(fewest.c_str()), 141, fewest.c_str(), WHITE);
    kit::drawString(5, 460, withBoundKeys(menuText("Cﾎﾞﾀﾝ:ｷｬﾗｸﾀｰｽｷﾝの変更")).c_str(), WHITE);
    kit::setFontSize(16);
    drawRunPanel();

    if (mode_ == MODE_DIALOG) {
        kit::drawBox(0, 180, 640, 300, 0, true);
        // At 32 px a frame both bars span the full 640 px width after 20 frames: the top one grows
        // from the left, the bottom one from the right.
        kit::drawBox(0, 180, 32 * counter_, 183, WHITE, true);
        kit::drawBox(32 * (20 - counter_), 300, 640, 303, WHITE, true);
        // The question and the choice show only from frame 30, once the bars have finished.
        if (counter_ >= 30) {
            const char* question = menuText("タイトルに戻りますか？");
            kit::drawString(320 - kit::getStringWidth(question) / 2, 210, question, WHITE);
            const char* choice = dialogChoice_ ? menuText("← はい →") : menuText("← いいえ →");
            kit::drawString(320 - kit::getStringWidth(choice) / 2, 250, choice, RED);
        }
    }
}

void CsceneStageSelect::loadGraphics() {
    ::loadImageCells("data/img/chara_r.png", charaCells_[0], 8, 4, 2, 32, 32);
    ::loadImageCells("data/img/chara_t.png", charaCells_[1], 8, 4, 2, 32, 32);
    ::loadImageCells("data/img/chara_s.png", charaCells_[2], 8, 4, 2, 32, 32);
    ::loadImage("data/img/bg_stage_select.png", backgroundImage);
    ::loadImage("data/img/sSel0.png", lockedImage_);
    ::loadImage("data/img/sSel2.png", openImage_);
    ::loadImage("data/img/sSel1.png", clearedImage_);
    ::loadImage("data/img/veruna_coin.png", coinImage_);
    ::loadImageCells("data/img/arrow.png", arrowCells_, 4, 4, 1, 16, 16);
    // Volumes are applied again once the graphics are loaded.
    crossFade();
}
