// The headless runner's command line, run as a player's tools would run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <vector>

#include "frame/progress.h"
#include "platform/kit.h"
#include "scenes/title.h"
#include "support/headless_kit.h"

#include "support/temp_game.h"

namespace {

using testing_support::TempGame;

struct Outcome {
    long long frames;
    int scene;
};

Outcome parse(const std::string& out) {
    std::smatch m;
    std::regex re("frames=(\\d+) scene=(\\d+)\\n");
    if (!std::regex_search(out, m, re)) return {-1, -1};
    return {std::stoll(m[1]), std::stoi(m[2])};
}

TEST(HeadlessCli, RunsTheRequestedFramesAndReportsTheScene) {
    TempGame g;
    auto r = g.run({"--frames", "10"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    auto o = parse(r.out);
    EXPECT_EQ(o.frames, 10);
    EXPECT_EQ(o.scene, 5) << "still on the logo";
}

TEST(HeadlessCli, StageStartsInTheActionStage) {
    TempGame g;
    auto r = g.run({"--frames", "1", "--stage", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(parse(r.out).scene, 2);
}

TEST(HeadlessCli, BadArgumentsGiveOneLineAndExitTwo) {
    TempGame g;
    g.write("bad.txt", "0 z\n5 jump\n");
    g.write("backwards.txt", "10 z\n5 -\n");
    const std::vector<std::vector<std::string>> cases = {
        {"--frames"},
        {"--frames", "ten"},
        {"--stage", "60"},
        {"--shot", "12"},
        {"--input", "missing-file.txt"},
        {"--input", "bad.txt"},
        {"--input", "backwards.txt"},
        {"--ranking-host", "host:99999"},
        {"--bogus"},
    };
    for (const auto& args : cases) {
        auto r = g.run(args);
        EXPECT_EQ(r.exitCode, 2) << args[0] << ": " << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}

TEST(HeadlessCli, ExitItemEndsTheLoopBeforeTheFrameBudget) {
    TempGame g;
    // Skip the opening with Z, then on the title go up once (onto the exit
    // item) and confirm.
    g.write("input.txt",
            "# skip the opening, then choose exit\n"
            "125 z\n"
            "128 -\n"
            "150 up\n"
            "152 -\n"
            "170 z\n");
    auto r = g.run({"--frames", "1000", "--input", "input.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    auto o = parse(r.out);
    EXPECT_EQ(o.frames, 171) << r.out;
    EXPECT_EQ(o.scene, 0);
    // Ending the game keeps the record, as the map does.
    EXPECT_EQ(std::filesystem::file_size(g.path("HiScore.dat")), PROGRESS_FILE_SIZE) << "saved on the way out";
}

TEST(HeadlessCli, ShotWritesThePictureOfThatFrame) {
    TempGame g;
    std::string png = g.path("logo.png").string();
    auto r = g.run({"--frames", "30", "--shot", "20:" + png});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string bytes = g.read("logo.png");
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
}

// The pixels of a PNG, read back through the kit.
std::vector<std::uint32_t> picture(const std::string& path) {
    testing_support::HeadlessKit k;
    int h = kit::loadImage(path.c_str());
    if (h < 0) return {};
    kit::drawBox(0, 0, kit::SCREEN_W, kit::SCREEN_H, 0, true);
    kit::drawImage(0, 0, h, false);
    const std::uint32_t* px = kit::screenPixels();
    std::vector<std::uint32_t> out(px, px + kit::SCREEN_W * kit::SCREEN_H);
    for (auto& v : out) v &= 0xFFFFFF;
    return out;
}

TEST(HeadlessCli, ReachesTheTitleAndShowsItsPicture) {
    TempGame g;
    g.write("input.txt", "125 z\n128 -\n");
    std::string shot = g.path("title.png").string();
    auto r = g.run({"--frames", "200", "--input", "input.txt", "--shot", "199:" + shot});
    ASSERT_EQ(parse(r.out).scene, 0) << r.out;
    auto seen = picture(shot);
    auto art = picture(std::string(GAME_DIR) + "/data/img/title.png");
    ASSERT_EQ(seen.size(), std::size_t(kit::SCREEN_W * kit::SCREEN_H));
    ASSERT_EQ(art.size(), seen.size());
    std::set<std::uint32_t> colours(seen.begin(), seen.end());
    EXPECT_GT(colours.size(), 16u) << "not a blank picture";
    // Above the menu rows the screen is the title picture itself.
    const int firstRow = CsceneTitle::FIRST_ROW_Y;
    EXPECT_TRUE(std::equal(seen.begin(), seen.begin() + firstRow * kit::SCREEN_W, art.begin()));
    // The markers beside the first row are drawn over it.
    EXPECT_FALSE(std::equal(seen.begin() + firstRow * kit::SCREEN_W, seen.begin() + (firstRow + 16) * kit::SCREEN_W,
                            art.begin() + firstRow * kit::SCREEN_W));
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A game folder of its own: the runner copied in beside the content, so
// that it finds the content next to itself (a link would lead back to the
// build's folder).
TEST(HeadlessCli, FindsItsContentNextToItselfFromAnyFolder) {
    TempGame game;
    TempGame elsewhere;  // the working directory: a folder without content
    fs::remove(elsewhere.path("data"));
    fs::remove_all(elsewhere.path("data2"));
    const fs::path bin = game.path("velmora-headless");
    fs::copy_file(HEADLESS_BIN, bin);
    game.write("keys.txt", "125 z\n128 -\n150 z\n152 -\n");  // to the map, which saves

    auto r = testing_support::runProgram(elsewhere.dir(), {bin.string(), "--frames", "200", "--input",
                                                           game.path("keys.txt").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("frames=200 scene=3"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(game.path("HiScore.dat")), PROGRESS_FILE_SIZE) << "saved in the game folder";
    EXPECT_TRUE(fs::is_empty(elsewhere.dir())) << "nothing written where it was started";

    // Without its content it says so in one line and stops.
    fs::rename(game.path("data"), game.path("data.away"));
    r = testing_support::runProgram(elsewhere.dir(), {bin.string(), "--frames", "200"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_NE(r.out.find("content is missing (data/img"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(game.dir().string()), std::string::npos) << "names where it looked: " << r.out;
    EXPECT_TRUE(fs::is_empty(elsewhere.dir()));
}

}  // namespace

namespace {

// The window build where no display is reachable (as over SSH): one clear
// line and a failure, never a game running unseen.
TEST(WindowBuild, WithoutADisplayItSaysSoAndFails) {
    TempGame g;
    auto r = testing_support::runProgram(g.dir(), {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                                   "SDL_VIDEODRIVER", VELMORA_BIN});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("velmora: no display: "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(g.path("HiScore.dat")));
}

}  // namespace
