/*
 * Models a stage as two layers of type numbers plus a table of block types, and converts it to and
 * from the game's three stage texts. `Stage::empty` and `Stage::resize` shape a stage, `check` and
 * `warnings` report its problems as `Fault` lists, and `toBytes` and `fromBytes` write and read
 * the block table and the front and back grids. `toBytes` adds the two side walls to a copy, and
 * `fromBytes` drops them again. `fill`, `copy`, `paste` and `move` edit one layer at a time.
 * `History` keeps whole `Stage` snapshots: `remember` must be called before each change so that
 * `undo` and `redo` can swap them back in.
 */
#include "editor/stage_doc.h"

#include <algorithm>
#include <cstdio>

#include "frame/stage_files.h"
#include "rules/action_world.h"
#include "rules/number_reader.h"
#include "rules/stage_object.h"

namespace editor {

namespace {

// Ranges a player may give; the rules read any int, but a box a thousand
// screens wide or a delay of a day is a typing slip, not a stage.
const ColumnInfo COLUMNS[COLUMN_COUNT] = {
    {"cell", 0, 99, 0},          {"hazard", 0, 1, 0},         {"solid", 0, 1, 1},
    {"boxX", -4096, 4096, 0},    {"boxY", -4096, 4096, 0},    {"boxW", -4096, 8192, 32},
    {"boxH", -4096, 8192, 32},   {"delay", -1, 3600, -1},     {"duration", 0, 36000, 0},
    {"fall", 0, 1, 0},           {"angle", 0, 359, 0},        {"speed", 0, 640, 0},
    {"target", -2, LAST_TYPE, -1}, {"points", -1, 99999, 0},  {"flags", 0, 127, 0},
};

// Starts from `defaultRow`, so every column not named keeps its fallback; for example,
// `row({{COL_CELL, 1}})` still has solid 1, boxW 32 and delay -1.
TypeRow row(std::initializer_list<std::pair<Column, int>> values) {
    TypeRow r = defaultRow();
    for (const auto& [c, v] : values) r[c] = v;
    return r;
}

// Writes a header line of h1, h2, columns, rows and score, then one line per row of
// comma-separated cell values, each line ended by CR LF; a row holding 1, 0, 4 becomes
// "1,0,4\r\n".
void appendGrid(std::string& out, int h1, int h2, const Stage& s, const std::vector<std::int16_t>& grid) {
    out += std::to_string(h1) + "," + std::to_string(h2) + "," + std::to_string(s.columns) + "," +
           std::to_string(s.rows) + "," + std::to_string(s.score) + "\r\n";
    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.columns; ++c) {
            // Cells are stored row after row, so cell (c, r) sits at r * columns + c; the cast
            // makes that product in size_t.
            out += std::to_string(grid[static_cast<std::size_t>(r) * s.columns + c]);
            out += c + 1 < s.columns ? "," : "\r\n";
        }
}

}  // namespace

// The clamp turns an out-of-range column number into the first or last column's info, so -1 gives
// "cell" and 99 gives "flags".
const ColumnInfo& columnInfo(int column) { return COLUMNS[std::clamp(column, 0, COLUMN_COUNT - 1)]; }

// Fills every column with its fallback: solid 1, boxW and boxH 32, delay -1, target -1, and 0 for
// the rest.
TypeRow defaultRow() {
    TypeRow r{};
    for (int c = 0; c < COLUMN_COUNT; ++c) r[c] = COLUMNS[c].fallback;
    return r;
}

// Builds a throwaway `BlockType` and a `StageObject` at 0,0 from the row, so the cell the editor
// draws is the one the rules' own `drawCell` picks. The row is copied to a plain int32 array
// because `setFromRow` reads one.
int pictureCell(const TypeRow& r) {
    BlockType t;
    std::int32_t cols[COLUMN_COUNT];
    std::copy(r.begin(), r.end(), cols);
    t.setFromRow(cols);
    t.drawn = true;
    StageObject o;
    o.init(0, 0, &t, &t);
    return o.drawCell();
}

// For example, the goal in `Stage::empty` (hazard 0, points 0, target -2, flags 0) passes, while a
// gem fails because its target is -1.
bool isGoal(const TypeRow& r) {
    // As the rules see a goal: a target, and neither a transform nor a return home.
    return r[COL_HAZARD] != 1 && r[COL_POINTS] == 0 && r[COL_TARGET] != -1 && (r[COL_FLAGS] & (16 | 32)) == 0;
}

