// The built game folder holds every picture and sound the game loads, with
// the sizes the screens are laid out for, and sounds that decode; the tools
// make the same bytes every time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/kit.h"
#include "support/run_program.h"
#include "support/work_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string GAME = GAME_DIR;
const std::string SOURCE = SOURCE_DIR;

std::string gamePath(const std::string& rel) { return GAME + "/" + rel; }

std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint32_t le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t le16(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// ------------------------------------------------------------ pictures
// A headless kit that draws every frame, so tests can look at pixels.
class Pictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kit::HeadlessOptions o;
        o.drawAll = true;
        o.printUrls = false;
        kit::selectHeadlessBackend(o);
        ASSERT_EQ(kit::init(), 0);
    }
    static void TearDownTestSuite() { kit::end(); }

    static constexpr kit::Color KEY = 0xFF00FF;  // a colour the palette never uses

    // Draws the picture over the key colour and tells which pixels it covers.
    static std::vector<bool> coverage(int handle, int w, int h, bool mirrored = false) {
        kit::drawBox(0, 0, kit::SCREEN_W, kit::SCREEN_H, KEY, true);
        if (mirrored) kit::drawImageMirrored(0, 0, handle, true);
        else kit::drawImage(0, 0, handle, true);
        const std::uint32_t* px = kit::screenPixels();
        std::vector<bool> on(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) on[static_cast<std::size_t>(y) * w + x] = (px[y * kit::SCREEN_W + x] & 0xFFFFFF) != KEY;
        return on;
    }
    static std::vector<std::uint32_t> pixels(int handle, int w, int h, bool mirrored = false) {
        kit::drawBox(0, 0, kit::SCREEN_W, kit::SCREEN_H, KEY, true);
        if (mirrored) kit::drawImageMirrored(0, 0, handle, true);
        else kit::drawImage(0, 0, handle, true);
        const std::uint32_t* px = kit::screenPixels();
        std::vector<std::uint32_t> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.push_back(px[y * kit::SCREEN_W + x] & 0xFFFFFF);
        return out;
    }
    static int count(const std::vector<bool>& v) {
        int n = 0;
        for (bool b : v) n += b;
        return n;
    }
};

struct PictureCase {
    const char* name;
    int w, h;  // exact size; 0 where the screens fix none
};

// Every picture the game loads. Full screens are 640x480; sheets are cut
// into cells of fixed sizes; the rest only have to exist and decode.
const PictureCase PICTURES[] = {
    {"bg.png", 640, 480},          {"s_cut.png", 640, 480},      {"title.png", 640, 480},
    {"bg_stage_select.png", 640, 480}, {"block.png", 320, 320},  {"chara_r.png", 128, 64},
    {"chara_t.png", 128, 64},      {"chara_s.png", 128, 64},     {"arrow.png", 64, 16},
    {"ttlSel.png", 0, 0},          {"sSel0.png", 0, 0},          {"sSel1.png", 0, 0},
    {"sSel2.png", 0, 0},           {"veruna_coin.png", 0, 0},    {"st_guage_up.png", 0, 0},
    {"st_guage.png", 0, 0},        {"st_guage_down.png", 0, 0},  {"uki.png", 0, 0},
    {"uki_pow.png", 0, 0},         {"slip_guage.png", 0, 0},     {"adv_nagisa.png", 0, 0},
    {"adv_veruna.png", 0, 0},      {"adv_ilse.png", 0, 0},       {"adv_yukika.png", 0, 0},
    {"adv_kasumi.png", 0, 0},      {"adv_window.png", 0, 0},
    // the finished look: stage backdrops, far sky and two layers side by side
    {"bgs_manor_0.png", 640, 480},  {"bgs_manor_1.png", 1280, 480},  {"bgs_manor_2.png", 1280, 480},
    {"bgs_forest_0.png", 640, 480}, {"bgs_forest_1.png", 1280, 480}, {"bgs_forest_2.png", 1280, 480},
    {"bgs_rock_0.png", 640, 480},   {"bgs_rock_1.png", 1280, 480},   {"bgs_rock_2.png", 1280, 480},
    {"bgs_snow_0.png", 640, 480},   {"bgs_snow_1.png", 1280, 480},   {"bgs_snow_2.png", 1280, 480},
    {"bgs_sea_0.png", 640, 480},    {"bgs_sea_1.png", 1280, 480},    {"bgs_sea_2.png", 1280, 480},
    // behind the story's portraits, one per story
    {"advbg_opening.png", 640, 480}, {"advbg_item1.png", 640, 480}, {"advbg_item2.png", 640, 480},
    {"advbg_item3.png", 640, 480},   {"advbg_item4.png", 640, 480}, {"advbg_ending.png", 640, 480},
    {"advbg_ending_true.png", 640, 480},
    // effects, Nagisa in the air, the panels' nine-slice
    {"fx.png", 256, 32}, {"chara_r_air.png", 64, 64}, {"chara_t_air.png", 64, 64}, {"chara_s_air.png", 64, 64},
    {"panel_frame.png", 96, 96},
};

