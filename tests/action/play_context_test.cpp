// The action scene in another folder's context (a pack's stage, the
// editor's test): its stage comes from that folder, its runs go to that
// folder's runs, the progress record stays byte for byte as it was, and it
// leaves to the scene the context names.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "action/english.h"
#include "action/game_action.h"
#include "action_fixture.h"
#include "frame/key_bindings.h"
#include "frame/language.h"
#include "frame/play_context.h"
#include "frame/run_file.h"
#include "platform/headless.h"

namespace {

constexpr std::uint32_t NONE = 0;
constexpr std::uint32_t RIGHT = kit::IN_RIGHT;
constexpr std::uint32_t ZKEY = kit::IN_BUTTON1;
constexpr std::uint32_t BOOM = kit::IN_BUTTON3;

struct Clear {
    int stage;
    runs::Run run;
};

class PlayContextTest : public ActionTest {
protected:
    void SetUp() override {
        ActionTest::SetUp();
        runs::resetCache();
        // The main stage 2: a floor and a goal far away. The folder's stage 2:
        // the goal close by, so the two cannot be mistaken.
        writeCourse(2, 12);
        for (const char* f : {"btable2.tsv", "_stage2.csv", "_stage2_.csv"})
            fs::rename(fs::path("data2") / f, fs::path("mine") / f);
        writeCourse(2, 18);
        scene = std::make_unique<CsceneGameAction>();
    }
    void TearDown() override { play::useMain(); }
    static void writeCourse(int stage, int goalColumn) {
        fs::create_directories("mine");
        writeTable(stage, {plainBlock(1), goalBlock(2, 3), itemBlock(4, -1)});
        Grid g(20, 15);
        g.floor(14, 1);
        g.at(4, 13) = 4;
        g.at(goalColumn, 13) = 2;
        writeStage(stage, g, 32, 400, 5000);
    }
    static StageBytes folderStage(int stage) {
        FolderStageReader reader("mine");
        return readStage(reader, stage);
    }
    void useFolder(const std::string& runsFolder, int stage = 2) {
        play::Context c;
        c.stageFolder = "mine";
        c.runsFolder = runsFolder;
        c.returnScene = SCENE_HELP;
        c.stage = stage;
        c.onClear = [this](int s, const runs::Run& r) { clears.push_back({s, r}); };
        play::useCustom(c);
    }
    void enter() {
        sceneNo = SCENE_GAME_ACTION;
        scene->enter();
        sceneChange = 0;
    }
    void frame(std::uint32_t word) { scene->updateWithWord(word); }
    void frames(int n, std::uint32_t word) {
        for (int i = 0; i < n; ++i) frame(word);
    }
    void playUntil(int phase, std::uint32_t word, int limit = 2000) {
        for (int i = 0; i < limit && run().phase != phase; ++i) frame(word);
        ASSERT_EQ(run().phase, phase);
    }
    // From the start panel to the goal, and on out of the clear panel.
    void clearAndLeave() {
        frames(START_PANEL_FRAMES, NONE);
        playUntil(PHASE_GOAL, RIGHT);
        frames(200, NONE);
        frame(ZKEY);
    }
    RunState& run() { return scene->world().run; }
    TempGameDir dir;
    std::unique_ptr<CsceneGameAction> scene;
    std::vector<Clear> clears;
};

TEST_F(PlayContextTest, TheMainGameIsTheDefaultAndComesBack) {
    EXPECT_FALSE(play::isCustom());
    EXPECT_EQ(play::runsFolder(), "runs");
    currentStage = 2;
    EXPECT_EQ(play::playedStage(), 2);
    EXPECT_EQ(play::loadStage(2), loadGameStage(2));
    useFolder("mine/runs", 5);
    EXPECT_TRUE(play::isCustom());
    EXPECT_EQ(play::playedStage(), 5);
    EXPECT_EQ(play::runsFolder(), "mine/runs");
    EXPECT_EQ(play::returnScene(SCENE_STAGE_SELECT), SCENE_HELP);
    EXPECT_EQ(play::loadStage(2), folderStage(2));
    EXPECT_NE(play::loadStage(2).fingerprint(), loadGameStage(2).fingerprint());
    play::useMain();
    EXPECT_FALSE(play::isCustom());
    EXPECT_EQ(play::returnScene(SCENE_STAGE_SELECT), SCENE_STAGE_SELECT);
    EXPECT_EQ(play::loadStage(2), loadGameStage(2));
}

// The retry and clear panels say where a stage really goes back to: the
// map in the main game (its own words, as always), the editor for its
// test, the pack for a pack's stage; in both languages.
TEST_F(PlayContextTest, ThePanelsSayWhereTheStageGoesBackTo) {
    enum Where { MAIN, EDITOR, PACK };
    const std::string key = decideKeyName();
    const struct {
        Where where;
        bool english;
        std::string choice, prompt;
    } cases[] = {
        {MAIN, false, "← 面セレクト画面へ →", "PUSH " + key + " TO NEXT STAGE"},
        {MAIN, true, "← Back to the map →", "PRESS " + key + " FOR THE NEXT STAGE"},
        {EDITOR, false, "← エディタに戻る →", key + "キーでエディタに戻る"},
        {EDITOR, true, "← back to the editor →", "PRESS " + key + " TO GO BACK TO THE EDITOR"},
        {PACK, false, "← パックに戻る →", key + "キーでパックに戻る"},
        {PACK, true, "← back to the pack →", "PRESS " + key + " TO GO BACK TO THE PACK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.where) + (c.english ? " in English" : " in Japanese"));
        language::setEnglishForTests(c.english);
        play::useMain();
        if (c.where != MAIN) {
            useFolder("mine/runs");
            play::current().editorTest = c.where == EDITOR;
        }
        EXPECT_EQ(CsceneGameAction::stageSelectChoice(), c.choice);
        EXPECT_EQ(CsceneGameAction::nextStageLine(), c.prompt);
    }
    language::setEnglishForTests(false);
}

TEST_F(PlayContextTest, AFolderStageClearsWithoutTouchingTheRecord) {
    currentStage = 7;
    const std::vector<std::uint8_t> before = progressToBytes();
    useFolder("mine/runs");
    enter();
    EXPECT_EQ(scene->world().stage().fingerprint(), folderStage(2).fingerprint());
    clearAndLeave();
    EXPECT_EQ(sceneNo, SCENE_HELP) << "no story and no map after a folder's stage";
    scene->leave();
    EXPECT_EQ(progressToBytes(), before) << "the progress record changed";
    EXPECT_EQ(currentStage, 7);

    // The clear was heard once, with a run that clears the folder's stage.
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].stage, 2);
    std::string why;
    EXPECT_TRUE(runs::verifyRun(clears[0].run, folderStage(2), why)) << why;
    EXPECT_FALSE(runs::verifyRun(clears[0].run, loadGameStage(2), why)) << "the main stage's fingerprint is another";
    // Kept as the folder's best run, not the main game's.
    EXPECT_TRUE(fs::exists("mine/runs/stage2.txt"));
    EXPECT_FALSE(fs::exists("runs"));
    EXPECT_EQ(runs::bestTime(2), clears[0].run.time);
    play::useMain();
    EXPECT_EQ(runs::bestTime(2), -1) << "the folder's best is not the main stage's";
}

