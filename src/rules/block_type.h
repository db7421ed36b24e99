// One kind of block a stage may place: its picture, its boxes, how it moves
// and what touching it does.
#pragma once

#include <cstdint>

constexpr int BLOCK_TYPE_MAX = 1000;
constexpr int BLOCK_SHEET_CELLS = 100;

struct BlockType {
    bool drawn = false;
    bool solid = true;
    bool hazard = false;
    bool fall = false;
    bool ice = false;
    bool spring = false;
    bool autoStart = false;
    bool transform = false;
    bool returnHome = false;
    bool bounce = false;
    std::int32_t cell = 0;
    std::int32_t target = -1;
    std::int32_t points = 0;
    std::int32_t boxX = 0, boxY = 0, boxW = 0, boxH = 0;
    double speed = 0.0;
    double angle = 0.0;
    std::int32_t delay = -1;
    std::int32_t duration = 0;

    // Fills the type from the 15 values after the type number of a table
    // row (columns 2..16).
    void setFromRow(const std::int32_t* columns);

    bool operator==(const BlockType&) const = default;
};