TEST_F(Pictures, EveryPictureDecodesWithItsSize) {
    for (const auto& c : PICTURES) {
        SCOPED_TRACE(c.name);
        std::string path = gamePath(std::string("data/img/") + c.name);
        int h = kit::loadImage(path.c_str());
        ASSERT_NE(h, -1) << "missing or not a picture";
        int w = 0, ht = 0;
        ASSERT_TRUE(kit::getImageSize(h, &w, &ht));
        if (c.w) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(ht, c.h);
        }
        EXPECT_GT(count(coverage(h, std::min(w, 640), std::min(ht, 480))), 0) << "draws nothing";
    }
}

// Pictures that must fit where the screens draw them.
TEST_F(Pictures, PicturesFitTheirPlaces) {
    auto size = [](const char* name, int& w, int& h) {
        std::string path = gamePath(std::string("data/img/") + name);
        int handle = kit::loadImage(path.c_str());
        ASSERT_NE(handle, -1) << name;
        ASSERT_TRUE(kit::getImageSize(handle, &w, &h));
    };
    int w = 0, h = 0;
    // The story window spans the screen from y 323 to the bottom.
    size("adv_window.png", w, h);
    EXPECT_EQ(w, 640);
    EXPECT_LE(323 + h, 480);
    EXPECT_GE(h, 437 - 323 + 16) << "the fourth text line must stand on the window";
    // The gauge bar is shown 0 to 49 pixels wide and 32 high.
    size("st_guage.png", w, h);
    EXPECT_GE(w, 49);
    EXPECT_GE(h, 32);
    // Float icons stand 9 pixels apart and must not overlap.
    size("uki_pow.png", w, h);
    EXPECT_LE(w, 9);
    // Portraits: place 1 at x 408 must stay on screen; places 0 and 1 at
    // y 40 must end above the window at y 323.
    for (const char* p : {"adv_nagisa.png", "adv_veruna.png", "adv_ilse.png", "adv_yukika.png", "adv_kasumi.png"}) {
        SCOPED_TRACE(p);
        size(p, w, h);
        EXPECT_LE(408 + w, 640);
        EXPECT_LE(40 + h, 323);
    }
}

// Nagisa's sheets: the bottom row is the top row facing left, and her feet
// stand on the bottom of her body box (row 29 of the cell: 2 + 28 - 1).
TEST_F(Pictures, CharacterSheetsWalkBothWaysOnTheirBox) {
    for (const char* sheet : {"chara_r.png", "chara_t.png", "chara_s.png"}) {
        SCOPED_TRACE(sheet);
        int cells[8];
        std::string path = gamePath(std::string("data/img/") + sheet);
        ASSERT_EQ(kit::loadImageCells(path.c_str(), 8, 4, 2, 32, 32, cells), 0);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            auto right = pixels(cells[i], 32, 32);
            auto leftMirrored = pixels(cells[i + 4], 32, 32, true);
            EXPECT_EQ(right, leftMirrored) << "left frame is not the right frame mirrored";
            auto on = coverage(cells[i], 32, 32);
            int lowest = -1, leftmost = 32, rightmost = -1;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    if (on[y * 32 + x]) {
                        lowest = y;
                        leftmost = std::min(leftmost, x);
                        rightmost = std::max(rightmost, x);
                    }
            EXPECT_EQ(lowest, 29) << "feet must end on the box's bottom row";
            EXPECT_GE(leftmost, 6 - 2) << "the picture strays far left of the box";
            EXPECT_LE(rightmost, 25 + 2) << "the picture strays far right of the box";
        }
        // the walk really animates
        EXPECT_NE(pixels(cells[0], 32, 32), pixels(cells[1], 32, 32));
    }
    // the three skins look different
    int r[8], t[8];
    ASSERT_EQ(kit::loadImageCells(gamePath("data/img/chara_r.png").c_str(), 8, 4, 2, 32, 32, r), 0);
    ASSERT_EQ(kit::loadImageCells(gamePath("data/img/chara_t.png").c_str(), 8, 4, 2, 32, 32, t), 0);
    EXPECT_NE(pixels(r[0], 32, 32), pixels(t[0], 32, 32));
}

// The cells the help pages and the items name are drawn, and each item's
// four frames are an animation, not one picture four times.
TEST_F(Pictures, BlockSheetHasTheNamedCellsAndAnimations) {
    int cells[100];
    ASSERT_EQ(kit::loadImageCells(gamePath("data/img/block.png").c_str(), 100, 10, 10, 32, 32, cells), 0);
    for (int n : {0, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 15, 16, 17, 18, 30, 70, 71, 72, 73, 80, 81, 82, 83, 90, 91, 92, 93}) {
        SCOPED_TRACE(n);
        EXPECT_GT(count(coverage(cells[n], 32, 32)), 20) << "cell " << n << " is (nearly) empty";
    }
    for (int base : {70, 80, 90}) {
        SCOPED_TRACE(base);
        auto first = pixels(cells[base], 32, 32);
        for (int k = 1; k < 4; ++k) EXPECT_NE(first, pixels(cells[base + k], 32, 32)) << "frame " << k << " does not change";
    }
    // blue and orange gems are told apart
    EXPECT_NE(pixels(cells[70], 32, 32), pixels(cells[80], 32, 32));
    // the four knives point four ways: no two alike
    std::set<std::vector<std::uint32_t>> knives;
    for (int n : {2, 4, 6, 7}) knives.insert(pixels(cells[n], 32, 32));
    EXPECT_EQ(knives.size(), 4u);
}

