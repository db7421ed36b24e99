// Kept runs through the real headless game on a stage of our own: the best
// run's file, its replay, Watch, the ghost and the files it will not use.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>

#include "action_fixture.h"
#include "frame/run_file.h"
#include "frame/settings.h"
#include "frame/stage_source.h"
#include "platform/kit.h"
#include "support/run_program.h"

namespace {

using testing_support::RunResult;

// Walks right from the start: over the continue point (column 4) to the goal
// (column 12); then, 180 frames into the clear panel, on to the map.
constexpr const char* STRAIGHT = "0 right\n400 -\n";
constexpr int STRAIGHT_FRAMES = 400;

class RunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_symlink(fs::path(GAME_DIR) / "data", dir.path() / "data");
        writeTable(0, {plainBlock(1), goalBlock(2, 1), itemBlock(3, 500), itemBlock(4, -1)});
        Grid g(20, 15);
        g.floor(14, 1);
        g.at(4, 13) = 4;
        g.at(7, 13) = 3;
        g.at(12, 13) = 2;
        writeStage(0, g, 32, 400, 5000);
    }
    RunResult play(const fs::path& where, const std::string& script, int frames) {
        writeText(where / "input.txt", script);
        return testing_support::runProgram(
            where, {HEADLESS_BIN, "--stage", "0", "--frames", std::to_string(frames), "--input", "input.txt"});
    }
    RunResult play(const std::string& script, int frames) { return play(dir.path(), script, frames); }
    // Another game folder holding the same stage.
    fs::path twin(const std::string& name) {
        const fs::path p = dir.path() / name;
        fs::create_directories(p / "data2" / "st");
        fs::create_symlink(fs::path(GAME_DIR) / "data", p / "data");
        for (const char* f : {"btable0.tsv", "_stage0.csv", "_stage0_.csv"})
            fs::copy_file(dir.path() / "data2" / f, p / "data2" / f);
        return p;
    }
    runs::Run kept(const fs::path& where = {}) {
        runs::Run run;
        std::string why;
        const fs::path base = where.empty() ? dir.path() : where;
        EXPECT_TRUE(runs::parseRun(readText(base / "runs/stage0.txt"), run, why)) << why;
        EXPECT_EQ(run.stage, 0);
        return run;
    }
    static std::string sceneAt(const RunResult& r) {
        const std::size_t at = r.out.find(" scene=");
        return at == std::string::npos ? "?" : r.out.substr(at + 7, 1);
    }
    TempGameDir dir;
};

TEST_F(RunsTest, AClearKeepsARunThatReplaysToTheSameClearInExactlyItsFrames) {
    ASSERT_EQ(play(STRAIGHT, STRAIGHT_FRAMES).exitCode, 0);
    ASSERT_TRUE(fs::exists(dir.path() / "runs/stage0.txt"));
    const runs::Run run = kept();
    // Without a death every frame after the 60 of the start panel is play.
    EXPECT_EQ(run.time, run.frames() - 60);
    EXPECT_GT(run.time, 0);
    EXPECT_LT(run.frames(), STRAIGHT_FRAMES);

    // The file itself is the input of the replay, in a folder of its own:
    // one frame short it does not reach the goal, in its frames it clears
    // with the same run.
    const fs::path other = twin("replay");
    fs::copy_file(dir.path() / "runs/stage0.txt", other / "best.txt");
    auto replay = [&](long long frames) {
        return testing_support::runProgram(
            other, {HEADLESS_BIN, "--stage", "0", "--frames", std::to_string(frames), "--input", "best.txt"});
    };
    ASSERT_EQ(replay(run.frames() - 1).exitCode, 0);
    EXPECT_FALSE(fs::exists(other / "runs/stage0.txt")) << "cleared before the recorded frame";
    ASSERT_EQ(replay(run.frames()).exitCode, 0);
    EXPECT_EQ(readText(other / "runs/stage0.txt"), readText(dir.path() / "runs/stage0.txt"));
}

