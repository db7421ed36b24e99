// The headless runner's command line, run as a player's tools would run it.
#include <gtest/gtest.h>

#include <regex>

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
    EXPECT_FALSE(std::filesystem::exists(g.path("HiScore.dat"))) << "nothing is saved on the way out";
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

}  // namespace