// Items are drawn over the stage's black: a pixel that is neither clear nor
// solid shows as a grey patch around the item (a flash frame once did).
TEST_F(Pictures, ItemFramesAreClearOrSolid) {
    int cells[100];
    ASSERT_EQ(kit::loadImageCells(gamePath("data/img/block.png").c_str(), 100, 10, 10, 32, 32, cells), 0);
    for (int base : {70, 80, 90})
        for (int n = base; n < base + 4; ++n) {
            SCOPED_TRACE(n);
            auto overKey = pixels(cells[n], 32, 32);
            kit::drawBox(0, 0, kit::SCREEN_W, kit::SCREEN_H, 0, true);
            kit::drawImage(0, 0, cells[n], true);
            const std::uint32_t* px = kit::screenPixels();
            int halfSeen = 0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    std::uint32_t key = overKey[static_cast<std::size_t>(y) * 32 + x];
                    std::uint32_t black = px[y * kit::SCREEN_W + x] & 0xFFFFFF;
                    bool solid = key == black, clear = key == KEY && black == 0;
                    halfSeen += !solid && !clear;
                }
            EXPECT_EQ(halfSeen, 0) << "pixels partly transparent";
        }
}

// The map's record panel and the box under its hint line hide what lies
// under them: only the panel's colour, its words and its rule show there.
TEST_F(Pictures, MapPanelsHideTheLandUnderThem) {
    struct Box {
        int x0, y0, x1, y1;
        std::size_t maxColours;
    };
    const Box boxes[] = {
        {2, 2, 162, 154, 4},    // inside the panel's gold frame: ground, two word colours, rule
        {0, 456, 168, 478, 1},  // the hint line's box: the game writes on it
    };
    for (const char* name : {"data/img/bg_stage_select.png", "data/img/en/bg_stage_select.png"}) {
        SCOPED_TRACE(name);
        int h = kit::loadImage(gamePath(name).c_str());
        ASSERT_NE(h, -1);
        auto px = pixels(h, 640, 480);
        for (const Box& b : boxes) {
            std::set<std::uint32_t> colours;
            for (int y = b.y0; y < b.y1; ++y)
                for (int x = b.x0; x < b.x1; ++x) colours.insert(px[static_cast<std::size_t>(y) * 640 + x]);
            EXPECT_LE(colours.size(), b.maxColours) << "the map shows through the box at " << b.x0 << "," << b.y0;
        }
    }
}

// In the lower places (y 256) the text window covers a portrait from the
// window's top edge down; the speaker's face must stand above it.
TEST_F(Pictures, PortraitFacesStandAboveTheTextWindow) {
    std::uint32_t skin = 0;
    std::ifstream palette(SOURCE + "/assets/img/palette.inc");
    std::string word, name, value;
    while (palette >> word) {
        if (word != "colour" || !(palette >> name >> value) || name != "skin") continue;
        skin = static_cast<std::uint32_t>(std::stoul(value.substr(1), nullptr, 16));
    }
    ASSERT_NE(skin, 0u) << "no skin colour in palette.inc";

    int window = kit::loadImage(gamePath("data/img/adv_window.png").c_str());
    ASSERT_NE(window, -1);
    auto windowOn = coverage(window, 640, 157);
    int windowTop = 0;
    while (windowTop < 157 && std::find(windowOn.begin() + windowTop * 640, windowOn.begin() + (windowTop + 1) * 640, true) ==
                                  windowOn.begin() + (windowTop + 1) * 640)
        ++windowTop;
    const int shownRows = 323 + windowTop - 256;
    ASSERT_GT(shownRows, 0);

    for (const char* p : {"adv_nagisa.png", "adv_veruna.png", "adv_ilse.png", "adv_yukika.png", "adv_kasumi.png"}) {
        SCOPED_TRACE(p);
        int h = kit::loadImage(gamePath(std::string("data/img/") + p).c_str());
        ASSERT_NE(h, -1);
        auto px = pixels(h, 224, 280);
        int faceShown = 0;
        for (int y = 0; y < shownRows; ++y)
            for (int x = 0; x < 224; ++x) faceShown += px[static_cast<std::size_t>(y) * 224 + x] == skin;
        // a face of some 50 by 50 pixels, less the fringe over it
        EXPECT_GE(faceShown, 1000) << "the face is hidden behind the window (rows from " << shownRows << ")";
    }
}

