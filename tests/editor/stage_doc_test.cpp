// The editor's stage: edits, undo, checks, and the files it writes as the
// rules read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "editor/stage_doc.h"
#include "frame/stage_files.h"
#include "rules/action_world.h"
#include "rules/stage.h"

namespace {

using namespace editor;

// A floor along the bottom, the start on its left and a goal on its right.
Stage smallStage() {
    Stage s = Stage::empty(24, 15);
    fill(s, MAIN, Rect::of(0, 14, 23, 14), 1);
    s.setStartCell(1, 13);
    s.set(MAIN, 22, 13, 5);
    return s;
}

int countType(const Stage& s, int layer, int type) {
    return static_cast<int>(std::count(s.cells[layer].begin(), s.cells[layer].end(), type));
}

TEST(StageDoc, FillCopyPasteAndMoveTouchOnlyTheirCells) {
    Stage s = Stage::empty(30, 15);
    fill(s, MAIN, Rect::of(5, 3, 2, 1), 3);  // corners in any order
    EXPECT_EQ(countType(s, MAIN, 3), 12);
    EXPECT_EQ(s.at(MAIN, 2, 1), 3);
    EXPECT_EQ(s.at(MAIN, 5, 3), 3);
    EXPECT_EQ(s.at(MAIN, 6, 3), 0);
    EXPECT_EQ(countType(s, SECOND, 3), 0) << "the other layer is left alone";

    s.set(MAIN, 3, 2, 0);  // a hole in the block
    const Clip clip = copy(s, MAIN, Rect::of(2, 1, 5, 3));
    ASSERT_EQ(clip.width, 4);
    ASSERT_EQ(clip.height, 3);
    s.set(MAIN, 11, 11, 7);
    paste(s, MAIN, clip, 10, 10);
    EXPECT_EQ(s.at(MAIN, 10, 10), 3);
    EXPECT_EQ(s.at(MAIN, 11, 11), 7) << "an empty cell of the clip keeps what is under it";
    EXPECT_EQ(countType(s, MAIN, 3), 22);
    // Past the edge: the part outside is dropped, nothing wraps.
    paste(s, MAIN, clip, 28, 13);
    EXPECT_EQ(s.at(MAIN, 28, 13), 3);
    EXPECT_EQ(s.at(MAIN, 28, 14), 3);
    EXPECT_EQ(s.at(MAIN, 29, 14), 0) << "the hole of the clip";
    EXPECT_EQ(s.at(MAIN, 0, 14), 0);

    Stage m = Stage::empty(30, 15);
    fill(m, SECOND, Rect::of(0, 0, 1, 1), 2);
    move(m, SECOND, Rect::of(0, 0, 1, 1), 1, 0);  // overlapping its old place
    EXPECT_EQ(m.at(SECOND, 0, 0), 0);
    EXPECT_EQ(m.at(SECOND, 1, 0), 2);
    EXPECT_EQ(m.at(SECOND, 2, 1), 2);
    EXPECT_EQ(countType(m, SECOND, 2), 4);
}

TEST(StageDoc, ResizeKeepsTheTopLeftAndStaysInTheLimits) {
    Stage s = smallStage();
    s.resize(20, 15);
    EXPECT_EQ(s.columns, 20);
    EXPECT_EQ(s.at(MAIN, 19, 14), 1);
    EXPECT_TRUE(s.hasStart());
    s.setStartCell(19, 13);
    s.resize(1, 1);
    EXPECT_EQ(s.columns, MIN_COLUMNS);
    EXPECT_EQ(s.rows, MIN_ROWS);
    s.resize(100000, 100000);
    EXPECT_EQ(s.columns, MAX_COLUMNS);
    EXPECT_EQ(s.rows, MAX_ROWS);
    EXPECT_EQ(s.at(MAIN, 0, 14), 1);
    EXPECT_EQ(s.at(MAIN, 20, 14), 0);
    EXPECT_EQ(s.cells[MAIN].size(), static_cast<std::size_t>(MAX_COLUMNS) * MAX_ROWS);
}

TEST(StageDoc, UndoAndRedoGoBackAndForthThroughEveryStep) {
    Stage s = Stage::empty(40, 15);
    History h;
    const int steps = 220;  // more than the 200 a player is promised
    for (int i = 0; i < steps; ++i) {
        h.remember(s);
        s.set(MAIN, i % 40, i / 40, 3);
    }
    const Stage last = s;
    EXPECT_EQ(countType(s, MAIN, 3), steps);
    for (int i = steps; i > 0; --i) {
        ASSERT_TRUE(h.undo(s)) << "undo " << i;
        EXPECT_EQ(countType(s, MAIN, 3), i - 1);
    }
    EXPECT_FALSE(h.undo(s));
    EXPECT_EQ(s, Stage::empty(40, 15));
    for (int i = 0; i < steps; ++i) ASSERT_TRUE(h.redo(s));
    EXPECT_FALSE(h.redo(s));
    EXPECT_EQ(s, last);
    // A new change after an undo drops what could be redone.
    ASSERT_TRUE(h.undo(s));
    h.remember(s);
    s.set(SECOND, 0, 0, 2);
    EXPECT_FALSE(h.canRedo());
    // The oldest steps go first once the depth is reached.
    History deep;
    Stage d = Stage::empty();
    for (std::size_t i = 0; i < History::DEPTH + 10; ++i) {
        deep.remember(d);
        d.score = static_cast<int>(i) + 1;
    }
    EXPECT_EQ(deep.undoCount(), History::DEPTH);
}

bool hasFault(const std::vector<Fault>& faults, const std::string& what, int c = -1, int r = -1) {
    return std::any_of(faults.begin(), faults.end(), [&](const Fault& f) {
        return f.what == what && (c < 0 || (f.column == c && f.row == r));
    });
}

TEST(StageDoc, ChecksNameEachFaultAndItsCell) {
    EXPECT_TRUE(check(smallStage()).empty());
    const struct {
        const char* name;
        void (*spoil)(Stage&);
        const char* fault;
        int c, r;
    } cases[] = {
        {"no start", [](Stage& s) { s.startX = s.startY = -1; }, "no_start", -1, -1},
        {"no goal", [](Stage& s) { s.set(MAIN, 22, 13, 0); }, "no_goal", -1, -1},
        {"an undefined type", [](Stage& s) { s.set(SECOND, 4, 2, 500); }, "undefined", 4, 2},
        {"a column out of range", [](Stage& s) { s.table[3][COL_CELL] = 100; }, "column", -1, -1},
        {"an angle out of range", [](Stage& s) { s.table[12][COL_ANGLE] = 360; }, "column", -1, -1},
        {"a type number out of range", [](Stage& s) { s.table[998] = defaultRow(); }, "type_number", -1, -1},
        {"a score out of range", [](Stage& s) { s.score = -1; }, "score", -1, -1},
        {"a start in a wall", [](Stage& s) { s.set(SECOND, 1, 13, 3); }, "start_blocked", 1, 13},
        {"a start on a knife", [](Stage& s) { s.set(MAIN, 1, 13, 11); }, "start_blocked", 1, 13},
        {"no room for a side wall",
         [](Stage& s) {
             s.set(MAIN, 23, 0, 1);
             s.set(SECOND, 23, 0, 1);
         },
         "wall_corner", 23, 0},
        {"too many blocks", [](Stage& s) {
             s.resize(MAX_COLUMNS, MAX_ROWS);
             fill(s, MAIN, Rect::of(0, 20, MAX_COLUMNS - 1, 60), 3);
         }, "blocks", -1, -1},
        {"too many knives in a layer", [](Stage& s) {
             s.resize(MAX_COLUMNS, MAX_ROWS);
             fill(s, SECOND, Rect::of(0, 20, MAX_COLUMNS - 1, 40), 11);
         }, "hazards", -1, -1},
    };
    for (const auto& c : cases) {
        Stage s = smallStage();
        c.spoil(s);
        const auto faults = check(s);
        EXPECT_TRUE(hasFault(faults, c.fault, c.c, c.r)) << c.name;
    }
    // The goal in the second layer is a goal.
    Stage s = smallStage();
    s.set(MAIN, 22, 13, 0);
    s.set(SECOND, 22, 13, 5);
    EXPECT_FALSE(hasFault(check(s), "no_goal"));
}

// The rules have no death below the stage: a character stepping into a
// pit in the bottom row falls for ever, her score running down, and the
// play never ends by itself. The editor warns of every such stretch.
TEST(StageDoc, APitInTheBottomRowIsAFallThatNeverEndsAndIsWarnedOf) {
    Stage pit = smallStage();
    fill(pit, MAIN, Rect::of(3, 14, 5, 14), 0);
    ActionWorld world;
    world.beginRun(toBytes(pit, 0), 0);
    // Walk right into the pit, then nothing for a long while.
    for (int i = 0; i < 1800; ++i) world.step(i >= 70 && i < 110 ? (1u << 2) : 0);
    EXPECT_EQ(world.run.phase, PHASE_PLAY) << "no death however far she falls";
    EXPECT_GT(world.run.chara.y, 15 * CELL * 10) << "far below the stage";

    EXPECT_TRUE(warnings(smallStage()).empty()) << "a whole floor";
    const struct {
        const char* name;
        void (*make)(Stage&);
        std::vector<std::pair<int, int>> stretches;  // first and last column of each
    } cases[] = {
        {"a pit of three", [](Stage& s) { fill(s, MAIN, Rect::of(3, 14, 5, 14), 0); }, {{3, 5}}},
        {"two pits and the edges",
         [](Stage& s) {
             fill(s, MAIN, Rect::of(0, 14, 0, 14), 0);
             fill(s, MAIN, Rect::of(10, 14, 11, 14), 0);
             fill(s, MAIN, Rect::of(23, 14, 23, 14), 0);
         },
         {{0, 0}, {10, 11}, {23, 23}}},
        {"the second layer's floor counts", [](Stage& s) {
             fill(s, MAIN, Rect::of(3, 14, 5, 14), 0);
             fill(s, SECOND, Rect::of(3, 14, 5, 14), 1);
         }, {}},
        {"knives there kill: no endless fall", [](Stage& s) { fill(s, MAIN, Rect::of(3, 14, 5, 14), 11); }, {}},
        {"a gem is no floor", [](Stage& s) { fill(s, MAIN, Rect::of(7, 14, 7, 14), 6); }, {{7, 7}}},
        {"a taller stage's bottom is its own", [](Stage& s) { s.resize(24, 20); }, {{0, 23}}},
    };
    for (const auto& c : cases) {
        Stage s = smallStage();
        c.make(s);
        const auto found = warnings(s);
        ASSERT_EQ(found.size(), c.stretches.size()) << c.name;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].what, "no_floor") << c.name;
            EXPECT_EQ(found[i].row, s.rows - 1) << c.name;
            EXPECT_EQ(found[i].column, c.stretches[i].first) << c.name;
            EXPECT_EQ(found[i].value, c.stretches[i].second) << c.name;
        }
        EXPECT_TRUE(check(s).empty()) << c.name << ": a warning does not stop a save";
    }
}

