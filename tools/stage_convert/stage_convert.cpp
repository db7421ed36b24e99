// Turns a readable stage source (a legend of block types and a text map
// per layer) into the three files the game reads: the block table and the
// two layer grids, all with CR LF line ends. The stale caches of the stage
// are removed so the game reads the new grids.
//
//   velmora-stage-convert SOURCE DATA2_DIR STAGE_NUMBER
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One row of the block table. main writes the fields from number to flags, in this order, as the
// table's columns. line is kept only for error messages and is not written.
struct TypeRow {
    int number = 0;
    int cell = 0, hazard = 0, solid = 0;
    // A type with no box key covers its whole 32x32 cell.
    int boxX = 0, boxY = 0, boxW = 32, boxH = 32;
    // delay and target stay -1 in the table when the source does not give them.
    int delay = -1, duration = 0, fall = 0, angle = 0, speed = 0, target = -1, points = 0, flags = 0;
    int line = 0;
};

// rows holds the raw text lines between "layer" and "end". present rejects a layer given twice.
// The origin shifts the second grid's header and the side-wall boxes.
struct Layer {
    bool present = false;
    int originX = 0, originY = 0;
    std::vector<std::string> rows;
};

// startX and startY stay -1 until a start line or an @ in the main layer sets them. main fails if
// either is still negative. glyphs maps a map character to its type number.
struct Stage {
    int startX = -1, startY = -1;
    int score = 5000;
    std::vector<TypeRow> types;
    std::map<char, int> glyphs;
    Layer main, second;
};

// main sets this before anything can fail, so every error message names the source file.
std::string source;

// Every stage is closed at its sides by two invisible walls just outside
// it, reaching far above and below: a character that walked off an edge
// would fall for ever, out of sight, until the player self-destructs.
constexpr int LEFT_WALL_TYPE = 998;
// Types 1..997 are left for the source. parseType refuses these two numbers, so they cannot clash
// with the walls added by main.
constexpr int RIGHT_WALL_TYPE = 999;
constexpr int WALL_CELL = 99;  // the sheet's empty cell
// The distance in pixels that the wall boxes reach above the top and below the bottom of the
// stage.
constexpr int WALL_REACH = 1000;

[[noreturn]] void fail(int line, const std::string& message) {
    std::fprintf(stderr, "%s:%d: %s\n", source.c_str(), line, message.c_str());
    std::exit(1);
}

// Base-10 strtol that must consume the whole text. "12x" stops at 'x' and fails, and an empty
// string fails too.
int toInt(const std::string& text, int line) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0) fail(line, "not a number: " + text);
    return static_cast<int>(v);
}

// Splits on commas and needs exactly count whole integers. "1,,2" fails on the empty middle part,
// and "1,2,3" fails when count is 4.
std::vector<int> toInts(const std::string& text, std::size_t count, int line) {
    std::vector<int> out;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ',')) out.push_back(toInt(part, line));
    if (out.size() != count) fail(line, "expected " + std::to_string(count) + " numbers: " + text);
    return out;
}

// Reads the number, then words up to a '#' word or the end of the line. Range, duplicate and glyph
// checks run after the loop. A type with no glyph is still written to the table but cannot be
// placed in a map.
void parseType(Stage& s, std::istringstream& words, int line) {
    TypeRow t;
    t.line = line;
    std::string word;
    if (!(words >> word)) fail(line, "type needs a number");
    t.number = toInt(word, line);
    if (t.number < 1 || t.number >= LEFT_WALL_TYPE) fail(line, "type numbers are 1..997 (998 and 999 are the side walls)");
    char glyph = 0;
    // Bits are OR'd into flags, so "ice bounce" gives 1|64 = 65.
    static const std::map<std::string, int> FLAG_BITS = {{"ice", 1},       {"spring", 4}, {"auto", 8},
                                                         {"transform", 16}, {"return", 32}, {"bounce", 64}};
    while (words >> word) {
        if (word[0] == '#') break;
        const auto eq = word.find('=');
        const std::string key = word.substr(0, eq);
        // A word without '=' has an empty value. So does "delay=", which then fails below as a
        // missing value.
        const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        const bool flagWord = key == "solid" || key == "hazard" || key == "fall" || FLAG_BITS.count(key);
        // "solid=0" would read as solid: flags are bare words, present or absent.
        if (flagWord && eq != std::string::npos) fail(line, "flags take no value: " + word);
        // solid, hazard and fall are separate table columns, not bits of flags.
        if (key == "solid") t.solid = 1;
        else if (key == "hazard") t.hazard = 1;
        else if (key == "fall") t.fall = 1;
        else if (FLAG_BITS.count(key)) t.flags |= FLAG_BITS.at(key);
        else if (value.empty()) fail(line, "unknown word or missing value: " + word);
        else if (key == "glyph") {
            // '.' and '@' are rejected because cells reads them as the empty cell and the start
            // marker.
            if (value.size() != 1 || value == "." || value == "@") fail(line, "a glyph is one character, not . or @");
            glyph = value[0];
        } else if (key == "cell") t.cell = toInt(value, line);
        else if (key == "box") {
            const auto b = toInts(value, 4, line);
            t.boxX = b[0];
            t.boxY = b[1];
            t.boxW = b[2];
            t.boxH = b[3];
        } else if (key == "delay") t.delay = toInt(value, line);
        else if (key == "duration") t.duration = toInt(value, line);
        else if (key == "angle") t.angle = toInt(value, line);
        else if (key == "speed") t.speed = toInt(value, line);
        else if (key == "target") t.target = toInt(value, line);
        else if (key == "points") t.points = toInt(value, line);
        else fail(line, "unknown key: " + key);
    }
    // Checked after the loop, so a type with no cell key keeps cell 0.
    if (t.cell < 0 || t.cell > 99) fail(line, "cell is 0..99");
    // A duplicate is reported on the line of its second definition.
    for (const TypeRow& other : s.types)
        if (other.number == t.number) fail(line, "type " + std::to_string(t.number) + " defined twice");
    // A glyph of 0 means no glyph key was given.
    if (glyph) {
        if (s.glyphs.count(glyph)) fail(line, std::string("glyph ") + glyph + " used twice");
        s.glyphs[glyph] = t.number;
    }
    s.types.push_back(t);
}

