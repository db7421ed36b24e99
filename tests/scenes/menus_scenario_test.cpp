// The menus and the story scene in the real game, through velmora-headless
// with scripted keys. The screenshots are kept under build/shots/ to be
// looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/progress.h"
#include "platform/headless.h"
#include "scenes/title.h"
#include "support/headless_kit.h"
#include "support/temp_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempGame;

constexpr int W = kit::SCREEN_W, H = kit::SCREEN_H;

// Screenshots go to a shots folder beside the game folder, created on first use and kept outside
// each test's game folder.
fs::path shotDir() {
    fs::path d = fs::path(GAME_DIR).parent_path() / "shots";
    fs::create_directories(d);
    return d;
}

// Builds a --shot argument as "frame:path"; for example, shot(128, "opening.png") gives "128:"
// followed by the full path.
std::string shot(long long frame, const std::string& name) {
    return std::to_string(frame) + ":" + (shotDir() / name).string();
}

// A missing or empty file counts as not written. Old shots are not removed here, so a test that
// must see a fresh one deletes it first.
bool pngWritten(const std::string& name) {
    fs::path p = shotDir() / name;
    return fs::exists(p) && fs::file_size(p) > 0;
}

// Reads a little-endian 32-bit int from the save file held by the game folder, with -12345 marking
// a file too short to hold it. The top byte goes through unsigned so that shifting it by 24 cannot
// overflow a signed int.
int savedInt(const TempGame& g, std::size_t offset) {
    std::string s = g.read(PROGRESS_FILE);
    if (s.size() < offset + 4) return -12345;
    auto b = reinterpret_cast<const unsigned char*>(s.data()) + offset;
    return static_cast<int>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<unsigned>(b[3]) << 24);
}

// Writes a w by h PNG of one solid colour under data/img of the test's game.
void box(const TempGame& g, const char* name, int w, int h, std::uint32_t colour) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h, colour);
    kit::savePng(g.path(std::string("data/img/") + name).string(), px.data(), w, h);
}

// Pictures are made elsewhere and may not exist yet: give the test folder
// plain stand-ins so the screenshots show where everything goes, and the
// built stories.
void ownData(const TempGame& g) {
    // fs::remove drops the data entry itself. It throws if that entry is a non-empty folder, and
    // on a link it removes only the link.
    fs::remove(g.path("data"));
    fs::create_directories(g.path("data/img"));
    // The story texts are copied from the real game so that the opening and story scenes still
    // find their scripts.
    fs::copy(fs::path(GAME_DIR) / "data" / "txt", g.path("data/txt"), fs::copy_options::recursive);
    box(g, "bg.png", 640, 480, 0xFF283848);
    box(g, "bg_stage_select.png", 640, 480, 0xFF304030);
    box(g, "sSel0.png", 28, 20, 0xFF808080);
    box(g, "sSel1.png", 28, 20, 0xFF40C040);
    box(g, "sSel2.png", 28, 20, 0xFF4080FF);
    box(g, "veruna_coin.png", 14, 14, 0xFFF0D020);
    box(g, "chara_r.png", 128, 64, 0xFFE07090);
    box(g, "chara_t.png", 128, 64, 0xFF70E090);
    box(g, "chara_s.png", 128, 64, 0xFF9070E0);
    box(g, "arrow.png", 64, 16, 0xFFFFFFFF);
    box(g, "block.png", 320, 320, 0xFFA06030);
    box(g, "slip_guage.png", 40, 10, 0xFF40E0E0);
    box(g, "uki_pow.png", 20, 20, 0xFFE0E040);
}

