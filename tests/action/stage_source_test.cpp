// The stage source converter, the game's reading of its stages (through
// the cache copies), and stage 0 played to its goal from the replay under
// tests/replays.
#include <gtest/gtest.h>

#include "action_fixture.h"
#include "platform/headless.h"
#include "support/run_program.h"

namespace {

using testing_support::RunResult;

class StageSourceTest : public ActionTest {
protected:
    // Writes the source to stage.txt, then runs the converter on it with data2 as its output
    // folder and the stage number. It returns the converter's exit code and, when output is given,
    // hands back what the converter printed.
    int convert(const std::string& source, int stage, std::string* output = nullptr) {
        writeText("stage.txt", source);
        const RunResult r = testing_support::runProgram("", {STAGE_CONVERT_BIN, "stage.txt", "data2", std::to_string(stage)});
        if (output) *output = r.out;
        return r.exitCode;
    }
    // Declared before world, so it is constructed before world and destroyed after it.
    TempGameDir dir;
    GameStageWorld world;
};

TEST_F(StageSourceTest, SourceBecomesTheStageTheGameLoads) {
    // These are stale cache copies of stage 4, and the converter is expected to delete both.
    writeText("data2/st/_stage4.ddv", "stale");
    writeText("data2/st/_stage4_.ddv", "stale");
    const std::string source =
        "# a comment\n"
        "score 7000\n"
        "type 1 glyph=# cell=3 solid\n"
        "type 2 glyph=K cell=6 hazard box=-160,0,352,32 angle=180 speed=40\n"
        "type 3 glyph=T cell=9 solid delay=0 duration=4 transform target=9 auto ice\n"
        "type 9 cell=12 solid\n"
        "layer main\n"
        "..K..\n"
        ".@..T\n"
        "#####\n"
        "end\n"
        "layer second origin=64,0\n"
        "#\n"
        "end\n";
    std::string out;
    ASSERT_EQ(convert(source, 4, &out), 0) << out;
    EXPECT_FALSE(fs::exists("data2/st/_stage4.ddv")) << "stale caches are removed";
    EXPECT_FALSE(fs::exists("data2/st/_stage4_.ddv"));
    // The converted table uses CRLF line ends.
    EXPECT_NE(readText("data2/btable4.tsv").find("\r\n"), std::string::npos);
    world.loadStage(4);
    // The @ sits in column 1, row 1 of the main layer, so both start values are 32 plus the
    // offsets 6 and 3.
    EXPECT_EQ(world.run.startX, 32 + 6);
    EXPECT_EQ(world.run.startY, 32 + 3);
    EXPECT_EQ(world.run.score, 7000);
    // The main layer is 5 cells wide against a 20-cell (640-pixel) screen, giving (5 - 20) * 32 =
    // -480.
    EXPECT_EQ(world.run.maxCamX, (5 - 20) * 32);
    // Main layer: the left side wall (the second layer's top-left cell is
    // taken), the transforming block, the floor, then the knife; then the
    // second layer's block at its origin and the right side wall.
    ASSERT_EQ(world.objectCount, 10);
    EXPECT_EQ(world.objects[1].type, &world.blockTypes[3]);
    EXPECT_TRUE(world.objects[7].type->hazard);
    // The second layer's block is shifted by its origin=64,0.
    EXPECT_DOUBLE_EQ(world.objects[8].x, 64);
    // The walls are solid, draw the empty cell and close the screen-wide
    // area (a stage narrower than the screen still fills it) from far
    // above to far below.
    struct Wall {
        int object, type, left, right;
    };
    // Type 998 is the left wall just off the screen's left edge and 999 the right wall just past
    // 640, whatever the stage's width.
    for (const Wall& w : {Wall{0, 998, -32, 0}, Wall{9, 999, 640, 672}}) {
        const StageObject& o = world.objects[w.object];
        ASSERT_EQ(o.type, &world.blockTypes[w.type]);
        EXPECT_TRUE(o.type->solid);
        EXPECT_EQ(o.type->cell, 99);
        // boxX and boxW are both added to x, so boxW is the offset of the right edge, not a width;
        // the same holds for boxY and boxH.
        EXPECT_DOUBLE_EQ(o.x + o.type->boxX, w.left);
        EXPECT_DOUBLE_EQ(o.x + o.type->boxW, w.right);
        EXPECT_DOUBLE_EQ(o.y + o.type->boxY, -1000);
        EXPECT_DOUBLE_EQ(o.y + o.type->boxH, 480 + 1000);
    }
    const BlockType& knife = world.blockTypes[2];
    EXPECT_EQ(knife.cell, 6);
    EXPECT_EQ(knife.boxX, -160);
    EXPECT_EQ(knife.boxW, 352);
    // speed=40 in the source is read as 4.0, a tenth of the written value.
    EXPECT_DOUBLE_EQ(knife.speed, 4.0);
    EXPECT_DOUBLE_EQ(knife.angle, 180);
    EXPECT_FALSE(knife.solid);
    const BlockType& t = world.blockTypes[3];
    EXPECT_TRUE(t.transform && t.autoStart && t.ice);
    EXPECT_EQ(t.target, 9);
    EXPECT_EQ(t.delay, 0);
    // Type 9 has no glyph and is named only as the transform's target, yet it is still marked
    // drawn with its own cell.
    EXPECT_TRUE(world.blockTypes[9].drawn);
    EXPECT_EQ(world.blockTypes[9].cell, 12);
}

TEST_F(StageSourceTest, MistakesAreReportedWithTheirLine) {
    const std::pair<std::string, std::string> bad[] = {
        {"type 1 glyph=# cel=3\nlayer main\n@\n#\nend\n", "stage.txt:1: unknown key: cel"},
        {"type 1 glyph=#\ntype 1 glyph=X\nlayer main\n@\nend\n", "stage.txt:2: type 1 defined twice"},
        {"type 1 glyph=#\nlayer main\n@\n#?\nend\n", "unknown glyph '?'"},
        {"type 1 glyph=#\nlayer main\n#\nend\n", "no start"},
        {"type 1 glyph=# cell=100\nlayer main\n@\nend\n", "cell is 0..99"},
        {"type 1000\nlayer main\n@\nend\n", "type numbers are 1..997"},
        {"type 998\nlayer main\n@\nend\n", "type numbers are 1..997 (998 and 999 are the side walls)"},
        {"type 1 glyph=#\nlayer main\n#@\n##\nend\nlayer second\n#\nend\n",
         "the top row needs a free cell in column 0 for the side wall"},
        {"layer main\n@\n", "layer without end"},
    };
    for (const auto& [source, message] : bad) {
        std::string out;
        // Each bad source must fail and print its message; the ones with a stage.txt:N: prefix
        // also pin the line the mistake is on.
        EXPECT_NE(convert(source, 1, &out), 0) << source;
        EXPECT_NE(out.find(message), std::string::npos) << out;
    }
}

TEST(StageZero, ReplayTakesTheCoinAndClears) {
    TempGameDir dir;
    // Only the data folder is linked; the three stage 0 files are copied, so no cache copies come
    // along from the game folder.
    fs::create_symlink(fs::path(GAME_DIR) / "data", dir.path() / "data");
    for (const char* f : {"btable0.tsv", "_stage0.csv", "_stage0_.csv"})
        fs::copy_file(fs::path(GAME_DIR) / "data2" / f, dir.path() / "data2" / f);
    const fs::path replay = fs::path(SOURCE_DIR) / "tests" / "replays" / "stage0.txt";
    const RunResult r = testing_support::runHeadless(dir.path(), {"--stage", "0", "--frames", "760", "--input", replay});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("scene=3"), std::string::npos) << "the clear leads to the stage select: " << r.out;
}