// The painter's commands for pictures drawn side by side: wrap carries
// what leaves the right edge round to the left, repeat runs its lines
// again a step further each time (move shifting within each copy), and a
// ridge's two ends meet. Unclosed blocks stop the painter.
TEST_F(Pictures, PainterTilesRepeatsAndJoinsRidges) {
    testing_support::TempDir tmp("velmora-painter");
    auto paint = [&](const std::string& text, int& handle) {
        std::ofstream(tmp.path("t.pic")) << text;
        std::string out = tmp.path("t.png").string();
        std::remove(out.c_str());
        auto r = testing_support::runProgram(
            "", {IMAGEGEN_BIN, tmp.path("").string(), "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", tmp.path("t.pic").string(), out});
        handle = r.exitCode == 0 ? kit::loadImage(out.c_str()) : -1;
        return r.exitCode;
    };
    const std::uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF;
    int h = -1;
    ASSERT_EQ(paint("size 64 32\n"
                    "wrap on\nrect 60 0 8 2 #ff0000\nwrap off\nrect 60 4 8 2 #ff0000\n"
                    "repeat 3 10 0\nmove 1 0\nrect 0 8 2 2 #00ff00\nendrepeat\nrect 0 12 1 1 #00ff00\n"
                    "ridge #0000ff 16 28 8 7\n",
                    h),
              0);
    ASSERT_NE(h, -1);
    auto px = pixels(h, 64, 32);
    auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * 64 + x]; };
    for (int x : {60, 63, 0, 3}) EXPECT_EQ(at(x, 0), RED) << "wrapped row, column " << x;
    EXPECT_NE(at(4, 0), RED);
    EXPECT_EQ(at(63, 4), RED);
    EXPECT_NE(at(0, 4), RED) << "without wrap nothing comes round";
    for (int x = 0; x < 40; ++x) EXPECT_EQ(at(x, 8) == GREEN, x == 1 || x == 2 || x == 11 || x == 12 || x == 21 || x == 22) << x;
    EXPECT_EQ(at(0, 12), GREEN) << "the origin is back after the repeat";
    auto top = [&](int x) {
        int y = 0;
        while (y < 32 && at(x, y) != BLUE) ++y;
        return y;
    };
    EXPECT_GE(top(10), 16);
    EXPECT_LE(top(10), 29);
    EXPECT_LE(std::abs(top(0) - top(63)), 2) << "the ridge's ends do not meet";
    EXPECT_EQ(at(30, 31), BLUE) << "the ridge is filled down";
    for (const char* bad : {"size 8 8\nrepeat 2 1 1\nrect 0 0 1 1 #ff0000\n", "size 8 8\nendrepeat\n", "size 8 8\nridge #ff0000 1 2 3 4\n",
                            "size 8 8\nwrap maybe\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(paint(bad, h), 0);
    }
}

// ------------------------------------------------------------ backdrops
const char* const BACKDROP_SETS[] = {"manor", "forest", "rock", "snow", "sea"};

