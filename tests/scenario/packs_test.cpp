// Stage packs through the programs: a proven pack exported as a zip,
// installed by velmora --install-pack, played by velmora-headless --pack
// and on the packs screen driven by input, its proofs checked by
// velmora-verify --stages; a bad zip refused with nothing installed. The
// progress record stays byte for byte what it was throughout.
#include <gtest/gtest.h>
#include <png.h>

#include <sstream>
#include <vector>

#include "frame/progress.h"
#include "frame/scene.h"
#include "packs/pack_fixture.h"
#include "support/temp_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::TempGame;
using testing_support::runProgram;

int sceneOf(const RunResult& r) {
    const std::size_t at = r.out.find(" scene=");
    return at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + 7);
}

int lineCount(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

class PacksScenario : public ::testing::Test {
protected:
    void SetUp() override {
        // The maker's pack, exported: stage 0 (goal at column 8) and 1.
        {
            pack_test::PlayerFolder maker;
            packs::Pack p = pack_test::makePack(maker, "castle", {0, 1});
            p.order = {1, 0};
            std::string why;
            ASSERT_TRUE(packs::savePackIni(p, why)) << why;
            ASSERT_TRUE(packs::exportPack(p, zip.string(), why)) << why;
        }
        // A record on disk, as the map writes it.
        game.write("keys.txt", "125 z\n127 -\n150 z\n152 -\n");
        ASSERT_EQ(game.run({"--frames", "200", "--input", "keys.txt"}).exitCode, 0);
        record = game.read("HiScore.dat");
        ASSERT_EQ(record.size(), 2514u);
    }
    RunResult install(const fs::path& file) { return runProgram(game.dir(), {VELMORA_BIN, "--install-pack", file.string()}); }

    testing_support::TempDir shelf{"velmora-shelf"};
    fs::path zip = shelf.path() / "castle.zip";
    TempGame game;
    std::string record;
};

TEST_F(PacksScenario, InstalledFromTheCommandLineAndPlayedHeadless) {
    const RunResult installed = install(zip);
    ASSERT_EQ(installed.exitCode, 0) << installed.out;
    EXPECT_EQ(installed.out.rfind("velmora: installed pack castle", 0), 0u) << installed.out;
    EXPECT_EQ(lineCount(installed.out), 1) << installed.out;
    ASSERT_TRUE(fs::exists(game.path("packs/castle/proof/stage1.txt")));

    // Its stage 0, walked to the goal, and on from the clear panel.
    game.write("walk.txt", "0 right\n400 -\n560 z\n562 -\n");
    const RunResult played = game.run({"--pack", "packs/castle", "--stage", "0", "--frames", "600", "--input", "walk.txt"});
    ASSERT_EQ(played.exitCode, 0) << played.out;
    EXPECT_EQ(sceneOf(played), SCENE_PACKS) << played.out;
    EXPECT_TRUE(fs::exists(game.path("packs/castle/runs/stage0.txt"))) << "no best run kept in the pack";
    EXPECT_NE(game.read("packs/castle/progress.ini").find("stage0 ="), std::string::npos);
    EXPECT_FALSE(fs::exists(game.path("runs"))) << "the pack's run went among the main stages'";
    EXPECT_EQ(game.read("HiScore.dat"), record);

    // The kept run and the proofs clear the pack's stages, not the main ones.
    for (const char* run : {"packs/castle/runs/stage0.txt", "packs/castle/proof/stage1.txt"}) {
        SCOPED_TRACE(run);
        const RunResult pack = runProgram(game.dir(), {VERIFY_BIN, "--stages", "packs/castle", run});
        EXPECT_EQ(pack.exitCode, 0) << pack.out;
        EXPECT_NE(pack.out.find("result=clear"), std::string::npos) << pack.out;
        const RunResult main = runProgram(game.dir(), {VERIFY_BIN, "--content", game.dir().string(), run});
        EXPECT_EQ(main.exitCode, 2) << main.out;
    }
    // A stage the folder does not hold.
    const RunResult none = game.run({"--pack", "packs/castle", "--stage", "7", "--frames", "10"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.out.find("no stage 7"), std::string::npos) << none.out;
}

// A picture of one colour, as PNG.
void writePng(const fs::path& path, int w, int h, std::uint32_t rgb) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < w * h; ++i)
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                     static_cast<std::uint8_t>(rgb), 255});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
}

