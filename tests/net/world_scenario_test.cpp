// The world times with real programs: a player clears a stage in
// velmora-headless, the game shares the kept run with velmora-rankd after
// the records, the map's board button shows the stage's board, and the
// world record (another player's run) is watched in the action scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/progress.h"
#include "net/http_client.h"
#include "net/net.h"
#include "rank_server.h"
#include "support/run_program.h"
#include "support/temp_game.h"
#include "support/work_dir.h"

namespace fs = std::filesystem;

namespace {

using testing_support::runHeadless;
using testing_support::RunResult;

class WorldScenario : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::linkContentWithoutStories(dir);
    }
    void press(std::ostringstream& script, long long f, const char* keys) {
        script << f << ' ' << keys << '\n' << f + 1 << " -\n";
    }
    RunResult play(const std::ostringstream& script, long long frames, std::vector<std::string> more) {
        std::ofstream(dir / "input.txt") << script.str();
        std::vector<std::string> args = {"--frames", std::to_string(frames), "--input", "input.txt", "--ranking-host",
                                         "127.0.0.1:" + std::to_string(server->port())};
        args.insert(args.end(), more.begin(), more.end());
        return runHeadless(dir, args);
    }
    std::string get(const std::string& path) {
        int status = 0;
        ReplyBlock reply = httpRequestGrowing(&status, "127.0.0.1", path.c_str(), "GET", "", 0,
                                              static_cast<unsigned short>(server->port()));
        return reply && status == 200 ? std::string(reply.get()) : std::string();
    }

    testing_support::TempDir tempDir{"velmora-world"};
    const fs::path dir = tempDir.path();
    std::unique_ptr<RankServer> server;
};

std::string fieldOf(const std::string& board, int line, int field) {
    std::istringstream in(board);
    std::string row;
    for (int i = 0; i <= line; ++i)
        if (!std::getline(in, row)) return "";
    std::istringstream cells(row);
    std::string cell;
    for (int i = 0; i <= field; ++i)
        if (!std::getline(cells, cell, '\t')) return "";
    return cell;
}

TEST_F(WorldScenario, ClearShareOpenTheBoardAndWatchTheWorldRecord) {
    server = std::make_unique<RankServer>(dir / "rankd.db");
    ASSERT_GT(server->port(), 0) << "velmora-rankd did not start";
    int status = 0;
    for (const char* account : {"id=ace&password=swift-one", "id=pilot&password=hunter22"}) {
        postForm(server->port(), "/usercreate/", account, &status);
        ASSERT_EQ(status, 200) << account;
    }

    // 1. The first stage cleared in the game, from its replay: the run is kept.
    RunResult cleared = runHeadless(
        dir, {"--stage", "0", "--input", std::string(SOURCE_DIR) + "/tests/replays/stage0.txt", "--frames", "900"});
    ASSERT_EQ(cleared.exitCode, 0) << cleared.out;
    const std::string kept = testing_support::readFile(dir / "runs/stage0.txt");
    ASSERT_FALSE(kept.empty());

    // Another player was there first with the same time: the earlier
    // upload ranks first, so the record is ace's.
    std::string reply =
        postForm(server->port(), "/api/runs", "id=ace&password=swift-one&run=" + formEncode(kept.c_str()), &status);
    ASSERT_EQ(status, 200) << reply;
    ASSERT_EQ(reply.rfind("accepted stage=0 ", 0), 0u) << reply;

    // 2. The records uploaded from RANKING ID (the sixth title item); the
    // kept run goes up after them, and its verdict is on the screen.
    std::ostringstream upload;
    for (int i = 0; i < 5; ++i) press(upload, 130 + 8 * i, "down");
    press(upload, 170, "z");
    press(upload, 180, "down");
    press(upload, 182, "z");
    press(upload, 184, "down");
    press(upload, 186, "z");
    press(upload, 188, "down");
    press(upload, 190, "z");
    const fs::path sharedShot = dir / "shared.png";
    RunResult up = play(upload, 215, {"--typed", "pilot", "--typed", "hunter22", "--shot", "210:" + sharedShot.string()});
    ASSERT_EQ(up.exitCode, 0) << up.out;
    EXPECT_TRUE(fs::exists(sharedShot));
    const std::string board = get("/api/board/0");
    EXPECT_EQ(fieldOf(board, 0, 1), "ace") << board;
    EXPECT_EQ(fieldOf(board, 1, 1), "pilot") << board;
    EXPECT_EQ(fieldOf(board, 1, 2), fieldOf(board, 0, 2)) << "ranked by the frames the server played";
    const std::string log = testing_support::readFile(dir / "log.txt");
    EXPECT_NE(log.find("shared run of stage 0"), std::string::npos) << log;
    EXPECT_NE(testing_support::readFile(dir / "runs/shared.txt").find("0 "), std::string::npos);
    const std::string saveBefore = testing_support::readFile(dir / "HiScore.dat");

    // 3. From the title to the map, the board of the stage under the
    // cursor, and Watch of its first entry. The Watch plays in the action
    // scene (2) and the record goes back as it was.
    std::ostringstream watch;
    press(watch, 130, "z");
    press(watch, 180, "b");
    press(watch, 220, "z");
    const fs::path boardShot = dir / "board.png", watchShot = dir / "watch.png";
    RunResult seen = play(watch, 300, {"--shot", "210:" + boardShot.string(), "--shot", "290:" + watchShot.string(),
                                      "--rules-trace", (dir / "trace.txt").string()});
    ASSERT_EQ(seen.exitCode, 0) << seen.out;
    EXPECT_NE(seen.out.find("scene=2"), std::string::npos) << seen.out;
    EXPECT_TRUE(fs::exists(boardShot));
    const std::string trace = testing_support::readFile(dir / "trace.txt");
    EXPECT_EQ(trace.rfind("begin ", 0), 0u) << "the watched run is played by the rules";

    // Played to its end, the Watch clears the stage in the record's frames
    // and hands back to the map without touching the save.
    std::ostringstream whole;
    press(whole, 130, "z");
    press(whole, 180, "b");
    press(whole, 220, "z");
    RunResult end = play(whole, 1100, {"--rules-trace", (dir / "trace2.txt").string()});
    ASSERT_EQ(end.exitCode, 0) << end.out;
    EXPECT_NE(end.out.find("scene=3"), std::string::npos) << end.out;
    std::istringstream lines(testing_support::readFile(dir / "trace2.txt"));
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    std::istringstream fields(last);
    std::string word, hash;
    long long frames = -1;
    fields >> word >> hash >> frames;
    EXPECT_EQ(std::to_string(frames), fieldOf(board, 0, 2)) << "the Watch played the record to its clear";
    EXPECT_EQ(testing_support::readFile(dir / "HiScore.dat"), saveBefore);

    // 4. With ghost = record or above, resting on the map fetches that run
    // for the stage under the cursor; the stage then races it.
    for (const char* kind : {"record", "above"}) {
        SCOPED_TRACE(kind);
        std::ofstream(dir / "settings.ini") << "ghost = " << kind << "\n";
        std::ostringstream map;
        press(map, 130, "z");
        RunResult r = play(map, 200, {});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const fs::path kept = dir / "runs/world" / ("stage0." + std::string(kind) + ".txt");
        EXPECT_EQ(testing_support::readFile(kept), testing_support::readFile(dir / "runs/stage0.txt"))
            << "ace's run, the same clear as the player's";
        EXPECT_EQ(testing_support::readFile(kept.string() + ".who"), "ace");
    }
}

}  // namespace
