// The character's frame of play and the rules around it, on small stages
// written by the tests.
#include <gtest/gtest.h>

#include "rules/rules_fixture.h"

namespace {

using namespace rules_test;

constexpr std::uint32_t NONE = 0;
constexpr std::uint32_t LEFT = IN_LEFT;
constexpr std::uint32_t RIGHT = IN_RIGHT;
constexpr std::uint32_t JUMP = IN_BUTTON1;
constexpr std::uint32_t BOOM = IN_BUTTON3;

// Floor row 14 lies at y 448; a character standing on it has y 419 (its
// box touches the floor only from one pixel below).
constexpr double STAND_Y = 419;

class PlayTest : public RulesTest {
protected:
    // Loads the stage and plays through the start panel.
    void load(int stage = 0) {
        world.loadStage(stage);
        for (int i = 0; i < START_PANEL_FRAMES; ++i) frame(NONE);
        ASSERT_EQ(world.run.phase, PHASE_PLAY);
    }
    void frame(std::uint32_t word) { world.play(word); }
    void frames(int n, std::uint32_t word) {
        for (int i = 0; i < n; ++i) frame(word);
    }
    // A floor of type 1 and whatever the test adds, 20 x 15.
    void flatStage(const std::vector<Row>& extra, void (*place)(Grid&), int startScore = 5000, int stage = 0,
                   int startX = 64) {
        std::vector<Row> rows = {plainBlock(1)};
        rows.insert(rows.end(), extra.begin(), extra.end());
        writeTable(stage, rows);
        Grid g(20, 15);
        g.floor(14, 1);
        if (place) place(g);
        writeStage(stage, g, startX, 400, startScore);
    }
    RecordingWorld world;
};

TEST_F(PlayTest, JumpFollowsTheRiseTableAndLandsOnTheSameRow) {
    flatStage({}, nullptr);
    load();
    frames(20, NONE);
    ASSERT_EQ(world.run.chara.state, CHARA_GROUND);
    ASSERT_DOUBLE_EQ(world.run.chara.y, STAND_Y);
    const int rise[] = {1, 1, 5, 5, 5, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1};
    double y = world.run.chara.y;
    frame(JUMP);
    EXPECT_EQ(world.cueCount(CUE_JUMP), 1);
    for (std::size_t i = 0; i < std::size(rise); ++i) {
        if (i > 0) frame(NONE);
        EXPECT_DOUBLE_EQ(y - world.run.chara.y, rise[i]) << "rise frame " << i;
        y = world.run.chara.y;
    }
    EXPECT_DOUBLE_EQ(world.run.chara.y, STAND_Y - 69);
    for (int i = 0; i < 9; ++i) {
        frame(NONE);
        EXPECT_DOUBLE_EQ(world.run.chara.y, STAND_Y - 69) << "hang frame " << i;
    }
    frame(NONE);
    EXPECT_EQ(world.run.chara.state, CHARA_FALLING);
    frames(40, NONE);
    EXPECT_EQ(world.run.chara.state, CHARA_GROUND);
    EXPECT_DOUBLE_EQ(world.run.chara.y, STAND_Y);
}

TEST_F(PlayTest, SpringDoublesTheRise) {
    Row spring = plainBlock(2);
    spring.flags = 4;
    flatStage({spring}, [](Grid& g) { g.floor(14, 2); });
    load();
    frames(20, NONE);
    EXPECT_EQ(world.run.jumpFactor, 2);
    frame(JUMP);
    frames(22, NONE);
    EXPECT_DOUBLE_EQ(world.run.chara.y, STAND_Y - 138);
}

TEST_F(PlayTest, ALoadForgetsTheSpring) {
    Row spring = plainBlock(2);
    spring.flags = 4;
    flatStage({spring}, [](Grid& g) { g.at(10, 14) = g.at(11, 14) = 2; });
    // The highest point of a jump made on the first frame of play.
    auto firstFrameJump = [&] {
        load();
        const double y = world.run.chara.y;
        frame(JUMP);
        double top = y;
        for (int i = 0; i < 40; ++i) {
            frame(NONE);
            top = std::min(top, world.run.chara.y);
        }
        return y - top;
    };
    const double fresh = firstFrameJump();
    // Standing on the spring, then the stage is loaded again (a retry).
    world.run.chara.x = 10 * 32 + 6;
    frames(60, NONE);
    ASSERT_EQ(world.run.jumpFactor, 2);
    EXPECT_DOUBLE_EQ(firstFrameJump(), fresh);
    EXPECT_LT(fresh, 100) << "no spring jump";
}

TEST_F(PlayTest, BouncerJumpsByItself) {
    Row bouncer = plainBlock(2);
    bouncer.flags = 64;
    flatStage({bouncer}, [](Grid& g) { g.floor(14, 2); });
    load();
    frames(10, NONE);
    EXPECT_GE(world.cueCount(CUE_JUMP), 1);
    EXPECT_LT(world.run.chara.y, STAND_Y);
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
    frames(98, RIGHT);
    EXPECT_EQ(world.run.slideGauge, 196);
    frame(RIGHT);
    EXPECT_EQ(world.run.slideGauge, 196) << "clamped";
    double x = world.run.chara.x;
    frame(NONE);
    EXPECT_EQ(world.run.slideGauge, 195);
    EXPECT_DOUBLE_EQ(world.run.chara.x - x, 19) << "slides on without walking";
    frames(5, NONE);
    EXPECT_EQ(world.run.slideGauge, 190);
    frame(LEFT);
    EXPECT_EQ(world.run.slideGauge, 188);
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
        load();
        frames(20, NONE);
        ASSERT_EQ(world.run.chara.state, CHARA_GROUND);
        world.run.slideGauge = 50;
        frame(NONE);
        if (iceFirst) EXPECT_EQ(world.run.slideGauge, 49) << "ice met first keeps the gauge";
        else EXPECT_EQ(world.run.slideGauge, 0) << "plain block met first empties it";
    }
}

