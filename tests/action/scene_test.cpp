// The action scene itself, on the headless kit: the retry panel, the
// continue point, records, the clear panel and the story that follows.
#include <gtest/gtest.h>

#include <cstring>

#include "action/game_action.h"
#include "frame/run_file.h"
#include "frame/settings.h"
#include "action_fixture.h"
#include "platform/headless.h"

namespace {

// Input words fed to updateWithWord once per frame; NONE holds no key, so frame(NONE) releases
// everything that was held.
constexpr std::uint32_t NONE = 0;
constexpr std::uint32_t LEFT = kit::IN_LEFT;
constexpr std::uint32_t UP = kit::IN_UP;
constexpr std::uint32_t RIGHT = kit::IN_RIGHT;
constexpr std::uint32_t ZKEY = kit::IN_BUTTON1;
// One frame of button 3 followed by an empty frame is enough to turn the phase to PHASE_RETRY, as
// dieAndOpenPanel checks.
constexpr std::uint32_t BOOM = kit::IN_BUTTON3;

// Drives a CsceneGameAction one input word at a time on top of the globals ActionTest provides
// (currentStage, sceneNo, the progress tables); SetUp builds a fresh scene for every test.
class SceneTest : public ActionTest {
protected:
    void SetUp() override {
        ActionTest::SetUp();
        scene = std::make_unique<CsceneGameAction>();
    }
    // A stage: a floor, a continue point at column 4, an item of 5000 at
    // column 6 and a goal at column 12 that opens the given stage.
    void writeCourse(int stage, int target, int startScore = 5000) {
        // An item worth -1 points acts as the continue point: walking over it sets
        // run().cont.active, as the continue tests check.
        Row contPoint = itemBlock(5, -1);
        writeTable(stage, {plainBlock(1), goalBlock(2, target), itemBlock(4, 5000), contPoint});
        Grid g(20, 15);
        g.floor(14, 1);
        // The cells sit in row 13, just above the floor row 14. Walking right from x 32 therefore
        // meets the continue point (column 4), then the item (column 6), then the goal (column
        // 12).
        g.at(4, 13) = 5;
        g.at(6, 13) = 4;
        g.at(12, 13) = 2;
        // The start is at x 32, y 400 with startScore points; the from-start checks later expect x
        // back at 32 and the score back at 5000.
        writeStage(stage, g, 32, 400, startScore);
    }
    void enter(int stage) {
        currentStage = stage;
        sceneNo = SCENE_GAME_ACTION;
        scene->enter();
        // Zeroed after enter() so each test begins with no scene change pending.
        sceneChange = 0;
    }
    // Runs only the rules for one frame; nothing is drawn unless a test calls draw() itself.
    void frame(std::uint32_t word) { scene->updateWithWord(word); }
    void frames(int n, std::uint32_t word) {
        for (int i = 0; i < n; ++i) frame(word);
    }
    // One press: held for a frame, then released for a frame.
    void press(std::uint32_t word) {
        frame(word);
        frame(NONE);
    }
    // Gives up after limit frames. The ASSERT then fails the test, but inside a void helper it
    // returns only from the helper, so the caller goes on.
    void playUntil(int phase, std::uint32_t word, int limit = 2000) {
        for (int i = 0; i < limit && run().phase != phase; ++i) frame(word);
        ASSERT_EQ(run().phase, phase);
    }
    // After RETRY_PANEL_WAIT more empty frames the panel has passed its key lock (see
    // RetryPanelIgnoresKeysForItsFirstSixtyFrames), so the next press counts.
    void dieAndOpenPanel() {
        frame(BOOM);
        frame(NONE);
        ASSERT_EQ(run().phase, PHASE_RETRY);
        frames(RETRY_PANEL_WAIT, NONE);
    }
    // A reference into the scene's world, so tests can read and overwrite the run state directly
    // between frames.
    RunState& run() { return scene->world().run; }
    TempGameDir dir;
    std::unique_ptr<CsceneGameAction> scene;
};

// The headless clock moves 1000/60 ms a frame: 60 drawn frames of play are
// one second, from the mark the stage select set.
TEST_F(SceneTest, PlayTimeGainsASecondForEveryThousandMilliseconds) {
    writeCourse(0, 1);
    enter(0);
    playTime = 7;
    // The mark is taken from the headless clock now, so playTime starts at 7 with no time elapsed.
    playTimeMark = kit::getNowCount();
    const struct {
        int frames;
        int playTime;
    } steps[] = {{60, 7}, {1, 8}, {59, 8}, {1, 9}, {480, 17}};
    for (const auto& s : steps) {
        for (int i = 0; i < s.frames; ++i) {
            frame(NONE);
            scene->draw();
            kit::flip();
        }
        EXPECT_EQ(playTime, s.playTime) << "after " << s.frames << " more frames";
    }
}

TEST_F(SceneTest, RetryChoicesCycleWithoutAContinuePoint) {
    writeCourse(0, 1);
    enter(0);
    // The five extra frames put the death in play rather than on the start panel.
    frames(START_PANEL_FRAMES + 5, NONE);
    dieAndOpenPanel();
    EXPECT_EQ(run().choice, CHOICE_FROM_START);
    std::vector<int> seen;
    for (int i = 0; i < 2; ++i) {
        press(LEFT);
        seen.push_back(run().choice);
    }
    // With only two choices, a press either way swaps them, so two presses come back to the first:
    // 2, then 1.
    EXPECT_EQ(seen, (std::vector<int>{2, 1}));
    seen.clear();
    for (int i = 0; i < 2; ++i) {
        press(RIGHT);
        seen.push_back(run().choice);
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 1}));
}