Stage Stage::empty(int w, int h) {
    Stage s;
    // Out-of-range sizes are brought to the nearest allowed size rather than refused.
    s.columns = std::clamp(w, MIN_COLUMNS, MAX_COLUMNS);
    s.rows = std::clamp(h, MIN_ROWS, MAX_ROWS);
    // Both layers start all 0, the value that `check` skips as an empty cell.
    for (auto& l : s.cells) l.assign(static_cast<std::size_t>(s.columns) * s.rows, 0);
    // A small kit of the common blocks, one of each kind the game knows.
    s.table[1] = row({{COL_CELL, 0}});                                              // grass
    s.table[2] = row({{COL_CELL, 1}});                                              // earth
    s.table[3] = row({{COL_CELL, 3}});                                              // stone
    s.table[4] = row({{COL_CELL, 30}, {COL_FLAGS, 1}});                             // ice
    s.table[5] = row({{COL_CELL, 5}, {COL_SOLID, 0}, {COL_TARGET, -2}});            // goal
    s.table[6] = row({{COL_SOLID, 0}, {COL_POINTS, 100}});                          // blue gem
    s.table[7] = row({{COL_SOLID, 0}, {COL_POINTS, 500}});                          // orange gem
    s.table[8] = row({{COL_SOLID, 0}, {COL_POINTS, 5000}});                         // coin
    s.table[9] = row({{COL_CELL, 13}, {COL_SOLID, 0}, {COL_POINTS, -1}});           // continue point
    s.table[10] = row({{COL_CELL, 8}, {COL_FLAGS, 4}});                             // spring
    s.table[11] = row({{COL_CELL, 4}, {COL_SOLID, 0}, {COL_HAZARD, 1}});            // knives
    s.table[12] = row({{COL_CELL, 6}, {COL_SOLID, 0}, {COL_HAZARD, 1}, {COL_BOX_X, -256}, {COL_BOX_Y, -8},
                       {COL_BOX_W, 288}, {COL_BOX_H, 48}, {COL_ANGLE, 180}, {COL_SPEED, 40}});  // flying knife
    s.table[13] = row({{COL_CELL, 12}, {COL_DELAY, 20}, {COL_FALL, 1}});             // crumbling plank
    s.table[14] = row({{COL_CELL, 15}, {COL_DELAY, 0}, {COL_DURATION, 80}, {COL_SPEED, 20}});  // raft
    s.table[15] = row({{COL_CELL, 53}, {COL_SOLID, 0}});                            // flowers
    return s;
}

void Stage::resize(int w, int h) {
    w = std::clamp(w, MIN_COLUMNS, MAX_COLUMNS);
    h = std::clamp(h, MIN_ROWS, MAX_ROWS);
    // Each layer keeps the part that overlaps the old size, anchored at the top-left; new cells
    // are 0.
    for (auto& l : cells) {
        std::vector<std::int16_t> next(static_cast<std::size_t>(w) * h, 0);
        for (int r = 0; r < std::min(h, rows); ++r)
            for (int c = 0; c < std::min(w, columns); ++c)
                next[static_cast<std::size_t>(r) * w + c] = l[static_cast<std::size_t>(r) * columns + c];
        l.swap(next);
    }
    columns = w;
    rows = h;
    // A start that falls outside after shrinking is cleared to -1, so `check` then reports
    // "no_start".
    if (hasStart() && !inside(startColumn(), startRow())) startX = startY = -1;
}

