// Every stage replay under tests/replays is played through the real headless
// game on a record with the stories cut and no coins (so no floats), and the
// record it saves must show the stage cleared with its coin and the stage
// its goal opens. One case per replay file, so a failing stage is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frame/progress.h"
#include "platform/headless.h"
#include "support/temp_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempGame;

struct Replay {
    std::string name;  // file name without .txt, e.g. stage3 or stage19-secret
    fs::path path;
    int stage = -1;
    bool secret = false;
};

std::vector<Replay> findReplays() {
    std::vector<Replay> out;
    const fs::path dir = fs::path(SOURCE_DIR) / "tests" / "replays";
    const std::regex pattern(R"(stage([0-9]+)(-secret)?\.txt)");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::smatch m;
        const std::string file = e.path().filename().string();
        if (!e.is_regular_file() || !std::regex_match(file, m, pattern)) continue;
        Replay r;
        r.name = e.path().stem().string();
        r.path = e.path();
        r.stage = std::stoi(m[1].str());
        r.secret = m[2].matched;
        out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](const Replay& a, const Replay& b) {
        return a.stage != b.stage ? a.stage < b.stage : a.secret < b.secret;
    });
    return out;
}

using testing_support::readFile;

// The stage the replay's goal opens: named by "opens N" in its first comment
// line (a secret goal, or a goal that names itself), else the next stage.
int openedStage(const Replay& r, const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        if (line[first] != '#') break;
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"(opens ([0-9]+))"))) return std::stoi(m[1].str());
        break;
    }
    return r.stage + 1;
}

// The record a replay starts from: the defaults, stories cut, no coins.
std::string startRecord() {
    resetProgress();
    advCut = 1;
    for (int& c : stageCoin) c = -1;
    const std::vector<std::uint8_t> bytes = progressToBytes();
    return std::string(bytes.begin(), bytes.end());
}

void PrintTo(const Replay& r, std::ostream* os) { *os << r.path.filename().string(); }

class ReplayTest : public ::testing::TestWithParam<Replay> {};

TEST_P(ReplayTest, ClearsWithTheCoinAndOpensItsTarget) {
    const Replay& r = GetParam();
    const std::string text = readFile(r.path);
    std::vector<kit::InputStep> steps;
    std::string error;
    ASSERT_TRUE(kit::parseInputScript(text, steps, error)) << r.name << ": " << error;
    ASSERT_FALSE(steps.empty()) << r.name << " holds no input";
    const int target = openedStage(r, text);
    ASSERT_TRUE(target >= 0 && target < STAGE_MAX) << r.name << " opens " << target;
    if (r.secret) {
        EXPECT_NE(target, r.stage + 1) << r.name << ": a secret replay names the stage it opens";
    }

    TempGame game;
    game.write("HiScore.dat", startRecord());
    // The last input line is the confirmation of the clear panel; a second
    // more lets the stage select come in and save.
    const long long frames = steps.back().frame + 60;
    const TempGame::Result run = game.run({"--stage", std::to_string(r.stage), "--frames", std::to_string(frames),
                                           "--input", r.path.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("scene=3"), std::string::npos) << r.name << " does not end on the stage select: " << run.out;

    const std::string saved = game.read("HiScore.dat");
    ASSERT_EQ(saved.size(), PROGRESS_FILE_SIZE);
    clearProgress();
    progressFromBytes(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
    EXPECT_EQ(stageState[r.stage], STAGE_CLEARED) << r.name;
    EXPECT_EQ(stageCoin[r.stage], 1) << r.name << " does not keep the coin";
    EXPECT_TRUE(stageState[target] == STAGE_OPEN || stageState[target] == STAGE_CLEARED)
        << r.name << " leaves stage " << target << " in state " << stageState[target];
}

INSTANTIATE_TEST_SUITE_P(Stages, ReplayTest, ::testing::ValuesIn(findReplays()),
                         [](const ::testing::TestParamInfo<Replay>& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// The glob above must see the replays at all.
TEST(ReplayFiles, TheFirstStageHasOne) {
    const auto all = findReplays();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Replay& r) { return r.stage == 0 && !r.secret; }));
}

}  // namespace