TEST_F(PacksScenario, APackDrawsItsBlocksFromItsOwnSheetWhenItFits) {
    ASSERT_EQ(install(zip).exitCode, 0);
    auto shot = [&](const std::string& name) {
        const RunResult r = game.run({"--pack", "packs/castle", "--stage", "0", "--frames", "80", "--shot",
                                      "70:" + game.path(name).string()});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return game.read(name);
    };
    const std::string plain = shot("plain.png");
    writePng(game.path("packs/castle/block.png"), 320, 320, 0xFF0000);
    const std::string own = shot("own.png");
    EXPECT_NE(own, plain) << "the pack's sheet was not drawn";
    writePng(game.path("packs/castle/block.png"), 300, 320, 0xFF0000);
    EXPECT_EQ(shot("other.png"), plain) << "a sheet of another size was drawn";
}

TEST_F(PacksScenario, ABadZipIsRefusedInOneLineAndNothingIsInstalled) {
    // The pack's zip with one entry climbing out of it.
    std::string bytes = testing_support::readFile(zip);
    const std::string from = "castle/pack.ini", to = "castle/../p.ini";
    ASSERT_EQ(from.size(), to.size());
    for (std::size_t at; (at = bytes.find(from)) != std::string::npos;) bytes.replace(at, from.size(), to);
    const fs::path bad = shelf.path() / "bad.zip";
    std::ofstream(bad, std::ios::binary) << bytes;
    const RunResult refused = install(bad);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out.rfind("velmora: refused: ", 0), 0u) << refused.out;
    EXPECT_NE(refused.out.find("leaves the pack's folder"), std::string::npos) << refused.out;
    EXPECT_EQ(lineCount(refused.out), 1) << refused.out;
    EXPECT_FALSE(fs::exists(game.path("p.ini")));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(game.path("packs"), ec)) ADD_FAILURE() << "left: " << e.path();
    EXPECT_EQ(runProgram(game.dir(), {VELMORA_BIN, "--install-pack"}).exitCode, 2);
    EXPECT_EQ(game.read("HiScore.dat"), record);
}

// The player's own castle, never exported, with a stage 7 of theirs: a
// zip of another castle is refused and the player's stays as it was.
TEST_F(PacksScenario, APlayersOwnPackSurvivesAZipOfTheSameName) {
    game.write("packs/castle/pack.ini", "title = My castle\nauthor = Me\n");
    game.write("packs/castle/_stage7.csv", "mine");
    const RunResult refused = install(zip);
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_EQ(refused.out.rfind("velmora: refused: a pack named castle is already here", 0), 0u) << refused.out;
    EXPECT_EQ(lineCount(refused.out), 1) << refused.out;
    EXPECT_EQ(game.read("packs/castle/_stage7.csv"), "mine");
    EXPECT_EQ(game.read("packs/castle/pack.ini"), "title = My castle\nauthor = Me\n");
    EXPECT_FALSE(fs::exists(game.path("packs/castle/_stage0.csv")));
    // Once it is out of the way, the zip installs; again over itself too.
    fs::rename(game.path("packs/castle"), game.path("packs/mine"));
    EXPECT_EQ(install(zip).exitCode, 0);
    EXPECT_EQ(install(zip).exitCode, 0);
    EXPECT_TRUE(fs::exists(game.path("packs/castle/_stage1.csv")));
    EXPECT_EQ(game.read("packs/mine/_stage7.csv"), "mine");
}

// Keys by frame from the end of the opening, as the runner's --input reads
// them: each press let go two frames later, the next twelve frames on.
struct KeyScript {
    std::string text = "125 z\n127 -\n";  // skip the opening
    int f = 150;
    void press(const char* key) {
        text += std::to_string(f) + " " + key + "\n" + std::to_string(f + 2) + " -\n";
        f += 12;
    }
    // Holds right long enough to walk a small stage to its goal, then waits
    // for the clear's panels.
    void walkRight() {
        text += std::to_string(f) + " right\n" + std::to_string(f + 400) + " -\n";
        f += 560;
    }
};

