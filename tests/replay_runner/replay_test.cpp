// Every stage replay under tests/replays is played through the real headless
// game on a record with the stories cut and no coins (so no floats), and the
// record it saves must show the stage cleared with its coin and the stage
// its goal opens. The same input played by the rules alone must reach the
// same state in every frame as the game's action scene, and the state at
// the end is held to the rules version (rules_final_states.txt). One case
// per replay file, so a failing stage is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frame/progress.h"
#include "platform/headless.h"
#include "rules/action_world.h"
#include "support/replay_files.h"
#include "support/temp_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FinalStates;
using testing_support::readFile;
using testing_support::TempGame;
using Replay = testing_support::ReplayFile;

std::vector<Replay> findReplays() {
    return testing_support::findReplayFiles(fs::path(SOURCE_DIR) / "tests" / "replays");
}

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

const fs::path FINAL_STATES = fs::path(SOURCE_DIR) / "tests" / "replay_runner" / "rules_final_states.txt";

FinalStates readFinalStates() { return testing_support::parseFinalStates(readFile(FINAL_STATES)); }

// Plays the trace's words with the rules alone, from the stage files of the
// game folder, and checks every frame against the scene's. Returns the
// final state as "HASH FRAMES SCORE".
std::string playTraceWithTheRules(const std::string& trace, const std::string& name) {
    FolderStageReader reader((fs::path(GAME_DIR) / "data2").string());
    ActionWorld world;
    std::istringstream in(trace);
    std::string line;
    long long frame = 0;
    bool begun = false;
    std::string last;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string first;
        ls >> first;
        if (first == "begin") {
            std::string fingerprint;
            int floats = 0;
            ls >> fingerprint >> floats;
            const int stage = std::stoi(name.substr(5));
            const StageBytes bytes = readStage(reader, stage);
            EXPECT_EQ(bytes.fingerprint(), fingerprint) << "the game read other stage files";
            world.beginRun(bytes, floats);
            begun = true;
            continue;
        }
        if (!begun) {
            ADD_FAILURE() << "no run begun before " << line;
            return {};
        }
        std::string hash;
        long long frames = 0;
        int score = 0;
        ls >> hash >> frames >> score;
        world.step(static_cast<std::uint32_t>(std::stoul(first)));
        char mine[32];
        std::snprintf(mine, sizeof mine, "%016llx", static_cast<unsigned long long>(world.stateHash()));
        if (hash != mine || frames != world.run.playFrames || score != world.run.score) {
            ADD_FAILURE() << "frame " << frame << ": the scene has " << hash << " " << frames << " " << score
                          << ", the rules alone " << mine << " " << world.run.playFrames << " " << world.run.score;
            return {};
        }
        last = hash + " " + std::to_string(frames) + " " + std::to_string(score);
        ++frame;
    }
    EXPECT_TRUE(world.run.cleared) << "the rules alone did not clear";
    return last;
}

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
    const fs::path trace = game.path() / "rules-trace.txt";
    const TempGame::Result run = game.run({"--stage", std::to_string(r.stage), "--frames", std::to_string(frames),
                                           "--input", r.path.string(), "--rules-trace", trace.string()});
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

    const std::string final = playTraceWithTheRules(readFile(trace), r.name);
    ASSERT_FALSE(final.empty());
    // A change to the rules that alters where a replay ends must raise the
    // rules version (and then take these states again:
    // VELMORA_TAKE_FINAL_STATES=1 appends this build's lines to the file).
    if (std::getenv("VELMORA_TAKE_FINAL_STATES")) {
        std::ofstream(FINAL_STATES, std::ios::app) << r.name << " " << final << "\n";
        return;
    }
    const FinalStates golden = readFinalStates();
    ASSERT_EQ(golden.rules, RULES_VERSION) << "the rules version was raised: take the final states again";
    ASSERT_TRUE(golden.byName.count(r.name)) << r.name << " has no final state in " << FINAL_STATES;
    EXPECT_EQ(golden.byName.at(r.name), final)
        << r.name << " ends in another state under the same rules version: raise RULES_VERSION";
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
