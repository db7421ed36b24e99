// A stage as the editor holds it: the two layers of the grid, the size,
// the start, the starting score and the block table; how it is checked,
// written to the game's three stage files and read back from them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rules/stage.h"

namespace editor {

// A stage is at least one screen (the camera's limits go negative below
// that) and small enough that every cell of both layers can hold a block
// without passing the rules' table of placed objects by far, and that two
// hundred snapshots of it stay small.
constexpr int MIN_COLUMNS = 20;
constexpr int MIN_ROWS = 15;
constexpr int MAX_COLUMNS = 320;
constexpr int MAX_ROWS = 120;
constexpr int CELL = 32;
// The side walls every stage gets when written (invisible solid blocks
// just outside the left and right edges), as the shipped stages have them.
constexpr int LEFT_WALL_TYPE = 998;
constexpr int RIGHT_WALL_TYPE = 999;
constexpr int FIRST_TYPE = 1;
constexpr int LAST_TYPE = 997;
constexpr int WALL_CELL = 99;
constexpr int WALL_REACH = 1000;
constexpr int SCORE_MAX = 200000;

enum Layer { MAIN = 0, SECOND = 1, LAYER_COUNT = 2 };

// The columns of a block table row after the type number (columns 2..16).
enum Column {
    COL_CELL, COL_HAZARD, COL_SOLID, COL_BOX_X, COL_BOX_Y, COL_BOX_W, COL_BOX_H, COL_DELAY, COL_DURATION,
    COL_FALL, COL_ANGLE, COL_SPEED, COL_TARGET, COL_POINTS, COL_FLAGS, COLUMN_COUNT
};
using TypeRow = std::array<std::int32_t, COLUMN_COUNT>;

struct ColumnInfo {
    const char* key;  // the word of the column, as the stage sources call it
    int lo, hi;
    int fallback;     // a new type's value
};
const ColumnInfo& columnInfo(int column);
// The defaults of a new type: a solid block of picture cell 0.
TypeRow defaultRow();

// The cell a type shows in the palette and the editor's view: items pick
// their own cells, as the game draws them.
int pictureCell(const TypeRow& row);
bool isGoal(const TypeRow& row);

struct Fault {
    int column = -1, row = -1;  // the cell it concerns, -1 for none
    int layer = -1;
    int type = -1;              // the block type it concerns, -1 for none
    std::string what;           // a key of the editor's texts (see faultText)
    int value = 0;              // a number for the text (a limit, a count)
};

struct Stage {
    int columns = MIN_COLUMNS, rows = MIN_ROWS;
    int score = 5000;
    int startX = -1, startY = -1;      // pixels; -1: none yet
    int secondOriginX = 0, secondOriginY = 0;  // kept as read; 0 for new stages
    std::vector<std::int16_t> cells[LAYER_COUNT];
    std::map<int, TypeRow> table;

    // A new empty stage of w x h with the default block table.
    static Stage empty(int w = 40, int h = MIN_ROWS);

    bool inside(int c, int r) const { return c >= 0 && r >= 0 && c < columns && r < rows; }
    int at(int layer, int c, int r) const {
        return inside(c, r) ? cells[layer][static_cast<std::size_t>(r) * columns + c] : 0;
    }
    void set(int layer, int c, int r, int type) {
        if (inside(c, r)) cells[layer][static_cast<std::size_t>(r) * columns + c] = static_cast<std::int16_t>(type);
    }
    // New size, keeping the top-left part; a start that falls outside is dropped.
    void resize(int w, int h);
    // The start on cell (c, r): standing on the cell below, centred.
    void setStartCell(int c, int r) {
        startX = CELL * c + 6;
        startY = CELL * r + 3;
    }
    bool hasStart() const { return startX >= 0 && startY >= 0; }
    int startColumn() const { return hasStart() ? (startX - 6 + CELL / 2) / CELL : -1; }
    int startRow() const { return hasStart() ? (startY - 3 + CELL / 2) / CELL : -1; }

    bool operator==(const Stage&) const = default;
};

// Every fault that stops a test or a save: no start (or one off the stage),
// no goal, a size or a table value out of range, a cell of an undefined
// type, more placed blocks or knives than the rules keep.
std::vector<Fault> check(const Stage& s);
// What does not stop a test or a save but is most likely a mistake: a
// stretch of the bottom row with nothing to stand on or die on. The rules
// have no death below the stage: a character falling there falls for ever,
// her score running down, until she gives up (button 3). One "no_floor"
// for each stretch: its first column and the bottom row, value its last column.
std::vector<Fault> warnings(const Stage& s);

// The three files, as the game reads them (CR LF lines, the side walls added).
StageBytes toBytes(const Stage& s, int number);
// Reads the three files back (side walls left out). False when they do
// not make an editable stage (why says which).
bool fromBytes(const StageBytes& bytes, Stage& out, std::string& why);

// Writes the three files of stage number into folder, replaced together:
// a save cut off anywhere leaves the old stage or the new one.
bool writeStage(const std::string& folder, int number, const Stage& s, std::string& why);

// When a changed stage is autosaved: DELAY frames after the last autosave,
// and after a failed one not again for RETRY frames (a folder that cannot
// be written is not tried every frame).
class AutosaveClock {
public:
    static constexpr int DELAY = 300;   // five seconds
    static constexpr int RETRY = 1800;  // thirty seconds
    void changed() { pending_ = true; }
    // One frame gone: true when an autosave is due.
    bool tick() { return pending_ && ++frames_ >= wait_; }
    void saved() {
        pending_ = failing_ = false;
        frames_ = 0;
        wait_ = DELAY;
    }
    // True for the first failure after a success: the one to tell the log.
    bool failed() {
        frames_ = 0;
        wait_ = RETRY;
        const bool first = !failing_;
        failing_ = true;
        return first;
    }
    bool failing() const { return failing_; }

private:
    bool pending_ = false, failing_ = false;
    int frames_ = 0, wait_ = DELAY;
};

// ------------------------------------------------------------------ editing
struct Rect {
    int c0 = 0, r0 = 0, c1 = -1, r1 = -1;  // inclusive corners
    static Rect of(int ca, int ra, int cb, int rb);
    bool empty() const { return c1 < c0 || r1 < r0; }
    int width() const { return c1 - c0 + 1; }
    int height() const { return r1 - r0 + 1; }
    bool contains(int c, int r) const { return c >= c0 && c <= c1 && r >= r0 && r <= r1; }
};

// Cells cut or copied from one layer, 0 being empty.
struct Clip {
    int width = 0, height = 0;
    std::vector<std::int16_t> cells;
    bool empty() const { return width == 0 || height == 0; }
};

void fill(Stage& s, int layer, const Rect& r, int type);
Clip copy(const Stage& s, int layer, const Rect& r);
// Pastes the clip with its top-left at (c, r); empty cells of the clip
// leave what is under them; what falls outside the stage is dropped.
void paste(Stage& s, int layer, const Clip& clip, int c, int r);
// Moves the rectangle's cells by (dc, dr): the place it leaves is emptied.
void move(Stage& s, int layer, const Rect& r, int dc, int dr);

// Whole-stage snapshots: an undo of every change, a redo until the next one.
class History {
public:
    static constexpr std::size_t DEPTH = 256;
    // Call before a change with the stage as it is.
    void remember(const Stage& before);
    bool undo(Stage& s);
    bool redo(Stage& s);
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    std::size_t undoCount() const { return undo_.size(); }
    void clear();

private:
    std::vector<Stage> undo_, redo_;
};

}  // namespace editor