// Whole-stage faults carry -1 for the cell, layer and type; the last number is extra detail, such
// as a limit or a column index.
std::vector<Fault> check(const Stage& s) {
    std::vector<Fault> out;
    if (s.columns < MIN_COLUMNS || s.columns > MAX_COLUMNS || s.rows < MIN_ROWS || s.rows > MAX_ROWS)
        out.push_back({-1, -1, -1, -1, "size", 0});
    if (!s.hasStart()) out.push_back({-1, -1, -1, -1, "no_start", 0});
    else if (!s.inside(s.startColumn(), s.startRow()))
        out.push_back({-1, -1, -1, -1, "start_outside", 0});
    if (s.score < 0 || s.score > SCORE_MAX) out.push_back({-1, -1, -1, -1, "score", SCORE_MAX});
    // Each table row is tested column by column against the ranges in `COLUMNS`; the fault's last
    // number names the column that is out of range.
    for (const auto& [type, r] : s.table) {
        if (type < FIRST_TYPE || type > LAST_TYPE) out.push_back({-1, -1, -1, type, "type_number", LAST_TYPE});
        for (int c = 0; c < COLUMN_COUNT; ++c)
            if (r[c] < COLUMNS[c].lo || r[c] > COLUMNS[c].hi) out.push_back({-1, -1, -1, type, "column", c});
    }
    bool goal = false;
    int placed = 0;
    // Hazards are counted per layer against `DEFERRED_MAX`, while other placed blocks are totalled
    // over both layers; cells of an undefined type count toward neither.
    for (int layer = 0; layer < LAYER_COUNT; ++layer) {
        int hazards = 0;
        for (int r = 0; r < s.rows; ++r)
            for (int c = 0; c < s.columns; ++c) {
                const int v = s.at(layer, c, r);
                if (v == 0) continue;
                auto it = s.table.find(v);
                if (it == s.table.end()) {
                    out.push_back({c, r, layer, v, "undefined", v});
                    continue;
                }
                if (isGoal(it->second)) goal = true;
                if (it->second[COL_HAZARD] == 1) ++hazards;
                else ++placed;
            }
        if (hazards > DEFERRED_MAX) out.push_back({-1, -1, layer, -1, "hazards", DEFERRED_MAX});
    }
    // Two more for the side walls.
    if (placed + 2 > OBJECT_MAX) out.push_back({-1, -1, -1, -1, "blocks", OBJECT_MAX - 2});
    // The goal test uses `isGoal`, so any placed type that the rules treat as a goal satisfies it,
    // not only type 5.
    if (!goal) out.push_back({-1, -1, -1, -1, "no_goal", 0});
    // Each side wall needs the top row's corner cell free in one layer.
    for (int c : {0, s.columns - 1})
        if (s.at(MAIN, c, 0) != 0 && s.at(SECOND, c, 0) != 0) out.push_back({c, 0, -1, -1, "wall_corner", 0});
    // A start inside a solid block holds the character fast.
    if (s.hasStart() && s.inside(s.startColumn(), s.startRow()))
        for (int layer = 0; layer < LAYER_COUNT; ++layer) {
            // Only one "start_blocked" is reported, even if both layers block the start.
            auto it = s.table.find(s.at(layer, s.startColumn(), s.startRow()));
            if (it != s.table.end() && (it->second[COL_SOLID] == 1 || it->second[COL_HAZARD] == 1)) {
                out.push_back({s.startColumn(), s.startRow(), layer, it->first, "start_blocked", 0});
                break;
            }
        }
    return out;
}

std::vector<Fault> warnings(const Stage& s) {
    std::vector<Fault> out;
    const int bottom = s.rows - 1;
    // A column has floor when either layer's bottom cell is of a solid or a hazard type.
    auto floorAt = [&](int c) {
        for (int layer = 0; layer < LAYER_COUNT; ++layer) {
            auto it = s.table.find(s.at(layer, c, bottom));
            if (it != s.table.end() && (it->second[COL_SOLID] == 1 || it->second[COL_HAZARD] == 1)) return true;
        }
        return false;
    };
    // Each run of floorless columns gives one warning, from its first column to its last; a gap at
    // columns 3 to 5 yields a fault at column 3 with 5 as its number.
    for (int c = 0; c < s.columns;) {
        if (floorAt(c)) {
            ++c;
            continue;
        }
        const int first = c;
        while (c < s.columns && !floorAt(c)) ++c;
        out.push_back({first, bottom, -1, -1, "no_floor", c - 1});
    }
    return out;
}

