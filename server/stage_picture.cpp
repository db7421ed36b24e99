#include "stage_picture.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "form.h"
#include "rules/action_world.h"
#include "rules/number_reader.h"

namespace rankd {

namespace {

constexpr int CELL = 32;
// The screen the camera's limits are counted from, in cells.
constexpr int SCREEN_COLUMNS = 20, SCREEN_ROWS = 15;

// In the order the rules look at a touched block: a knife kills before
// anything else, points are taken before a goal is reached.
CellKind kindOf(const BlockType& t) {
    if (t.hazard) return CellKind::Knife;
    if (t.points == -1) return CellKind::Checkpoint;
    if (t.points >= 5000) return CellKind::BigGem;
    if (t.points != 0) return CellKind::Gem;
    if (t.target != -1 && !t.transform && !t.returnHome) return CellKind::Goal;
    if (t.spring) return CellKind::Spring;
    if (t.bounce) return CellKind::Bounce;
    if (t.ice) return CellKind::Ice;
    if (t.fall) return CellKind::Falling;
    if (t.speed != 0 || t.transform || t.returnHome) return CellKind::Moving;
    // A type the table never defined is solid and unseen: still a wall to
    // the player who walks into it.
    if (t.solid) return CellKind::Wall;
    return CellKind::Scenery;
}

// The cell holding a point of the stage, by floor.
int cellOf(double pixels) { return static_cast<int>(std::floor(pixels / CELL)); }

void mark(StageMap& m, int c, int r, CellKind kind) {
    if (c < 0 || r < 0 || c >= m.columns || r >= m.rows) return;
    CellKind& at = m.cells[static_cast<std::size_t>(r) * m.columns + c];
    at = std::max(at, kind);
}

// The path of one kind in cells of 1 by 1: blocks as runs along a row,
// the small things one shape a cell. c and r are never negative, so ".5"
// after them is a half.
std::string shape(CellKind kind, int c, int r, int run) {
    const std::string x = std::to_string(c), y = std::to_string(r), n = std::to_string(run);
    switch (kind) {
    case CellKind::Spring:
    case CellKind::Bounce:  // the lower half: something to land on
        return "M" + x + " " + y + ".5h" + n + "v.5h-" + n + "z";
    case CellKind::Knife:  // a blade pointing up
        return "M" + x + " " + std::to_string(r + 1) + "l.5-1 .5 1z";
    case CellKind::Gem:
    case CellKind::BigGem:  // a diamond
        return "M" + x + ".5 " + y + ".1l.4 .4-.4 .4-.4-.4z";
    case CellKind::Checkpoint:  // a post
        return "M" + x + ".35 " + y + "h.3v1h-.3z";
    case CellKind::Goal:  // a door
        return "M" + x + ".15 " + y + ".1h.7v.9h-.7z";
    case CellKind::Start:  // a round mark
        return "M" + x + ".1 " + y + ".5a.4 .4 0 1 0 .8 0a.4 .4 0 1 0-.8 0z";
    default:
        return "M" + x + " " + y + "h" + n + "v1h-" + n + "z";
    }
}

// Widens columns and rows to a layer's header (its third and fourth numbers).
void gridSize(const std::string& layer, long long& columns, long long& rows) {
    NumberReader reader;
    reader.openBytes(layer.data(), layer.size());
    std::int32_t header[4] = {0, 0, 0, 0};
    for (std::int32_t& v : header) v = reader.readInt();
    columns = std::max<long long>(columns, header[2]);
    rows = std::max<long long>(rows, header[3]);
}

bool runsTogether(CellKind kind) {
    return kind != CellKind::Knife && kind != CellKind::Gem && kind != CellKind::BigGem &&
           kind != CellKind::Checkpoint && kind != CellKind::Goal && kind != CellKind::Start;
}

}  // namespace

bool StageMap::has(CellKind kind) const { return std::find(cells.begin(), cells.end(), kind) != cells.end(); }

StageMap stageMap(const StageBytes& stage) {
    // A world is large (its tables of blocks and objects): one a thread,
    // reused by every picture.
    thread_local std::unique_ptr<ActionWorld> world;
    if (!world) world = std::make_unique<ActionWorld>();
    world->beginRun(stage, 0);
    const RunState& run = world->run;

    StageMap m;
    // The camera's limits come from the second layer's header; a first
    // layer written larger still places its blocks, so the larger counts.
    long long columns = run.maxCamX / CELL + SCREEN_COLUMNS;
    long long rows = run.maxCamY / CELL + SCREEN_ROWS;
    gridSize(stage.bytes[STAGE_FRONT], columns, rows);
    if (columns <= 0 || rows <= 0) return m;
    m.columns = static_cast<int>(std::min<long long>(columns, PICTURE_COLUMNS_MAX));
    m.rows = static_cast<int>(std::min<long long>(rows, PICTURE_ROWS_MAX));
    m.cut = m.columns < columns || m.rows < rows;
    m.cells.assign(static_cast<std::size_t>(m.columns) * static_cast<std::size_t>(m.rows), CellKind::Empty);
    const int placed = std::clamp<int>(world->objectCount, 0, OBJECT_MAX);
    for (int i = 0; i < placed; ++i) {
        const StageObject& o = world->objects[i];
        if (!o.active || !o.type) continue;
        // By the block's middle: the second layer may sit off the grid.
        mark(m, cellOf(o.x + CELL / 2), cellOf(o.y + CELL / 2), kindOf(*o.type));
    }
    // The character's box is 20 by 28, placed by its top left.
    mark(m, cellOf(run.startX + 10.0), cellOf(run.startY + 14.0), CellKind::Start);
    return m;
}

const char* cellColour(CellKind kind) {
    static const char* const COLOURS[CELL_KINDS] = {
        "#0e1838",  // empty: a shade off the page's navy
        "#34467e",  // scenery, dim
        "#b3a283",  // wall, stone
        "#e8913a",  // moving
        "#c0583a",  // falling
        "#aee8ff",  // ice
        "#5fd36a",  // spring
        "#b88cff",  // bounce
        "#ff4f4f",  // knife
        "#5ee6e6",  // gem
        "#f2c14e",  // the coin, the site's gold
        "#f4f4f4",  // checkpoint
        "#ff8ad8",  // goal
        "#7fb2ff",  // start
    };
    const int k = static_cast<int>(kind);
    return k >= 0 && k < CELL_KINDS ? COLOURS[k] : COLOURS[0];
}

std::string stageSvg(const StageMap& m, const std::string& label) {
    const std::string w = std::to_string(std::max(m.columns, 1)), h = std::to_string(std::max(m.rows, 1));
    const std::string name = htmlEscape(label);
    std::string out = "<svg class=\"stage\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + h +
                      "\" preserveAspectRatio=\"xMinYMin meet\" role=\"img\" aria-label=\"" + name + "\"><title>" +
                      name + "</title><rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" +
                      cellColour(CellKind::Empty) + "\"/>";
    for (int k = static_cast<int>(CellKind::Scenery); k < CELL_KINDS; ++k) {
        const CellKind kind = static_cast<CellKind>(k);
        std::string d;
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.columns;) {
                if (m.at(c, r) != kind) {
                    ++c;
                    continue;
                }
                int run = 1;
                if (runsTogether(kind))
                    while (m.at(c + run, r) == kind) ++run;
                d += shape(kind, c, r, run);
                c += run;
            }
        if (!d.empty())
            out += std::string("<path data-kind=\"") + std::to_string(k) + "\" fill=\"" + cellColour(kind) + "\" d=\"" +
                   d + "\"/>";
    }
    return out + "</svg>";
}

}  // namespace rankd
