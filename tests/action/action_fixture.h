// Shared helpers of the stage engine tests: a throw-away game folder with
// stage files written by the test, and a world that records what it would
// have played or where it would have gone.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "action/action_world.h"
#include "frame/progress.h"
#include "frame/scene.h"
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

// A grid of cells in text form, written as the stage map file.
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

// A world that remembers the cues and the scene it would leave for.
class RecordingWorld : public ActionWorld {
public:
    void playCue(int cue) override { cues.push_back(cue); }
    void leaveStage(int next) override { left.push_back(next); }
    int cueCount(int cue) const {
        int n = 0;
        for (int c : cues) n += c == cue;
        return n;
    }
    std::vector<int> cues;
    std::vector<int> left;
};

// Input records built from a held word by the scenes' own edge detection.
class InputFeed {
public:
    const ButtonState* next(std::uint32_t word) {
        updateButtons(input, word);
        return input;
    }
    ButtonState input[BUTTON_MAX]{};
};

// Progress record defaults, and the cosine table the objects move by.
class ActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        initCosTable(80);
        clearProgress();
        resetProgress();
    }
    void TearDown() override { freeCosTable(); }
};
