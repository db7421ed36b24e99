// The menus and the story scene in the real game, through velmora-headless
// with scripted keys. The screenshots are kept under build/shots/ to be
// looked at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frame/progress.h"
#include "platform/headless.h"
#include "support/temp_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempGame;

fs::path shotDir() {
    fs::path d = fs::path(GAME_DIR).parent_path() / "shots";
    fs::create_directories(d);
    return d;
}

std::string shot(long long frame, const std::string& name) {
    return std::to_string(frame) + ":" + (shotDir() / name).string();
}

bool pngWritten(const std::string& name) {
    fs::path p = shotDir() / name;
    return fs::exists(p) && fs::file_size(p) > 0;
}

int savedInt(const TempGame& g, std::size_t offset) {
    std::string s = g.read(PROGRESS_FILE);
    if (s.size() < offset + 4) return -12345;
    auto b = reinterpret_cast<const unsigned char*>(s.data()) + offset;
    return static_cast<int>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<unsigned>(b[3]) << 24);
}

void box(const TempGame& g, const char* name, int w, int h, std::uint32_t colour) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h, colour);
    kit::savePng(g.path(std::string("data/img/") + name).string(), px.data(), w, h);
}

// Pictures are made elsewhere and may not exist yet: give the test folder
// plain stand-ins so the screenshots show where everything goes, and the
// built stories.
void ownData(const TempGame& g) {
    fs::remove(g.path("data"));
    fs::create_directories(g.path("data/img"));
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
    EXPECT_NE(r.out.find("frames=245 scene=7"), std::string::npos) << "Z held since opening: " << r.out;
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

}  // namespace
