// The world as a value: a copy plays on exactly as the world it was taken
// from, and a reset gives back a new world's state, tables and all.
#include <gtest/gtest.h>

#include "action_fixture.h"

namespace {

constexpr std::uint32_t NONE = 0;
constexpr std::uint32_t RIGHT = kit::IN_RIGHT;
constexpr std::uint32_t JUMP = kit::IN_BUTTON1;

class RunStateTest : public ActionTest {
protected:
    // Everything a run changes: a lift that moves from the start, a gem, a
    // continue point, the character's walk and jumps, and a knife's death
    // burst.
    void SetUp() override {
        ActionTest::SetUp();
        Row lift = plainBlock(3);
        lift.angle = 90;
        lift.speed = 10;
        lift.delay = 0;
        lift.duration = 40;
        lift.flags = 8 | 32;  // starts by itself, goes back home
        Row knife{6};
        knife.hazard = 1;
        knife.solid = 0;
        writeTable(0, {plainBlock(1), lift, itemBlock(4, 100), itemBlock(5, -1), knife});
        Grid g(30, 15);
        g.floor(14, 1);
        g.at(4, 13) = 5;
        g.at(6, 13) = 4;
        g.at(12, 10) = 3;
        g.at(10, 13) = 6;
        writeStage(0, g, 32, 400, 5000);
    }
    // One frame of play; a death's burst draws random numbers, so each
    // world's frame starts from the same seed.
    static void frame(ActionWorld& w, InputFeed& feed, std::uint32_t word, std::uint32_t seed) {
        kit::seedRandom(seed);
        w.stepParticles();
        w.runPhase(feed.next(word));
        w.updateCamera();
    }
    // Walks right over the continue point and the gem, then jumps now and
    // then.
    static std::uint32_t keys(int f) { return f >= START_PANEL_FRAMES + 90 && f % 30 == 0 ? RIGHT | JUMP : RIGHT; }

    TempGameDir dir;
};

TEST_F(RunStateTest, ACopyPlaysOnExactlyAsTheWorldItWasTakenFrom) {
    RecordingWorld original;
    InputFeed originalFeed;
    original.loadStage(0);
    for (int f = 0; f < START_PANEL_FRAMES + 90; ++f) frame(original, originalFeed, keys(f), f);
    ASSERT_TRUE(original.run.cont.active) << "the continue point was taken";
    ASSERT_GT(original.run.score, 5000) << "the gem was taken";

    RecordingWorld copy;
    InputFeed scratch;
    copy.loadStage(0);
    for (int f = 0; f < 7; ++f) frame(copy, scratch, NONE, f);  // a copy over a world of its own
    copy.copyFrom(original);
    InputFeed copyFeed = originalFeed;
    ASSERT_TRUE(copy.sameAs(original));
    for (int f = 0; f < 80; ++f) {
        const std::uint32_t word = keys(START_PANEL_FRAMES + 90 + f);
        frame(original, originalFeed, word, 1000 + f);
        frame(copy, copyFeed, word, 1000 + f);
        ASSERT_TRUE(copy.sameAs(original)) << "frame " << f << " after the copy";
    }
    EXPECT_EQ(copy.run.phase, PHASE_RETRY) << "the knife was met on both";
    EXPECT_TRUE(copy.particles[0].active) << "with its burst";

    // The copy keeps to its own block types: the original's going away
    // changes nothing in it.
    std::vector<std::ptrdiff_t> typeIndex;
    for (int i = 0; i < original.objectCount; ++i)
        typeIndex.push_back(original.objects[i].type - original.blockTypes.get());
    const RunState before = copy.run;
    original.reset();
    for (int i = 0; i < copy.objectCount; ++i) {
        EXPECT_EQ(copy.objects[i].type, copy.blockTypes.get() + typeIndex[i]) << i;
        EXPECT_EQ(copy.objects[i].types, copy.blockTypes.get()) << i;
    }
    EXPECT_TRUE(copy.run == before);
}

TEST_F(RunStateTest, ResetGivesANewWorldsStateAfterAStageWasPlayed) {
    RecordingWorld played;
    InputFeed feed;
    played.loadStage(0);
    for (int f = 0; f < 400 && played.run.phase != PHASE_RETRY; ++f) frame(played, feed, keys(f), f);
    ASSERT_TRUE(played.particles[0].active) << "the knife's burst";
    const RecordingWorld fresh;
    ASSERT_FALSE(played.sameAs(fresh));
    ASSERT_FALSE(played.run == fresh.run);
    played.reset();
    EXPECT_TRUE(played.sameAs(fresh));
    EXPECT_TRUE(played.run == RunState{});
    // And the stage loads and plays as in a new world.
    RecordingWorld other;
    InputFeed a, b;
    played.loadStage(0);
    other.loadStage(0);
    for (int f = 0; f < START_PANEL_FRAMES + 30; ++f) {
        frame(played, a, keys(f), f);
        frame(other, b, keys(f), f);
    }
    EXPECT_TRUE(played.sameAs(other));
}

}  // namespace
