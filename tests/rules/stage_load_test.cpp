// Loading a stage from its bytes: table, layers, deferred hazards and bad
// input.
#include <gtest/gtest.h>

#include "rules/number_reader.h"
#include "rules/rules_fixture.h"

namespace {

using namespace rules_test;

// A fresh RecordingWorld for each test. RulesTest::SetUp has already removed every written stage.
class LoadTest : public RulesTest {
protected:
    RecordingWorld world;
};

TEST_F(LoadTest, LayersAndHazardsLieInArrayOrder) {
    const Row knife = knifeBlock(3);
    writeTable(0, {plainBlock(1), plainBlock(2), knife});
    Grid main(4, 2);
    // Type 3 is a knife, whose placement is held back until after the layer's other blocks.
    main.at(0, 0) = 3;  // a hazard first in the grid still comes after
    main.at(1, 0) = 1;
    main.at(3, 1) = 2;
    Grid second(3, 2);
    second.at(0, 0) = 3;
    second.at(2, 1) = 1;
    // The second layer's origin is (100 - 32, 200 - 32).
    writeStage(0, main, 40, 50, 7000, second.text(100, 200, 3000));
    world.loadStage(0);
    ASSERT_EQ(world.objectCount, 5);
    struct Want {
        int type;
        double x, y;
    };
    // Order: the main layer's blocks, then its hazards, then the second layer's blocks, then its
    // hazards. The second layer's type 1 at cell (2, 1) lands at 68 + 2*32, 168 + 32.
    const Want want[] = {{1, 32, 0}, {2, 96, 32}, {3, 0, 0}, {1, 68 + 64, 168 + 32}, {3, 68, 168}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(world.objects[i].type, &world.blockTypes[want[i].type]) << i;
        EXPECT_DOUBLE_EQ(world.objects[i].x, want[i].x) << i;
        EXPECT_DOUBLE_EQ(world.objects[i].y, want[i].y) << i;
    }
    // The knife's own box is shrunk to 3 from its left edge. A plain block keeps its edge at 0.
    EXPECT_EQ(world.objects[2].ownLeft, 3);
    EXPECT_EQ(world.objects[2].ownBottom, 29);
    EXPECT_EQ(world.objects[0].ownLeft, 0);
    // Start from the main layer; size and score from the second.
    EXPECT_EQ(world.run.startX, 40);
    EXPECT_EQ(world.run.startY, 50);
    EXPECT_DOUBLE_EQ(world.run.chara.x, 40);
    EXPECT_EQ(world.run.score, 3000);
    // The camera limits use the second layer's 3x2 size: (3 - 20) * 32 = -544 and (2 - 15) * 32 =
    // -416. The main layer's 4 columns would give -512.
    EXPECT_EQ(world.run.maxCamX, (3 - 20) * 32);
    EXPECT_EQ(world.run.maxCamY, (2 - 15) * 32);
    EXPECT_EQ(world.run.phase, PHASE_START);
    EXPECT_EQ(world.run.coinFlag, -1);
}

TEST_F(LoadTest, TableRowsFillTheirColumns) {
    // A line starting with "//" is skipped. Row 7 gives its 16 values in column order, and speed
    // is written in tenths, so 35 becomes 3.5. 127 sets every flag bit. The -1 inside row 8 is the
    // target column, not the end of the table. The -1 after row 8's 16 values ends the table, so
    // the trailing 9 9 9 defines nothing.
    writeFile(0, STAGE_TABLE,
              "// a comment\r\n7 12 1 0 -160 2 352 30 40 50 1 270 35 -2 500 127\r\n"
              "8 1 0 1 0 0 32 32 -1 0 2 0 0 -1 0 2 -1 9 9 9");
    world.loadStage(0);
    const BlockType& t = world.blockTypes[7];
    EXPECT_TRUE(t.drawn);
    EXPECT_EQ(t.cell, 12);
    EXPECT_TRUE(t.hazard);
    EXPECT_FALSE(t.solid);
    EXPECT_EQ(t.boxX, -160);
    EXPECT_EQ(t.boxY, 2);
    EXPECT_EQ(t.boxW, 352);
    EXPECT_EQ(t.boxH, 30);
    EXPECT_EQ(t.delay, 40);
    EXPECT_EQ(t.duration, 50);
    EXPECT_TRUE(t.fall);
    EXPECT_DOUBLE_EQ(t.angle, 270);
    EXPECT_DOUBLE_EQ(t.speed, 3.5);
    EXPECT_EQ(t.target, -2);
    EXPECT_EQ(t.points, 500);
    EXPECT_TRUE(t.ice && t.spring && t.autoStart && t.transform && t.returnHome && t.bounce);
    const BlockType& u = world.blockTypes[8];
    EXPECT_TRUE(u.solid);
    // fall is true only for the value 1, so 2 clears it.
    EXPECT_FALSE(u.fall) << "values other than 1 are false";
    EXPECT_FALSE(u.ice || u.spring || u.autoStart || u.transform || u.returnHome || u.bounce) << "bit 2 does nothing";
    EXPECT_FALSE(world.blockTypes[9].drawn) << "nothing is read after -1";
}

// A stage plays the same whatever was played before it: a type its table
// does not name is no type, not the last stage's.
TEST_F(LoadTest, EachRunReadsOnlyItsOwnTable) {
    // Stage 0 defines types 5 and 6. Stage 1 defines only type 6, with another cell.
    Row a = plainBlock(5);
    a.cell = 33;
    writeTable(0, {a, plainBlock(6)});
    Row b = plainBlock(6);
    b.cell = 44;
    writeTable(1, {b});
    world.loadStage(0);
    world.loadStage(1);
    // Loading stage 1 wipes type 5. The world must then equal one that never loaded stage 0.
    EXPECT_FALSE(world.blockTypes[5].drawn);
    EXPECT_EQ(world.blockTypes[6].cell, 44);
    RecordingWorld fresh;
    fresh.loadStage(1);
    EXPECT_TRUE(fresh.sameAs(world));
}

TEST_F(LoadTest, OutOfRangeTypeNumbersAreSkipped) {
    // Rows numbered 1000 and -7 are dropped, and so are grid cells holding 1000, -3 and 99999.
    // This leaves type 1 at column 0 and type 2 at column 4, where 4 * 32 = 128.
    writeFile(0, STAGE_TABLE, plainBlock(1).text() + Row{1000}.text() + Row{-7}.text() + plainBlock(2).text() +
                                       "-1\n");
    Grid g(5, 1);
    g.at(0, 0) = 1;
    g.at(1, 0) = 1000;
    g.at(2, 0) = -3;
    g.at(3, 0) = 99999;
    g.at(4, 0) = 2;
    writeStage(0, g, 0, 0, 0);
    world.loadStage(0);
    ASSERT_EQ(world.objectCount, 2);
    EXPECT_EQ(world.objects[1].type, &world.blockTypes[2]);
    EXPECT_DOUBLE_EQ(world.objects[1].x, 128);
}

TEST_F(LoadTest, TableCutShortEndsWhereTheDataEnds) {
    // The table has no -1 terminator, and its last row stops after four values.
    writeFile(0, STAGE_TABLE, plainBlock(1).text() + "2 5 0 1");
    world.loadStage(0);
    EXPECT_TRUE(world.blockTypes[1].drawn);
    EXPECT_TRUE(world.blockTypes[2].drawn) << "a cut row takes zeros for the rest";
    EXPECT_EQ(world.blockTypes[2].cell, 5);
    // Type 0 would be drawn if reaching the end of the data produced one more row of zeros.
    EXPECT_FALSE(world.blockTypes[0].drawn) << "no row of zeros after the end";
}

TEST_F(LoadTest, MissingFilesLoadAnEmptyStage) {
    // Stage 3 was never written, so it loads with a 0x0 size: (0 - 20) * 32 = -640 and (0 - 15) *
    // 32 = -480.
    world.loadStage(3);
    EXPECT_EQ(world.objectCount, 0);
    EXPECT_EQ(world.run.score, 0);
    EXPECT_EQ(world.run.maxCamX, -640);
    EXPECT_EQ(world.run.maxCamY, -480);
    // The floor applies from the first frame of play.
    for (int i = 0; i < 61; ++i) world.play(0);
    EXPECT_EQ(world.run.score, SCORE_FLOOR);
}

TEST_F(LoadTest, ShortGridLeavesTheRestEmpty) {
    writeTable(0, {plainBlock(1)});
    // The grid ends after four cells. Columns 0, 1 and 3 hold type 1, so the third object lies at
    // 3 * 32 = 96, and the rest of the grid stays empty.
    writeFile(0, STAGE_FRONT, "0 0 1000000 1000000 0\r\n1,1,0,1");
    world.loadStage(0);
    EXPECT_EQ(world.objectCount, 3);
    EXPECT_DOUBLE_EQ(world.objects[2].x, 96);
}

// 6000 knives in the main layer and 6000 blocks in the second. The knives stop at DEFERRED_MAX,
// and the blocks then fill the array up to OBJECT_MAX.
TEST_F(LoadTest, CapacitiesDropTheExtraPlacements) {
    const Row knife = knifeBlock(3);
    writeTable(0, {plainBlock(1), knife});
    Grid hazards(100, 60);  // 6000 knives in one layer
    for (int& c : hazards.cells) c = 3;
    Grid blocks(100, 60);  // 6000 blocks in the other
    for (int& c : blocks.cells) c = 1;
    writeStage(0, hazards, 0, 0, 0, blocks.text(32, 32, 0));
    world.loadStage(0);
    EXPECT_EQ(world.objectCount, OBJECT_MAX);
    EXPECT_TRUE(world.objects[DEFERRED_MAX - 1].type->hazard);
    EXPECT_FALSE(world.objects[DEFERRED_MAX].type->hazard);
    EXPECT_TRUE(world.objects[OBJECT_MAX - 1].active);
}

TEST_F(LoadTest, LoadingResetsTheStartPanel) {
    writeTable(0, {plainBlock(1)});
    // Sets a late phase by hand so the test can show that loadStage resets both the phase and its
    // counter.
    world.run.phase = PHASE_CLEAR;
    world.run.phaseCount = 500;
    world.loadStage(0);
    EXPECT_EQ(world.run.phase, PHASE_START);
    EXPECT_EQ(world.run.phaseCount, 0);
    // The start panel lasts exactly START_PANEL_FRAMES updates: one short of that, the phase is
    // still START, and the next update turns it to PLAY.
    for (int i = 0; i < START_PANEL_FRAMES - 1; ++i) world.play(0);
    EXPECT_EQ(world.run.phase, PHASE_START);
    world.play(0);
    EXPECT_EQ(world.run.phase, PHASE_PLAY);
}

// Taken, then a death, then CONTINUE on the retry panel: the stage loads
// again with the character at the continue point and its score less the
// penalty; the frames of play go on counting.
TEST_F(LoadTest, ContinuePointPlacesTheCharacterAfterARetry) {
    const Row knife = knifeBlock(3);
    // itemBlock with -1 points is the continue point, at column 4 (x 128). The knife sits at
    // column 9 (x 288), beyond it.
    writeTable(0, {plainBlock(1), itemBlock(2, -1), knife});
    Grid g(20, 15);
    g.floor(14, 1);
    g.at(4, 13) = 2;
    g.at(9, 13) = 3;
    writeStage(0, g, 32, 400, 20000);
    world.loadStage(0);
    int f = 0;
    for (; f < 400 && world.run.phase != PHASE_DEATH; ++f) world.play(IN_RIGHT);
    ASSERT_EQ(world.run.phase, PHASE_DEATH);
    ASSERT_TRUE(world.run.cont.active);
    const long long played = world.run.playFrames;
    const int kept = world.run.cont.score;
    // After RETRY_PANEL_WAIT + 1 idle updates the retry panel accepts a choice. Since a continue
    // point was taken, its default choice is CONTINUE, and button 1 confirms it.
    for (int i = 0; i < RETRY_PANEL_WAIT + 1; ++i) world.play(0);
    EXPECT_EQ(world.run.choice, CHOICE_CONTINUE);
    world.play(IN_BUTTON1);
    EXPECT_EQ(world.retries, 1);
    EXPECT_EQ(world.run.phase, PHASE_START);
    EXPECT_DOUBLE_EQ(world.run.chara.x, world.run.cont.x);
    EXPECT_DOUBLE_EQ(world.run.chara.y, world.run.cont.y);
    EXPECT_EQ(world.run.score, kept - CONTINUE_PENALTY);
    EXPECT_EQ(world.run.cont.continues, 1);
    // Frames of play are not reset by a continue: the count taken at the death is kept.
    EXPECT_EQ(world.run.playFrames, played);
}

// FROM THE START begins the run afresh: the same state as a new run, its
// frames of play counted from nothing.
TEST_F(LoadTest, FromTheStartIsANewRun) {
    const Row knife = knifeBlock(3);
    writeTable(0, {plainBlock(1), knife});
    Grid g(20, 15);
    g.floor(14, 1);
    g.at(9, 13) = 3;
    writeStage(0, g, 32, 400, 20000);
    world.loadStage(0);
    // Holding jump as well still meets the knife. With no continue point taken, the panel's
    // default choice is FROM_START.
    for (int f = 0; f < 400 && world.run.phase != PHASE_DEATH; ++f) world.play(IN_RIGHT | IN_BUTTON1);
    for (int i = 0; i < RETRY_PANEL_WAIT + 1; ++i) world.play(0);
    ASSERT_EQ(world.run.choice, CHOICE_FROM_START);
    world.play(IN_BUTTON1);
    RecordingWorld fresh;
    fresh.loadStage(0);
    // The whole RunState must equal that of a freshly loaded world, including playFrames back at
    // 0.
    EXPECT_TRUE(fresh.run == world.run);
    EXPECT_EQ(world.run.playFrames, 0);
    // Both play on alike.
    for (int i = 0; i < START_PANEL_FRAMES + 20; ++i) {
        world.play(IN_RIGHT);
        fresh.play(IN_RIGHT);
    }
    EXPECT_EQ(world.stateHash(), fresh.stateHash());
}

}  // namespace