// Relative luminance of an sRGB colour, and the contrast ratio of two
// luminances, as accessibility guidelines define them.
double luminance(std::uint32_t rgb) {
    auto lin = [](std::uint32_t c8) {
        double c = c8 / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin((rgb >> 16) & 255) + 0.7152 * lin((rgb >> 8) & 255) + 0.0722 * lin(rgb & 255);
}
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

class Backdrops : public Pictures {
protected:
    static int load(const std::string& name) {
        int h = kit::loadImage(gamePath("data/img/" + name).c_str());
        EXPECT_NE(h, -1) << name;
        return h;
    }
    // The screen's 640 x 480 pixels after drawing the given pictures at x
    // over the key colour.
    static std::vector<std::uint32_t> drawn(const std::vector<std::pair<int, int>>& handlesAtX) {
        kit::drawBox(0, 0, kit::SCREEN_W, kit::SCREEN_H, KEY, true);
        for (auto [h, x] : handlesAtX) kit::drawImage(x, 0, h, true);
        const std::uint32_t* px = kit::screenPixels();
        std::vector<std::uint32_t> out(px, px + kit::SCREEN_W * kit::SCREEN_H);
        for (auto& p : out) p &= 0xFFFFFF;
        return out;
    }
    // Mean luminance of the pixels a picture (or a cell) covers.
    static double meanCovered(int handle, int w, int h) {
        auto px = pixels(handle, w, h);
        double sum = 0;
        int n = 0;
        for (auto p : px)
            if (p != KEY) {
                sum += luminance(p);
                ++n;
            }
        EXPECT_GT(n, 0);
        return n ? sum / n : 0;
    }
};

// The backdrops lie behind blocks, knives and Nagisa: the three layers laid
// together (the far sky under both halves of the 1280-wide layers) stay so
// dark that a knife and Nagisa keep 3:1 against their mean and against
// their brightest twentieth.
TEST_F(Backdrops, StageBackdropsLeaveKnivesAndNagisaReadable) {
    int cells[100];
    ASSERT_EQ(kit::loadImageCells(gamePath("data/img/block.png").c_str(), 100, 10, 10, 32, 32, cells), 0);
    struct Object {
        std::string name;
        double lum;
    };
    std::vector<Object> objects;
    double knives = 0;
    for (int n : {2, 4, 6, 7}) knives += meanCovered(cells[n], 32, 32) / 4;
    objects.push_back({"knives", knives});
    for (const char* sheet : {"chara_r.png", "chara_t.png", "chara_s.png"}) {
        int frames[8];
        ASSERT_EQ(kit::loadImageCells(gamePath(std::string("data/img/") + sheet).c_str(), 8, 4, 2, 32, 32, frames), 0);
        double body = 0;
        for (int f : frames) body += meanCovered(f, 32, 32) / 8;
        objects.push_back({sheet, body});
    }
    for (const char* set : BACKDROP_SETS) {
        SCOPED_TRACE(set);
        std::string s = std::string("bgs_") + set + "_";
        int sky = load(s + "0.png"), far = load(s + "1.png"), near = load(s + "2.png");
        std::vector<double> lum;
        for (int x : {0, -640}) {
            auto px = drawn({{sky, 0}, {far, x}, {near, x}});
            for (auto p : px) {
                ASSERT_NE(p, KEY) << "the backdrop leaves a hole";
                lum.push_back(luminance(p));
            }
        }
        double mean = 0;
        for (double l : lum) mean += l / lum.size();
        std::sort(lum.begin(), lum.end());
        double brightest = 0;
        std::size_t from = lum.size() * 95 / 100;
        for (std::size_t i = from; i < lum.size(); ++i) brightest += lum[i] / (lum.size() - from);
        for (const auto& o : objects) {
            SCOPED_TRACE(o.name);
            EXPECT_GE(contrast(o.lum, mean), 3.0) << "against the backdrop's mean " << mean;
            EXPECT_GE(contrast(o.lum, brightest), 3.0) << "against the backdrop's brightest 5 % " << brightest;
        }
    }
}

// The far sky is opaque; the two layers are clear or solid (crisp, and the
// cheap keyed copy draws them) and join themselves side by side: the seam
// from their last column to their first changes no more rows than most
// neighbouring columns inside do.
TEST_F(Backdrops, LayersAreCrispAndTileWithoutASeam) {
    for (const char* set : BACKDROP_SETS) {
        SCOPED_TRACE(set);
        std::string s = std::string("bgs_") + set + "_";
        auto sky = drawn({{load(s + "0.png"), 0}});
        EXPECT_EQ(std::count(sky.begin(), sky.end(), KEY), 0) << "the far sky has clear pixels";
        for (int layer : {1, 2}) {
            SCOPED_TRACE(layer);
            int h = load(s + std::to_string(layer) + ".png");
            auto left = drawn({{h, 0}}), right = drawn({{h, -640}});
            kit::drawBox(0, 0, kit::SCREEN_W, kit::SCREEN_H, 0, true);
            kit::drawImage(0, 0, h, true);
            const std::uint32_t* overBlack = kit::screenPixels();
            int half = 0;
            for (int i = 0; i < kit::SCREEN_W * kit::SCREEN_H; ++i) {
                std::uint32_t b = overBlack[i] & 0xFFFFFF;
                half += !(left[i] == b || (left[i] == KEY && b == 0));
            }
            EXPECT_EQ(half, 0) << "pixels partly transparent";
            // columns 0..1279 of the layer; column c of the right half is c - 640
            auto column = [&](int c) {
                std::vector<std::uint32_t> col;
                const auto& src = c < 640 ? left : right;
                for (int y = 0; y < kit::SCREEN_H; ++y) col.push_back(src[y * kit::SCREEN_W + c % 640]);
                return col;
            };
            auto changed = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
                int n = 0;
                for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
                return n;
            };
            std::vector<int> inside;
            auto prev = column(0);
            for (int c = 1; c < 1280; ++c) {
                auto cur = column(c);
                inside.push_back(changed(prev, cur));
                prev = cur;
            }
            int seam = changed(column(1279), column(0));
            std::sort(inside.begin(), inside.end());
            EXPECT_LE(seam, inside[inside.size() * 99 / 100]) << "a seam where the layer meets its next copy";
        }
    }
}

// Every story has its backdrop, and it fills the screen: the portraits and
// the window are drawn over it, nothing shows through.
TEST_F(Pictures, EveryStoryHasAnOpaqueBackdrop) {
    int stories = 0;
    for (const auto& e : fs::directory_iterator(SOURCE + "/assets/stories")) {
        if (e.path().extension() != ".txt") continue;
        ++stories;
        std::string name = "data/img/advbg_" + e.path().stem().string() + ".png";
        SCOPED_TRACE(name);
        int h = kit::loadImage(gamePath(name).c_str());
        ASSERT_NE(h, -1) << "the story has no backdrop";
        EXPECT_EQ(count(coverage(h, 640, 480)), 640 * 480) << "the backdrop has clear pixels";
    }
    EXPECT_GE(stories, 7);
}