// The same replay through the rules: the coin, the goal and the score.
TEST_F(StageSourceTest, ReplayRecordsTheClearAndTheCoin) {
    for (const char* f : {"btable0.tsv", "_stage0.csv", "_stage0_.csv"})
        fs::copy_file(fs::path(GAME_DIR) / "data2" / f, fs::path("data2") / f);
    std::vector<kit::InputStep> steps;
    std::string error;
    ASSERT_TRUE(kit::parseInputScript(readText(fs::path(SOURCE_DIR) / "tests" / "replays" / "stage0.txt"), steps, error))
        << error;
    world.loadStage(0);
    // Stops at 760 frames, as the headless run does, or on the first frame after which world.left
    // holds a reason.
    for (long long frame = 0; frame < 760 && world.left.empty(); ++frame) {
        std::uint32_t word = 0;
        // The word in force is that of the last listed step whose frame has come, so the steps
        // must be listed in frame order.
        for (const kit::InputStep& s : steps)
            if (s.frame <= frame) word = s.word;
        world.play(word);
    }
    EXPECT_EQ(world.left, std::vector<int>{LEAVE_CLEARED});
    EXPECT_TRUE(world.run.cleared);
    EXPECT_EQ(world.run.nextStage, 1);
    EXPECT_EQ(world.run.coinFlag, 1);
    EXPECT_GT(world.run.score, 10000);
}