TEST_F(PlayTest, InTheAirTheGaugeLosesTwoAFrameAndANegativeOneGainsTwo) {
    // Walking (or not) first moves the gauge one toward zero when no
    // direction is held; then the air: 2 or more loses 2, below zero gains
    // 2 (so -1 becomes 1), 1 and 0 stay.
    const struct {
        std::uint32_t word;
        int before, after;
    } cases[] = {
        {RIGHT, 10, 8}, {RIGHT, 2, 0},  {RIGHT, 1, 1},   {RIGHT, 0, 0},   {RIGHT, -1, 1},
        {RIGHT, -2, 0}, {RIGHT, -10, -8}, {NONE, 10, 7}, {NONE, 3, 0},    {NONE, 2, 1},
        {NONE, 1, 0},   {NONE, -1, 0},  {NONE, -2, 1},   {NONE, -10, -7}, {LEFT, 196, 194},
    };
    flatStage({}, nullptr);
    load();
    for (int state : {CHARA_RISING, CHARA_FALLING}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(state == CHARA_RISING ? "rising" : "falling") + ", gauge " +
                         std::to_string(c.before) + ", holding " +
                         (c.word == RIGHT ? "right" : c.word == LEFT ? "left" : "nothing"));
            // High above the floor, where nothing is met.
            world.run.chara.x = 300;
            world.run.chara.y = 100;
            world.run.chara.state = state;
            world.run.chara.jumpCount = state == CHARA_RISING ? 20 : -1;
            world.run.fallSpeed = 1;
            world.run.slideGauge = c.before;
            frame(c.word);
            ASSERT_EQ(world.run.chara.state, state) << "still in the air";
            EXPECT_EQ(world.run.slideGauge, c.after);
        }
    }
}

TEST_F(PlayTest, LeftAndRightTogetherTurnRightWithoutMoving) {
    flatStage({}, nullptr);
    load();
    frames(20, NONE);
    world.run.chara.facing = FACING_LEFT;
    const double x = world.run.chara.x;
    frames(10, LEFT | RIGHT);
    EXPECT_DOUBLE_EQ(world.run.chara.x, x);
    EXPECT_EQ(world.run.chara.facing, FACING_RIGHT);
    EXPECT_EQ(world.run.chara.frame, 1);
    frames(10, LEFT);
    EXPECT_DOUBLE_EQ(world.run.chara.x, x - 20);
    EXPECT_EQ(world.run.chara.facing, FACING_LEFT);
}