// The files, read back by the rules themselves: the start, every block,
// the table, and walls at both sides that keep the character on the stage.
TEST(StageDoc, WrittenFilesReadBackAndPlayInTheRules) {
    Stage s = smallStage();
    s.set(SECOND, 10, 5, 3);
    s.set(MAIN, 6, 13, 6);
    s.score = 1234;
    s.table[3][COL_SPEED] = 7;

    const auto dir = std::filesystem::temp_directory_path() / ("velmora-editor-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::string why;
    ASSERT_TRUE(writeStage(dir.string(), 4, s, why)) << why;
    for (const char* name : {"btable4.tsv", "_stage4.csv", "_stage4_.csv"})
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(dir / "st")) << "no cache beside a pack's stage";

    FolderStageReader reader(dir.string());
    const StageBytes bytes = readStage(reader, 4);
    EXPECT_EQ(bytes, toBytes(s, 4));
    EXPECT_NE(bytes.bytes[STAGE_FRONT].find("\r\n"), std::string::npos) << "CR LF lines, as the reader wants";
    Stage back;
    ASSERT_TRUE(fromBytes(bytes, back, why)) << why;
    EXPECT_EQ(back, s) << "the side walls are not part of the edited stage";

    ActionWorld world;
    world.beginRun(bytes, 0);
    EXPECT_EQ(world.run.startX, 38);
    EXPECT_EQ(world.run.startY, 419);
    EXPECT_EQ(world.run.score, 1234);
    EXPECT_EQ(world.run.maxCamX, (24 - 20) * 32);
    // 24 floor cells, the goal, the gem and the second layer's stone, and the two walls.
    EXPECT_EQ(world.objectCount, 24 + 1 + 1 + 1 + 2);
    EXPECT_EQ(world.blockTypes[3].speed, 0.7);
    EXPECT_EQ(world.blockTypes[5].target, -2);
    // Walking left for a while stays on the stage: the wall stops her.
    for (int i = 0; i < 240; ++i) world.step(i < 70 ? 0 : (1u << 1));
    EXPECT_GE(world.run.chara.x, 0.0);
    EXPECT_EQ(world.run.phase, PHASE_PLAY);
    std::filesystem::remove_all(dir);
}