// The game's own reading of a stage: the layers through their scrambled
// cache copies, written on the first read and used after it while they are
// not older than the stage file.
class GameStageFiles : public ActionTest {
protected:
    TempGameDir dir;
    GameStageWorld world;
};

TEST_F(GameStageFiles, CacheIsWrittenOnceAndUsedAfterwards) {
    writeTable(0, {plainBlock(1)});
    Grid g(3, 3);
    g.at(1, 1) = 1;
    writeStage(0, g, 10, 20, 4000);
    // The first load finds no cache, reads the csv and writes both scrambled copies.
    const StageBytes first = loadGameStage(0);
    ASSERT_TRUE(fs::exists("data2/st/_stage0.ddv"));
    ASSERT_TRUE(fs::exists("data2/st/_stage0_.ddv"));
    EXPECT_FALSE(fs::exists("data2/st/_stage0.ddv.tmp")) << "no temporary file is left beside it";
    EXPECT_NE(readText("data2/st/_stage0.ddv"), readText("data2/_stage0.csv")) << "scrambled";
    EXPECT_EQ(first.bytes[STAGE_FRONT], readText("data2/_stage0.csv"));
    // Read again from the cache: the same bytes.
    fs::remove("data2/_stage0.csv");
    // With the csv gone, this load can only come from the cache.
    EXPECT_TRUE(loadGameStage(0) == first);
    world.loadStage(0);
    EXPECT_EQ(world.objectCount, 1);
}

TEST_F(GameStageFiles, AnEditedStageIsNeverHiddenByAnOlderCache) {
    writeTable(0, {plainBlock(1)});
    Grid g(3, 3);
    g.at(1, 1) = 1;
    writeStage(0, g, 10, 20, 4000);
    world.loadStage(0);
    ASSERT_EQ(world.objectCount, 1);
    // The stage file changes after the cache was written.
    const auto cacheTime = fs::last_write_time("data2/st/_stage0.ddv");
    Grid empty(3, 3);
    writeStage(0, empty, 10, 20, 4000);
    // The stage's write time is set 2 seconds past the cache's so it is surely later, however
    // coarse the file times are.
    fs::last_write_time("data2/_stage0.csv", cacheTime + std::chrono::seconds(2));
    world.loadStage(0);
    EXPECT_EQ(world.objectCount, 0);
    // The slot the earlier block used is cleared, not just left out of the count.
    EXPECT_FALSE(world.objects[0].active) << "the block the earlier load placed is gone";
}

TEST_F(GameStageFiles, MissingFilesLoadAnEmptyStageAndLogTheTable) {
    world.loadStage(3);
    EXPECT_EQ(world.objectCount, 0);
    EXPECT_EQ(readText("log.txt"), "TABLEファイルが存在してません！\n");
    EXPECT_FALSE(fs::exists("data2/st/_stage3.ddv")) << "nothing to keep a copy of";
}

TEST_F(GameStageFiles, ACacheThatCannotBeWrittenIsLoggedAndTheStageStillLoads) {
    writeTable(0, {plainBlock(1)});
    Grid g(2, 2);
    g.at(1, 1) = 1;
    writeStage(0, g, 10, 20, 4000);
    // Without the st folder neither cache copy can be written; both failures are logged, front
    // layer first, and the stage still loads from the csv.
    fs::remove_all("data2/st");
    world.loadStage(0);
    EXPECT_EQ(world.objectCount, 1);
    EXPECT_EQ(readText("log.txt"), "stage cache data2/st/_stage0.ddv could not be written\n"
                                   "stage cache data2/st/_stage0_.ddv could not be written\n");
}

}  // namespace