TEST_F(PlayContextTest, WatchPlaysTheFoldersBestRunAndGoesBackToItsScene) {
    useFolder("mine/runs");
    enter();
    clearAndLeave();
    scene->leave();
    ASSERT_EQ(clears.size(), 1u);
    const runs::Run best = clears[0].run;

    currentStage = 7;
    const std::vector<std::uint8_t> before = progressToBytes();
    useFolder("mine/runs", 0);
    ASSERT_EQ(runs::beginWatch(2), runs::Load::OK);
    EXPECT_EQ(play::playedStage(), 2) << "the Watch names the folder's stage";
    EXPECT_EQ(currentStage, 7) << "and leaves the record's alone";
    enter();
    ASSERT_TRUE(scene->runs().watching());
    for (long long f = 0; f < best.frames(); ++f) frame(NONE);
    EXPECT_TRUE(run().cleared) << "the run reached the goal in its frames";
    frames(300, NONE);
    EXPECT_EQ(sceneNo, SCENE_HELP);
    scene->leave();
    EXPECT_EQ(progressToBytes(), before);
    EXPECT_EQ(clears.size(), 1u) << "a Watch is no clear";
}

TEST_F(PlayContextTest, DeathsAndTheMapRequestLeaveTheRecordAlone) {
    const std::vector<std::uint8_t> before = progressToBytes();
    useFolder("");
    enter();
    frames(START_PANEL_FRAMES, NONE);
    frame(BOOM);
    frame(NONE);
    frames(RETRY_PANEL_WAIT, NONE);
    // No continue point yet: from the start, then the map.
    ASSERT_EQ(run().choice, CHOICE_FROM_START);
    frame(RIGHT);
    frame(NONE);
    ASSERT_EQ(run().choice, CHOICE_STAGE_SELECT);
    frame(ZKEY);
    EXPECT_EQ(sceneNo, SCENE_HELP);
    scene->leave();
    EXPECT_EQ(progressToBytes(), before);
    EXPECT_TRUE(clears.empty());
}

