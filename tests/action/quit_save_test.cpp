// The record is kept when the player ends the game (EXIT on the title, the
// window closed), not only at the map: the play time and totals since the
// last visit to the map are not lost. A Watch's borrowed record never is.
#include <gtest/gtest.h>

#include "action_fixture.h"
#include "support/run_program.h"

namespace {

using testing_support::RunResult;

int intAt(const std::string& bytes, std::size_t off) {
    if (bytes.size() < off + 4) return -1;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + off;
    return static_cast<int>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24));
}

constexpr std::size_t PLAY_TIME_AT = 0;
constexpr std::size_t SELECTED_CHARA_AT = 1456;

// Self-destruct at 100, "to the map" on the retry panel: the map is entered
// (and saves) at about 221, some 3 seconds of play in.
constexpr const char* TO_MAP = "0 -\n100 c\n101 -\n200 left\n201 -\n220 z\n221 -\n";
// A clear that keeps a run, then the map at 800 (as the runs tests play it).
constexpr const char* CLEAR_TO_MAP = "0 right\n400 -\n800 z\n801 -\n";

class QuitSave : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_symlink(fs::path(GAME_DIR) / "data", dir.path() / "data");
        writeTable(0, {plainBlock(1), goalBlock(2, 1)});
        Grid g(20, 15);
        g.floor(14, 1);
        g.at(12, 13) = 2;
        writeStage(0, g, 32, 400, 5000);
    }
    RunResult play(const std::string& script, int frames) {
        writeText(dir.path() / "input.txt", script);
        return testing_support::runProgram(
            dir.path(), {HEADLESS_BIN, "--stage", "0", "--frames", std::to_string(frames), "--input", "input.txt"});
    }
    std::string save() const { return readText(dir.path() / "HiScore.dat"); }
    TempGameDir dir;
};

TEST_F(QuitSave, EndingTheGameKeepsThePlayTimeSinceTheMap) {
    ASSERT_EQ(play(TO_MAP, 300).exitCode, 0);
    const int atMap = intAt(save(), PLAY_TIME_AT);
    ASSERT_GE(atMap, 1);
    ASSERT_LE(atMap, 5);
    struct Case {
        const char* name;
        std::string script;
        bool kept;  // the 11 seconds on the map are in the file
    };
    const Case cases[] = {
        {"the window closed on the map", std::string(TO_MAP) + "900 close\n", true},
        // Back to the title through the map's dialog ("yes"), then EXIT,
        // the last item (up from the first).
        {"EXIT on the title", std::string(TO_MAP) + "900 x\n901 -\n920 right\n921 -\n940 z\n941 -\n960 up\n961 -\n980 z\n981 -\n",
         true},
        {"the window closed in a stage",
         std::string(TO_MAP) + "880 z\n881 -\n900 close\n", true},
        // A headless run cut at its frame budget ends as a kill would.
        {"the run cut at its frames", TO_MAP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.path() / "HiScore.dat");
        const RunResult r = play(c.script, c.kept ? 3000 : 900);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(c.kept ? "frames=9" : "frames=900 "), std::string::npos) << "it ended there: " << r.out;
        const int time = intAt(save(), PLAY_TIME_AT);
        if (c.kept) {
            EXPECT_GE(time, atMap + 10);
        } else {
            EXPECT_EQ(time, atMap);
        }
    }
}

TEST_F(QuitSave, AWatchEndedByClosingTheWindowSavesThePlayersRecordNotItsOwn) {
    // A kept run of the first outfit; then the second outfit on the map
    // (saved there), and the run watched, which plays in the run's outfit.
    ASSERT_EQ(play(CLEAR_TO_MAP, 900).exitCode, 0);
    ASSERT_TRUE(fs::exists(dir.path() / "runs/stage0.txt"));
    const std::string cleared = save();
    ASSERT_EQ(intAt(cleared, SELECTED_CHARA_AT), 0);
    const std::string toWatch = std::string(CLEAR_TO_MAP) + "820 c\n821 -\n840 tab\n841 -\n";
    ASSERT_EQ(play(toWatch, 850).exitCode, 0);
    ASSERT_EQ(intAt(save(), SELECTED_CHARA_AT), 1);

    writeText(dir.path() / "HiScore.dat", cleared);
    const RunResult r = play(toWatch + "900 close\n", 2000);
    EXPECT_NE(r.out.find("frames=900 scene=2"), std::string::npos) << "closed during the Watch: " << r.out;
    EXPECT_EQ(intAt(save(), SELECTED_CHARA_AT), 1) << "the Watch's outfit was saved";
}

}  // namespace
