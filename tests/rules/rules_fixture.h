// Shared helpers of the rules tests: stages written by the test as the
// bytes of their files, and a world that records what it would have played
// and where it would have gone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rules/action_world.h"
#include "rules/stage_text_fixture.h"

// In a namespace of its own: a test program may also hold the game's
// fixture, whose writers put the same stages into files.
namespace rules_test {

// The stages the test wrote, by number.
inline std::map<int, StageBytes>& fixtureStages() {
    static std::map<int, StageBytes> stages;
    return stages;
}

inline StageBytes& fixtureStage(int stage) {
    StageBytes& s = fixtureStages()[stage];
    s.number = stage;
    return s;
}

inline void writeFile(int stage, StageFileKind kind, const std::string& text) {
    StageBytes& s = fixtureStage(stage);
    s.bytes[kind] = text;
    s.present[kind] = true;
}

inline void writeTable(int stage, const std::vector<Row>& rows) {
    std::string s;
    for (const Row& r : rows) s += r.text();
    s += "-1\n";
    writeFile(stage, STAGE_TABLE, s);
}

inline void writeStage(int stage, const Grid& main, int startX, int startY, int startScore,
                       const std::string& second = "") {
    writeFile(stage, STAGE_FRONT, main.text(startX, startY, startScore));
    writeFile(stage, STAGE_BACK,
              second.empty() ? "32,32," + std::to_string(main.columns) + "," + std::to_string(main.rows) + "," +
                                   std::to_string(startScore) + "\r\n"
                             : second);
}

// A world that remembers the cues, puffs and bursts of its updates and the
// wishes to leave.
class RecordingWorld : public ActionWorld {
public:
    // A run from the beginning of a stage the test wrote.
    void loadStage(int stage) { beginRun(fixtureStage(stage), floats); }
    // One update with a held word.
    void play(std::uint32_t word) {
        step(word);
        for (const RulesEvent& e : events()) {
            if (e.kind == EVENT_SOUND) cues.push_back(e.value);
            if (e.kind == EVENT_PUFF) ++puffs;
            if (e.kind == EVENT_BURST) ++bursts;
            if (e.kind == EVENT_GOAL) ++goals;
            if (e.kind == EVENT_RETRY) ++retries;
        }
        if (run.leave != LEAVE_NONE && (left.empty() || left.back() != run.leave)) left.push_back(run.leave);
    }
    int cueCount(int cue) const {
        int n = 0;
        for (int c : cues) n += c == cue;
        return n;
    }
    int floats = 0;
    std::vector<int> cues;
    std::vector<int> left;
    int puffs = 0, bursts = 0, goals = 0, retries = 0;
};

// Buttons of the input word.
constexpr std::uint32_t IN_DOWN = 1u << BTN_DOWN;
constexpr std::uint32_t IN_LEFT = 1u << BTN_LEFT;
constexpr std::uint32_t IN_RIGHT = 1u << BTN_RIGHT;
constexpr std::uint32_t IN_UP = 1u << BTN_UP;
constexpr std::uint32_t IN_BUTTON1 = 1u << BTN_1;
constexpr std::uint32_t IN_BUTTON2 = 1u << BTN_2;
constexpr std::uint32_t IN_BUTTON3 = 1u << BTN_3;

// Every test starts with no stages written.
class RulesTest : public ::testing::Test {
protected:
    void SetUp() override { fixtureStages().clear(); }
};

}  // namespace rules_test
