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

// One block table row: the 16 columns of the table file.
struct Row {
    int type, cell = 0, hazard = 0, solid = 1, boxX = 0, boxY = 0, boxW = 32, boxH = 32, delay = -1, duration = 0,
        fall = 0, angle = 0, speed = 0, target = -1, points = 0, flags = 0;
    std::string text() const {
        std::string s;
        for (int v : {type, cell, hazard, solid, boxX, boxY, boxW, boxH, delay, duration, fall, angle, speed, target,
                      points, flags})
            s += std::to_string(v) + "\t";
        s.back() = '\n';
        return s;
    }
};

// Common types of the fixture stages.
inline Row plainBlock(int t) { return Row{t}; }
inline Row goalBlock(int t, int target = -2) {
    Row r{t};
    r.solid = 0;
    r.target = target;
    return r;
}
inline Row itemBlock(int t, int points) {
    Row r{t};
    r.solid = 0;
    r.points = points;
    return r;
}

// A grid of cells in text form, as the stage map file holds it.
struct Grid {
    int columns, rows;
    std::vector<int> cells;
    Grid(int c, int r) : columns(c), rows(r), cells(static_cast<std::size_t>(c * r), 0) {}
    int& at(int c, int r) { return cells[static_cast<std::size_t>(r * columns + c)]; }
    void floor(int row, int type) {
        for (int c = 0; c < columns; ++c) at(c, row) = type;
    }
    std::string text(int h1, int h2, int startScore) const {
        std::string s = std::to_string(h1) + "," + std::to_string(h2) + "," + std::to_string(columns) + "," +
                        std::to_string(rows) + "," + std::to_string(startScore) + "\r\n";
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                s += std::to_string(cells[static_cast<std::size_t>(r * columns + c)]);
                s += c + 1 < columns ? "," : "\r\n";
            }
        }
        return s;
    }
};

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