// Nagisa in the air: the bottom row is the top row facing left; both poses
// keep her head where the walk frames have it (so the picture does not
// jump as she leaves the ground) and stay on the body box; rising, falling
// and walking all look different, and the outfits differ.
TEST_F(Pictures, AirPosesKeepTheWalkFramesBox) {
    std::vector<std::vector<std::uint32_t>> risingPoses;
    for (const char* skin : {"r", "t", "s"}) {
        SCOPED_TRACE(skin);
        int walk[8], air[4];
        ASSERT_EQ(kit::loadImageCells(gamePath(std::string("data/img/chara_") + skin + ".png").c_str(), 8, 4, 2, 32, 32, walk), 0);
        ASSERT_EQ(kit::loadImageCells(gamePath(std::string("data/img/chara_") + skin + "_air.png").c_str(), 4, 2, 2, 32, 32, air), 0);
        auto stand = pixels(walk[0], 32, 32);
        for (int pose = 0; pose < 2; ++pose) {
            SCOPED_TRACE(pose == 0 ? "rising" : "falling");
            auto right = pixels(air[pose], 32, 32);
            EXPECT_EQ(right, pixels(air[2 + pose], 32, 32, true)) << "left pose is not the right pose mirrored";
            for (int y = 0; y < 9; ++y)
                for (int x = 6; x < 26; ++x)
                    EXPECT_EQ(right[static_cast<std::size_t>(y) * 32 + x], stand[static_cast<std::size_t>(y) * 32 + x])
                        << "the head moved at " << x << "," << y;
            auto on = coverage(air[pose], 32, 32);
            int lowest = -1, leftmost = 32, rightmost = -1;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    if (on[static_cast<std::size_t>(y) * 32 + x]) {
                        lowest = y;
                        leftmost = std::min(leftmost, x);
                        rightmost = std::max(rightmost, x);
                    }
            EXPECT_LE(lowest, 29) << "below the box's bottom row";
            EXPECT_GE(lowest, 26) << "the feet are missing";
            EXPECT_GE(leftmost, 6 - 2);
            EXPECT_LE(rightmost, 25 + 2);
            for (int w = 0; w < 4; ++w) EXPECT_NE(right, pixels(walk[w], 32, 32)) << "the same as walk frame " << w;
        }
        EXPECT_NE(pixels(air[0], 32, 32), pixels(air[1], 32, 32)) << "rising and falling look alike";
        risingPoses.push_back(pixels(air[0], 32, 32));
    }
    EXPECT_NE(risingPoses[0], risingPoses[1]);
    EXPECT_NE(risingPoses[1], risingPoses[2]);
}

// The effects sheet: the sparkle (cells 0-3), centred on the cell, grows
// over three cells then thins away; the dust (4-7) rises from Nagisa's
// feet row, spreads wider cell by cell and thins at the end. Every cell is
// clear or solid.
TEST_F(Pictures, EffectsGrowThenFade) {
    int cells[8];
    ASSERT_EQ(kit::loadImageCells(gamePath("data/img/fx.png").c_str(), 8, 8, 1, 32, 32, cells), 0);
    struct Shape {
        int pixels, width, left, bottom;
    };
    std::vector<Shape> shape;
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        auto on = coverage(cells[n], 32, 32);
        int left = 32, right = -1, bottom = -1;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (on[static_cast<std::size_t>(y) * 32 + x]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottom = y;
                }
        shape.push_back({count(on), right - left + 1, left, bottom});
        EXPECT_GT(shape.back().pixels, 0) << "an empty cell";
        auto overKey = pixels(cells[n], 32, 32);
        kit::drawBox(0, 0, kit::SCREEN_W, kit::SCREEN_H, 0, true);
        kit::drawImage(0, 0, cells[n], true);
        const std::uint32_t* px = kit::screenPixels();
        int half = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                std::uint32_t k = overKey[static_cast<std::size_t>(y) * 32 + x], b = px[y * kit::SCREEN_W + x] & 0xFFFFFF;
                half += !(k == b || (k == KEY && b == 0));
            }
        EXPECT_EQ(half, 0) << "pixels partly transparent";
    }
    for (int base : {0, 4}) {
        SCOPED_TRACE(base);
        EXPECT_LT(shape[base].width, shape[base + 1].width);
        EXPECT_LT(shape[base + 1].width, shape[base + 2].width);
        EXPECT_LT(shape[base + 3].pixels, shape[base + 2].pixels / 2) << "the last cell does not fade";
    }
    EXPECT_LT(shape[0].pixels, shape[1].pixels) << "the sparkle does not grow";
    for (int n = 0; n < 3; ++n) EXPECT_LE(std::abs(2 * shape[n].left + shape[n].width - 32), 2) << "sparkle " << n << " is off centre";
    EXPECT_EQ(shape[4].bottom, 29) << "the dust does not start on the feet row";
    for (int n = 5; n < 8; ++n) EXPECT_LE(shape[n].bottom, 29) << "dust " << n << " sinks below the feet";
}

// The panels' nine-slice: its edges are the same all along their middle
// third, so stretching or repeating them leaves no mark.
TEST_F(Pictures, PanelFrameStretchesCleanly) {
    int h = kit::loadImage(gamePath("data/img/panel_frame.png").c_str());
    ASSERT_NE(h, -1);
    auto px = pixels(h, 96, 96);
    auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * 96 + x]; };
    for (int i = 32; i < 64; ++i)
        for (int j = 0; j < 96; ++j) {
            EXPECT_EQ(at(i, j), at(32, j)) << "column " << i << " row " << j;
            EXPECT_EQ(at(j, i), at(j, 32)) << "row " << i << " column " << j;
        }
    EXPECT_EQ(std::count(px.begin(), px.end(), KEY), 0) << "the panel has clear pixels";
}

// ------------------------------------------------------------ sounds
struct WavInfo {
    bool ok = false;
    int channels = 0, rate = 0, bits = 0;
    std::size_t samples = 0;
    int peak = 0;
};