TEST_F(SceneTest, RetryChoicesCycleWithAContinuePoint) {
    writeCourse(0, 1);
    enter(0);
    frames(START_PANEL_FRAMES, NONE);
    playUntil(PHASE_PLAY, RIGHT);
    // Walking right reaches the continue point within 400 frames, and touching it also moves the
    // retry choice to CHOICE_CONTINUE.
    for (int i = 0; i < 400 && !run().cont.active; ++i) frame(RIGHT);
    ASSERT_TRUE(run().cont.active);
    EXPECT_EQ(run().choice, CHOICE_CONTINUE);
    dieAndOpenPanel();
    std::vector<int> left, right;
    for (int i = 0; i < 3; ++i) {
        press(LEFT);
        left.push_back(run().choice);
    }
    for (int i = 0; i < 3; ++i) {
        press(RIGHT);
        right.push_back(run().choice);
    }
    // With three choices, left counts up and wraps 2 to 0; right counts down and wraps 0 to 2.
    // Both start from 0 and return to it after three presses.
    EXPECT_EQ(left, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(right, (std::vector<int>{2, 1, 0}));
}

TEST_F(SceneTest, RetryPanelIgnoresKeysForItsFirstSixtyFrames) {
    writeCourse(0, 1);
    enter(0);
    frames(START_PANEL_FRAMES + 5, NONE);
    // RETRY_PANEL_WAIT is skipped on purpose: LEFT and Z fall in the panel's first frames and must
    // change neither the choice nor the phase, nor count a retry.
    frame(BOOM);
    frame(NONE);
    press(LEFT);
    press(ZKEY);
    EXPECT_EQ(run().choice, CHOICE_FROM_START);
    EXPECT_EQ(run().phase, PHASE_RETRY);
    EXPECT_EQ(totalRetry, 0);
}

TEST_F(SceneTest, EveryRetryCountsADeath) {
    writeCourse(7, 8);
    enter(7);
    // The first pass retries from the start, which restarts stage 7. The second picks the stage
    // select and leaves the scene. Each confirm adds one to totalRetry and to stageDeath[7].
    for (int choice : {CHOICE_FROM_START, CHOICE_STAGE_SELECT}) {
        frames(START_PANEL_FRAMES + 5, NONE);
        dieAndOpenPanel();
        while (run().choice != choice) press(LEFT);
        press(ZKEY);
    }
    EXPECT_EQ(totalRetry, 2);
    EXPECT_EQ(stageDeath[7], 2);
    EXPECT_EQ(sceneNo, SCENE_STAGE_SELECT);
}

TEST_F(SceneTest, ContinueCostsFiveThousandNotBelowTheFloor) {
    writeCourse(0, 1);
    enter(0);
    frames(START_PANEL_FRAMES, NONE);
    for (int i = 0; i < 400 && !run().cont.active; ++i) frame(RIGHT);
    ASSERT_TRUE(run().cont.active);
    const int contX = run().cont.x;
    // The stored place lies 4 pixels right of the point's cell: 4 * 32 + 4 = 132. Its y is the top
    // of row 13.
    EXPECT_EQ(contX, 4 * 32 + 4);
    EXPECT_EQ(run().cont.y, 13 * 32);
    // Forcing 5500 would leave 500 after a 5000 cost; the checks below expect SCORE_FLOOR instead,
    // both in the continue record and in the restarted run.
    run().cont.score = 5500;
    dieAndOpenPanel();
    press(ZKEY);
    EXPECT_EQ(run().cont.score, SCORE_FLOOR);
    EXPECT_EQ(run().cont.continues, 1);
    EXPECT_EQ(run().phase, PHASE_START);
    EXPECT_EQ(run().score, SCORE_FLOOR);
    EXPECT_DOUBLE_EQ(run().chara.x, contX);
    // Touching the point again takes the score of the moment (the press
    // above already ran the first frame of the start panel).
    frames(START_PANEL_FRAMES - 1, NONE);
    // Wiping cont.score and moving the choice away shows that the next frames touch the point
    // afresh: the choice returns to CHOICE_CONTINUE and cont.score takes the score of that moment,
    // which the live score has since dropped 2 below.
    run().cont.score = 0;
    run().score = 3000;
    run().choice = CHOICE_STAGE_SELECT;
    frames(3, NONE);
    EXPECT_EQ(run().choice, CHOICE_CONTINUE);
    EXPECT_EQ(run().cont.score, run().score + 2);
    // From the start forgets the point.
    dieAndOpenPanel();
    // CHOICE_CONTINUE is selected, so one LEFT reaches CHOICE_FROM_START. Confirming drops the
    // point and its continue count, and restores the stage's own start of x 32 and 5000 points.
    press(LEFT);
    ASSERT_EQ(run().choice, CHOICE_FROM_START);
    press(ZKEY);
    EXPECT_FALSE(run().cont.active);
    EXPECT_EQ(run().cont.continues, 0);
    EXPECT_EQ(run().score, 5000);
    EXPECT_DOUBLE_EQ(run().chara.x, 32);
}

TEST_F(SceneTest, ClearPanelWaitsAndRecordsAreKeptAcrossClears) {
    writeCourse(2, 3);
    enter(2);
    frames(START_PANEL_FRAMES, NONE);
    // First run: continue once, skip the coin, clear.
    for (int i = 0; i < 400 && !run().cont.active; ++i) frame(RIGHT);
    dieAndOpenPanel();
    press(ZKEY);
    frames(START_PANEL_FRAMES, NONE);
    playUntil(PHASE_GOAL, RIGHT);
    // Read at PHASE_GOAL; the next frame enters PHASE_CLEAR and writes the records compared below.
    const int firstScore = run().score;
    frame(NONE);
    EXPECT_EQ(run().phase, PHASE_CLEAR);
    EXPECT_EQ(stageState[2], STAGE_CLEARED);
    EXPECT_EQ(stageState[3], STAGE_OPEN);
    EXPECT_EQ(stageScore[2], firstScore);
    EXPECT_EQ(stageMinRetry[2], 1);
    EXPECT_EQ(stageCoin[2], 1) << "the coin was taken on the way";
    // Button 1 before the 180th frame of the panel does nothing.
    frames(170, NONE);
    // Counting from the frame that entered PHASE_CLEAR, the rejected Z falls around the 171st
    // panel frame and the accepted one around the 183rd, on either side of the 180-frame wait.
    press(ZKEY);
    EXPECT_EQ(sceneNo, SCENE_GAME_ACTION);
    frames(10, NONE);
    frame(ZKEY);
    EXPECT_EQ(sceneNo, SCENE_STAGE_SELECT);
    // leave() closes the first run before enter() starts the next one on the same scene object.
    scene->leave();

    // Second run: no continue but a lower score; then a third with a
    // higher score and without the coin.
    stageState[3] = STAGE_CLEARED;
    enter(2);
    frames(START_PANEL_FRAMES, NONE);
    // Switching off the 5000 item keeps the second run's score below the first's, which took it.
    for (int i = 0; i < scene->world().objectCount; ++i)
        if (scene->world().objects[i].type->points == 5000) scene->world().objects[i].deactivate();
    playUntil(PHASE_GOAL, RIGHT);
    const int secondScore = run().score;
    ASSERT_LT(secondScore, firstScore);
    frame(NONE);
    EXPECT_EQ(stageScore[2], firstScore) << "the higher score stays";
    EXPECT_EQ(stageMinRetry[2], 0) << "fewer continues";
    EXPECT_EQ(stageState[3], STAGE_CLEARED) << "a cleared stage is not reopened";
    EXPECT_EQ(stageCoin[2], 1) << "the coin stays taken";
    scene->leave();

    // Starting at 150000 makes the third score beat the first. The cache is wiped because, once
    // written, it is loaded instead of the new csv (see CacheIsWrittenOnceAndUsedAfterwards).
    writeCourse(2, 3, 150000);
    fs::remove_all("data2/st");
    fs::create_directories("data2/st");
    enter(2);
    frames(START_PANEL_FRAMES, NONE);
    playUntil(PHASE_GOAL, RIGHT);
    frame(NONE);
    EXPECT_GT(run().score, firstScore);
    EXPECT_EQ(stageScore[2], run().score) << "a higher score replaces the best";
}

// One clear: the stage, whether stages 39, 47, 54 and 59 are all marked cleared beforehand, the
// advCut setting, and the sceneNo and advNo expected after confirming the clear panel. A story of
// -1 means advNo kept the -1 the test put there.
struct StoryCase {
    int stage;
    bool allEndStagesCleared;
    int advCutValue;
    int scene;
    int story;
};

class StoryCases : public SceneTest, public ::testing::WithParamInterface<StoryCase> {};

TEST_P(StoryCases, ClearLeadsToTheRightStory) {
    const StoryCase& c = GetParam();
    // Marking these four cleared changes which story follows: stage 24 gives story 5 instead of 1
    // in the cases below.
    for (int s : {39, 47, 54, 59}) stageState[s] = c.allEndStagesCleared ? STAGE_CLEARED : STAGE_OPEN;
    advCut = c.advCutValue;
    advNo = -1;
    // A target of -2 still gives nextStage = stage + 1, as the first check shows.
    writeCourse(c.stage, -2);
    enter(c.stage);
    frames(START_PANEL_FRAMES, NONE);
    playUntil(PHASE_GOAL, RIGHT);
    EXPECT_EQ(run().nextStage, c.stage + 1);
    // One of these frames enters PHASE_CLEAR; the rest run out the panel's wait, so the Z that
    // follows is accepted.
    frames(CLEAR_PANEL_WAIT + 1, NONE);
    frame(ZKEY);
    EXPECT_EQ(sceneNo, c.scene);
    EXPECT_EQ(advNo, c.story);
    // Skipped past the last stage, and for the case where the next stage is 39 and was already set
    // cleared above.
    if (c.stage + 1 < STAGE_MAX && !(c.allEndStagesCleared && c.stage + 1 == 39)) {
        EXPECT_NE(stageState[c.stage + 1], STAGE_LOCKED);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scene, StoryCases,
    ::testing::Values(StoryCase{24, false, 0, SCENE_ADV, 1}, StoryCase{24, true, 0, SCENE_ADV, 5},
                      StoryCase{39, false, 0, SCENE_ADV, 2}, StoryCase{47, false, 0, SCENE_ADV, 3},
                      StoryCase{54, false, 0, SCENE_ADV, 4}, StoryCase{59, false, 0, SCENE_ADV, 7},
                      StoryCase{24, false, 1, SCENE_STAGE_SELECT, -1}, StoryCase{59, true, 1, SCENE_STAGE_SELECT, -1},
                      StoryCase{10, false, 0, SCENE_STAGE_SELECT, -1}),
    [](const ::testing::TestParamInfo<StoryCase>& i) {
        // Case names must be unique, e.g. Stage24AllEndStagesCleared or
        // Stage59AllEndStagesClearedStoriesSkipped; Stage24StoriesSkipped and Stage24 differ only
        // by the suffix.
        const StoryCase& c = i.param;
        return "Stage" + std::to_string(c.stage) + (c.allEndStagesCleared ? "AllEndStagesCleared" : "") +
               (c.advCutValue ? "StoriesSkipped" : "");
    });

TEST_F(SceneTest, GoalNamingNoStageClearsWithoutWritingOutside) {
    // 60, 500 and -7 name no stage. The clear must still mark stage 5 and must change nothing else
    // in the progress record.
    for (int target : {60, 500, -7}) {
        writeCourse(5, target);
        fs::remove_all("data2/st");
        fs::create_directories("data2/st");
        clearProgress();
        // Progress is reset before each target so before and after differ only by this clear.
        resetProgress();
        const auto before = progressToBytes();
        enter(5);
        frames(START_PANEL_FRAMES, NONE);
        playUntil(PHASE_GOAL, RIGHT);
        frame(NONE);
        EXPECT_EQ(run().phase, PHASE_CLEAR);
        const auto after = progressToBytes();
        EXPECT_EQ(stageState[5], STAGE_CLEARED) << target;
        // Only stage 5's entries changed.
        int changedEntries = 0;
        // Bytes 12 to 1451 are compared as 4-byte entries, (1452 - 12) / 4 = 360 of them. Exactly
        // four differ: the state, score, fewest retries and coin entries of stage 5.
        for (std::size_t i = 12; i < 1452; i += 4)
            changedEntries += std::memcmp(&before[i], &after[i], 4) != 0;
        EXPECT_EQ(changedEntries, 4) << "state, score, fewest retries and coin of stage 5; target " << target;
    }
}

TEST_F(SceneTest, StageOutsideTheRecordNeverIndexesOutside) {
    // Stage 75 lies beyond the progress record, so apart from totalRetry no progress byte may
    // change, and no music is started for it.
    writeCourse(75, 76);
    kit::stopMusic();
    currentStage = 75;
    const auto before = progressToBytes();
    enter(75);
    EXPECT_EQ(kit::currentMusic(), "");
    frames(START_PANEL_FRAMES + 3, NONE);
    dieAndOpenPanel();
    press(ZKEY);
    EXPECT_EQ(totalRetry, 1);
    frames(START_PANEL_FRAMES, NONE);
    playUntil(PHASE_GOAL, RIGHT);
    frame(NONE);
    auto after = progressToBytes();
    // The retry above takes totalRetry from 0 to 1, so only its low byte at offset 4 is patched
    // before the byte-for-byte comparison.
    after[4] = before[4];  // totalRetry
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << "byte " << i;
    // draw runs last with the out-of-range stage still loaded.
    scene->draw();
}

TEST_F(SceneTest, EnterStartsTheStageMusicAtTheSetVolume) {
    const std::pair<int, const char*> music[] = {{0, "data/wav/01.mp3"},  {19, "data/wav/02.mp3"},
                                                 {24, "data/wav/03.mp3"}, {25, "data/wav/04.mp3"},
                                                 {39, "data/wav/05.mp3"}, {47, "data/wav/06.mp3"},
                                                 {48, "data/wav/07.mp3"}, {54, "data/wav/08.mp3"},
                                                 {59, "data/wav/09.mp3"}};
    // Only listed stages are checked here; stage 12, not in the list, plays 02.mp3 below, and
    // stage 60 gets no music.
    for (auto [stage, file] : music) EXPECT_STREQ(CsceneGameAction::musicFor(stage), file) << stage;
    EXPECT_EQ(CsceneGameAction::musicFor(60), nullptr);
    bgmVolume = 40;
    enter(12);
    EXPECT_EQ(kit::currentMusic(), "data/wav/02.mp3");
    // Volume 40 of 100 is scaled to the kit's 0..255 range: 40 * 255 / 100 = 102.
    EXPECT_EQ(kit::musicVolume(), 40 * 255 / 100);
    EXPECT_EQ(run().choice, CHOICE_FROM_START);
    scene->leave();
    EXPECT_EQ(kit::currentMusic(), "");
}

// Drawing: where the panels put their boxes, lines and texts.
class SceneDrawTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        writeCourse(0, 1);
        // Every draw test starts on stage 0 with the start panel showing.
        enter(0);
    }
    // Clears the headless screen first so a count sees only this draw; the pixels are 640 wide.
    const std::uint32_t* drawn() {
        kit::clearScreen();
        scene->draw();
        return kit::screenPixels();
    }
    // Row-major, 640 pixels a row. The top byte is masked off so colours compare as 0xRRGGBB.
    static std::uint32_t at(const std::uint32_t* px, int x, int y) { return px[y * 640 + x] & 0xFFFFFF; }
    // Counts pixels of one colour in the half-open box [x1, x2) by [y1, y2).
    static int count(const std::uint32_t* px, int x1, int y1, int x2, int y2, std::uint32_t colour) {
        int n = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) n += at(px, x, y) == colour;
        return n;
    }
};

