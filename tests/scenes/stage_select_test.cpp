/*
 * Runs the stage select map headless under scripted key presses and checks it through the scene's
 * accessors and the game's globals: which nodes can be entered and reached, the input guard after
 * opening, the cross-fade between the main and extra route tracks, the save and score total made
 * on entry, play time, starting a stage, cycling the character, the return dialog, and the hint
 * bar's text and placement. The fixture resets the game before each test; a test builds its
 * HeadlessKit, with any key script, before the scene, then calls enter before runFrames.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "frame/language.h"
#include "menu_harness.h"
#include "scenes/stage_select.h"
#include "support/headless_kit.h"

namespace {

using menu_test::presses;
using menu_test::runFrames;
using menu_test::savedInt;
using testing_support::HeadlessKit;

// Offsets in the progress file that savedInt reads; the tests compare them with maxScore and
// selectedChara as saved.
constexpr std::size_t MAX_SCORE_AT = 8;
constexpr std::size_t SELECTED_CHARA_AT = 1456;

class StageSelect : public ::testing::Test {
protected:
    // Runs before every test, so globals such as stageState start from a fresh game and earlier
    // tests' changes do not carry over.
    void SetUp() override {
        menu_test::freshGame();
        dir.touch({"data/wav/ss1.wav", "data/wav/ss3.mp3"});
    }
    menu_test::WorkDir dir;
};

// The path from node 0 to node 19 along the main route.
const std::initializer_list<const char*> TO_NODE_19 = {
    "left", "left", "left", "left", "left",  "right", "right", "right", "right", "right",
    "right", "right", "right", "right", "up", "left", "left", "left", "left"};

// Only node 0 is enterable on a fresh record, and -1 is refused too; since every neighbour is
// closed, the four arrows leave the cursor at 0 and start no scene.
TEST_F(StageSelect, AFreshRecordOffersOnlyNodeZeroAndNoMove) {
    for (int n = 0; n < STAGE_MAX; ++n) EXPECT_EQ(CsceneStageSelect::enterable(n), n == 0) << "node " << n;
    EXPECT_FALSE(CsceneStageSelect::enterable(-1));
    HeadlessKit k(presses(4, {"left", "right", "up", "down"}));
    CsceneStageSelect map;
    map.enter();
    runFrames(map, 20);
    EXPECT_EQ(map.cursor(), 0);
    EXPECT_EQ(sceneChange, 0);
}

// Each case opens a new map from node 0, so the expected cursor is where its keys lead from the
// start: with node 3 locked, a third left stays at 2, and up or down from 1 changes nothing.
TEST_F(StageSelect, MovesOnlyOntoOpenOrClearedNeighbours) {
    stageState[1] = STAGE_CLEARED;
    stageState[2] = STAGE_OPEN;
    stageState[3] = STAGE_LOCKED;
    const struct {
        std::initializer_list<const char*> keys;
        int cursor;
    } cases[] = {
        {{"left"}, 1},
        {{"left", "left"}, 2},
        {{"left", "left", "left"}, 2},  // node 3 is locked
        {{"left", "left", "right"}, 1},
        {{"left", "up", "down"}, 1},  // no links up or down
    };
    // A fresh HeadlessKit per case gives each scene only that case's key script.
    for (const auto& c : cases) {
        HeadlessKit k(presses(4, c.keys));
        CsceneStageSelect map;
        map.enter();
        runFrames(map, 30);
        EXPECT_EQ(map.cursor(), c.cursor);
    }
}

// The left at update 0 would reach open node 1 and the x at update 3 would open the dialog, so an
// unmoved cursor and MODE_MAP show that both fell inside the guard.
TEST_F(StageSelect, PressesInTheFirstFourUpdatesAreIgnored) {
    stageState[1] = STAGE_OPEN;
    HeadlessKit k(presses(0, {"left"}) + presses(3, {"x"}));
    CsceneStageSelect map;
    map.enter();
    runFrames(map, 20);
    EXPECT_EQ(map.cursor(), 0);
    EXPECT_EQ(map.mode(), CsceneStageSelect::MODE_MAP);
}

// Node 25 stays hidden while the cursor sits on 19, and up from 19 moves nowhere and leaves both
// volumes unchanged; only after the test opens 25 does the up at frame 70 move the cursor there
// and start the fade.
TEST_F(StageSelect, HiddenNodesAreNeverEnteredAndTheExtraRouteCrossFades) {
    for (int n = 0; n <= MAIN_ROUTE_LAST; ++n) stageState[n] = STAGE_OPEN;
    HeadlessKit k(presses(4, TO_NODE_19) + presses(60, {"up"}) + presses(70, {"up"}));
    CsceneStageSelect map;
    EXPECT_EQ(map.mainVolume(), 127);
    EXPECT_EQ(map.extraVolume(), 0);
    map.enter();
    runFrames(map, 62);
    EXPECT_EQ(map.cursor(), 19);
    EXPECT_EQ(stageState[25], STAGE_HIDDEN);
    EXPECT_EQ(map.mainVolume(), 127);
    EXPECT_EQ(map.extraVolume(), 0);

    stageState[25] = STAGE_OPEN;  // as a clear would open it
    runFrames(map, 9);            // frames 62..70: up at 70
    ASSERT_EQ(map.cursor(), 25);
    EXPECT_EQ(map.extraVolume(), 0) << "the moving update faded before it moved";
    runFrames(map, 20);
    // One step per update on the extra route.
    EXPECT_EQ(map.extraVolume(), 20);
    // The two volumes trade one step each update, so their sum stays 127: after 20 updates, 107
    // plus 20.
    EXPECT_EQ(map.mainVolume(), 107);
    EXPECT_EQ(kit::soundVolume(map.sceneSound), 107);
    EXPECT_EQ(kit::soundVolume(map.extraTrack()), 20);
    // The fade stops at the ends, 127 and 0, however many updates follow.
    runFrames(map, 200);
    EXPECT_EQ(map.extraVolume(), 127);
    EXPECT_EQ(map.mainVolume(), 0);
}

// bgmVolume changes only after enter, so this checks how updates react to the setting: lowering it
// to 20 leaves the main track at 127, while raising it to 100 lifts it to 137.
TEST_F(StageSelect, ALowerMusicSettingDoesNotQuietenTheTrackAlreadyPlaying) {
    HeadlessKit k;
    CsceneStageSelect map;
    map.enter();
    bgmVolume = 20;
    runFrames(map, 10);
    EXPECT_EQ(map.mainVolume(), 127);
    EXPECT_EQ(map.extraVolume(), 0);
    bgmVolume = 100;
    runFrames(map, 10);
    EXPECT_EQ(map.mainVolume(), 137);
}

// The progress file is removed first, so savedInt can only read what enter writes: it holds the
// old maxScore, 42, while the total in memory becomes 1000 plus 500, or 1500.
TEST_F(StageSelect, EnteringSavesBeforeTheNewTotal) {
    stageScore[3] = 1000;
    stageScore[7] = 500;
    maxScore = 42;
    HeadlessKit k;
    CsceneStageSelect map;
    std::remove(PROGRESS_FILE);
    map.enter();
    EXPECT_EQ(savedInt(MAX_SCORE_AT), 42);
    EXPECT_EQ(maxScore, 1500);
    EXPECT_EQ(map.mode(), CsceneStageSelect::MODE_MAP);
    EXPECT_EQ(playTimeMark, kit::getNowCount());
}

// The headless clock moves 1000/60 ms a frame: 60 frames are one second.
TEST_F(StageSelect, PlayTimeGainsASecondForEveryThousandMilliseconds) {
    // Frame counts are cumulative: 60 frames leave 7, the 61st makes 8, 121 make 9, and 601 frames
    // in all add ten seconds, reaching 17.
    HeadlessKit k;
    CsceneStageSelect map;
    playTime = 7;
    map.enter();
    const struct {
        int frames;    // drawn since entering
        int playTime;
    } steps[] = {{60, 7}, {1, 8}, {59, 8}, {1, 9}, {480, 17}};
    for (const auto& s : steps) {
        runFrames(map, s.frames);
        EXPECT_EQ(playTime, s.playTime) << "after " << s.frames << " more frames";
    }
}

// Z on open node 1 switches to the action scene for stage 1 and adds one to its play count, 6 to
// 7, leaving node 0's count alone.
TEST_F(StageSelect, ButtonOneStartsTheStageUnderTheCursor) {
    stageState[1] = STAGE_OPEN;
    stagePlay[1] = 6;
    HeadlessKit k(presses(4, {"left", "z"}));
    CsceneStageSelect map;
    map.enter();
    runFrames(map, 20);
    EXPECT_EQ(sceneChange, 1);
    EXPECT_EQ(sceneNo, SCENE_GAME_ACTION);
    EXPECT_EQ(currentStage, 1);
    EXPECT_EQ(stagePlay[1], 7);
    EXPECT_EQ(stagePlay[0], 0);
}

// Presses at updates 4, 10 and 16 are checked two frames later; the character cycles 1, 2, then
// back to 0. The file is removed before each step, so each read sees the save from that press
// only.
TEST_F(StageSelect, ButtonThreeCyclesTheCharacterAndSavesEachTime) {
    HeadlessKit k(presses(4, {"c"}) + presses(10, {"c"}) + presses(16, {"c"}));
    CsceneStageSelect map;
    map.enter();
    const int expected[] = {1, 2, 0};
    const int at[] = {6, 12, 18};
    int done = 0;
    for (int i = 0; i < 3; ++i) {
        std::remove(PROGRESS_FILE);
        done += runFrames(map, at[i] - done);
        EXPECT_EQ(selectedChara, expected[i]);
        EXPECT_EQ(savedInt(SELECTED_CHARA_AT), expected[i]);
    }
}

// The press at update 12 falls after the dialog's own five-update guard, while a key sent right
// after the x falls inside it and is ignored.
TEST_F(StageSelect, TheReturnDialog) {
    const struct {
        const char* name;
        std::string script;
        int mode;
        bool choice;
        int scene;  // -1: no change
    } cases[] = {
        {"X opens it", presses(4, {"x"}), CsceneStageSelect::MODE_DIALOG, false, -1},
        {"presses wait five updates after it opens", presses(4, {"x", "left"}), CsceneStageSelect::MODE_DIALOG,
         false, -1},
        {"left toggles", presses(4, {"x"}) + presses(12, {"left"}), CsceneStageSelect::MODE_DIALOG, true, -1},
        {"right toggles back", presses(4, {"x"}) + presses(12, {"left", "right"}), CsceneStageSelect::MODE_DIALOG,
         false, -1},
        {"Z on no closes it", presses(4, {"x"}) + presses(12, {"z"}), CsceneStageSelect::MODE_MAP, false, -1},
        {"X closes it", presses(4, {"x"}) + presses(12, {"x"}), CsceneStageSelect::MODE_MAP, false, -1},
        {"Z on yes goes to the title", presses(4, {"x"}) + presses(12, {"left", "z"}),
         CsceneStageSelect::MODE_DIALOG, true, SCENE_TITLE},
    };
    for (const auto& c : cases) {
        HeadlessKit k(c.script);
        CsceneStageSelect map;
        // A case that goes to the title sets sceneChange, so it is cleared before each case for
        // the no-change check.
        sceneChange = 0;
        map.enter();
        runFrames(map, 40);
        EXPECT_EQ(map.mode(), c.mode) << c.name;
        EXPECT_EQ(map.dialogChoice(), c.choice) << c.name;
        if (c.scene < 0) EXPECT_EQ(sceneChange, 0) << c.name;
        else EXPECT_EQ(sceneNo, c.scene) << c.name;
    }
}

// Any value from RANKING_NEVER_CLEARED upward shows a dash; smaller values, zero included, show as
// the number itself.
TEST_F(StageSelect, FewestRetriesShowADashForAStageNeverCleared) {
    const struct {
        int value;
        const char* shown;
    } cases[] = {{RANKING_NEVER_CLEARED, "-"}, {RANKING_NEVER_CLEARED + 1, "-"}, {0, "0"}, {3, "3"}, {9998, "9998"}};
    for (const auto& c : cases) EXPECT_EQ(CsceneStageSelect::fewestRetriesText(c.value), c.shown) << c.value;
}

TEST_F(StageSelect, TheHintsNameTheBoardAlwaysAndWatchWhenThereIsABest) {
    HeadlessKit k;
    for (bool english : {false, true}) {
        language::setEnglishForTests(english);
        // rfind with position 0 tests for a prefix: without a best the line opens with B: and has
        // no TAB; with one it opens with TAB: and still names B.
        const std::string without = CsceneStageSelect::hintLine(false), with = CsceneStageSelect::hintLine(true);
        EXPECT_EQ(without.rfind("B:", 0), 0u) << without;
        EXPECT_EQ(without.find("TAB"), std::string::npos) << without;
        EXPECT_EQ(with.rfind("TAB:", 0), 0u) << with;
        EXPECT_NE(with.find("B:"), std::string::npos) << with;
    }
    // Restores the language flag so later tests do not run in English.
    language::setEnglishForTests(false);
}

// Nothing the map draws at a node (its marker, the coin and Nagisa above
// it, the four arrows around it) lies under the hint bar, in either
// language, at the bar's widest.
TEST_F(StageSelect, TheHintBarCoversNoMarkerArrowOrNagisa) {
    HeadlessKit k;
    CsceneStageSelect map;
    kit::setFontSize(12);
    // Without a font every width would be 0 and the bar would shrink to 10 pixels, so the overlap
    // checks could pass without testing anything.
    ASSERT_GT(kit::getStringWidth("B"), 0) << "no font";
    struct Box {
        int x0, y0, x1, y1;
    };
    // Boxes are half-open: boxes that only share an edge, such as a.x1 equal to b.x0, do not
    // overlap.
    auto overlap = [](const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; };
    for (bool english : {false, true}) {
        language::setEnglishForTests(english);
        // The bar is measured on hintLine(true), the longer hint, plus 10 pixels.
        const Box bar{MAP_HINT_LEFT, 0, MAP_HINT_LEFT + kit::getStringWidth(CsceneStageSelect::hintLine(true).c_str()) + 10,
                      MAP_HINT_BOTTOM};
        EXPECT_LE(bar.x1, kit::SCREEN_W);
        EXPECT_FALSE(overlap(bar, Box{0, 0, 165, 178})) << "the record panel";
        for (int i = 0; i < STAGE_MAX; ++i) {
            const StageNode& n = map.node(i);
            const int x = n.x, y = n.y;
            const struct {
                bool drawn;
                Box box;
            } parts[] = {
                {true, {x, y, x + MAP_MARKER_W, y + MAP_MARKER_H}},  // marker
                {true, {x + 5, y - 20, x + 37, y + 12}},             // Nagisa
                {true, {x + 7, y - 20, x + 31, y + 4}},              // coin
                {n.up >= 0, {x + 10, y - 40, x + 26, y - 24}},       // arrows, where there is a way
                {n.down >= 0, {x + 10, y + 20, x + 26, y + 36}},
                {n.left >= 0, {x - 15, y + 4, x + 1, y + 20}},
                {n.right >= 0, {x + 40, y + 4, x + 56, y + 20}},
            };
            // Arrows are checked only where the node has a way in that direction, the only places
            // they are drawn.
            for (const auto& p : parts) {
                if (p.drawn) {
                    EXPECT_FALSE(overlap(bar, p.box)) << "node " << i << (english ? " in English" : " in Japanese");
                }
            }
        }
    }
    // Puts back the language and font size so later tests measure text as usual.
    language::setEnglishForTests(false);
    kit::setFontSize(16);
}

}  // namespace
