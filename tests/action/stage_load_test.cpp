// Loading a stage: table, layers, cache, deferred hazards and bad input.
#include <gtest/gtest.h>

#include "action/number_reader.h"
#include "action_fixture.h"

namespace {

// Loads stages into a RecordingWorld directly, with no scene around it.
class LoadTest : public ActionTest {
protected:
    TempGameDir dir;
    RecordingWorld world;
};

TEST_F(LoadTest, LayersAndHazardsLieInArrayOrder) {
    Row knife{3};
    knife.hazard = 1;
    knife.solid = 0;
    writeTable(0, {plainBlock(1), plainBlock(2), knife});
    Grid main(4, 2);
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
    // Layers come in order, the main one first, and within a layer the hazards follow the blocks.
    // So the main knife at 0,0 is third, and the second layer's block at column 2, row 1 (68 + 64,
    // 168 + 32) comes before that layer's knife.
    const Want want[] = {{1, 32, 0}, {2, 96, 32}, {3, 0, 0}, {1, 68 + 64, 168 + 32}, {3, 68, 168}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(world.objects[i].type, &world.blockTypes[want[i].type]) << i;
        EXPECT_DOUBLE_EQ(world.objects[i].x, want[i].x) << i;
        EXPECT_DOUBLE_EQ(world.objects[i].y, want[i].y) << i;
    }
    // Only the knife gets an own box inset (3 left, 29 bottom); the plain block's ownLeft stays 0.
    EXPECT_EQ(world.objects[2].ownLeft, 3);
    EXPECT_EQ(world.objects[2].ownBottom, 29);
    EXPECT_EQ(world.objects[0].ownLeft, 0);
    // Start from the main layer; size and score from the second.
    EXPECT_EQ(world.run.startX, 40);
    EXPECT_EQ(world.run.startY, 50);
    EXPECT_DOUBLE_EQ(world.run.chara.x, 40);
    EXPECT_EQ(world.run.score, 3000);
    // The size comes from the second layer: 3 columns less the 20 visible, times 32, is negative
    // for a map this small.
    EXPECT_EQ(world.run.maxCamX, (3 - 20) * 32);
    EXPECT_EQ(world.run.maxCamY, (2 - 15) * 32);
    EXPECT_EQ(world.run.phase, PHASE_START);
    EXPECT_EQ(world.run.coinFlag, -1);
}

TEST_F(LoadTest, TableRowsFillTheirColumns) {
    writeText("data2/btable0.tsv",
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
    EXPECT_FALSE(u.fall) << "values other than 1 are false";
    EXPECT_FALSE(u.ice || u.spring || u.autoStart || u.transform || u.returnHome || u.bounce) << "bit 2 does nothing";
    EXPECT_FALSE(world.blockTypes[9].drawn) << "nothing is read after -1";
}

// blockTypes outlives a load, and a table row rewrites only its own type, so type 5 keeps stage
// 0's cell 33 while type 6 takes stage 1's 44.
TEST_F(LoadTest, UnnamedTypesKeepThePreviousStagesDefinition) {
    Row a = plainBlock(5);
    a.cell = 33;
    writeTable(0, {a, plainBlock(6)});
    Row b = plainBlock(6);
    b.cell = 44;
    writeTable(1, {b});
    world.loadStage(0);
    world.loadStage(1);
    EXPECT_EQ(world.blockTypes[5].cell, 33);
    EXPECT_EQ(world.blockTypes[6].cell, 44);
}

TEST_F(LoadTest, OutOfRangeTypeNumbersAreSkipped) {
    // Types 1000 and -7 fall outside the table and their rows are skipped. Cells naming 1000, -3
    // or 99999 place nothing, so type 2 ends up second, at column 4 = 128.
    writeText("data2/btable0.tsv", plainBlock(1).text() + Row{1000}.text() + Row{-7}.text() + plainBlock(2).text() +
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
    // The cut row is type 2, cell 5, hazard 0, solid 1; the missing columns read as zeros.
    writeText("data2/btable0.tsv", plainBlock(1).text() + "2 5 0 1");
    world.loadStage(0);
    EXPECT_TRUE(world.blockTypes[1].drawn);
    EXPECT_TRUE(world.blockTypes[2].drawn) << "a cut row takes zeros for the rest";
    EXPECT_EQ(world.blockTypes[2].cell, 5);
    EXPECT_FALSE(world.blockTypes[0].drawn) << "no row of zeros after the end";
}

TEST_F(LoadTest, MissingFilesLoadAnEmptyStageAndLogTheTable) {
    world.loadStage(3);
    EXPECT_EQ(world.objectCount, 0);
    EXPECT_EQ(world.run.score, 0);
    // No layer means width and height 0: (0 - 20) * 32 = -640 and (0 - 15) * 32 = -480.
    EXPECT_EQ(world.run.maxCamX, -640);
    EXPECT_EQ(world.run.maxCamY, -480);
    EXPECT_EQ(readText("log.txt"), "TABLEファイルが存在してません！\n");
    // Empty caches are written, as the game always has.
    EXPECT_TRUE(fs::exists("data2/st/_stage3.ddv"));
    EXPECT_EQ(fs::file_size("data2/st/_stage3.ddv"), 0u);
    // The floor applies from the first frame of play.
    InputFeed feed;
    // These frames take the run past the start panel into play, where the score 0 is raised to
    // SCORE_FLOOR.
    for (int i = 0; i < 61; ++i) world.runPhase(feed.next(0));
    EXPECT_EQ(world.run.score, SCORE_FLOOR);
}

TEST_F(LoadTest, CacheIsWrittenOnceAndUsedAfterwards) {
    writeTable(0, {plainBlock(1)});
    Grid g(3, 3);
    g.at(1, 1) = 1;
    writeStage(0, g, 10, 20, 4000);
    world.loadStage(0);
    ASSERT_EQ(world.objectCount, 1);
    ASSERT_TRUE(fs::exists("data2/st/_stage0.ddv"));
    ASSERT_TRUE(fs::exists("data2/st/_stage0_.ddv"));
    EXPECT_NE(readText("data2/st/_stage0.ddv"), readText("data2/_stage0.csv")) << "scrambled";
    // The map changes, the cache does not: the old stage loads again.
    Grid empty(3, 3);
    writeStage(0, empty, 10, 20, 4000);
    world.loadStage(0);
    EXPECT_EQ(world.objectCount, 1);
    // The old map's block at column 1, row 1 comes back from the cache.
    EXPECT_DOUBLE_EQ(world.objects[0].x, 32);
    // Without the cache the new map is read.
    fs::remove("data2/st/_stage0.ddv");
    world.loadStage(0);
    EXPECT_EQ(world.objectCount, 0);
    // The block the earlier load placed is gone, not left active.
    EXPECT_FALSE(world.objects[0].active);
}

TEST_F(LoadTest, WithoutACacheFolderThePlainTextIsUsed) {
    fs::remove_all("data2/st");
    writeTable(0, {plainBlock(1)});
    Grid g(2, 1);
    g.at(1, 0) = 1;
    writeStage(0, g, 0, 0, 0);
    world.loadStage(0);
    EXPECT_EQ(world.objectCount, 1);
}

TEST_F(LoadTest, ShortGridLeavesTheRestEmpty) {
    writeTable(0, {plainBlock(1)});
    // The header announces a huge grid but gives four cells. 1,1,0,1 places three blocks, the
    // third at column 3 = 96, and every cell not given stays empty.
    writeText("data2/_stage0.csv", "0 0 1000000 1000000 0\r\n1,1,0,1");
    world.loadStage(0);
    EXPECT_EQ(world.objectCount, 3);
    EXPECT_DOUBLE_EQ(world.objects[2].x, 96);
}

TEST_F(LoadTest, CapacitiesDropTheExtraPlacements) {
    Row knife{3};
    knife.hazard = 1;
    knife.solid = 0;
    writeTable(0, {plainBlock(1), knife});
    Grid hazards(100, 60);  // 6000 knives in one layer
    for (int& c : hazards.cells) c = 3;
    Grid blocks(100, 60);  // 6000 blocks in the other
    for (int& c : blocks.cells) c = 1;
    // The main layer's 6000 knives and the second layer's 6000 blocks together exceed both
    // capacities.
    writeStage(0, hazards, 0, 0, 0, blocks.text(32, 32, 0));
    world.loadStage(0);
    EXPECT_EQ(world.objectCount, OBJECT_MAX);
    // The knives come first, capped at DEFERRED_MAX; the second layer's blocks fill the rest up to
    // OBJECT_MAX, and the remaining placements are dropped.
    EXPECT_TRUE(world.objects[DEFERRED_MAX - 1].type->hazard);
    EXPECT_FALSE(world.objects[DEFERRED_MAX].type->hazard);
    EXPECT_TRUE(world.objects[OBJECT_MAX - 1].active);
}

TEST_F(LoadTest, LoadingResetsTheStartPanel) {
    writeTable(0, {plainBlock(1)});
    world.run.phase = PHASE_CLEAR;
    world.run.phaseCount = 500;
    world.loadStage(0);
    EXPECT_EQ(world.run.phase, PHASE_START);
    EXPECT_EQ(world.run.phaseCount, 0);
    InputFeed feed;
    // START_PANEL_FRAMES - 1 frames keep the start panel; the next frame enters play.
    for (int i = 0; i < START_PANEL_FRAMES - 1; ++i) world.runPhase(feed.next(0));
    EXPECT_EQ(world.run.phase, PHASE_START);
    world.runPhase(feed.next(0));
    EXPECT_EQ(world.run.phase, PHASE_PLAY);
}

TEST_F(LoadTest, ContinuePointPlacesTheCharacter) {
    writeTable(0, {plainBlock(1)});
    Grid g(2, 2);
    writeStage(0, g, 10, 20, 4000);
    // An active continue point overrides the map's start of 10, 20 and its score of 4000.
    world.run.cont = {1, 300, 200, 2, 7777};
    world.loadStage(0);
    EXPECT_DOUBLE_EQ(world.run.chara.x, 300);
    EXPECT_DOUBLE_EQ(world.run.chara.y, 200);
    EXPECT_EQ(world.run.score, 7777);
}

TEST_F(LoadTest, ACacheThatCannotBeWrittenIsLoggedAndTheStageStillLoads) {
    writeTable(0, {plainBlock(1)});
    Grid g(2, 2);
    g.at(1, 1) = 1;
    writeStage(0, g, 10, 20, 4000);
    // Without the folder both cache writes fail; each failure logs one line and the stage is read
    // from the csv.
    fs::remove_all("data2/st");
    world.loadStage(0);
    EXPECT_EQ(world.objectCount, 1);
    EXPECT_EQ(readText("log.txt"), "stage cache data2/st/_stage0.ddv could not be written\n"
                                   "stage cache data2/st/_stage0_.ddv could not be written\n");
}

}  // namespace