// The layer pointer switches modes. Outside a layer, each line starts with a keyword. Inside one,
// every line up to an exact "end" is a map row, including blank and '#' lines.
Stage parse(std::istream& in) {
    Stage s;
    std::string text;
    int line = 0;
    Layer* layer = nullptr;
    while (std::getline(in, text)) {
        ++line;
        // Dropping a trailing CR lets CR LF sources work. Without it, "end\r" would never close a
        // layer.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (layer) {
            if (text == "end") {
                layer = nullptr;
                continue;
            }
            layer->rows.push_back(text);
            continue;
        }
        std::istringstream words(text);
        std::string keyword;
        // Blank lines and lines whose first word starts with '#' are skipped.
        if (!(words >> keyword) || keyword[0] == '#') continue;
        if (keyword == "start") {
            std::string x, y;
            // If a number is missing, its string stays empty and toInt fails. An @ in the main
            // layer overrides this start, because cells runs after parse.
            words >> x >> y;
            s.startX = toInt(x, line);
            s.startY = toInt(y, line);
        } else if (keyword == "score") {
            std::string v;
            words >> v;
            s.score = toInt(v, line);
        } else if (keyword == "type") {
            parseType(s, words, line);
        } else if (keyword == "layer") {
            std::string which, option;
            words >> which;
            if (which == "main") layer = &s.main;
            else if (which == "second") layer = &s.second;
            else fail(line, "layer main or layer second");
            // present is tested before it is set, so a second "layer main" fails.
            if (layer->present) fail(line, "layer given twice");
            layer->present = true;
            while (words >> option) {
                // rfind at position 0 is a prefix test. If origin= is given more than once, the
                // last one wins.
                if (option.rfind("origin=", 0) != 0) fail(line, "unknown layer option: " + option);
                const auto o = toInts(option.substr(7), 2, line);
                layer->originX = o[0];
                layer->originY = o[1];
            }
        } else {
            fail(line, "unknown line: " + keyword);
        }
    }
    // A file that ends inside a layer is reported on its last line.
    if (layer) fail(line, "layer without end");
    // The second layer is optional. Without it, its grid stays all zeros.
    if (!s.main.present) fail(line, "no main layer");
    return s;
}

// Cell values of a layer, with the start marker taken out.
std::vector<std::vector<int>> cells(Stage& s, Layer& layer, int columns, int rows, bool isMain) {
    // Both grids are sized to the overall rows and columns. Short or missing rows stay 0, which
    // means empty.
    std::vector<std::vector<int>> grid(static_cast<std::size_t>(rows), std::vector<int>(static_cast<std::size_t>(columns), 0));
    for (int r = 0; r < static_cast<int>(layer.rows.size()); ++r) {
        const std::string& row = layer.rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < static_cast<int>(row.size()); ++c) {
            const char g = row[static_cast<std::size_t>(c)];
            // '@' is only special in the main layer. In the second layer it falls through to the
            // glyph lookup, which always fails because no glyph can be '@'.
            if (g == '.' || g == ' ') continue;
            if (g == '@' && isMain) {
                // Standing on whatever is below, centred in the cell.
                s.startX = 32 * c + 6;
                s.startY = 32 * r + 3;
                continue;
            }
            auto it = s.glyphs.find(g);
            if (it == s.glyphs.end()) fail(0, std::string("unknown glyph '") + g + "' in row " + std::to_string(r));
            grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = it->second;
        }
    }
    return grid;
}

// The header is h1,h2,columns,rows,score, followed by one comma-separated line per grid row. The
// main grid passes the start as h1,h2. The second grid passes its origin plus 32.
std::string gridText(int h1, int h2, int columns, int rows, int score, const std::vector<std::vector<int>>& grid) {
    std::string out = std::to_string(h1) + "," + std::to_string(h2) + "," + std::to_string(columns) + "," +
                      std::to_string(rows) + "," + std::to_string(score) + "\r\n";
    for (const auto& row : grid) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            out += std::to_string(row[c]);
            // Values are joined by commas, and the last one in each row is followed by CR LF.
            out += c + 1 < row.size() ? "," : "\r\n";
        }
    }
    return out;
}