TEST_F(PlayTest, WallStopsTheWholeStep) {
    flatStage({}, [](Grid& g) { g.at(5, 13) = 1; });
    load();
    frames(20, NONE);
    // The wall's left edge is 160; the box is 20 wide.
    world.run.chara.x = 137;
    frame(RIGHT);
    EXPECT_DOUBLE_EQ(world.run.chara.x, 139);
    frame(RIGHT);
    EXPECT_DOUBLE_EQ(world.run.chara.x, 139) << "141 would touch the wall";
}

struct FloatCase {
    int floats;  // allowed in the run
    int presses;
    int taken;
};

class FloatCases : public PlayTest, public ::testing::WithParamInterface<FloatCase> {};

TEST_P(FloatCases, FloatsAreLimitedByTheCoins) {
    const FloatCase& c = GetParam();
    world.floats = c.floats;
    flatStage({}, nullptr);
    load();
    EXPECT_EQ(world.run.floatsAllowed, c.floats);
    frames(20, NONE);
    world.run.chara.y = 100;  // in the air
    frame(NONE);
    ASSERT_EQ(world.run.chara.state, CHARA_FALLING);
    world.run.score = 50000;
    for (int i = 0; i < c.presses; ++i) {
        frame(JUMP);
        frame(NONE);
    }
    EXPECT_EQ(world.cueCount(CUE_FLOAT), c.taken);
    EXPECT_EQ(world.run.chara.floatsUsed, c.taken);
    EXPECT_EQ(world.run.score, 50000 - 2 * c.presses - 100 * c.taken);
    EXPECT_EQ(world.puffs, 5 * c.taken);
    // Landing gives the floats back.
    frames(200, NONE);
    EXPECT_EQ(world.run.chara.state, CHARA_GROUND);
    EXPECT_EQ(world.run.chara.floatsUsed, 0);
}

INSTANTIATE_TEST_SUITE_P(Play, FloatCases,
                         ::testing::Values(FloatCase{0, 2, 0}, FloatCase{2, 3, 2}, FloatCase{2, 1, 1},
                                           FloatCase{3, 5, 3}, FloatCase{6, 7, 6}),
                         [](const ::testing::TestParamInfo<FloatCase>& i) {
                             return "Floats" + std::to_string(i.param.floats) + "Presses" +
                                    std::to_string(i.param.presses);
                         });

TEST_F(PlayTest, FloatStopsTheFallForAMoment) {
    world.floats = 1;
    flatStage({}, nullptr);
    load();
    world.run.chara.y = 100;
    frames(5, NONE);
    ASSERT_EQ(world.run.fallSpeed, 3);
    double y = world.run.chara.y;
    frame(JUMP);
    EXPECT_DOUBLE_EQ(world.run.chara.y - y, 0);
    y = world.run.chara.y;
    frame(NONE);
    EXPECT_DOUBLE_EQ(world.run.chara.y - y, 1);
    y = world.run.chara.y;
    frame(NONE);
    EXPECT_DOUBLE_EQ(world.run.chara.y - y, 2);
}

TEST_F(PlayTest, RidesARisingPlatformWithoutEndingInsideIt) {
    Row lift = plainBlock(2);
    lift.angle = 90;
    lift.speed = 40;  // 4 pixels a frame
    flatStage({lift}, [](Grid& g) { g.at(2, 13) = 2; });
    load();
    // Stand on the lift at column 2 (x 64), top 416.
    world.run.chara.x = 70;
    world.run.chara.y = 416 - 29;
    for (int i = 0; i < 30; ++i) {
        frame(NONE);
        const StageObject* platform = nullptr;
        for (int k = 0; k < world.objectCount; ++k)
            if (world.objects[k].type == &world.blockTypes[2]) platform = &world.objects[k];
        ASSERT_NE(platform, nullptr);
        EXPECT_NE(platform->touchTest(world.run.chara.probe()), 1) << "inside at frame " << i;
        if (i > 0) {
            EXPECT_DOUBLE_EQ(world.run.chara.y + 29, platform->y) << "frame " << i;
        }
    }
    EXPECT_LT(world.run.chara.y, 300);
}

