// The server's pictures of stages: small stages written as the game's
// files, read by the rules, and each cell shown as what its block does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/stage_text_fixture.h"
#include "stage_picture.h"

using rankd::CellKind;

namespace {

// A cell's column and row, and the kind the test expects stageMap to give it.
struct Cell {
    int column, row;
    CellKind kind;
};

// A block table row with flags set.
Row flagged(int type, int flags, int solid = 1) {
    Row r{type};
    r.flags = flags;
    // solid defaults to 1, so a flagged block stays solid unless the caller passes 0.
    r.solid = solid;
    return r;
}

// Builds the three files the rules read: the table as each row's text closed by a "-1" line, the
// first layer as front's text with the start position, and the second layer as back, which
// defaults to a bare header line for a 20 by 15 stage.
StageBytes stageOf(const std::vector<Row>& table, const Grid& front, int startX, int startY,
                   const std::string& back = "32,32,20,15,0\r\n") {
    StageBytes s;
    s.number = 0;
    for (const Row& r : table) s.bytes[STAGE_TABLE] += r.text();
    s.bytes[STAGE_TABLE] += "-1\n";
    s.bytes[STAGE_FRONT] = front.text(startX, startY, 10000);
    s.bytes[STAGE_BACK] = back;
    // Every file is marked present here; the junk case below marks only the front file.
    for (bool& p : s.present) p = true;
    return s;
}

// The d of the path the picture draws a kind with, "" when it has none.
std::string pathOf(const std::string& svg, CellKind kind) {
    // Matches the attributes in exactly this order (kind number, colour, then d), so if the
    // picture writes them in another order every lookup gives "" and the drawn checks fail.
    const std::string mark = "data-kind=\"" + std::to_string(static_cast<int>(kind)) + "\" fill=\"" +
                             rankd::cellColour(kind) + "\" d=\"";
    const std::size_t at = svg.find(mark);
    if (at == std::string::npos) return "";
    const std::size_t from = at + mark.size();
    // The next quote after the marker closes the d attribute, so the text in between is the whole
    // path.
    return svg.substr(from, svg.find('"', from) - from);
}

// A floor with a pit, the goal on it, the start at the left.
Grid floorWithPit() {
    Grid g(20, 15);
    g.floor(14, 1);
    // The pit is columns 6 and 7, so the floor of row 14 splits into two runs: columns 0 to 5 and
    // columns 8 to 19.
    g.at(6, 14) = g.at(7, 14) = 0;
    g.at(12, 13) = 2;
    return g;
}

// One of each kind in row 10, from column 1.
Grid everyKind() {
    Grid g(20, 15);
    // Type t stands in column t, so each kind's expected cell is in the column of its type number,
    // 1 to 12.
    for (int t = 1; t <= 12; ++t) g.at(t, 10) = t;
    return g;
}
// Built once for the every-kind case: the cases below expect flags 1, 4 and 64 to show as Ice,
// Spring and Bounce, item values 100, 5000 and -1 as Gem, BigGem and Checkpoint, and fall, a speed
// with an angle, or solid 0 as Falling, Moving and Scenery.
const std::vector<Row> EVERY_KIND_TABLE = [] {
    std::vector<Row> t{plainBlock(1), goalBlock(2), knifeBlock(3), itemBlock(4, 100), itemBlock(5, 5000),
                       itemBlock(6, -1), flagged(7, 1), flagged(8, 4), flagged(9, 64)};
    Row fall{10};
    fall.fall = 1;
    Row moving{11};
    moving.speed = 20;
    moving.angle = 90;
    Row scenery{12};
    scenery.solid = 0;
    t.insert(t.end(), {fall, moving, scenery});
    return t;
}();

// A grid of one block.
Grid oneBlock(int c, int r, int type) {
    Grid g(20, 15);
    g.at(c, r) = type;
    return g;
}

// A floor of type 1 along row 14 across any number of columns, for stages wider than the default
// 20-column header.
Grid wide(int columns) {
    Grid g(columns, 15);
    g.floor(14, 1);
    return g;
}

TEST(StagePicture, EachCellShowsWhatItsBlockDoes) {
    // Each case gives what stageMap must return (size, cut, chosen cells) and what stageSvg must
    // draw; absent lists kinds that must be neither in the map nor drawn as a path.
    struct Case {
        const char* what;
        StageBytes stage;
        int columns, rows;
        bool cut;
        std::vector<Cell> cells;
        // Pieces of each kind's path: a run of blocks is one rectangle.
        std::vector<std::pair<CellKind, std::string>> drawn;
        std::vector<CellKind> absent;
    };
    // A knife at column 4, row 9, used as the second layer by two cases with different header
    // positions.
    Grid knife(20, 15);
    knife.at(4, 9) = 3;
    // Starts at (64, 400) and (64, 64) land in cells (2, 12) and (2, 2): cells are 32 units, as
    // the moved-layer case shows, where a header at (96, 64) against (32, 32) moves the knife from
    // (4, 9) to (6, 10). In the layered cases the knife or gem shows over a wall on either layer.
    // The cut case expects a run of h400, so it passes only while PICTURE_COLUMNS_MAX is 400.
    const Case cases[] = {
        {"a floor with a pit, the goal and the start",
         stageOf({plainBlock(1), goalBlock(2)}, floorWithPit(), 64, 400),
         20, 15, false,
         {{0, 14, CellKind::Wall}, {5, 14, CellKind::Wall}, {6, 14, CellKind::Empty}, {7, 14, CellKind::Empty},
          {8, 14, CellKind::Wall}, {19, 14, CellKind::Wall}, {12, 13, CellKind::Goal}, {2, 12, CellKind::Start},
          {2, 13, CellKind::Empty}, {0, 0, CellKind::Empty}},
         {{CellKind::Wall, "M0 14h6v1h-6zM8 14h12v1h-12z"},
          {CellKind::Goal, "M12.15 13.1h.7v.9h-.7z"},
          {CellKind::Start, "M2.1 12.5a.4 .4 0 1 0 .8 0"}},
         {CellKind::Knife, CellKind::Gem, CellKind::Ice}},
        {"one block of each kind",
         stageOf(EVERY_KIND_TABLE, everyKind(), 64, 64),
         20, 15, false,
         {{1, 10, CellKind::Wall}, {2, 10, CellKind::Goal}, {3, 10, CellKind::Knife}, {4, 10, CellKind::Gem},
          {5, 10, CellKind::BigGem}, {6, 10, CellKind::Checkpoint}, {7, 10, CellKind::Ice},
          {8, 10, CellKind::Spring}, {9, 10, CellKind::Bounce}, {10, 10, CellKind::Falling},
          {11, 10, CellKind::Moving}, {12, 10, CellKind::Scenery}, {2, 2, CellKind::Start}},
         {{CellKind::Knife, "M3 11l.5-1 .5 1z"},
          {CellKind::Gem, "M4.5 10.1l.4 .4-.4 .4-.4-.4z"},
          {CellKind::BigGem, "M5.5 10.1l"},
          {CellKind::Checkpoint, "M6.35 10h.3v1h-.3z"},
          {CellKind::Ice, "M7 10h1v1h-1z"},
          {CellKind::Spring, "M8 10.5h1v.5h-1z"},
          {CellKind::Bounce, "M9 10.5h1v.5h-1z"},
          {CellKind::Falling, "M10 10h1v1h-1z"},
          {CellKind::Moving, "M11 10h1v1h-1z"},
          {CellKind::Scenery, "M12 10h1v1h-1z"}},
         {}},
        {"a knife of the second layer over a wall of the first",
         stageOf({plainBlock(1), knifeBlock(3)}, oneBlock(4, 9, 1), 64, 64, knife.text(32, 32, 0)),
         20, 15, false,
         {{4, 9, CellKind::Knife}},
         {{CellKind::Knife, "M4 10l.5-1 .5 1z"}},
         {CellKind::Wall}},
        {"a gem of the first layer under a wall of the second: the gem shows",
         stageOf({plainBlock(1), itemBlock(4, 100)}, oneBlock(5, 6, 4), 64, 64, oneBlock(5, 6, 1).text(32, 32, 0)),
         20, 15, false,
         {{5, 6, CellKind::Gem}},
         {{CellKind::Gem, "M5.5 6.1l.4 .4-.4 .4-.4-.4z"}},
         {CellKind::Wall}},
        {"a cell of a type the table never defines is a wall",
         stageOf({plainBlock(1)}, oneBlock(7, 3, 40), 64, 64, oneBlock(9, 3, 41).text(32, 32, 0)),
         20, 15, false,
         {{7, 3, CellKind::Wall}, {9, 3, CellKind::Wall}},
         {{CellKind::Wall, "M7 3h1v1h-1zM9 3h1v1h-1z"}},
         {}},
        {"the second layer moved by its header",
         stageOf({knifeBlock(3)}, Grid(20, 15), 64, 64, knife.text(32 + 64, 32 + 32, 0)),
         20, 15, false,
         {{6, 10, CellKind::Knife}, {4, 9, CellKind::Empty}},
         {{CellKind::Knife, "M6 11l.5-1 .5 1z"}},
         {}},
        {"a stage longer than the screen",
         stageOf({plainBlock(1)}, wide(60), 64, 400, "32,32,60,15,0\r\n"),
         60, 15, false,
         {{59, 14, CellKind::Wall}},
         {{CellKind::Wall, "M0 14h60v1h-60z"}},
         {}},
        {"a first layer larger than the second's header",
         stageOf({plainBlock(1)}, wide(45), 64, 400),
         45, 15, false,
         {{44, 14, CellKind::Wall}},
         {{CellKind::Wall, "M0 14h45v1h-45z"}},
         {}},
        {"a stage past the picture's width is cut",
         stageOf({plainBlock(1)}, wide(rankd::PICTURE_COLUMNS_MAX + 30), 64, 400),
         rankd::PICTURE_COLUMNS_MAX, 15, true,
         {{rankd::PICTURE_COLUMNS_MAX - 1, 14, CellKind::Wall}},
         {{CellKind::Wall, "M0 14h400v1h-400z"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case checks the map before the picture, so a wrong cell is reported before the path
        // mismatches that follow from it.
        const rankd::StageMap m = rankd::stageMap(c.stage);
        EXPECT_EQ(m.columns, c.columns);
        EXPECT_EQ(m.rows, c.rows);
        EXPECT_EQ(m.cut, c.cut);
        for (const Cell& cell : c.cells)
            EXPECT_EQ(static_cast<int>(m.at(cell.column, cell.row)), static_cast<int>(cell.kind))
                << "cell " << cell.column << "," << cell.row;
        const std::string svg = rankd::stageSvg(m, "stage");
        // The viewBox is one unit per cell, which is why the expected path coordinates are plain
        // column and row numbers.
        EXPECT_NE(svg.find("viewBox=\"0 0 " + std::to_string(c.columns) + " " + std::to_string(c.rows) + "\""),
                  std::string::npos);
        // Only a substring of each path is checked, so other rectangles in the same path may come
        // in any order; BigGem checks only where its shape starts.
        for (const auto& [kind, piece] : c.drawn)
            EXPECT_NE(pathOf(svg, kind).find(piece), std::string::npos)
                << "kind " << static_cast<int>(kind) << " drawn as " << pathOf(svg, kind);
        for (CellKind kind : c.absent) {
            // An absent kind must be missing from both the map and the picture.
            EXPECT_FALSE(m.has(kind)) << static_cast<int>(kind);
            EXPECT_EQ(pathOf(svg, kind), "") << static_cast<int>(kind);
        }
    }
}

// Each input yields a map with no cells, yet the picture must still be one whole svg element with
// no path, and none of the input's text may reach it.
TEST(StagePicture, FilesWithoutAGridGiveAnEmptyPicture) {
    const struct {
        const char* what;
        StageBytes stage;
    } cases[] = {
        {"no files", StageBytes{}},
        {"a header of no size", stageOf({plainBlock(1)}, Grid(0, 0), 64, 64, "32,32,0,0,0\r\n")},
        {"junk", [] {
             StageBytes s;
             s.bytes[STAGE_FRONT] = "<svg onload=alert(1)>";
             s.present[STAGE_FRONT] = true;
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const rankd::StageMap m = rankd::stageMap(c.stage);
        // Either dimension may be zero, so only their product is checked.
        EXPECT_EQ(m.columns * m.rows, 0);
        const std::string svg = rankd::stageSvg(m, "x");
        EXPECT_EQ(svg.find("<path"), std::string::npos);
        EXPECT_EQ(svg.find("onload"), std::string::npos);
        // rfind from position 0 matches only at the very start.
        EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
        EXPECT_EQ(svg.substr(svg.size() - 6), "</svg>");
    }
}

// The label goes into both the title element and the aria-label attribute; each of <, >, " and &
// must come out as its entity, so the label's script tag never appears as markup.
TEST(StagePicture, TheLabelIsText) {
    const rankd::StageMap m = rankd::stageMap(stageOf({plainBlock(1), goalBlock(2)}, floorWithPit(), 64, 400));
    const std::string svg = rankd::stageSvg(m, "</title><script>alert(\"x\")</script>&");
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_NE(svg.find("<title>&lt;/title&gt;&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;</title>"),
              std::string::npos)
        << svg.substr(0, 300);
    EXPECT_NE(svg.find("aria-label=\"&lt;/title&gt;"), std::string::npos);
}

TEST(StagePicture, EveryKindHasItsOwnColour) {
    // Compares each pair of kinds once, with a below b, across all CELL_KINDS kinds.
    for (int a = 0; a < rankd::CELL_KINDS; ++a)
        for (int b = a + 1; b < rankd::CELL_KINDS; ++b)
            EXPECT_STRNE(rankd::cellColour(static_cast<CellKind>(a)), rankd::cellColour(static_cast<CellKind>(b)))
                << a << " and " << b;
}

}  // namespace
