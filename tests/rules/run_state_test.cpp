// The world as a value: a copy plays on exactly as the world it was taken
// from, and a reset gives back a new world's state, tables and all.
#include <gtest/gtest.h>

#include "rules/rules_fixture.h"

namespace {

using namespace rules_test;

constexpr std::uint32_t NONE = 0;
constexpr std::uint32_t RIGHT = IN_RIGHT;
constexpr std::uint32_t JUMP = IN_BUTTON1;

class RunStateTest : public RulesTest {
protected:
    // Everything a run changes: a lift that moves from the start, a gem, a
    // continue point, the character's walk and jumps, and a knife.
    void SetUp() override {
        RulesTest::SetUp();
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
    static void frame(RecordingWorld& w, std::uint32_t word) { w.play(word); }
    // Walks right over the continue point and the gem, then jumps now and
    // then.
    static std::uint32_t keys(int f) { return f >= START_PANEL_FRAMES + 90 && f % 30 == 0 ? RIGHT | JUMP : RIGHT; }
};

TEST_F(RunStateTest, ACopyPlaysOnExactlyAsTheWorldItWasTakenFrom) {
    RecordingWorld source;
    source.loadStage(0);
    for (int f = 0; f < START_PANEL_FRAMES + 90; ++f) frame(source, keys(f));
    ASSERT_TRUE(source.run.cont.active) << "the continue point was taken";
    ASSERT_GT(source.run.score, 5000) << "the gem was taken";

    RecordingWorld copy;
    copy.loadStage(0);
    for (int f = 0; f < 7; ++f) frame(copy, NONE);  // a copy over a world of its own
    copy.copyFrom(source);
    ASSERT_TRUE(copy.sameAs(source));
    EXPECT_EQ(copy.stateHash(), source.stateHash());
    for (int f = 0; f < 80; ++f) {
        const std::uint32_t word = keys(START_PANEL_FRAMES + 90 + f);
        frame(source, word);
        frame(copy, word);
        ASSERT_TRUE(copy.sameAs(source)) << "frame " << f << " after the copy";
        ASSERT_EQ(copy.stateHash(), source.stateHash()) << "frame " << f << " after the copy";
    }
    EXPECT_EQ(copy.run.phase, PHASE_RETRY) << "the knife was met on both";
    EXPECT_EQ(copy.bursts, 1) << "with its burst";

    // The copy keeps to its own block types: the source's going away
    // changes nothing in it.
    std::vector<std::ptrdiff_t> typeIndex;
    for (int i = 0; i < source.objectCount; ++i)
        typeIndex.push_back(source.objects[i].type - source.blockTypes.get());
    const RunState before = copy.run;
    source.reset();
    for (int i = 0; i < copy.objectCount; ++i) {
        EXPECT_EQ(copy.objects[i].type, copy.blockTypes.get() + typeIndex[i]) << i;
        EXPECT_EQ(copy.objects[i].types, copy.blockTypes.get()) << i;
    }
    EXPECT_TRUE(copy.run == before);
}

TEST_F(RunStateTest, ResetGivesANewWorldsStateAfterAStageWasPlayed) {
    RecordingWorld played;
    played.loadStage(0);
    for (int f = 0; f < 400 && played.run.phase != PHASE_RETRY; ++f) frame(played, keys(f));
    ASSERT_EQ(played.bursts, 1) << "the knife";
    const RecordingWorld fresh;
    ASSERT_FALSE(played.sameAs(fresh));
    ASSERT_FALSE(played.run == fresh.run);
    played.reset();
    EXPECT_TRUE(played.sameAs(fresh));
    EXPECT_TRUE(played.run == RunState{});
    // And the stage loads and plays as in a new world.
    RecordingWorld other;
    played.loadStage(0);
    other.loadStage(0);
    for (int f = 0; f < START_PANEL_FRAMES + 30; ++f) {
        frame(played, keys(f));
        frame(other, keys(f));
    }
    EXPECT_TRUE(played.sameAs(other));
    EXPECT_EQ(played.stateHash(), other.stateHash());
}

}  // namespace