// A lift rising 1 or 2 pixels a frame is slower than the standing fall
// speed of 3: the frame's step is downward, blocked by the lift, and only
// the lifting out afterwards keeps the character on top of it.
TEST_F(PlayTest, RidesASlowLiftWithoutSinkingIntoIt) {
    for (int speed : {10, 20}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        Row lift = plainBlock(2);
        lift.angle = 90;
        lift.speed = speed;
        flatStage({lift}, [](Grid& g) { g.at(2, 13) = 2; });
        load();
        // Standing on it, at the fall speed kept while standing.
        world.run.chara.x = 70;
        world.run.chara.y = 416 - 29;
        world.run.fallSpeed = 3;
        const StageObject* platform = nullptr;
        for (int k = 0; k < world.objectCount; ++k)
            if (world.objects[k].type == &world.blockTypes[2]) platform = &world.objects[k];
        ASSERT_NE(platform, nullptr);
        const double liftStart = platform->y;
        for (int i = 0; i < 30; ++i) {
            frame(NONE);
            EXPECT_NE(platform->touchTest(world.run.chara.probe()), 1) << "inside at frame " << i;
            EXPECT_DOUBLE_EQ(world.run.chara.y + 29, platform->y) << "frame " << i;
        }
        EXPECT_DOUBLE_EQ(liftStart - platform->y, 30 * speed / 10) << "the lift moved";
        EXPECT_EQ(world.run.chara.state, CHARA_GROUND);
    }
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
    world.run.chara.x = 70;
    world.run.chara.y = 416 - 29;
    for (int i = 0; i < 40; ++i) {
        frame(NONE);
        EXPECT_GE(world.run.chara.y, 320) << "never pushed into the ceiling, frame " << i;
    }
    // Wedged against the ceiling: the lift went on through the character.
    EXPECT_DOUBLE_EQ(world.run.chara.y, 320);
    double liftY = 0;
    for (int k = 0; k < world.objectCount; ++k)
        if (world.objects[k].type == &world.blockTypes[2]) liftY = world.objects[k].y;
    EXPECT_LT(liftY, 320 + 28);
}

// Edited stages can hold absurd boxes and speeds. The lift out of a block and
// the fall are worked out pixel by pixel, so one frame moves the character
// by at most their bounds and never runs for seconds.
TEST_F(PlayTest, AbsurdBoxLiftsTheCharacterAtMostTheBoundInAFrame) {
    Row tall = plainBlock(2);
    tall.boxY = -100000;  // its box reaches 100 000 pixels above and below it
    tall.boxH = 100032;
    tall.angle = 90;
    tall.speed = 10;  // rising, so it carries the character that stands in it
    flatStage({tall}, [](Grid& g) { g.at(2, 13) = 2; }, 5000, 0, 70);
    load();
    const double start = world.run.chara.y;
    for (int i = 0; i < 4; ++i) {
        const double y = world.run.chara.y;
        frame(NONE);
        EXPECT_LE(y - world.run.chara.y, UNSTICK_LIFT_MAX + 3) << "frame " << i;
    }
    EXPECT_GT(start - world.run.chara.y, UNSTICK_LIFT_MAX) << "lifted on more than one frame";
}

TEST_F(PlayTest, AbsurdCarrySpeedMovesTheCharacterAtMostTheBoundInAFrame) {
    // A block one can pass through, reaching 50 million pixels up and down,
    // sinking 100 000 pixels a frame: it carries the character all the way.
    Row sink = plainBlock(2);
    sink.solid = 0;
    sink.boxY = -50000000;
    sink.boxH = 100000000;
    sink.angle = 270;
    sink.speed = 1000000;
    flatStage({sink}, [](Grid& g) {
        g.at(2, 10) = 2;
        g.at(2, 14) = g.at(3, 14) = 0;  // a pit under it
    }, 5000, 0, 70);
    load();
    for (int i = 0; i < 3; ++i) {
        const double y = world.run.chara.y;
        frame(NONE);
        EXPECT_GT(world.run.chara.y - y, 3) << "carried down, frame " << i;
        EXPECT_LE(world.run.chara.y - y, FALL_STEP_MAX) << "frame " << i;
    }
}