TEST_F(SceneDrawTest, StartPanelCoversTheScreenWithTheStageNumber) {
    const std::uint32_t* px = drawn();
    EXPECT_EQ(count(px, 0, 0, 640, 180, 0xFFFFFF), 0) << "the score is under the black panel";
    EXPECT_GT(count(px, 300, 200, 380, 218, 0xFFFFFF), 20) << "STAGE  1";
    EXPECT_GT(count(px, 325, 225, 400, 243, 0xFFFFFF), 10) << "the retry count";
}

TEST_F(SceneDrawTest, ScoreShowsInPlay) {
    frames(START_PANEL_FRAMES, NONE);
    const std::uint32_t* px = drawn();
    EXPECT_GT(count(px, 0, 0, 120, 24, 0x7F7F7F), 20) << "grey outline of SCORE";
}

TEST_F(SceneDrawTest, ClearPanelLinesGrowFromBothSides) {
    // At phaseCount 10 the top line at y 181 has grown from the left past x 100 but not to 330,
    // and the bottom one at y 301 from the right past 500 but not to 300.
    run().phase = PHASE_CLEAR;
    run().phaseCount = 10;
    const std::uint32_t* px = drawn();
    EXPECT_EQ(at(px, 100, 181), 0xFFFFFFu);
    EXPECT_EQ(at(px, 330, 181), 0u);
    EXPECT_EQ(at(px, 500, 301), 0xFFFFFFu);
    EXPECT_EQ(at(px, 300, 301), 0u);
    EXPECT_EQ(count(px, 0, 190, 640, 290, 0xFFFFFF), 0) << "no text before frame 60";
    run().phaseCount = 125;
    px = drawn();
    EXPECT_GT(count(px, 200, 200, 440, 216, 0xFFFFFF), 20) << "- ステージクリア -";
    EXPECT_GT(count(px, 150, 230, 490, 246, 0xFFFFFF), 20) << "the score";
    EXPECT_EQ(count(px, 0, 265, 640, 281, 0xFFFFFF), 0) << "no blinking line yet";
}