TEST_F(RunsTest, OnlyAFasterClearReplacesTheBestRun) {
    auto delayed = [](int wait) {
        return "0 -\n" + std::to_string(60 + wait) + " right\n460 -\n";
    };
    ASSERT_EQ(play(delayed(30), STRAIGHT_FRAMES + 60).exitCode, 0);
    const std::string slow = readText(dir.path() / "runs/stage0.txt");
    const runs::Run slowRun = kept();

    ASSERT_EQ(play(delayed(50), STRAIGHT_FRAMES + 60).exitCode, 0);
    EXPECT_EQ(readText(dir.path() / "runs/stage0.txt"), slow) << "a slower clear replaced the best";

    ASSERT_EQ(play(delayed(10), STRAIGHT_FRAMES + 60).exitCode, 0);
    const runs::Run fast = kept();
    EXPECT_EQ(fast.time, slowRun.time - 20);

    // The same time again is no new best either.
    const std::string best = readText(dir.path() / "runs/stage0.txt");
    ASSERT_EQ(play(delayed(10), STRAIGHT_FRAMES + 60).exitCode, 0);
    EXPECT_EQ(readText(dir.path() / "runs/stage0.txt"), best);
}

TEST_F(RunsTest, ContinuesCountTheFramesOfPlayOnBothSides) {
    // Over the continue point, self-destruct, continue, on to the goal.
    ASSERT_EQ(play("0 right\n110 c+right\n111 -\n200 z\n201 right\n600 -\n", 700).exitCode, 0);
    const runs::Run run = kept();
    // Play is frames 60..109 (the self-destruct frame included: 51), then
    // after the retry panel (200) and the new start panel (201..260) from
    // 261 to the goal.
    EXPECT_EQ(run.time, 51 + (run.frames() - 261));
}

TEST_F(RunsTest, ARestartFromTheBeginningStartsTheRunAfresh) {
    // Self-destruct before the continue point, retry from the start, walk.
    ASSERT_EQ(play("0 right\n70 c+right\n71 -\n160 z\n161 right\n600 -\n", 700).exitCode, 0);
    const fs::path other = twin("straight");
    ASSERT_EQ(play(other, STRAIGHT, STRAIGHT_FRAMES).exitCode, 0);
    EXPECT_EQ(readText(dir.path() / "runs/stage0.txt"), readText(other / "runs/stage0.txt"));
}

// A best run with a death and a continue: played with the records kept it
// would count a retry and a death.
constexpr const char* WITH_CONTINUE = "0 right\n110 c+right\n111 -\n200 z\n201 right\n600 -\n";
// After the clear panel (from about 420) the map is entered at 800.
constexpr const char* TO_MAP = "800 z\n801 -\n";

TEST_F(RunsTest, WatchPlaysTheRunAndLeavesTheSaveFileAlone) {
    ASSERT_EQ(play(std::string(WITH_CONTINUE) + TO_MAP, 2000).exitCode, 0);
    const std::string saved = readText(dir.path() / "HiScore.dat");
    ASSERT_EQ(saved.size(), 2514u);
    const std::string runFile = readText(dir.path() / "runs/stage0.txt");

    // Tab on the map: the stage plays again from the run.
    const std::string watch = std::string(WITH_CONTINUE) + TO_MAP + "820 tab\n821 -\n";
    fs::remove(dir.path() / "HiScore.dat");
    EXPECT_EQ(sceneAt(play(watch, 1000)), "2");
    // It clears and lingers on the clear panel, then goes back by itself.
    fs::remove(dir.path() / "HiScore.dat");
    const RunResult whole = play(watch, 2000);
    EXPECT_EQ(sceneAt(whole), "3") << whole.out;
    EXPECT_EQ(readText(dir.path() / "HiScore.dat"), saved);
    EXPECT_EQ(readText(dir.path() / "runs/stage0.txt"), runFile);

    // Any button ends it at once.
    for (const char* key : {"x", "left", "z", "tab"}) {
        SCOPED_TRACE(key);
        fs::remove(dir.path() / "HiScore.dat");
        const RunResult r = play(watch + "900 " + key + "\n901 -\n", 905);
        EXPECT_EQ(sceneAt(r), "3") << r.out;
        EXPECT_EQ(readText(dir.path() / "HiScore.dat"), saved);
    }
}