// Writes to a .tmp file, then renames it over the target. Binary mode keeps the CR LF line ends
// exactly as built.
void writeFile(const fs::path& path, const std::string& text) {
    const fs::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text;
        // On a failed write, this exits before the rename, so the target keeps its old content.
        if (!out) fail(0, "cannot write " + path.string());
    }
    fs::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: velmora-stage-convert SOURCE DATA2_DIR STAGE_NUMBER\n");
        return 2;
    }
    source = argv[1];
    const fs::path data2 = argv[2];
    const std::string n = argv[3];
    std::ifstream in(source, std::ios::binary);
    if (!in) fail(0, "cannot read the source");
    Stage s = parse(in);

    int columns = 0;
    // rows comes from the longer layer, and columns from the longest row of either layer.
    int rows = static_cast<int>(std::max(s.main.rows.size(), s.second.rows.size()));
    for (const Layer* l : {&s.main, &s.second})
        for (const std::string& r : l->rows) columns = std::max(columns, static_cast<int>(r.size()));
    auto mainGrid = cells(s, s.main, columns, rows, true);
    auto secondGrid = cells(s, s.second, columns, rows, false);
    // Tested only after both cells calls, because an @ can set the start there.
    if (s.startX < 0 || s.startY < 0) fail(0, "no start: give 'start X Y' or put @ in the main layer");

    // The walls stand in the top row, in whichever layer has the cell free;
    // their boxes, read as edges from where they stand, reach the sides.
    const int width = 32 * std::max(columns, 20);
    const int height = 32 * std::max(rows, 15);
    // Each wall goes in the top-row cell of the given column, trying the second layer first and
    // then the main layer. Its box is shifted by the wall's own position. For example, a left wall
    // in main column 0 has ox=0, boxX=-32 and boxW=0, so it covers stage x -32..0.
    auto placeWall = [&](int type, int column, int left) {
        TypeRow t;
        t.number = type;
        t.cell = WALL_CELL;
        t.solid = 1;
        int ox = 0, oy = 0;
        // rows > 0 keeps an empty stage from indexing row 0.
        if (rows > 0 && secondGrid[0][static_cast<std::size_t>(column)] == 0) {
            secondGrid[0][static_cast<std::size_t>(column)] = type;
            // The second layer's origin is added to ox and oy, so the box lands at the same stage
            // position whichever layer holds the wall.
            ox = s.second.originX + 32 * column;
            oy = s.second.originY;
        } else if (rows > 0 && mainGrid[0][static_cast<std::size_t>(column)] == 0) {
            mainGrid[0][static_cast<std::size_t>(column)] = type;
            ox = 32 * column;
        } else {
            fail(0, "the top row needs a free cell in column " + std::to_string(column) + " for the side wall");
        }
        t.boxX = left - ox;
        t.boxY = -WALL_REACH - oy;
        t.boxW = left + 32 - ox;
        t.boxH = height + WALL_REACH - oy;
        // Walls are appended after the source types, so they are the last rows of the table.
        s.types.push_back(t);
    };
    placeWall(LEFT_WALL_TYPE, 0, -32);
    // With a single column, both walls want column 0. The second wall then needs the other layer's
    // cell, or the run fails.
    placeWall(RIGHT_WALL_TYPE, columns - 1, width);

    std::string table = "// block table of stage " + n + ", made from " + fs::path(source).filename().string() +
                        "\r\n// type cell hazard solid boxX boxY boxW boxH delay duration fall angle speed target "
                        "points flags\r\n";
    for (const TypeRow& t : s.types) {
        for (int v : {t.number, t.cell, t.hazard, t.solid, t.boxX, t.boxY, t.boxW, t.boxH, t.delay, t.duration, t.fall,
                      t.angle, t.speed, t.target, t.points, t.flags})
            table += std::to_string(v) + "\t";
        // Replaces the last tab of the row with CR, so each row ends in CR LF.
        table.back() = '\r';
        table += "\n";
    }
    // A lone -1 row closes the table.
    table += "-1\r\n";

    // Also creates data2 itself, which writeFile needs to exist.
    fs::create_directories(data2 / "st");
    writeFile(data2 / ("btable" + n + ".tsv"), table);
    writeFile(data2 / ("_stage" + n + ".csv"), gridText(s.startX, s.startY, columns, rows, s.score, mainGrid));
    writeFile(data2 / ("_stage" + n + "_.csv"),
              gridText(s.second.originX + 32, s.second.originY + 32, columns, rows, s.score, secondGrid));
    // The caches of the old grids would hide the new ones.
    std::error_code ec;
    // The error_code overload makes a missing cache a no-op rather than an exception.
    fs::remove(data2 / "st" / ("_stage" + n + ".ddv"), ec);
    fs::remove(data2 / "st" / ("_stage" + n + "_.ddv"), ec);
    return 0;
}
