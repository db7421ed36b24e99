// The character's frame of play and the rules around it, on small stages
// written by the tests.
#include <gtest/gtest.h>

#include "action_fixture.h"

namespace {

constexpr std::uint32_t NONE = 0;
constexpr std::uint32_t LEFT = kit::IN_LEFT;
constexpr std::uint32_t RIGHT = kit::IN_RIGHT;
constexpr std::uint32_t JUMP = kit::IN_BUTTON1;
constexpr std::uint32_t BOOM = kit::IN_BUTTON3;

// Floor row 14 lies at y 448; a character standing on it has y 419 (its
// box touches the floor only from one pixel below).
constexpr double STAND_Y = 419;

class PlayTest : public ActionTest {
protected:
    // Loads the stage and plays through the start panel.
    void load(int stage = 0) {
        currentStage = stage;
        world.loadStage(stage);
        // Lets the start panel run out with no input so play begins; the assert checks that the
        // phase really turned to play.
        for (int i = 0; i < START_PANEL_FRAMES; ++i) frame(NONE);
        ASSERT_EQ(world.phase, PHASE_PLAY);
    }
    void frame(std::uint32_t word) {
        // Particles move before the phase runs, and the input word goes through the feed rather
        // than straight to the world.
        world.stepParticles();
        world.runPhase(feed.next(word));
    }
    void frames(int n, std::uint32_t word) {
        for (int i = 0; i < n; ++i) frame(word);
    }
    // A floor of type 1 and whatever the test adds, 20 x 15.
    void flatStage(const std::vector<Row>& extra, void (*place)(Grid&), int startScore = 5000, int stage = 0,
                   int startX = 64) {
        // Type 1 is always the table's first row and the extra rows follow it; place runs after
        // the floor is laid, so it can overwrite floor cells.
        std::vector<Row> rows = {plainBlock(1)};
        rows.insert(rows.end(), extra.begin(), extra.end());
        writeTable(stage, rows);
        Grid g(20, 15);
        g.floor(14, 1);
        if (place) place(g);
        writeStage(stage, g, startX, 400, startScore);
    }
    TempGameDir dir;
    RecordingWorld world;
    InputFeed feed;
};

TEST_F(PlayTest, JumpFollowsTheRiseTableAndLandsOnTheSameRow) {
    flatStage({}, nullptr);
    load();
    frames(20, NONE);
    ASSERT_EQ(world.chara.state, CHARA_GROUND);
    ASSERT_DOUBLE_EQ(world.chara.y, STAND_Y);
    // The rises add up to 1+1 + 6*5 + 4*4 + 4*3 + 2*2 + 5*1 = 69 pixels over 23 frames.
    const int rise[] = {1, 1, 5, 5, 5, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1};
    double y = world.chara.y;
    // The frame with the press already rises by the first entry, so entry 0 is checked without
    // another frame.
    frame(JUMP);
    EXPECT_EQ(world.cueCount(CUE_JUMP), 1);
    for (std::size_t i = 0; i < std::size(rise); ++i) {
        if (i > 0) frame(NONE);
        EXPECT_DOUBLE_EQ(y - world.chara.y, rise[i]) << "rise frame " << i;
        y = world.chara.y;
    }
    EXPECT_DOUBLE_EQ(world.chara.y, STAND_Y - 69);
    // At the top the character hangs for 9 frames and starts falling on the tenth.
    for (int i = 0; i < 9; ++i) {
        frame(NONE);
        EXPECT_DOUBLE_EQ(world.chara.y, STAND_Y - 69) << "hang frame " << i;
    }
    frame(NONE);
    EXPECT_EQ(world.chara.state, CHARA_FALLING);
    frames(40, NONE);
    EXPECT_EQ(world.chara.state, CHARA_GROUND);
    EXPECT_DOUBLE_EQ(world.chara.y, STAND_Y);
}

TEST_F(PlayTest, SpringDoublesTheRise) {
    Row spring = plainBlock(2);
    spring.flags = 4;
    flatStage({spring}, [](Grid& g) { g.floor(14, 2); });
    load();
    frames(20, NONE);
    EXPECT_EQ(world.jumpFactor, 2);
    frame(JUMP);
    // The press and 22 more frames cover the 23 rise frames, so the peak is 2 * 69 = 138 above the
    // standing height.
    frames(22, NONE);
    EXPECT_DOUBLE_EQ(world.chara.y, STAND_Y - 138);
}

TEST_F(PlayTest, BouncerJumpsByItself) {
    Row bouncer = plainBlock(2);
    bouncer.flags = 64;
    flatStage({bouncer}, [](Grid& g) { g.floor(14, 2); });
    load();
    frames(10, NONE);
    EXPECT_GE(world.cueCount(CUE_JUMP), 1);
    EXPECT_LT(world.chara.y, STAND_Y);
}

TEST_F(PlayTest, IceFillsTheSlideGaugeAndItDrainsByOne) {
    Row ice = plainBlock(2);
    ice.flags = 1;
    writeTable(0, {plainBlock(1), ice});
    Grid g(400, 15);
    g.floor(14, 2);
    writeStage(0, g, 32, 400, 5000);
    load();
    frames(20, NONE);
    // Walking right on ice adds 2 a frame, so 98 frames give 196, the cap.
    frames(98, RIGHT);
    EXPECT_EQ(world.slideGauge, 196);
    frame(RIGHT);
    EXPECT_EQ(world.slideGauge, 196) << "clamped";
    double x = world.chara.x;
    frame(NONE);
    EXPECT_EQ(world.slideGauge, 195);
    // With no input the gauge drains by 1 and the character slides 19 pixels in that frame.
    EXPECT_DOUBLE_EQ(world.chara.x - x, 19) << "slides on without walking";
    frames(5, NONE);
    EXPECT_EQ(world.slideGauge, 190);
    frame(LEFT);
    // Pressing left takes 2 off in one frame, from 190 to 188.
    EXPECT_EQ(world.slideGauge, 188);
}

TEST_F(PlayTest, NormalBlockClearsTheGaugeUnlessIceCameFirst) {
    Row ice = plainBlock(2);
    ice.flags = 1;
    // The character stands across columns 3 and 4; the one on the left
    // comes first in array order.
    for (bool iceFirst : {true, false}) {
        writeTable(0, {plainBlock(1), ice});
        Grid g(20, 15);
        g.at(3, 14) = iceFirst ? 2 : 1;
        g.at(4, 14) = iceFirst ? 1 : 2;
        writeStage(0, g, 118, 400, 5000);
        // The cache copies are deleted so that this pass's rewritten stage is read, not the
        // previous pass's cache; the folder is made again so the new copies can be written.
        fs::remove_all("data2/st");
        fs::create_directories("data2/st");
        load();
        frames(20, NONE);
        ASSERT_EQ(world.chara.state, CHARA_GROUND);
        world.slideGauge = 50;
        frame(NONE);
        if (iceFirst) EXPECT_EQ(world.slideGauge, 49) << "ice met first keeps the gauge";
        else EXPECT_EQ(world.slideGauge, 0) << "plain block met first empties it";
    }
}

TEST_F(PlayTest, LeftAndRightTogetherTurnRightWithoutMoving) {
    flatStage({}, nullptr);
    load();
    frames(20, NONE);
    world.chara.facing = FACING_LEFT;
    const double x = world.chara.x;
    frames(10, LEFT | RIGHT);
    EXPECT_DOUBLE_EQ(world.chara.x, x);
    EXPECT_EQ(world.chara.facing, FACING_RIGHT);
    EXPECT_EQ(world.chara.frame, 1);
    frames(10, LEFT);
    EXPECT_DOUBLE_EQ(world.chara.x, x - 20);
    EXPECT_EQ(world.chara.facing, FACING_LEFT);
}

TEST_F(PlayTest, WallStopsTheWholeStep) {
    flatStage({}, [](Grid& g) { g.at(5, 13) = 1; });
    load();
    frames(20, NONE);
    // The wall's left edge is 160; the box is 20 wide.
    world.chara.x = 137;
    frame(RIGHT);
    EXPECT_DOUBLE_EQ(world.chara.x, 139);
    // The next step of 2 would reach 141 and touch the wall, so it is dropped whole rather than
    // cut short to 140.
    frame(RIGHT);
    EXPECT_DOUBLE_EQ(world.chara.x, 139) << "141 would touch the wall";
}

struct FloatCase {
    int coins;
    int presses;
    int floats;
};

class FloatCases : public PlayTest, public ::testing::WithParamInterface<FloatCase> {};

TEST_P(FloatCases, FloatsAreLimitedByTheCoins) {
    const FloatCase& c = GetParam();
    // Marks the first coins entries of stageCoin before the stage loads, which sets floatsAllowed
    // to coins / 10.
    for (int i = 0; i < c.coins; ++i) stageCoin[i] = 1;
    flatStage({}, nullptr);
    load();
    EXPECT_EQ(world.floatsAllowed, c.coins / 10);
    frames(20, NONE);
    world.chara.y = 100;  // in the air
    // y 100 is high in the air, so one frame switches the character to falling.
    frame(NONE);
    ASSERT_EQ(world.chara.state, CHARA_FALLING);
    world.score = 50000;
    for (int i = 0; i < c.presses; ++i) {
        frame(JUMP);
        frame(NONE);
    }
    EXPECT_EQ(world.cueCount(CUE_FLOAT), c.floats);
    EXPECT_EQ(world.chara.floatsUsed, c.floats);
    // Each press costs 2 and each float 100; with 20 coins and 3 presses there are 2 floats, so
    // the score is 50000 - 6 - 200 = 49794.
    EXPECT_EQ(world.score, 50000 - 2 * c.presses - 100 * c.floats);
    int puffs = 0;
    for (int i = 0; i < PARTICLE_MAX; ++i) puffs += world.particles[i].active && world.particles[i].kind == PARTICLE_PUFF;
    EXPECT_EQ(puffs, 5 * c.floats);
    // Landing gives the floats back.
    frames(200, NONE);
    EXPECT_EQ(world.chara.state, CHARA_GROUND);
    EXPECT_EQ(world.chara.floatsUsed, 0);
}

// Floats allowed are coins / 10, so 9 coins give none and 35 give 3; presses past the limit make
// no float.
INSTANTIATE_TEST_SUITE_P(Play, FloatCases,
                         ::testing::Values(FloatCase{0, 2, 0}, FloatCase{9, 1, 0}, FloatCase{20, 3, 2},
                                           FloatCase{20, 1, 1}, FloatCase{35, 5, 3}));

TEST_F(PlayTest, FloatStopsTheFallForAMoment) {
    for (int i = 0; i < 10; ++i) stageCoin[i] = 1;
    flatStage({}, nullptr);
    load();
    world.chara.y = 100;
    frames(5, NONE);
    ASSERT_EQ(world.fallSpeed, 3);
    double y = world.chara.y;
    frame(JUMP);
    // The float frame holds y, and the fall then restarts at 1 and 2 a frame instead of going on
    // at 3.
    EXPECT_DOUBLE_EQ(world.chara.y - y, 0);
    y = world.chara.y;
    frame(NONE);
    EXPECT_DOUBLE_EQ(world.chara.y - y, 1);
    y = world.chara.y;
    frame(NONE);
    EXPECT_DOUBLE_EQ(world.chara.y - y, 2);
}

TEST_F(PlayTest, RidesARisingPlatformWithoutEndingInsideIt) {
    Row lift = plainBlock(2);
    lift.angle = 90;
    lift.speed = 40;  // 4 pixels a frame
    flatStage({lift}, [](Grid& g) { g.at(2, 13) = 2; });
    load();
    // Stand on the lift at column 2 (x 64), top 416.
    world.chara.x = 70;
    // y is 29 above the feet, as in STAND_Y = 448 - 29, so the feet rest on the lift's top at 416.
    world.chara.y = 416 - 29;
    for (int i = 0; i < 30; ++i) {
        frame(NONE);
        const StageObject* platform = nullptr;
        for (int k = 0; k < world.objectCount; ++k)
            if (world.objects[k].type == &world.blockTypes[2]) platform = &world.objects[k];
        ASSERT_NE(platform, nullptr);
        EXPECT_NE(platform->touchTest(world.chara.probe()), 1) << "inside at frame " << i;
        // From the second frame on, the feet stay exactly on the lift's top as it rises.
        if (i > 0) EXPECT_DOUBLE_EQ(world.chara.y + 29, platform->y) << "frame " << i;
    }
    // From 387, 30 frames at 4 pixels would reach 267; the check asks only for a height above 300.
    EXPECT_LT(world.chara.y, 300);
}

TEST_F(PlayTest, CharacterWedgedUnderACeilingIsNotLiftedThroughIt) {
    Row lift = plainBlock(2);
    lift.angle = 90;
    lift.speed = 40;
    lift.duration = 30;
    lift.delay = 0;
    // A ceiling at row 9 (bottom 320) over the lift's column.
    flatStage({lift}, [](Grid& g) {
        g.at(2, 13) = 2;
        g.at(2, 9) = 1;
    });
    load();
    world.chara.x = 70;
    world.chara.y = 416 - 29;
    for (int i = 0; i < 40; ++i) {
        frame(NONE);
        EXPECT_GE(world.chara.y, 320) << "never pushed into the ceiling, frame " << i;
    }
    // Wedged against the ceiling: the lift went on through the character.
    EXPECT_DOUBLE_EQ(world.chara.y, 320);
    double liftY = 0;
    for (int k = 0; k < world.objectCount; ++k)
        if (world.objects[k].type == &world.blockTypes[2]) liftY = world.objects[k].y;
    // The lift's top ends higher than 320 + 28, above the held character's feet at 349.
    EXPECT_LT(liftY, 320 + 28);
}

TEST_F(PlayTest, SelfDestructDiesAndStillRunsTheFrame) {
    flatStage({}, nullptr);
    load();
    frames(5, NONE);
    frame(BOOM | RIGHT);
    EXPECT_EQ(world.chara.state, CHARA_DEAD);
    EXPECT_EQ(world.phase, PHASE_DEATH);
    EXPECT_EQ(world.cueCount(CUE_DEATH), 1);
    frame(NONE);
    EXPECT_EQ(world.phase, PHASE_RETRY);
    // The hint shown on the retry screen is an index from 0 to 10.
    EXPECT_GE(world.hintIndex, 0);
    EXPECT_LE(world.hintIndex, 10);
    EXPECT_EQ(world.chara.alpha, 245);
}

TEST_F(PlayTest, KnifeKillsWithABurst) {
    Row knife{3};
    knife.hazard = 1;
    knife.solid = 0;
    // A non-solid hazard sits at column 4, just above the floor, in the character's path to the
    // right.
    flatStage({knife}, [](Grid& g) { g.at(4, 13) = 3; });
    load();
    frames(60, RIGHT);
    EXPECT_EQ(world.phase, PHASE_RETRY);
    EXPECT_EQ(world.chara.state, CHARA_DEAD);
    EXPECT_EQ(world.cueCount(CUE_DEATH), 1);
    int burst = 0;
    for (int i = 0; i < PARTICLE_MAX; ++i) burst += world.particles[i].active && world.particles[i].kind == PARTICLE_BURST;
    EXPECT_EQ(burst, DEATH_BURST_SIZE);
}

TEST_F(PlayTest, ScoreLosesOneAFrameAndNeverShowsBelowTheFloor) {
    flatStage({}, nullptr, 1005);
    load();
    frames(3, NONE);
    // The score loses one point a frame, so 1005 - 3 = 1002.
    EXPECT_EQ(world.score, 1002);
    frames(10, NONE);
    // Ten more frames would give 992; the score stops at SCORE_FLOOR instead.
    EXPECT_EQ(world.score, SCORE_FLOOR);
    flatStage({}, nullptr, 0);
    // The cache is removed so the new stage's score of 0 is read.
    fs::remove_all("data2/st");
    load();
    EXPECT_EQ(world.score, 0);
    frame(NONE);
    // A score of 0 loads as 0 and is lifted to SCORE_FLOOR on the first frame.
    EXPECT_EQ(world.score, SCORE_FLOOR);
}

struct ItemCase {
    int points;
    int scoreBefore;
    int scoreAfter;  // the frame's -1 included
    int cue;
    int coinFlag;
};

class ItemCases : public PlayTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemCases, ItemsAddTheirPointsUpToTheCap) {
    const ItemCase& c = GetParam();
    flatStage({itemBlock(4, c.points)}, [](Grid& g) { g.at(3, 13) = 4; });
    load();
    EXPECT_EQ(world.coinFlag, -1);
    world.score = c.scoreBefore;
    StageObject* item = nullptr;
    for (int i = 0; i < world.objectCount; ++i)
        if (world.objects[i].type == &world.blockTypes[4]) item = &world.objects[i];
    ASSERT_NE(item, nullptr);
    int played = 0;
    // Walks right until the item is taken, for at most 100 frames; played counts those frames, and
    // each one costs a point.
    while (item->active && played < 100) {
        frame(RIGHT);
        ++played;
    }
    ASSERT_FALSE(item->active) << "the item was never reached";
    EXPECT_EQ(world.cueCount(c.cue), 1);
    EXPECT_EQ(world.coinFlag, c.coinFlag);
    // The expected score is worked out from the frames actually played, since each of them costs 1
    // before the item's points are added.
    EXPECT_EQ(world.score, std::min(c.scoreBefore - played + c.points, STAGE_SCORE_CAP));
    if (c.scoreAfter == STAGE_SCORE_CAP) EXPECT_EQ(world.score, STAGE_SCORE_CAP);
}