WavInfo readWav(const std::string& path) {
    WavInfo w;
    auto b = readAll(path);
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return w;
    if (le32(b, 4) + 8 != b.size()) return w;
    std::size_t at = 12;
    bool fmt = false;
    while (at + 8 <= b.size()) {
        std::string id(b.begin() + at, b.begin() + at + 4);
        std::uint32_t len = le32(b, at + 4);
        if (at + 8 + len > b.size()) return w;
        if (id == "fmt ") {
            if (le16(b, at + 8) != 1) return w;  // PCM only
            w.channels = le16(b, at + 10);
            w.rate = static_cast<int>(le32(b, at + 12));
            w.bits = le16(b, at + 22);
            fmt = true;
        } else if (id == "data" && fmt && w.bits == 16 && w.channels > 0) {
            w.samples = len / 2 / w.channels;
            for (std::size_t i = 0; i + 1 < len; i += 2) {
                int v = static_cast<std::int16_t>(le16(b, at + 8 + i));
                w.peak = std::max(w.peak, v < 0 ? -v : v);
            }
            w.ok = w.samples > 0;
            return w;
        }
        at += 8 + len + (len & 1);
    }
    return w;
}

struct Mp3Info {
    int frames = 0;
    double seconds = 0;
    bool clean = false;  // the frames run back to back to the end of the file
    // From the encoder's tag in the first frame: the samples a gapless
    // decoder gives back (all frames but the tag, less delay and padding).
    bool tagged = false;
    long long samples = 0;
    int rate = 0;
};

// Reads the delay and padding of a LAME tag in the first frame.
bool lameTag(const std::vector<unsigned char>& b, std::size_t frameStart, std::size_t frameLen, int& delay, int& padding) {
    std::string head(b.begin() + static_cast<std::ptrdiff_t>(frameStart), b.begin() + static_cast<std::ptrdiff_t>(frameStart + frameLen));
    std::size_t i = head.find("Info");
    if (i == std::string::npos) i = head.find("Xing");
    if (i == std::string::npos || i + 8 > head.size()) return false;
    auto be32 = [&](std::size_t at) {
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(head[at])) << 24) | (static_cast<unsigned char>(head[at + 1]) << 16) |
               (static_cast<unsigned char>(head[at + 2]) << 8) | static_cast<unsigned char>(head[at + 3]);
    };
    std::uint32_t flags = be32(i + 4);
    std::size_t at = i + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    if (at + 24 > head.size() || head.compare(at, 4, "LAME") != 0) return false;
    auto d = [&](std::size_t k) { return static_cast<unsigned char>(head[at + 21 + k]); };
    delay = (d(0) << 4) | (d(1) >> 4);
    padding = ((d(1) & 15) << 8) | d(2);
    return true;
}

Mp3Info readMp3(const std::string& path) {
    static const int RATES[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    static const int KBPS_V1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int KBPS_V2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    Mp3Info m;
    auto b = readAll(path);
    std::size_t at = 0;
    int delay = 0, padding = 0, perFrame = 0;
    if (b.size() > 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3')
        at = 10 + ((b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F));
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0) return m;
        int ver = (b[at + 1] >> 3) & 3;    // 3 = MPEG1, 2 = MPEG2, 0 = MPEG2.5
        int layer = (b[at + 1] >> 1) & 3;  // 1 = layer III
        int br = b[at + 2] >> 4, sr = (b[at + 2] >> 2) & 3, pad = (b[at + 2] >> 1) & 1;
        if (ver == 1 || layer != 1 || br == 0 || br == 15 || sr == 3) return m;
        int row = ver == 3 ? 0 : ver == 2 ? 1 : 2;
        int rate = RATES[row][sr];
        int kbps = ver == 3 ? KBPS_V1[br] : KBPS_V2[br];
        int samples = ver == 3 ? 1152 : 576;
        std::size_t len = static_cast<std::size_t>(samples / 8 * kbps * 1000 / rate + pad);
        if (at + len > b.size()) return m;
        if (m.frames == 0) m.tagged = lameTag(b, at, len, delay, padding);
        perFrame = samples;
        m.rate = rate;
        m.frames++;
        m.seconds += static_cast<double>(samples) / rate;
        at += len;
    }
    m.clean = at == b.size();
    if (m.tagged) m.samples = static_cast<long long>(m.frames - 1) * perFrame - delay - padding;
    return m;
}

struct SoundCase {
    const char* name;
    double minSeconds, maxSeconds;
};

const SoundCase EFFECTS[] = {
    {"se_death.wav", 0.1, 2.0}, {"se_jump.wav", 0.03, 1.0}, {"coin01.wav", 0.05, 1.0}, {"griss_up.wav", 0.1, 2.0},
    {"bosu16.wav", 0.05, 1.0},  {"logo.wav", 1.5, 3.0},     {"shoot15.wav", 0.01, 0.2}, {"shoot16.wav", 0.01, 0.2},
};