TEST_F(SceneDrawTest, ClearPanelBlinksEveryThirtyFrames) {
    run().phase = PHASE_CLEAR;
    std::vector<bool> states;
    // phaseCount 150, 180, 210 and 240 fall in alternate 30-frame halves: on, off, on, off.
    for (int c = 150; c <= 240; c += 30) {
        run().phaseCount = c;
        const std::uint32_t* px = drawn();
        states.push_back(count(px, 0, 265, 640, 281, 0xFFFFFF) > 0);
    }
    EXPECT_EQ(states, (std::vector<bool>{true, false, true, false}));
}

TEST_F(SceneDrawTest, RetryPanelTextsFromItsSixtiethFrame) {
    run().phase = PHASE_RETRY;
    // At 20 nothing is drawn yet; at 40 the lines at y 105 and 225 grow from left and right like
    // the clear panel's, and still no red choice shows.
    run().phaseCount = 20;
    const std::uint32_t* px = drawn();
    EXPECT_EQ(count(px, 0, 100, 640, 230, 0xFFFFFF), 0) << "nothing before frame 30";
    run().phaseCount = 40;
    px = drawn();
    EXPECT_EQ(at(px, 100, 105), 0xFFFFFFu);
    EXPECT_EQ(at(px, 330, 105), 0u);
    EXPECT_EQ(at(px, 500, 225), 0xFFFFFFu);
    EXPECT_EQ(at(px, 300, 225), 0u);
    EXPECT_EQ(count(px, 0, 130, 640, 200, 0xFF0000), 0);
    run().phaseCount = 60;
    // Hint 0 has two advice lines, and CHOICE_CONTINUE adds the blue cost line. Hint 3 has one
    // line, and CHOICE_FROM_START shows no cost.
    scene->hintIndex() = 0;
    run().choice = CHOICE_CONTINUE;
    px = drawn();
    EXPECT_GT(count(px, 200, 134, 440, 150, 0xFFFFFF), 10) << "- RETRY -";
    EXPECT_GT(count(px, 150, 174, 490, 192, 0xFF0000), 20) << "the choice in red";
    EXPECT_GT(count(px, 380, 204, 640, 220, 0x0000FF), 10) << "the continue's cost in blue";
    EXPECT_GT(count(px, 10, 392, 630, 408, 0xFFFFFF), 20) << "advice line 1";
    EXPECT_GT(count(px, 10, 410, 630, 426, 0xFFFFFF), 20) << "advice line 2";
    EXPECT_EQ(count(px, 10, 428, 630, 460, 0xFFFFFF), 0) << "lines 3 and 4 are empty";
    // Drawing the panel leaves the font size at 16.
    EXPECT_EQ(kit::getFontSize(), 16);
    scene->hintIndex() = 3;
    run().choice = CHOICE_FROM_START;
    px = drawn();
    EXPECT_EQ(count(px, 380, 204, 640, 220, 0x0000FF), 0);
    EXPECT_EQ(count(px, 10, 410, 630, 426, 0xFFFFFF), 0) << "entry 3 has one line";
}