TEST_F(RunsTest, TheGhostChangesNothingOfTheLiveRun) {
    // The best run, then a slower live run with the ghost on and off.
    ASSERT_EQ(play(WITH_CONTINUE, 700).exitCode, 0);
    const std::string best = readText(dir.path() / "runs/stage0.txt");
    // 30 frames behind the best run, with the same death and continue.
    const std::string live = "0 -\n90 right\n140 c+right\n141 -\n230 z\n231 right\n600 -\n800 z\n801 -\n";
    struct Outcome {
        std::string out, save, shot;
    };
    auto run = [&](bool ghost) {
        const fs::path where = twin(ghost ? "ghost-on" : "ghost-off");
        fs::create_directories(where / "runs");
        writeText(where / "runs/stage0.txt", best);
        writeText(where / "settings.ini", ghost ? "ghost = 1\n" : "ghost = 0\n");
        Outcome o;
        o.out = play(where, live, 900).out;
        o.save = readText(where / "HiScore.dat");
        // A frame where the ghost runs ahead of the character (before its
        // self-destruct at 110).
        const RunResult shot = testing_support::runProgram(
            where, {HEADLESS_BIN, "--stage", "0", "--frames", "101", "--input", "input.txt", "--shot", "100:shot.png"});
        EXPECT_EQ(shot.exitCode, 0) << shot.out;
        o.shot = readText(where / "shot.png");
        EXPECT_FALSE(o.shot.empty());
        return o;
    };
    const Outcome on = run(true);
    const Outcome off = run(false);
    EXPECT_EQ(on.out, off.out);
    ASSERT_EQ(on.save.size(), 2514u);
    EXPECT_EQ(on.save, off.save);
    // The ghost was there to see.
    EXPECT_TRUE(on.shot != off.shot) << "no ghost drawn";
}

// The screen shot's pixels as RGB, empty when it cannot be read.
std::vector<std::uint8_t> shotPixels(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    return rgb;
}