TEST(Sounds, EffectsAreShortPcmWavesThatSound) {
    for (const auto& c : EFFECTS) {
        SCOPED_TRACE(c.name);
        std::string path = gamePath(std::string("data/wav/") + c.name);
        EXPECT_NE(kit::loadSound(path.c_str()), -1);
        WavInfo w = readWav(path);
        ASSERT_TRUE(w.ok) << "not a PCM WAV file";
        double secs = static_cast<double>(w.samples) / w.rate;
        EXPECT_GE(secs, c.minSeconds);
        EXPECT_LE(secs, c.maxSeconds);
        EXPECT_GT(w.peak, 3000) << "too quiet to hear";
        EXPECT_LT(w.peak, 32767) << "clipped";
    }
}

TEST(Sounds, StageMusicLoopsAtLeastThirtySeconds) {
    for (int i = 1; i <= 9; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "data/wav/%02d.mp3", i);
        SCOPED_TRACE(name);
        EXPECT_NE(kit::loadSound(gamePath(name).c_str()), -1);
        Mp3Info m = readMp3(gamePath(name));
        EXPECT_TRUE(m.clean) << "not a run of MP3 frames";
        EXPECT_GE(m.seconds, 30.0);
        EXPECT_LE(m.seconds, 65.0);
    }
}

// The title's own track: a loop of half a minute to a minute.
TEST(Sounds, TitleMusicLoopsHalfAMinuteToAMinute) {
    std::string path = gamePath("data/wav/title.mp3");
    EXPECT_NE(kit::loadSound(path.c_str()), -1);
    Mp3Info m = readMp3(path);
    EXPECT_TRUE(m.clean) << "not a run of MP3 frames";
    EXPECT_GE(m.seconds, 30.0);
    EXPECT_LE(m.seconds, 61.0);
}

// The two map tracks play together and cross-fade: same length, so the
// loops stay in step.
TEST(Sounds, MapTracksShareOneLength) {
    WavInfo main = readWav(gamePath("data/wav/ss1.wav"));
    ASSERT_TRUE(main.ok);
    Mp3Info extra = readMp3(gamePath("data/wav/ss3.mp3"));
    ASSERT_TRUE(extra.clean);
    double mainSecs = static_cast<double>(main.samples) / main.rate;
    EXPECT_GE(mainSecs, 30.0);
    // With the encoder's tag a gapless decoder gives back exactly the
    // samples put in, so the two loops keep step for ever.
    ASSERT_TRUE(extra.tagged) << "no encoder tag: the decoder would add the encoder's delay to every loop";
    EXPECT_EQ(extra.rate, main.rate);
    EXPECT_EQ(extra.samples, static_cast<long long>(main.samples));
}

TEST(Sounds, MissingFileGivesNoHandle) {
    EXPECT_EQ(kit::loadSound(gamePath("data/wav/no_such_sound.wav").c_str()), -1);
}

// ------------------------------------------------------------ names
// Every picture and sound file named in the game's code is in the folder.
TEST(Names, EveryFileTheCodeNamesIsBuilt) {
    std::regex name("\"(data/(img|wav)/[A-Za-z0-9_]+\\.(png|wav|mp3))\"");
    std::set<std::string> named;
    for (const auto& e : fs::recursive_directory_iterator(SOURCE + "/src")) {
        if (!e.is_regular_file()) continue;
        auto ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) named.insert((*it)[1]);
    }
    ASSERT_FALSE(named.empty());
    for (const auto& n : named) EXPECT_TRUE(fs::is_regular_file(gamePath(n))) << n << " is named in the code but not built";
    // the stage tracks are built from a pattern, so check them by number
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(fs::is_regular_file(gamePath("data/wav/0" + std::to_string(i) + ".mp3")));
}

// ------------------------------------------------------------ determinism
// Running the tools again gives the very bytes of the build.
TEST(Build, ToolsAreDeterministic) {
    testing_support::TempDir tmp("velmora-content");
    struct Job {
        std::vector<std::string> args;
        std::string built, remade;
    };
    std::vector<Job> jobs;
    std::string font = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
    for (const auto& e : fs::directory_iterator(SOURCE + "/assets/img")) {
        if (e.path().extension() != ".pic") continue;
        std::string stem = e.path().stem().string();
        std::string out = tmp.path(stem + ".png").string();
        jobs.push_back({{IMAGEGEN_BIN, SOURCE + "/assets/img", font, e.path().string(), out},
                        gamePath("data/img/" + stem + ".png"), out});
    }
    for (const auto& e : fs::directory_iterator(SOURCE + "/assets/sound")) {
        std::string ext = e.path().extension().string(), stem = e.path().stem().string();
        if (ext != ".sfx" && ext != ".mus") continue;
        std::string outExt = (ext == ".sfx" || stem == "ss1") ? ".wav" : ".mp3";
        std::string out = tmp.path(stem + outExt).string();
        jobs.push_back({{SOUNDGEN_BIN, e.path().string(), out}, gamePath("data/wav/" + stem + outExt), out});
    }
    ASSERT_GE(jobs.size(), 26u + 19u);
    for (const auto& j : jobs) {
        SCOPED_TRACE(j.built);
        const testing_support::RunResult r = testing_support::runProgram("", j.args);
        ASSERT_EQ(r.exitCode, 0) << j.args[0] << " " << j.args[1] << ": " << r.out;
        auto a = readAll(j.built), b = readAll(j.remade);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "a second run gives other bytes";
    }
}

}  // namespace