TEST_F(SceneDrawTest, LiveParticlesArePixels) {
    frames(START_PANEL_FRAMES, NONE);
    // Places are in hundredths of a pixel, truncated: 30050 draws at x 300 and 20099 at y 200. The
    // puff's last field, 200, is 0xC8, the red and green of 0xC8C800.
    scene->particles()[0] = {PARTICLE_BURST, 1, 30050, 20099, 0, 0, 0, 255};
    scene->particles()[1] = {PARTICLE_PUFF, 1, 31000, 20000, 0, 0, 0, 200};
    scene->particles()[2] = {PARTICLE_BURST, 0, 32000, 20000, 0, 0, 0, 255};
    const std::uint32_t* px = drawn();
    EXPECT_EQ(at(px, 300, 200), 0xFF0000u);
    EXPECT_EQ(at(px, 310, 200), 0xC8C800u);
    EXPECT_EQ(at(px, 320, 200), 0u) << "a dead particle is not drawn";
}

TEST_F(SceneTest, AKnifeBurstsIntoParticlesWhereTheCharacterWas) {
    const Row knife = knifeBlock(3);
    writeTable(0, {plainBlock(1), knife});
    Grid g(20, 15);
    g.floor(14, 1);
    g.at(6, 13) = 3;
    writeStage(0, g, 32, 400, 5000);
    enter(0);
    playUntil(PHASE_DEATH, RIGHT);
    int burst = 0, near = 0;
    // Adding 16 to the character's x and taking off the camera gives the screen x the burst is
    // measured against.
    const int cx = static_cast<int>(run().chara.x) + 16 - scene->camX();
    for (int i = 0; i < PARTICLE_MAX; ++i) {
        const Particle& p = scene->particles()[i];
        if (!p.active || p.kind != PARTICLE_BURST) continue;
        ++burst;
        // Particle x is in hundredths, so dividing by 100 gives screen pixels; within 10 pixels
        // counts as near.
        near += std::abs(p.x / 100 - cx) <= 10;
    }
    EXPECT_EQ(burst, DEATH_BURST_SIZE);
    EXPECT_GT(near, DEATH_BURST_SIZE / 2) << "around the character";
}