StageBytes toBytes(const Stage& s, int number) {
    // Walls go into the copy `w`, so the stage being edited is never changed by saving.
    Stage w = s;
    std::map<int, TypeRow> walls;
    const int width = CELL * std::max(s.columns, MIN_COLUMNS);
    const int height = CELL * std::max(s.rows, MIN_ROWS);
    // A wall takes the top-row corner cell of the second layer, or else of the main layer. Its box
    // edges are stored relative to that cell's origin (ox, oy), so a left wall in the main layer
    // at column 0 gets boxX -CELL and boxW 0.
    auto placeWall = [&](int type, int column, int left) {
        TypeRow t = defaultRow();
        t[COL_CELL] = WALL_CELL;
        int ox = 0, oy = 0;
        if (w.at(SECOND, column, 0) == 0) {
            w.set(SECOND, column, 0, type);
            ox = w.secondOriginX + CELL * column;
            oy = w.secondOriginY;
        } else if (w.at(MAIN, column, 0) == 0) {
            w.set(MAIN, column, 0, type);
            ox = CELL * column;
        } else {
            return;  // check() names this; nothing better to write
        }
        t[COL_BOX_X] = left - ox;
        t[COL_BOX_Y] = -WALL_REACH - oy;
        t[COL_BOX_W] = left + CELL - ox;
        t[COL_BOX_H] = height + WALL_REACH - oy;
        walls[type] = t;
    };
    // The left wall's box lies one cell left of column 0, and the right wall's box starts at the
    // stage's right edge.
    placeWall(LEFT_WALL_TYPE, 0, -CELL);
    placeWall(RIGHT_WALL_TYPE, s.columns - 1, width);

    StageBytes b;
    b.number = number;
    std::string& table = b.bytes[STAGE_TABLE];
    table = "// block table of stage " + std::to_string(number) +
            "\r\n// type cell hazard solid boxX boxY boxW boxH delay duration fall angle speed target points "
            "flags\r\n";
    auto addRow = [&](int type, const TypeRow& r) {
        table += std::to_string(type);
        for (int v : r) table += "\t" + std::to_string(v);
        table += "\r\n";
    };
    // The stage's own rows come first, then the wall rows, and -1 ends the table, which is where
    // `fromBytes` stops reading.
    for (const auto& [type, r] : s.table) addRow(type, r);
    for (const auto& [type, r] : walls) addRow(type, r);
    table += "-1\r\n";
    // The front grid's header carries the start, and the back grid's header carries the second
    // layer's origin plus CELL, which `fromBytes` subtracts again.
    appendGrid(b.bytes[STAGE_FRONT], s.startX, s.startY, w, w.cells[MAIN]);
    appendGrid(b.bytes[STAGE_BACK], w.secondOriginX + CELL, w.secondOriginY + CELL, w, w.cells[SECOND]);
    for (bool& p : b.present) p = true;
    return b;
}

// Fails only when neither grid is present or the size is out of range; a short or missing table
// just leaves fewer types.
bool fromBytes(const StageBytes& bytes, Stage& out, std::string& why) {
    if (!bytes.present[STAGE_FRONT] && !bytes.present[STAGE_BACK]) {
        why = "no grid";
        return false;
    }
    Stage s;
    // Clearing the table ensures that only rows read from the bytes are kept.
    s.table.clear();
    {
        NumberReader reader;
        reader.openBytes(bytes.bytes[STAGE_TABLE].data(), bytes.bytes[STAGE_TABLE].size());
        while (!reader.atEnd()) {
            const std::int32_t t = reader.readInt();
            if (t == -1) break;
            TypeRow r{};
            // All the row's values are read even for a type that is then dropped, so the next
            // row's type number stays in step.
            for (auto& v : r) v = reader.readInt();
            if (t >= FIRST_TYPE && t <= LAST_TYPE) s.table[t] = r;
        }
    }
    struct Header {
        std::int32_t h1, h2, columns, rows, score;
    } head[LAYER_COUNT]{};
    NumberReader readers[LAYER_COUNT];
    for (int layer = 0; layer < LAYER_COUNT; ++layer) {
        const std::string& text = bytes.bytes[layer == MAIN ? STAGE_FRONT : STAGE_BACK];
        readers[layer].openBytes(text.data(), text.size());
        Header& h = head[layer];
        h = {readers[layer].readInt(), readers[layer].readInt(), readers[layer].readInt(), readers[layer].readInt(),
             readers[layer].readInt()};
    }
    // The second layer's size is the stage's, as the rules take it.
    const int columns = bytes.present[STAGE_BACK] ? head[SECOND].columns : head[MAIN].columns;
    const int rows = bytes.present[STAGE_BACK] ? head[SECOND].rows : head[MAIN].rows;
    if (columns < MIN_COLUMNS || columns > MAX_COLUMNS || rows < MIN_ROWS || rows > MAX_ROWS) {
        why = "size " + std::to_string(columns) + "x" + std::to_string(rows);
        return false;
    }
    s.columns = columns;
    s.rows = rows;
    // The score is taken from the same layer's header as the size.
    s.score = head[bytes.present[STAGE_BACK] ? SECOND : MAIN].score;
    s.startX = head[MAIN].h1;
    s.startY = head[MAIN].h2;
    if (bytes.present[STAGE_BACK]) {
        s.secondOriginX = head[SECOND].h1 - CELL;
        s.secondOriginY = head[SECOND].h2 - CELL;
    }
    for (int layer = 0; layer < LAYER_COUNT; ++layer) {
        s.cells[layer].assign(static_cast<std::size_t>(columns) * rows, 0);
        const Header& h = head[layer];
        // Columns past the stage's width are still read and skipped, so that the next row begins
        // at the right value. Wall types and out-of-range values are dropped, which removes the
        // walls that `toBytes` added.
        for (int r = 0; r < h.rows && r < rows; ++r)
            for (int c = 0; c < h.columns; ++c) {
                // A grid that ends early leaves the rest of that layer as 0.
                if (readers[layer].atEnd()) goto done;
                const std::int32_t v = readers[layer].readInt();
                if (c >= columns || v == LEFT_WALL_TYPE || v == RIGHT_WALL_TYPE || v < 0 || v > LAST_TYPE) continue;
                s.set(layer, c, r, v);
            }
    done:;
    }
    out = std::move(s);
    return true;
}