TEST_F(PlayTest, SelfDestructDiesAndStillRunsTheFrame) {
    flatStage({}, nullptr);
    load();
    frames(5, NONE);
    frame(BOOM | RIGHT);
    EXPECT_EQ(world.run.chara.state, CHARA_DEAD);
    EXPECT_EQ(world.run.phase, PHASE_DEATH);
    EXPECT_EQ(world.cueCount(CUE_DEATH), 1);
    frame(NONE);
    EXPECT_EQ(world.run.phase, PHASE_RETRY);
    EXPECT_EQ(world.run.chara.alpha, 245);
}

TEST_F(PlayTest, KnifeKillsWithABurst) {
    const Row knife = knifeBlock(3);
    flatStage({knife}, [](Grid& g) { g.at(4, 13) = 3; });
    load();
    frames(60, RIGHT);
    EXPECT_EQ(world.run.phase, PHASE_RETRY);
    EXPECT_EQ(world.run.chara.state, CHARA_DEAD);
    EXPECT_EQ(world.cueCount(CUE_DEATH), 1);
    EXPECT_EQ(world.bursts, 1);
}

TEST_F(PlayTest, ScoreLosesOneAFrameAndNeverShowsBelowTheFloor) {
    flatStage({}, nullptr, 1005);
    load();
    frames(3, NONE);
    EXPECT_EQ(world.run.score, 1002);
    frames(10, NONE);
    EXPECT_EQ(world.run.score, SCORE_FLOOR);
    flatStage({}, nullptr, 0);
    load();
    EXPECT_EQ(world.run.score, 0);
    frame(NONE);
    EXPECT_EQ(world.run.score, SCORE_FLOOR);
}

struct ItemCase {
    const char* name;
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
    EXPECT_EQ(world.run.coinFlag, -1);
    StageObject* item = nullptr;
    for (int i = 0; i < world.objectCount; ++i)
        if (world.objects[i].type == &world.blockTypes[4]) item = &world.objects[i];
    ASSERT_NE(item, nullptr);
    // Walk up to the item, then take it in one frame from the table's score.
    int played = 0;
    while (item->touchTest(world.run.chara.probe(2.0, 0.0)) != 4 && played < 100) {
        frame(RIGHT);
        ++played;
    }
    ASSERT_TRUE(item->active);
    world.run.score = c.scoreBefore;
    frame(RIGHT);
    ASSERT_FALSE(item->active) << "the item was never reached";
    EXPECT_EQ(world.cueCount(c.cue), 1);
    EXPECT_EQ(world.run.coinFlag, c.coinFlag);
    EXPECT_EQ(world.run.score, c.scoreAfter);
}

INSTANTIATE_TEST_SUITE_P(Play, ItemCases,
                         ::testing::Values(ItemCase{"Blue100", 100, 5000, 5099, CUE_COIN, -1},
                                           ItemCase{"Orange500", 500, 5000, 5499, CUE_COIN, -1},
                                           ItemCase{"CoinReachingTheCapExactly", 5000, 195001, 200000, CUE_BIG_COIN, 1},
                                           ItemCase{"CoinJustUnderTheCap", 5000, 195000, 199999, CUE_BIG_COIN, 1},
                                           ItemCase{"CoinCutAtTheCap", 5000, 198001, 200000, CUE_BIG_COIN, 1},
                                           ItemCase{"CoinFromNearTheCap", 5000, 199500, 200000, CUE_BIG_COIN, 1}),
                         [](const ::testing::TestParamInfo<ItemCase>& i) { return std::string(i.param.name); });

TEST_F(PlayTest, ScrollLimitsFollowTheStageSize) {
    writeTable(0, {plainBlock(1)});
    Grid g(40, 30);
    writeStage(0, g, 64, 64, 5000);
    world.loadStage(0);
    EXPECT_EQ(world.run.maxCamX, 640);
    EXPECT_EQ(world.run.maxCamY, 480);
}

}  // namespace