// A 640x480 PNG's pixels (0xRRGGBB), read back through the kit.
std::vector<std::uint32_t> picture(const fs::path& path) {
    testing_support::HeadlessKit k;
    int h = kit::loadImage(path.c_str());
    if (h < 0) return {};
    // Fills the screen with 0 first so that no earlier drawing shows through, draws the picture at
    // the origin, and strips the top byte so comparisons see only colour. A file that cannot be
    // loaded gives an empty vector, which the callers' size checks catch.
    kit::drawBox(0, 0, W, H, 0, true);
    kit::drawImage(0, 0, h, false);
    std::vector<std::uint32_t> out(kit::screenPixels(), kit::screenPixels() + W * H);
    for (auto& v : out) v &= 0xFFFFFF;
    return out;
}

// Bounding box of the points added, starting inverted so that the first add sets all four edges.
struct Box {
    int x0 = W, y0 = H, x1 = -1, y1 = -1;  // inclusive; empty while x1 < 0
    void add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

// Where a screenshot differs from the picture it was drawn over.
Box drawnOver(const std::vector<std::uint32_t>& shot, const std::vector<std::uint32_t>& art, int fromX = 0,
              int toX = W) {
    Box b;
    // Only columns from fromX up to, but not including, toX are compared, so a caller can look
    // only to the left or right of a label.
    for (int y = 0; y < H; ++y)
        for (int x = fromX; x < toX; ++x)
            if (shot[y * W + x] != art[y * W + x]) b.add(x, y);
    return b;
}

// The logo takes frames 0..119 and the opening starts in frame 119; its keys
// are read from its seventh frame, 125. Z at 130 cuts it short.
const char* SKIP_OPENING = "130 z\n131 -\n";

TEST(MenusScenario, OpeningTitleFreshMapDialogAndBackToTheTitle) {
    TempGame g;
    ownData(g);
    fs::remove(shotDir() / "map_fresh.png");
    g.write("keys.txt", std::string(SKIP_OPENING) +
                            "140 z\n141 -\n"      // title: the map
                            "150 left\n151 -\n"   // node 1 is locked
                            "160 x\n161 -\n"      // the dialog
                            "170 left\n171 -\n"   // choose yes
                            "210 z\n211 -\n");   // back to the title
    auto r = g.run({"--frames", "220", "--input", "keys.txt", "--shot", shot(128, "opening.png"), "--shot",
                    shot(155, "map_fresh.png"), "--shot", shot(200, "map_dialog.png")});
    // The run ends back at the title, scene 0, and a save file of full size shows that entering
    // the map wrote the record.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("frames=220 scene=0"), std::string::npos) << r.out;
    EXPECT_EQ(g.read(PROGRESS_FILE).size(), PROGRESS_FILE_SIZE) << "entering the map saved";
    EXPECT_TRUE(pngWritten("map_fresh.png"));
    EXPECT_TRUE(pngWritten("map_dialog.png"));
}

TEST(MenusScenario, MapWithClearsAndCoinsWalksAndCountsAPlay) {
    TempGame g;
    ownData(g);
    clearProgress();
    resetProgress();
    // Stages 0 to 6 are cleared and 7 and 19 are open; stage 2 also gets records, so its panel has
    // numbers to show.
    for (int n = 0; n <= 6; ++n) stageState[n] = STAGE_CLEARED;
    stageState[7] = STAGE_OPEN;
    stageState[19] = STAGE_OPEN;
    stageCoin[1] = stageCoin[3] = stageCoin[6] = 1;
    stageScore[2] = 12345;
    stageMinRetry[2] = 3;
    stageDeath[2] = 8;
    stagePlay[2] = 4;
    playTime = 3 * 3600 + 25 * 60 + 7;
    auto bytes = progressToBytes();
    g.write(PROGRESS_FILE, std::string(bytes.begin(), bytes.end()));
    g.write("keys.txt", std::string(SKIP_OPENING) +
                            "140 z\n141 -\n"                    // the map
                            "150 left\n151 -\n152 left\n153 -\n"  // to node 2
                            "154 up\n155 -\n"                   // no link up
                            "170 z\n171 -\n"                    // start stage 2
                            "240 c\n241 -\n"                    // self-destruct
                            "300 right\n301 -\n"                // retry panel: to the map
                            "305 z\n306 -\n");
    auto r = g.run({"--frames", "320", "--input", "keys.txt", "--shot", shot(165, "map_cleared.png")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("frames=320 scene=3"), std::string::npos) << r.out;
    // Each per-stage value is a 4-byte int, so stage 2's play count sits at 732 + 8. It was 4, and
    // the one start above makes it 5.
    constexpr std::size_t STAGE_PLAY_AT = 732, CURRENT_STAGE_AT = 1452;
    EXPECT_EQ(savedInt(g, STAGE_PLAY_AT + 4 * 2), 5);
    EXPECT_EQ(savedInt(g, CURRENT_STAGE_AT), 2);
    EXPECT_TRUE(pngWritten("map_cleared.png"));
}

TEST(MenusScenario, OptionsClampVolumesAndSaveOnLeaving) {
    TempGame g;
    ownData(g);
    std::string keys = std::string(SKIP_OPENING) + "140 down\n141 -\n150 z\n151 -\n";  // options
    long long f = 152;
    // Down moves to the first volume, followed by twelve rights, then down and twelve lefts, each
    // press taking two frames. Starting at 152, the rights end at 178 and the lefts at 204, so the
    // shot is taken at 206 and X comes at 209.
    keys += std::to_string(f) + " down\n" + std::to_string(f + 1) + " -\n";
    f += 2;
    for (int i = 0; i < 12; ++i, f += 2) keys += std::to_string(f) + " right\n" + std::to_string(f + 1) + " -\n";
    keys += std::to_string(f) + " down\n" + std::to_string(f + 1) + " -\n";
    f += 2;
    for (int i = 0; i < 12; ++i, f += 2) keys += std::to_string(f) + " left\n" + std::to_string(f + 1) + " -\n";
    long long shotAt = f + 2;
    keys += std::to_string(f + 5) + " x\n" + std::to_string(f + 6) + " -\n";
    g.write("keys.txt", keys);
    auto r = g.run({"--frames", std::to_string(f + 10), "--input", "keys.txt", "--shot", shot(shotAt, "options.png")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("scene=0"), std::string::npos) << r.out;
    constexpr std::size_t BGM_AT = 1464, SE_AT = 1468;
    // Twelve presses each way push the volumes to their limits, so the saved values are 100 and 0.
    EXPECT_EQ(savedInt(g, BGM_AT), 100);
    EXPECT_EQ(savedInt(g, SE_AT), 0);
    EXPECT_TRUE(pngWritten("options.png"));
}

TEST(MenusScenario, HelpTurnsPagesAndCreditsIgnoreTheOpeningPress) {
    TempGame g;
    ownData(g);
    g.write("keys.txt", std::string(SKIP_OPENING) +
                            "140 down\n141 -\n146 down\n147 -\n152 z\n153 -\n"  // help
                            "170 right\n171 -\n"                             // page 2
                            "190 left\n191 -\n192 right\n193 -\n"             // 1, 2
                            "200 z\n201 -\n"                                 // title
                            "210 down\n211 -\n"                              // credits item
                            "220 z\n"                                        // held on
                            "240 -\n"
                            "250 x\n251 -\n");                              // title
    auto r = g.run({"--frames", "245", "--input", "keys.txt", "--shot", shot(160, "help1.png"), "--shot",
                    shot(180, "help2.png"), "--shot", shot(235, "credits.png")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // At frame 245, Z has been held since 220 and released at 240, and the X at 250 has not yet
    // come. Credits (scene 7) must therefore still be open, showing that the press that opened
    // them did not close them.
    EXPECT_NE(r.out.find("frames=245 scene=7"), std::string::npos) << "Z held since opening: " << r.out;
    // The same script run to 260 frames reaches the X at 250, which returns to the title.
    r = g.run({"--frames", "260", "--input", "keys.txt"});
    EXPECT_NE(r.out.find("frames=260 scene=0"), std::string::npos) << r.out;
    EXPECT_TRUE(pngWritten("help1.png"));
    EXPECT_TRUE(pngWritten("help2.png"));
    EXPECT_TRUE(pngWritten("credits.png"));
}

TEST(MenusScenario, StoryPageWithPortraitsDimmingAndHalfTypedText) {
    TempGame g;
    // A game folder of our own: simple portraits and a script with them.
    fs::remove(g.path("data"));
    fs::create_directories(g.path("data/img"));
    box(g, "adv_nagisa.png", 200, 280, 0xFFE07090);
    box(g, "adv_ilse.png", 200, 280, 0xFF6070E0);
    box(g, "adv_veruna.png", 200, 280, 0xFFE0C040);
    box(g, "adv_window.png", 640, 157, 0xFF203040);
    // The script is stored in Shift-JIS with CRLF line ends, converted from the UTF-8 literal.
    g.write("data/txt/opening.txt", kit::utf8ToSjis("<IMAGE_PLACE_0>\r\n【イルゼ・通常】\r\n<IMAGE_PLACE_2>\r\n"
                                                    "【ヴェルナ・笑い】\r\n<IMAGE_PLACE_1>\r\n【ナギサ・笑顔】\r\n"
                                                    "おはようございます、メイド長。\r\n"
                                                    "ナギサ、本日もお掃除に参ります！\r\n\r\n"));
    // The page starts in frame 119: line 0 (15 characters) is done in
    // frame 119 + 63; half of line 1 shows at 119 + 64 + 32.
    auto r = g.run({"--frames", "216", "--shot", shot(215, "story.png")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("frames=216 scene=4"), std::string::npos) << r.out;
    ASSERT_TRUE(pngWritten("story.png"));
}

TEST(MenusScenario, TitleMenuAndItsMarkersEndAboveTheBottomEdge) {
    TempGame g;
    // Up from the first item to EXIT, then up again through every item.
    constexpr int ITEMS = CsceneTitle::ITEM_COUNT;
    std::string keys = SKIP_OPENING;
    // After the k-th up, pressed at 140 + 10k, the cursor is on item ITEMS-1-k, since the first up
    // wraps to the last item, EXIT. The shot six frames later is named for that item, and the run
    // lasts 145 + 10*ITEMS frames so that the last shot is taken.
    std::vector<std::string> args = {"--frames", std::to_string(145 + 10 * ITEMS), "--input", "keys.txt"};
    for (int k = 0; k < ITEMS; ++k) {
        keys += std::to_string(140 + 10 * k) + " up\n" + std::to_string(141 + 10 * k) + " -\n";
        args.push_back("--shot");
        args.push_back(shot(146 + 10 * k, "title_item" + std::to_string(ITEMS - 1 - k) + ".png"));
    }
    g.write("keys.txt", keys);
    auto r = g.run(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    ASSERT_NE(r.out.find("scene=0"), std::string::npos) << r.out;
    auto art = picture(fs::path(GAME_DIR) / "data/img/title.png");
    ASSERT_EQ(art.size(), std::size_t(W * H));

    // The item labels: rows of bright pixels between the markers' columns,
    // below the subtitle.
    auto bright = [](std::uint32_t c) { return (c >> 16 & 0xFF) > 224 && (c >> 8 & 0xFF) > 224 && (c & 0xFF) > 224; };
    std::vector<Box> labels;
    bool inLabel = false;
    // Scans rows from y 200 in columns 240 to 399. Each unbroken band of rows holding a bright
    // pixel opens one new box, giving one box per label.
    for (int y = 200; y < H; ++y) {
        bool any = false;
        for (int x = 240; x < 400; ++x) any = any || bright(art[y * W + x]);
        if (any && !inLabel) labels.emplace_back();
        if (any)
            for (int x = 240; x < 400; ++x)
                if (bright(art[y * W + x])) labels.back().add(x, y);
        inLabel = any;
    }
    ASSERT_EQ(labels.size(), static_cast<std::size_t>(ITEMS)) << "a label for every item on the panel";

    for (int item = 0; item < ITEMS; ++item) {
        SCOPED_TRACE("item " + std::to_string(item));
        auto seen = picture(shotDir() / ("title_item" + std::to_string(item) + ".png"));
        ASSERT_EQ(seen.size(), art.size());
        const Box& label = labels[item];
        // left covers the columns before the label and right those after it; each must differ from
        // the art somewhere, and the label's own columns must not.
        Box left = drawnOver(seen, art, 0, label.x0), right = drawnOver(seen, art, label.x1 + 1);
        ASSERT_GE(left.x1, 0) << "no marker left of the label";
        ASSERT_GE(right.x1, 0) << "no marker right of the label";
        EXPECT_EQ(drawnOver(seen, art, label.x0, label.x1 + 1).x1, -1) << "a marker over the label";
        for (const Box* m : {&left, &right}) {
            EXPECT_LE(m->y0, label.y0) << "marker beside its label";
            EXPECT_GE(m->y1, label.y1) << "marker beside its label";
            // H - 9 is the last row that leaves 8 untouched rows below; the x bounds keep the same
            // 8 px at both sides.
            EXPECT_LE(m->y1, H - 9) << "marker within 8 px of the bottom edge";
            EXPECT_GE(m->x0, 8);
            EXPECT_LE(m->x1, W - 9);
        }
    }

    // The panel's gold frame: whole, with its lower line at least 8 px above
    // the bottom edge and below the last label.
    constexpr std::uint32_t FRAME = 0xF2C14E;
    Box frame;
    std::vector<int> perRow(H, 0);
    for (int y = 200; y < H; ++y)
        for (int x = 160; x < 480; ++x)
            if (art[y * W + x] == FRAME) frame.add(x, y), ++perRow[y];
    ASSERT_GE(frame.x1, 0) << "no panel frame";
    EXPECT_LE(frame.y1, H - 9) << "frame within 8 px of the bottom edge";
    EXPECT_GT(frame.y1, labels.back().y1);
    // A whole line spans x0 to x1, which is x1 - x0 + 1 pixels, so the check allows it to be one
    // pixel short.
    EXPECT_GE(perRow[frame.y1], frame.x1 - frame.x0) << "the lower line is whole";
    EXPECT_GE(perRow[frame.y0], frame.x1 - frame.x0) << "the upper line is whole";
    EXPECT_LT(frame.y0, labels.front().y0);
}

TEST(MenusScenario, CreditsTextStaysInsideTheBackgroundsFrame) {
    TempGame g;
    // Three downs from the first item reach credits, one past help, which two downs reach in the
    // test above.
    g.write("keys.txt", std::string(SKIP_OPENING) + "140 down\n141 -\n146 down\n147 -\n152 down\n153 -\n158 z\n159 -\n");
    auto r = g.run({"--frames", "171", "--input", "keys.txt", "--shot", shot(170, "credits_real.png")});
    ASSERT_NE(r.out.find("frames=171 scene=7"), std::string::npos) << r.out;
    auto seen = picture(shotDir() / "credits_real.png");
    auto bg = picture(fs::path(GAME_DIR) / "data/img/bg.png");
    ASSERT_EQ(seen.size(), std::size_t(W * H));
    ASSERT_EQ(bg.size(), seen.size());
    // The background's inner frame line runs along x 10 and 629, y 10 and 469.
    Box text = drawnOver(seen, bg);
    ASSERT_GE(text.x1, 0) << "no text";
    EXPECT_GT(text.x0, 10);
    EXPECT_GT(text.y0, 10);
    EXPECT_LT(text.x1, 629);
    EXPECT_LT(text.y1, 469);
    EXPECT_GT(text.y1, 440) << "the notice stands at the foot of the screen";
}

}  // namespace
