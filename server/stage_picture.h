// A picture of a stage for the pack pages, drawn by the server from the
// stage's own files: the rules load the stage as a run would, and each
// cell shows what its block does to the player (a wall, a knife, ice, a
// spring, a gem, the goal...). No picture an upload carries is ever shown.
//
// The picture is an inline SVG rather than a PNG at a route of its own:
// it scales to any screen's width without blurring, needs no second request
// nor a cache of images, and stays small because each kind of cell is one
// path of rectangles run together along a row. Nothing in it comes from the
// upload as text but the label, which is escaped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rules/stage.h"

namespace rankd {

// What a cell does for the player, as the rules read its block. Where two
// blocks share a cell (the two layers), the later kind here is shown.
enum class CellKind : std::uint8_t {
    Empty,
    Scenery,     // drawn, neither solid nor doing anything
    Wall,        // solid
    Moving,      // moves, changes or goes home when touched or by itself
    Falling,     // falls once touched
    Ice,         // slides
    Spring,      // throws up high
    Bounce,      // bounces off
    Knife,       // kills
    Gem,         // points
    BigGem,      // 5000 points or more: the stage's coin
    Checkpoint,  // a continue point
    Goal,
    Start,       // where the character stands at the start
    COUNT
};
constexpr int CELL_KINDS = static_cast<int>(CellKind::COUNT);

// The largest picture drawn; a bigger stage is cut at its right and bottom.
constexpr int PICTURE_COLUMNS_MAX = 400;
constexpr int PICTURE_ROWS_MAX = 150;

struct StageMap {
    int columns = 0, rows = 0;
    bool cut = false;  // the stage is bigger than the picture
    std::vector<CellKind> cells;  // row by row

    CellKind at(int c, int r) const {
        return c >= 0 && r >= 0 && c < columns && r < rows ? cells[static_cast<std::size_t>(r) * columns + c]
                                                          : CellKind::Empty;
    }
    // Whether any cell is of that kind.
    bool has(CellKind kind) const;
};

// The stage's cells as the rules place its blocks at the start of a run
// (both layers; the start from the header). Files that hold no grid give
// an empty map.
StageMap stageMap(const StageBytes& stage);

// The fill of a kind in the pictures, "#rrggbb".
const char* cellColour(CellKind kind);

// The picture as an SVG element that fills its box's width, labelled for
// screen readers and as a tooltip (label is escaped here).
std::string stageSvg(const StageMap& map, const std::string& label);

}  // namespace rankd