bool writeStage(const std::string& folder, int number, const Stage& s, std::string& why) {
    return writeStageFiles(folder, toBytes(s, number), why);
}

// ------------------------------------------------------------------ editing

Rect Rect::of(int ca, int ra, int cb, int rb) {
    // Orders the corners, so (5, 2, 1, 7) gives c0 1, r0 2, c1 5, r1 7; both ends are included.
    return {std::min(ca, cb), std::min(ra, rb), std::max(ca, cb), std::max(ra, rb)};
}

void fill(Stage& s, int layer, const Rect& r, int type) {
    for (int y = r.r0; y <= r.r1; ++y)
        for (int x = r.c0; x <= r.c1; ++x) s.set(layer, x, y, type);
}

// An empty rect gives a clip of width and height 0, which `paste` then leaves as a no-op.
Clip copy(const Stage& s, int layer, const Rect& r) {
    Clip c;
    if (r.empty()) return c;
    c.width = r.width();
    c.height = r.height();
    c.cells.reserve(static_cast<std::size_t>(c.width) * c.height);
    for (int y = r.r0; y <= r.r1; ++y)
        for (int x = r.c0; x <= r.c1; ++x) c.cells.push_back(static_cast<std::int16_t>(s.at(layer, x, y)));
    return c;
}

// Cells of 0 in the clip are skipped, so pasting never erases what lies under the clip's empty
// cells.
void paste(Stage& s, int layer, const Clip& clip, int c, int r) {
    for (int y = 0; y < clip.height; ++y)
        for (int x = 0; x < clip.width; ++x) {
            const int v = clip.cells[static_cast<std::size_t>(y) * clip.width + x];
            if (v != 0) s.set(layer, c + x, r + y, v);
        }
}

// Copying before clearing, and clearing before pasting, lets the source and destination overlap; a
// shift of one column keeps every block.
void move(Stage& s, int layer, const Rect& r, int dc, int dr) {
    const Clip clip = copy(s, layer, r);
    fill(s, layer, r, 0);
    paste(s, layer, clip, r.c0 + dc, r.r0 + dr);
}

// Called before a change with the stage as it was. Beyond `DEPTH` snapshots the oldest is dropped,
// and any new change empties the redo list.
void History::remember(const Stage& before) {
    undo_.push_back(before);
    if (undo_.size() > DEPTH) undo_.erase(undo_.begin());
    redo_.clear();
}

// The current stage goes onto the redo list before the last snapshot replaces it, so `redo` can
// return to it.
bool History::undo(Stage& s) {
    if (undo_.empty()) return false;
    redo_.push_back(std::move(s));
    s = std::move(undo_.back());
    undo_.pop_back();
    return true;
}

// Mirrors `undo`: the current stage goes back onto the undo list before the redone snapshot
// replaces it.
bool History::redo(Stage& s) {
    if (redo_.empty()) return false;
    undo_.push_back(std::move(s));
    s = std::move(redo_.back());
    redo_.pop_back();
    return true;
}

void History::clear() {
    undo_.clear();
    redo_.clear();
}

}  // namespace editor