TEST_F(PlayContextTest, AContextKeepingNoRunsStillHearsTheClear) {
    useFolder("");
    enter();
    clearAndLeave();
    scene->leave();
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_FALSE(fs::exists("mine/runs"));
    EXPECT_FALSE(fs::exists("runs"));
    EXPECT_EQ(runs::runPath(2), "");
    runs::Run none;
    EXPECT_EQ(runs::loadBest(2, none), runs::Load::MISSING);
}

// Floats mid-air: the main game gives one for every ten coins held; a
// folder's stage gives its context's (a pack's own), whatever coins the
// player holds, and the run it records carries them.
TEST_F(PlayContextTest, AFoldersStageGivesItsOwnFloatsNotTheCoins) {
    const struct {
        int coins;
        bool folder;
        int contextFloats;
        int floats;
    } cases[] = {
        {60, false, 0, 6}, {25, false, 3, 2}, {60, true, 0, 0}, {0, true, 3, 3}, {60, true, 3, 3}, {60, true, 6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.coins) + " coins, " +
                     (c.folder ? "a folder giving " + std::to_string(c.contextFloats) : std::string("the main game")));
        for (int s = 0; s < STAGE_MAX; ++s) stageCoin[s] = s < c.coins ? 1 : 0;
        currentStage = 2;
        clears.clear();
        play::useMain();
        if (c.folder) {
            useFolder("");
            play::current().floats = c.contextFloats;
        }
        EXPECT_EQ(play::floats(), c.floats);
        enter();
        EXPECT_EQ(run().floatsAllowed, c.floats);
        if (!c.folder) continue;
        clearAndLeave();
        scene->leave();
        ASSERT_EQ(clears.size(), 1u);
        EXPECT_EQ(clears[0].run.floats, c.floats) << "the recorded run names the floats it was played with";
    }
}

TEST_F(PlayContextTest, TheMainGameStillRecordsAsAlways) {
    currentStage = 2;
    enter();
    EXPECT_EQ(scene->world().stage().fingerprint(), loadGameStage(2).fingerprint());
    frames(START_PANEL_FRAMES, NONE);
    playUntil(PHASE_GOAL, RIGHT, 4000);
    frame(NONE);
    EXPECT_EQ(stageState[2], STAGE_CLEARED);
    EXPECT_TRUE(fs::exists("runs/stage2.txt"));
    EXPECT_TRUE(clears.empty());
}

}  // namespace