TEST_F(SceneTest, CameraFollowsWithinTheLimits) {
    writeTable(0, {plainBlock(1)});
    Grid g(40, 30);
    // 40 by 30 cells of 32 pixels make 1280 by 960, so the camera can move (40 - 20) * 32 = 640
    // across and (30 - 15) * 32 = 480 down.
    writeStage(0, g, 64, 64, 5000);
    enter(0);
    EXPECT_EQ(run().maxCamX, 640);
    EXPECT_EQ(run().maxCamY, 480);
    // The camera x is the character's x less 320, clamped to 0..maxCamX: 900 gives 580, 1270 gives
    // 950 and is cut to 640, and -50 and 100 give 0. The camera y is y less 240, truncated: 700.7
    // gives 460.
    const std::pair<double, int> xs[] = {{100, 0}, {900, 580}, {1270, 640}, {-50, 0}};
    for (auto [x, cam] : xs) {
        run().chara.x = x;
        run().chara.y = 700.7;
        scene->draw();
        EXPECT_EQ(scene->camX(), cam) << x;
        EXPECT_EQ(scene->camY(), 460);
    }
    run().chara.y = 2000;
    scene->draw();
    EXPECT_EQ(scene->camY(), 480);
}

// fuzz_load_stage: a stage whose start lies some 200 million pixels out (the
// reader keeps nine digits of a number) killed the character on a knife
// there, and the death burst's place in hundredths of a pixel overflowed.
// Far-out places saturate: particles stay within a billion hundredths, the
// camera within the int range.
TEST_F(SceneTest, BurstAndCameraFarOutsideStayInRange) {
    const Row knife = knifeBlock(3);
    writeTable(0, {knife});
    // The header is start x, start y, width, height and score; one empty cell.
    writeText("data2/_stage0.csv", "210000000,210000000,1,1,100\r\n0\r\n");
    // The second layer's origin is its header less 32: the knife lies
    // right on the start.
    writeText("data2/_stage0_.csv", "210000032,210000032,1,1,100\r\n3\r\n");
    enter(0);
    ASSERT_EQ(scene->world().objectCount, 1);
    // The limit allows only the start panel and two frames, so the death must come from the knife
    // lying on the start.
    playUntil(PHASE_DEATH, NONE, START_PANEL_FRAMES + 2);
    int n = 0;
    for (int i = 0; i < PARTICLE_MAX; ++i) {
        const Particle& p = scene->particles()[i];
        if (!p.active) continue;
        n += 1;
        // 210000000 pixels is 21000000000 hundredths, past the int range; the place saturates to
        // 1000000000.
        EXPECT_EQ(p.x, 1000000000);
        EXPECT_EQ(p.y, 1000000000);
    }
    EXPECT_EQ(n, DEATH_BURST_SIZE);
    struct Far {
        double x, y;
        int camX, camY;
    };
    // Both limits are at int max, so only the int range bounds the camera.
    run().maxCamX = run().maxCamY = 2147483647;
    // 1e12 saturates to INT_MAX and -1e12 to 0, and 1e300 goes to INT_MAX. 2147483000 - 320 =
    // 2147482680 and 1000 - 240 = 760 stay exact.
    for (const Far& c : {Far{1e12, -1e12, 2147483647, 0}, Far{5e9, 1e300, 2147483647, 2147483647},
                         Far{2147483000.0, 1000.0, 2147482680, 760}}) {
        run().chara.x = c.x;
        run().chara.y = c.y;
        scene->draw();
        EXPECT_EQ(scene->camX(), c.camX) << c.x;
        EXPECT_EQ(scene->camY(), c.camY) << c.y;
    }
}