// A save cut off after each of its steps, as by a kill: once the folder is
// settled, the stage is the old one whole or the new one whole, and no
// piece of the save is left.
TEST(StageDoc, ASaveCutOffAnywhereLeavesAWholeStage) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("velmora-cut-" + std::to_string(::getpid()));
    Stage before = smallStage(), after = smallStage();
    after.resize(30, 20);
    after.set(MAIN, 12, 13, 3);
    after.table[3][COL_SPEED] = 9;
    const StageBytes oldBytes = toBytes(before, 2), newBytes = toBytes(after, 2);
    for (int cut = 0; cut < STAGE_SAVE_STEPS; ++cut) {
        SCOPED_TRACE(cut);
        fs::remove_all(dir);
        std::string why;
        ASSERT_TRUE(writeStage(dir.string(), 2, before, why)) << why;
        writeStageFiles(dir.string(), newBytes, why, [&](StageSaveStep step) { return static_cast<int>(step) < cut; });
        settleStageFiles(dir.string());
        FolderStageReader reader(dir.string());
        const StageBytes read = readStage(reader, 2);
        // Once the journal is written the save is finished; before, it is let go.
        EXPECT_EQ(read, cut >= static_cast<int>(StageSaveStep::JOURNAL) ? newBytes : oldBytes);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"_stage2.csv", "_stage2_.csv", "btable2.tsv"}));
    }
    // Half a new file (a kill while writing it) and a half-written journal.
    std::ofstream(dir / "_stage2.csv.new.tmp") << "1,2,";
    std::ofstream(dir / "stage2.saving.tmp") << "sta";
    std::ofstream(dir / "btable2.tsv.new") << "// half";
    std::ofstream(dir / "notes.new") << "not ours";
    settleStageFiles(dir.string());
    FolderStageReader reader(dir.string());
    EXPECT_EQ(readStage(reader, 2), newBytes);
    EXPECT_FALSE(fs::exists(dir / "_stage2.csv.new.tmp"));
    EXPECT_FALSE(fs::exists(dir / "stage2.saving.tmp"));
    EXPECT_FALSE(fs::exists(dir / "btable2.tsv.new"));
    EXPECT_TRUE(fs::exists(dir / "notes.new")) << "a file of no save is left alone";
    fs::remove_all(dir);
}