INSTANTIATE_TEST_SUITE_P(Play, ItemCases,
                         ::testing::Values(ItemCase{100, 5000, 5099, CUE_COIN, -1},
                                           ItemCase{500, 5000, 5499, CUE_COIN, -1},
                                           ItemCase{5000, 198001, 200000, CUE_BIG_COIN, 1},
                                           ItemCase{5000, 199500, 200000, CUE_BIG_COIN, 1}));

TEST_F(PlayTest, CameraFollowsWithinTheLimits) {
    writeTable(0, {plainBlock(1)});
    Grid g(40, 30);
    // 40 x 30 cells make 1280 x 960 pixels, and the camera limits are those sizes less one 640 x
    // 480 screen.
    writeStage(0, g, 64, 64, 5000);
    world.loadStage(0);
    EXPECT_EQ(world.maxCamX, 640);
    EXPECT_EQ(world.maxCamY, 480);
    // The camera keeps x 320 pixels from its left edge, so 900 gives 580; 1270 would give 950 and
    // is held at 640, and -50 is held at 0.
    const std::pair<double, int> xs[] = {{100, 0}, {900, 580}, {1270, 640}, {-50, 0}};
    for (auto [x, cam] : xs) {
        world.chara.x = x;
        world.chara.y = 700.7;
        world.updateCamera();
        EXPECT_EQ(world.camX, cam) << x;
        // 700.7 - 240 = 460.7, which is cut to 460.
        EXPECT_EQ(world.camY, 460);
    }
    world.chara.y = 2000;
    world.updateCamera();
    // 2000 would give 1760, which is held at 480.
    EXPECT_EQ(world.camY, 480);
}

}  // namespace