// A Watch records nothing, so its clear panel claims no record: the score
// line is shorter than the one of the clear that made the run.
TEST_F(SceneDrawTest, AWatchClaimsNoRecord) {
    // A live walk to the clear; the run it makes is kept in runs/stage0.txt.
    for (int i = 0; i < 600 && run().phase != PHASE_CLEAR; ++i) frame(RIGHT);
    ASSERT_EQ(run().phase, PHASE_CLEAR);
    frames(130, NONE);
    // 130 frames into the panel the score line is drawn (it shows at 125 in
    // ClearPanelLinesGrowFromBothSides).
    const int liveLine = count(drawn(), 0, 230, 640, 246, 0xFFFFFF);
    ASSERT_TRUE(fs::exists("runs/stage0.txt")) << "the clear kept its run";
    scene->leave();
    ASSERT_EQ(runs::beginWatch(0), runs::Load::OK);
    enter(0);
    ASSERT_TRUE(scene->runs().watching());
    // Only NONE is fed, yet the clear is reached, so the recorded run drives the character while
    // watching.
    playUntil(PHASE_CLEAR, NONE);
    frames(130, NONE);
    const int watchLine = count(drawn(), 0, 230, 640, 246, 0xFFFFFF);
    EXPECT_GT(watchLine, 20) << "the score is shown";
    EXPECT_LT(watchLine, liveLine) << "the Watch claims the record too";
    scene->leave();
}

}  // namespace