TEST_F(PacksScenario, ThePacksScreenInstallsPlaysAndGoesBack) {
    // Dropped into packs/, installed from the screen.
    fs::create_directories(game.path("packs"));
    fs::copy_file(zip, game.path("packs/castle.zip"));
    KeyScript keys;
    for (int i = 0; i < 6; ++i) keys.press("down");  // to STAGE PACKS
    keys.press("z");                                 // the packs screen: the zip to install
    keys.press("z");                                 // installed: the pack is the first row
    keys.press("z");                                 // its stages: 1, then 0
    keys.press("down");
    const int list = keys.f;
    keys.press("z");                                 // play stage 0
    keys.walkRight();
    const int back = keys.f;
    keys.press("z");                                 // from the clear panel back to the stages
    keys.press("x");                                 // the list
    keys.press("x");                                 // the title, its cursor still on STAGE PACKS
    keys.press("down");                              // STAGE EDIT
    keys.press("down");
    keys.press("z");                                 // EXIT: the game ends and saves
    game.write("keys.txt", keys.text);
    const RunResult r = game.run({"--frames", std::to_string(keys.f + 100), "--input", "keys.txt", "--shot",
                                  std::to_string(list - 2) + ":stages.png", "--shot",
                                  std::to_string(back + 20) + ":after.png"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(sceneOf(r), SCENE_TITLE) << r.out;
    EXPECT_LT(std::atoll(r.out.c_str() + r.out.find("frames=") + 7), keys.f + 99)
        << "the game did not end by EXIT: " << r.out;
    EXPECT_TRUE(fs::exists(game.path("packs/castle.zip.installed")));
    EXPECT_TRUE(fs::exists(game.path("packs/castle/runs/stage0.txt")));
    EXPECT_NE(game.read("packs/castle/progress.ini").find("stage0 ="), std::string::npos);
    EXPECT_EQ(game.read("packs/castle/progress.ini").find("stage1 ="), std::string::npos) << "stage 1 was not played";
    EXPECT_EQ(game.read("HiScore.dat"), record) << "the pack changed the progress record";
    // The stages screen before and after the clear: the clear and the best time show.
    EXPECT_FALSE(game.read("stages.png").empty());
    EXPECT_NE(game.read("stages.png"), game.read("after.png"));
}

// The "begin FINGERPRINT FLOATS" lines of a rules trace: the floats each
// visit of a stage began with.
std::vector<int> floatsBegun(const std::string& trace) {
    std::vector<int> out;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("begin ", 0) == 0) out.push_back(std::atoi(line.c_str() + line.rfind(' ') + 1));
    return out;
}

// A player who holds every coin of the main game (six floats there) gets a
// pack's own floats on its stages: installed and played from the packs
// screen, the stage begins with the pack's floats, the run kept in the pack
// names them, and velmora-verify judges it by the pack's pack.ini.
TEST_F(PacksScenario, APacksStagesGiveThePacksFloatsNotTheCoins) {
    std::vector<std::uint8_t> bytes(record.begin(), record.end());
    progressFromBytes(bytes.data(), bytes.size());
    for (int& coin : stageCoin) coin = 1;
    bytes = progressToBytes();
    const std::string rich(bytes.begin(), bytes.end());

    for (int floats : {0, 3}) {
        SCOPED_TRACE("a pack giving " + std::to_string(floats) + " floats");
        const fs::path floatyZip = shelf.path() / ("floaty" + std::to_string(floats) + ".zip");
        {
            pack_test::PlayerFolder maker;
            packs::Pack p = pack_test::makePack(maker, "floaty", {0}, false);
            p.floats = floats;
            std::string why;
            ASSERT_TRUE(packs::savePackIni(p, why)) << why;
            runs::Run proof = pack_test::walkingRun(packs::readPackStage(p, 0));
            proof.floats = floats;
            ASSERT_TRUE(packs::recordProof(p, 0, proof, why)) << why;
            ASSERT_TRUE(packs::exportPack(p, floatyZip.string(), why)) << why;
        }
        TempGame player;
        player.write("HiScore.dat", rich);
        fs::create_directories(player.path("packs"));
        fs::copy_file(floatyZip, player.path("packs/floaty.zip"));
        KeyScript keys;
        for (int i = 0; i < 6; ++i) keys.press("down");  // to STAGE PACKS
        keys.press("z");                                 // the packs screen: the zip to install
        keys.press("z");                                 // installed: the pack is the first row
        keys.press("z");                                 // its stages
        keys.press("z");                                 // play stage 1 (file 0)
        keys.walkRight();
        keys.press("z");  // from the clear panel back to the stages
        player.write("keys.txt", keys.text);
        const fs::path trace = player.path("trace.txt");
        const RunResult r =
            player.run({"--frames", std::to_string(keys.f + 20), "--input", "keys.txt", "--rules-trace",
                        trace.string()});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(sceneOf(r), SCENE_PACKS) << r.out;
        const std::vector<int> begun = floatsBegun(testing_support::readFile(trace));
        ASSERT_FALSE(begun.empty()) << "the pack's stage was not played";
        for (int b : begun) EXPECT_EQ(b, floats);
        const std::string kept = player.read("packs/floaty/runs/stage0.txt");
        EXPECT_NE(kept.find("# floats " + std::to_string(floats) + "\n"), std::string::npos) << kept;
        EXPECT_EQ(player.read("HiScore.dat"), rich) << "the pack changed the progress record";

        // Played by velmora-headless --pack, as the packs screen plays it.
        const fs::path packTrace = player.path("pack-trace.txt");
        ASSERT_EQ(player.run({"--pack", "packs/floaty", "--stage", "0", "--frames", "30", "--rules-trace",
                              packTrace.string()}).exitCode, 0);
        EXPECT_EQ(floatsBegun(testing_support::readFile(packTrace)), std::vector<int>{floats});

        // velmora-verify takes the pack's floats from its folder or its pack.ini.
        for (const char* stages : {"packs/floaty", "packs/floaty/pack.ini"}) {
            const RunResult v = runProgram(player.dir(), {VERIFY_BIN, "--stages", stages, "packs/floaty/runs/stage0.txt"});
            EXPECT_EQ(v.exitCode, 0) << stages << ": " << v.out;
        }
        const int other = floats == 0 ? 2 : 0;
        player.write("packs/floaty/pack.ini", "title = floaty\nfloats = " + std::to_string(other) + "\n");
        const RunResult refused = runProgram(player.dir(), {VERIFY_BIN, "--stages", "packs/floaty", "packs/floaty/runs/stage0.txt"});
        EXPECT_EQ(refused.exitCode, 2) << refused.out;
        EXPECT_EQ(refused.out, "refused: played with " + std::to_string(floats) + " floats, but the pack gives " +
                                   std::to_string(other) + "\n");
        // A folder of stages that is no pack gives none of its own: the run is judged as it is.
        fs::remove(player.path("packs/floaty/pack.ini"));
        EXPECT_EQ(runProgram(player.dir(), {VERIFY_BIN, "--stages", "packs/floaty", "packs/floaty/runs/stage0.txt"}).exitCode, 0);

        // The main game in the same folder: six floats from sixty coins.
        const fs::path mainTrace = player.path("main-trace.txt");
        ASSERT_EQ(player.run({"--stage", "0", "--frames", "30", "--rules-trace", mainTrace.string()}).exitCode, 0);
        EXPECT_EQ(floatsBegun(testing_support::readFile(mainTrace)), std::vector<int>{6});
    }
}

// A refused zip on the screen: the player reads why in their words, the log
// keeps the technical reason, and C takes the zip off the list.
TEST_F(PacksScenario, ARefusedZipIsExplainedAndTakenOffTheList) {
    fs::create_directories(game.path("packs"));
    game.write("packs/junk.zip", "this is no zip");
    KeyScript keys;
    for (int i = 0; i < 6; ++i) keys.press("down");  // to STAGE PACKS
    keys.press("z");                                 // the packs screen: the zip to install
    keys.press("z");                                 // refused
    const int refused = keys.f;
    keys.press("c");                                 // off the list
    game.write("keys.txt", keys.text);
    const RunResult r = game.run({"--frames", std::to_string(keys.f + 20), "--input", "keys.txt", "--shot",
                                  std::to_string(refused - 2) + ":refused.png", "--shot",
                                  std::to_string(keys.f + 10) + ":aside.png"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(sceneOf(r), SCENE_PACKS) << r.out;
    EXPECT_TRUE(fs::exists(game.path("packs/junk.zip.refused")));
    EXPECT_FALSE(fs::exists(game.path("packs/junk.zip")));
    EXPECT_NE(game.read("log.txt").find("packs: junk.zip: refused: "), std::string::npos) << game.read("log.txt");
    EXPECT_TRUE(game.read("refused.png") != game.read("aside.png")) << "the zip's row and the reason stay";
}

}  // namespace
