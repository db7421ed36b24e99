// Stage files as text, for tests that write their own stages: block table
// rows and grids.
#pragma once

#include <string>
#include <vector>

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
inline Row knifeBlock(int t) {
    Row r{t};
    r.hazard = 1;
    r.solid = 0;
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
