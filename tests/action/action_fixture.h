// Shared helpers of the action scene's tests: a throw-away game folder with
// stage files written by the test, and the rules playing the game's own
// stages from it, recording what they would have played and where they
// would have gone.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/progress.h"
#include "frame/scene.h"
#include "frame/stage_source.h"
#include "rules/action_world.h"
#include "rules/stage_text_fixture.h"
#include "support/work_dir.h"

namespace fs = std::filesystem;

// A temporary game folder, with its stage cache folder, that is the working
// directory while it lives.
class TempGameDir : public testing_support::WorkDir {
public:
    TempGameDir() : WorkDir("velmora-action") { fs::create_directories(path() / "data2" / "st"); }
};

inline void writeText(const fs::path& p, const std::string& text) {
    if (!p.parent_path().empty()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

inline std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeTable(int stage, const std::vector<Row>& rows) {
    std::string s;
    for (const Row& r : rows) s += r.text();
    s += "-1\n";
    writeText("data2/btable" + std::to_string(stage) + ".tsv", s);
}

inline void writeStage(int stage, const Grid& main, int startX, int startY, int startScore,
                       const std::string& second = "") {
    writeText("data2/_stage" + std::to_string(stage) + ".csv", main.text(startX, startY, startScore));
    writeText("data2/_stage" + std::to_string(stage) + "_.csv",
              second.empty() ? "32,32," + std::to_string(main.columns) + "," + std::to_string(main.rows) + "," +
                                   std::to_string(startScore) + "\r\n"
                             : second);
}

// The rules on a stage of the game folder, with the floats the record's
// coins give; remembers the cues of its updates and its wish to leave.
class GameStageWorld : public ActionWorld {
public:
    void loadStage(int stage) { beginRun(loadGameStage(stage), countCoins() / 10); }
    void play(std::uint32_t word) {
        step(word);
        for (const RulesEvent& e : events())
            if (e.kind == EVENT_SOUND) cues.push_back(e.value);
        if (run.leave != LEAVE_NONE && (left.empty() || left.back() != run.leave)) left.push_back(run.leave);
    }
    std::vector<int> cues;
    std::vector<int> left;
};

// Progress record defaults.
class ActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearProgress();
        resetProgress();
    }
};