namespace {

// The finished look's feedback, read from the rules' state before and
// after each update: a sparkle with its points where an item was taken, a
// puff of dust where the character landed, a flash on death; none of it in
// the classic look, and the run the same in both.
TEST_F(SceneTest, TheFinishedLookShowsPickUpsLandingsAndDeathsAndPlaysTheSameRun) {
    // Counts of effects first seen during one run, plus the death flash and the world hash at the
    // end.
    struct Seen {
        int sparkles = 0, sparklePoints = 0, sparkleX = 0, dusts = 0, flash = 0;
        std::uint64_t hash = 0;
    };
    auto play = [&](bool finished) {
        // The look comes from the settings text. An empty text gives the classic look; settings
        // are put back after both runs so later tests see it.
        settings::current() = settings::File::parse(finished ? "look = finished\n" : "");
        writeCourse(0, 1);
        enter(0);
        Seen seen;
        // Start panel, then walk right past the continue point at column 4
        // and the 5000 item at column 6 (the goal is at column 12); then a
        // jump on the spot and its landing, and a self-destruct.
        auto notice = [&] {
            for (int k = 0; k < look::Effects::MAX; ++k) {
                const auto& e = scene->effects().at(k);
                // Kind 1 is counted as a sparkle and kind 2 as dust. Age 0 picks each effect on
                // the frame it appears, so none is counted twice.
                if (e.kind == 1 && e.age == 0) {
                    ++seen.sparkles;
                    seen.sparklePoints = e.points;
                    seen.sparkleX = e.x;
                }
                if (e.kind == 2 && e.age == 0) ++seen.dusts;
            }
        };
        frames(START_PANEL_FRAMES + 1, NONE);
        // 7 * 32 + 8 = 232 lies past the item's column 6, which spans 192 to 223.
        for (int i = 0; i < 300 && run().chara.x < 7 * 32 + 8; ++i) {
            frame(RIGHT);
            notice();
        }
        EXPECT_EQ(run().phase, PHASE_PLAY);
        for (int i = 0; i < 30; ++i) {
            frame(NONE);
            notice();
        }
        for (int i = 0; i < 90; ++i) {
            // Z held for two frames makes the jump; the frames after it cover its landing.
            frame(i < 2 ? ZKEY : NONE);
            notice();
        }
        frames(60, NONE);
        frame(BOOM);
        // Both are read right after the self-destruct frame. The hash compares the whole world
        // state of the two looks.
        seen.flash = scene->effects().flashLeft();
        seen.hash = scene->world().stateHash();
        return seen;
    };
    const Seen classic = play(false);
    const Seen finished = play(true);
    settings::current() = settings::File::parse("");
    EXPECT_EQ(classic.sparkles + classic.dusts + classic.flash, 0) << "the classic look shows none of it";
    EXPECT_EQ(finished.sparkles, 1) << "the 5000 item; the continue point is no gem";
    EXPECT_EQ(finished.sparklePoints, 5000);
    // 6 * 32 + 16 = 208.
    EXPECT_EQ(finished.sparkleX, 6 * 32 + 16) << "at the item's centre";
    EXPECT_GE(finished.dusts, 1) << "the landing after the jump";
    EXPECT_GT(finished.flash, 0) << "the death flashes";
    EXPECT_EQ(finished.hash, classic.hash) << "the look changes nothing of the run";
}

TEST_F(SceneTest, AStageShowsTheBackdropOfItsAreaOrTheOneItNames) {
    const struct {
        int stage;
        const char* comment;
        int area;
    } cases[] = {
        {3, "", look::AREA_MANOR},
        {44, "", look::AREA_SNOW},
        {57, "", look::AREA_ROCK},
        {3, "/* backdrop sea */\r\n", look::AREA_SEA},
    };
    for (const auto& c : cases) {
        writeCourse(c.stage, 1);
        const std::string path = "data2/_stage" + std::to_string(c.stage) + ".csv";
        // The comment line is put in front of the stage file; without it, the stage number alone
        // picks the area.
        writeText(path, c.comment + readText(path));
        enter(c.stage);
        EXPECT_EQ(scene->backdropArea(), c.area) << c.stage << " " << c.comment;
    }
}

}  // namespace
