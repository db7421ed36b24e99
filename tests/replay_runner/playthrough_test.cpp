// The whole game from a fresh record: the stage replays, played in the
// order the map opens the stages, clear all 60 stages with their coins, and
// clearing the last main-route stage after the four extra routes plays the
// true ending.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/progress.h"
#include "platform/headless.h"
#include "support/temp_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempGame;

using testing_support::readFile;

void loadRecord(const TempGame& g) {
    const std::string saved = g.read("HiScore.dat");
    ASSERT_EQ(saved.size(), PROGRESS_FILE_SIZE);
    clearProgress();
    progressFromBytes(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
}

void saveRecord(const TempGame& g) {
    const auto bytes = progressToBytes();
    g.write("HiScore.dat", std::string(bytes.begin(), bytes.end()));
}

struct PlayResult {
    std::string out;
    long long frames = 0;
};

// Plays one replay on the game folder's record; returns the runner's output.
PlayResult play(const TempGame& g, const std::string& name, int stage, int extraFrames = 60,
         const std::string& shot = "") {
    const fs::path path = fs::path(SOURCE_DIR) / "tests" / "replays" / (name + ".txt");
    std::vector<kit::InputStep> steps;
    std::string error;
    EXPECT_TRUE(kit::parseInputScript(readFile(path), steps, error)) << name << ": " << error;
    PlayResult r;
    r.frames = (steps.empty() ? 0 : steps.back().frame) + extraFrames;
    std::vector<std::string> args = {"--stage", std::to_string(stage), "--frames", std::to_string(r.frames),
                                     "--input", path.string()};
    if (!shot.empty()) {
        args.push_back("--shot");
        args.push_back(std::to_string(r.frames - 1) + ":" + shot);
    }
    r.out = g.run(args).out;
    return r;
}

struct Step {
    std::string replay;
    int stage;
};

// The map's order: each stage is played only once its node is open.
std::vector<Step> mapOrder() {
    std::vector<Step> order;
    auto range = [&](int from, int to) {
        for (int n = from; n <= to; ++n) order.push_back({"stage" + std::to_string(n), n});
    };
    range(0, 19);
    order.push_back({"stage19-secret", 19});
    range(20, 20);
    order.push_back({"stage20-secret", 20});
    range(21, 23);
    range(25, 34);
    order.push_back({"stage34-secret", 34});
    range(35, 47);
    range(48, 49);
    order.push_back({"stage49-secret", 49});
    range(50, 59);
    return order;
}

TEST(Playthrough, TheReplaysInMapOrderClearEveryStageAndEndTrue) {
    TempGame g;
    clearProgress();
    resetProgress();
    advCut = 1;  // the replays confirm the clear panel straight into the map
    saveRecord(g);

    for (const Step& s : mapOrder()) {
        loadRecord(g);
        ASSERT_TRUE(stageState[s.stage] == STAGE_OPEN || stageState[s.stage] == STAGE_CLEARED)
            << s.replay << ": the map has not opened stage " << s.stage << " yet";
        const PlayResult r = play(g, s.replay, s.stage);
        ASSERT_NE(r.out.find("scene=3"), std::string::npos) << s.replay << ": " << r.out;
        loadRecord(g);
        ASSERT_EQ(stageState[s.stage], STAGE_CLEARED) << s.replay;
    }

    loadRecord(g);
    ASSERT_EQ(stageState[24], STAGE_OPEN);
    EXPECT_EQ(countCoins(), STAGE_MAX - 1);
    EXPECT_EQ(countCoins() / 10, 5) << "five floats by now";
    const PlayResult lastClear = play(g, "stage24", 24);
    ASSERT_NE(lastClear.out.find("scene=3"), std::string::npos) << lastClear.out;
    loadRecord(g);
    for (int n = 0; n < STAGE_MAX; ++n) EXPECT_EQ(stageState[n], STAGE_CLEARED) << "stage " << n;
    EXPECT_EQ(countCoins(), STAGE_MAX);

    // With the stories on, clearing the last main-route stage after the
    // four extra routes plays the true ending; the same clear on a record
    // without them plays the ending, a different story.
    advCut = 0;
    saveRecord(g);
    const std::string trueShot = g.path("true.png").string();
    const PlayResult last = play(g, "stage24", 24, 400, trueShot);
    EXPECT_NE(last.out.find("scene=4"), std::string::npos) << "a story follows: " << last.out;

    TempGame other;
    clearProgress();
    resetProgress();
    stageState[24] = STAGE_OPEN;
    saveRecord(other);
    const std::string plainShot = other.path("plain.png").string();
    const PlayResult plain = play(other, "stage24", 24, 400, plainShot);
    EXPECT_NE(plain.out.find("scene=4"), std::string::npos) << plain.out;
    const std::string a = readFile(trueShot), b = readFile(plainShot);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b) << "the true ending shows a story of its own";
}

}  // namespace