// An autosave that keeps failing is tried once, then only every RETRY
// frames; the first failure of a run of them is the one logged.
TEST(StageDoc, AFailingAutosaveWaitsBeforeTryingAgain) {
    AutosaveClock clock;
    EXPECT_FALSE(clock.tick()) << "nothing changed";
    clock.changed();
    std::vector<int> tried;
    int logged = 0;
    for (int frame = 1; frame <= 4000; ++frame)
        if (clock.tick()) {
            tried.push_back(frame);
            logged += clock.failed();
        }
    EXPECT_EQ(tried, (std::vector<int>{AutosaveClock::DELAY, AutosaveClock::DELAY + AutosaveClock::RETRY,
                                       AutosaveClock::DELAY + 2 * AutosaveClock::RETRY}));
    EXPECT_EQ(logged, 1);
    EXPECT_TRUE(clock.failing());
    // It works again: the next change is saved after DELAY, and a later
    // failure is logged anew.
    clock.saved();
    EXPECT_FALSE(clock.failing());
    EXPECT_FALSE(clock.tick()) << "saved: nothing to do until a change";
    clock.changed();
    int frames = 1;
    while (!clock.tick()) ++frames;
    EXPECT_EQ(frames, AutosaveClock::DELAY);
    EXPECT_TRUE(clock.failed());
}

TEST(StageDoc, FilesThatAreNoEditableStageAreRefused) {
    const struct {
        const char* name;
        const char* front;
        const char* back;
    } cases[] = {
        {"too narrow", "38,419,10,15,0\r\n", "32,32,10,15,0\r\n"},
        {"too tall", "38,419,20,1000,0\r\n", "32,32,20,1000,0\r\n"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        StageBytes b;
        b.present[STAGE_FRONT] = b.present[STAGE_BACK] = true;
        b.bytes[STAGE_FRONT] = c.front;
        b.bytes[STAGE_BACK] = c.back;
        Stage s;
        std::string why;
        EXPECT_FALSE(fromBytes(b, s, why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(StageDoc, PicturesOfTypesAreTheCellsTheGameDraws) {
    const Stage s = Stage::empty();
    EXPECT_EQ(pictureCell(s.table.at(1)), 0);
    EXPECT_EQ(pictureCell(s.table.at(6)), 70) << "a blue gem at rest";
    EXPECT_EQ(pictureCell(s.table.at(7)), 80);
    EXPECT_EQ(pictureCell(s.table.at(8)), 90);
    EXPECT_EQ(pictureCell(s.table.at(9)), 13) << "the continue point shows its own cell";
    EXPECT_TRUE(isGoal(s.table.at(5)));
    EXPECT_FALSE(isGoal(s.table.at(9)));
    TypeRow transform = defaultRow();
    transform[COL_TARGET] = 3;
    transform[COL_FLAGS] = 16;
    EXPECT_FALSE(isGoal(transform)) << "a transform's target is a type, not a stage";
}

}  // namespace