double luminance(const std::uint8_t* rgb) {
    auto lin = [](std::uint8_t v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(rgb[0]) + 0.7152 * lin(rgb[1]) + 0.0722 * lin(rgb[2]);
}

TEST_F(RunsTest, InTheFinishedLookTheGhostIsLightAndOutlinedAndWhoseRunStandsOnAPlate) {
    ASSERT_EQ(play(WITH_CONTINUE, 700).exitCode, 0);
    const std::string best = readText(dir.path() / "runs/stage0.txt");
    // The frame where the ghost runs ahead of the character, shot with the
    // ghost on and off: the pixels that differ are the ghost's.
    auto shot = [&](const std::string& name, const std::string& settings) {
        const fs::path where = twin(name);
        fs::create_directories(where / "runs");
        writeText(where / "runs/stage0.txt", best);
        writeText(where / "settings.ini", settings);
        writeText(where / "input.txt", "0 -\n90 right\n");
        const RunResult r = testing_support::runProgram(
            where, {HEADLESS_BIN, "--stage", "0", "--frames", "101", "--input", "input.txt", "--shot", "100:shot.png"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return shotPixels(where / "shot.png");
    };
    struct Ghost {
        int pixels = 0;
        double meanLuminance = 0;
    };
    auto ghost = [&](const char* look) {
        const auto on = shot(std::string(look) + "-on", std::string("ghost = 1\nlook = ") + look + "\n");
        const auto off = shot(std::string(look) + "-off", std::string("ghost = 0\nlook = ") + look + "\n");
        EXPECT_EQ(on.size(), 640u * 480u * 3u) << look;
        EXPECT_EQ(on.size(), off.size()) << look;
        Ghost g;
        for (std::size_t i = 0; i + 2 < on.size() && i + 2 < off.size(); i += 3)
            if (on[i] != off[i] || on[i + 1] != off[i + 1] || on[i + 2] != off[i + 2]) {
                ++g.pixels;
                g.meanLuminance += luminance(&on[i]);
            }
        if (g.pixels) g.meanLuminance /= g.pixels;
        return g;
    };
    const Ghost classic = ghost("classic");
    const Ghost finished = ghost("finished");
    ASSERT_GT(classic.pixels, 100) << "no ghost drawn";
    // The outline widens it by a pixel all round, and it is light: brighter
    // than the see-through classic ghost and clearly light over the dark
    // backdrop (knives and Nagisa are about 0.3).
    EXPECT_GT(finished.pixels, classic.pixels + 40);
    EXPECT_GT(finished.meanLuminance, classic.meanLuminance);
    EXPECT_GT(finished.meanLuminance, 0.3);

    // Another player's run: whose it is stands on a small plate with a gold
    // edge in the finished look, as plain grey text in the classic one.
    auto worldShot = [&](const char* look) {
        const fs::path where = twin(std::string(look) + "-world");
        fs::create_directories(where / "runs/world");
        writeText(where / "runs/world/stage0.record.txt", best);
        writeText(where / "runs/world/stage0.record.txt.who", "ann");
        writeText(where / "settings.ini", std::string("ghost = record\nlook = ") + look + "\n");
        writeText(where / "input.txt", "0 -\n90 right\n");
        const RunResult r = testing_support::runProgram(where, {HEADLESS_BIN, "--ranking-host", "127.0.0.1:1", "--stage",
                                                                "0", "--frames", "101", "--input", "input.txt", "--shot",
                                                                "100:shot.png"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return shotPixels(where / "shot.png");
    };
    const auto plateAt = [](const std::vector<std::uint8_t>& px, int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * 640 + x) * 3;
        return i + 2 < px.size() ? (px[i] << 16 | px[i + 1] << 8 | px[i + 2]) : -1;
    };
    const auto classicWorld = worldShot("classic"), finishedWorld = worldShot("finished");
    // The plate's left edge, down its height, is the manor's gold.
    for (int y : {26, 32, 38}) {
        EXPECT_EQ(plateAt(finishedWorld, 3, y), 0xf2c14e) << y;
        EXPECT_NE(plateAt(classicWorld, 3, y), 0xf2c14e) << y;
    }
}

// Which run the ghost races: one picked on the world board wins, then the
// setting's world run (record or above) when one was fetched and still
// clears here, else the player's own best.
TEST_F(RunsTest, TheGhostIsTheChosenRunThenTheSettingsWorldRunThenTheOwnBest) {
    ASSERT_EQ(play(WITH_CONTINUE, 700).exitCode, 0);
    const fs::path other = twin("other");
    ASSERT_EQ(play(other, STRAIGHT, 600).exitCode, 0);
    runs::Run own = kept(), world = kept(other);
    ASSERT_NE(own.time, world.time);

    const fs::path was = fs::current_path();
    fs::current_path(dir.path());
    kit::setFileRoots("", "");
    runs::resetCache();
    const StageBytes bytes = loadGameStage(0);
    auto ghost = [&](const char* setting, std::string& who) {
        writeText(dir.path() / "settings.ini", setting);
        settings::load();
        runs::Run out;
        return runs::ghostFor(0, bytes, out, who) ? out.time : -1;
    };
    std::string who = "?";
    EXPECT_EQ(ghost("ghost = 0\n", who), -1);
    EXPECT_EQ(ghost("ghost = 1\n", who), own.time);
    EXPECT_EQ(who, "");
    EXPECT_EQ(ghost("ghost = record\n", who), own.time) << "no world run fetched yet";
    ASSERT_TRUE(runs::keepWorldRun(world, "record", "ace\nforged line", bytes));
    EXPECT_EQ(ghost("ghost = record\n", who), world.time);
    EXPECT_EQ(who, "ace");
    EXPECT_EQ(ghost("ghost = above\n", who), own.time);
    // A world file edited to claim another time is not raced.
    std::string text = readText(dir.path() / runs::worldRunPath(0, "record"));
    const std::size_t at = text.find("# time ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, "# time 1");
    writeText(dir.path() / runs::worldRunPath(0, "record"), text);
    EXPECT_EQ(ghost("ghost = record\n", who), own.time);
    // Picked on the board: wins over every setting, even none.
    runs::chooseGhost(world, "ace");
    EXPECT_EQ(ghost("ghost = 0\n", who), world.time);
    EXPECT_EQ(who, "ace");
    runs::resetCache();
    settings::reset();
    fs::current_path(was);
}

TEST_F(RunsTest, TheTimerShowsInPlayOnlyWhenAsked) {
    auto shot = [&](const char* settings, int frame) {
        writeText(dir.path() / "settings.ini", settings);
        writeText(dir.path() / "input.txt", STRAIGHT);
        const std::string at = std::to_string(frame);
        testing_support::runProgram(dir.path(), {HEADLESS_BIN, "--stage", "0", "--frames", at, "--input", "input.txt",
                                                 "--shot", std::to_string(frame - 1) + ":shot.png"});
        return readText(dir.path() / "shot.png");
    };
    EXPECT_TRUE(shot("show_timer = 1\n", 100) != shot("show_timer = 0\n", 100)) << "no timer in play";
    EXPECT_TRUE(shot("show_timer = 1\n", 30) == shot("", 30)) << "a timer on the start panel";
}

struct BadRunCase {
    const char* name;
    std::string text;
};

class BadRunTest : public RunsTest, public ::testing::WithParamInterface<BadRunCase> {};

// A whole run file of stage 0 that walks right, claiming a clear.
std::string runText(int stage = 0, const std::string& extraHeader = "", int floats = 0,
                    const std::string& body = "0 button:right\n160 -\n", long long frames = 160) {
    return "# velmora run\n# stage " + std::to_string(stage) + "\n# chara 0\n# version " + runs::gameVersion() +
           "\n# floats " + std::to_string(floats) + extraHeader + "\n# time 100\n# frames " + std::to_string(frames) +
           "\n" + body;
}

TEST_P(BadRunTest, IsNeitherUsedNorDeleted) {
    const BadRunCase& c = GetParam();
    writeText(dir.path() / "runs/stage0.txt", c.text);
    writeText(dir.path() / "settings.ini", "ghost = 1\n");
    // Self-destruct, go to the map from the retry panel, press Tab there.
    const RunResult r = play("0 -\n100 c\n101 -\n200 left\n201 -\n220 z\n221 -\n240 tab\n241 -\n", 300);
    EXPECT_EQ(sceneAt(r), "3") << "a Watch began: " << r.out;
    EXPECT_EQ(readText(dir.path() / "runs/stage0.txt"), c.text);
    const std::string log = readText(dir.path() / "log.txt");
    std::size_t lines = 0;
    for (std::size_t at = log.find("runs/stage0.txt"); at != std::string::npos; at = log.find("runs/stage0.txt", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadRunTest,
    ::testing::Values(BadRunCase{"Garbage", "\x01\x02 not a run at all\n"}, BadRunCase{"Empty", ""},
                      BadRunCase{"OtherStage", runText(3)},
                      BadRunCase{"CutShort", runText().substr(0, runText().size() - 6)},
                      BadRunCase{"KeyNotButton", runText(0, "", 0, "0 z\n160 -\n")},
                      BadRunCase{"FramesBackwards", runText(0, "", 0, "50 -\n0 button:right\n160 -\n")},
                      // Whole and well formed, but the run never reaches the goal.
                      BadRunCase{"DoesNotClear", runText()},
                      BadRunCase{"SevenFloats", runText(0, "", 7)},
                      BadRunCase{"LongerThanAnHour", runText(0, "", 0, "0 button:right\n216001 -\n", 216001)},
                      BadRunCase{"LastStepHeld", runText(0, "", 0, "0 -\n160 button:right\n")},
                      BadRunCase{"OtherFingerprint", runText(0, "\n# fingerprint 0123456789abcdef")}),
    [](const ::testing::TestParamInfo<BadRunCase>& info) { return std::string(info.param.name); });

// A real clear whose header was edited to claim a faster time: not shown,
// not raced, and a real clear takes its place (the edited file moved aside).
TEST_F(RunsTest, AnEditedTimeIsNotBelieved) {
    ASSERT_EQ(play(STRAIGHT, STRAIGHT_FRAMES).exitCode, 0);
    const runs::Run real = kept();
    std::string text = readText(dir.path() / "runs/stage0.txt");
    const std::string timeLine = "# time " + std::to_string(real.time) + " ";
    const std::size_t at = text.find(timeLine);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, timeLine.size(), "# time 1 ");
    writeText(dir.path() / "runs/stage0.txt", text);
    runs::resetCache();
    EXPECT_EQ(runs::bestTime(0), -1);
    ASSERT_EQ(play(STRAIGHT, STRAIGHT_FRAMES).exitCode, 0);
    EXPECT_EQ(readText(dir.path() / "runs/stage0.txt.bad"), text);
    EXPECT_EQ(kept().time, real.time);
    EXPECT_NE(readText(dir.path() / "log.txt").find("claims 0:00.01"), std::string::npos);
}

TEST_F(RunsTest, AClearMovesAnUnusableFileAsideAndKeepsTheNewRun) {
    const std::string bad = runText();
    writeText(dir.path() / "runs/stage0.txt", bad);
    ASSERT_EQ(play(STRAIGHT, STRAIGHT_FRAMES).exitCode, 0);
    EXPECT_EQ(readText(dir.path() / "runs/stage0.txt.bad"), bad);
    EXPECT_EQ(kept().stage, 0);

    // A second unusable file finds the name taken: it stays, and the run
    // is not kept over it.
    writeText(dir.path() / "runs/stage0.txt", bad + "# again\n");
    ASSERT_EQ(play(STRAIGHT, STRAIGHT_FRAMES).exitCode, 0);
    EXPECT_EQ(readText(dir.path() / "runs/stage0.txt"), bad + "# again\n");
    EXPECT_EQ(readText(dir.path() / "runs/stage0.txt.bad"), bad);
}

// A run made for other rules or another stage is not raced and not
// compared: a clear keeps its own run and puts the other aside under its
// fingerprint.
TEST_F(RunsTest, ARunOfOtherRulesIsPutAsideUnderItsFingerprint) {
    const std::string other = runText(0, "\n# fingerprint 0123456789abcdef");
    writeText(dir.path() / "runs/stage0.txt", other);
    ASSERT_EQ(play(STRAIGHT, STRAIGHT_FRAMES).exitCode, 0);
    EXPECT_EQ(readText(dir.path() / "runs/stage0.0123456789abcdef.txt"), other);
    EXPECT_FALSE(kept().fingerprint.empty());
    EXPECT_NE(kept().fingerprint, "0123456789abcdef");
}

// F1 during a Watch switches the window; the record put back when the
// Watch ends keeps the mode the screen is in, so the next save stores it.
TEST_F(RunsTest, TheWindowModeSwitchedDuringAWatchIsKept) {
    ASSERT_EQ(play(std::string(WITH_CONTINUE) + TO_MAP, 1000).exitCode, 0);
    clearProgress();
    std::string saved = readText(dir.path() / "HiScore.dat");
    progressFromBytes(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
    const int before = windowMode;
    // Watch, F1 during it, back on the map by itself; then button 3 there
    // changes the outfit, which saves the record.
    const std::string watch = std::string(WITH_CONTINUE) + TO_MAP + "820 tab\n821 -\n900 f1\n901 -\n1900 c\n1901 -\n";
    const RunResult r = play(watch, 1950);
    ASSERT_EQ(sceneAt(r), "3") << r.out;
    saved = readText(dir.path() / "HiScore.dat");
    clearProgress();
    progressFromBytes(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
    EXPECT_EQ(windowMode, 1 - before) << "the saved mode is not the screen's";
}

}  // namespace
