// The whole road with real programs: a player registers on velmora-rankd,
// types ID and password in velmora-headless, uploads, and sees their name
// in the ranking.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/progress.h"
#include "net/http_client.h"
#include "net/ranking_parse.h"
#include "platform/headless.h"
#include "platform/kit.h"
#include "rank_server.h"
#include "support/run_program.h"
#include "support/temp_game.h"
#include "support/work_dir.h"

namespace fs = std::filesystem;

namespace {

using testing_support::runHeadless;
using testing_support::RunResult;

class RankingScenario : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::linkContentWithoutStories(dir);
    }

    void press(long long f, const char* keys) {
        script << f << ' ' << keys << '\n' << f + 1 << " -\n";
    }

    testing_support::TempDir tempDir{"velmora-rankscene"};
    const fs::path dir = tempDir.path();
    std::ostringstream script;
};

std::int32_t intAt(const std::vector<char>& bytes, std::size_t offset) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Pixels where a text drawn by the kit is pure white, at (x, y).
std::vector<int> whiteTextPixels(const char* text, int x, int y) {
    kit::clearScreen();
    kit::drawString(x, y, text, 0xFFFFFF);
    std::vector<int> where;
    const std::uint32_t* px = kit::screenPixels();
    for (int i = 0; i < kit::SCREEN_W * kit::SCREEN_H; ++i)
        if ((px[i] & 0xFFFFFF) == 0xFFFFFF) where.push_back(i);
    return where;
}

TEST_F(RankingScenario, RegisterUploadAndSeeTheNameInTheRanking) {
    RankServer server(dir / "rankd.db");
    ASSERT_GT(server.port(), 0) << "velmora-rankd did not start";

    // Register through the server's own page.
    int status = 0;
    std::string page = postForm(server.port(), "/usercreate/", "id=pilot&password=hunter22", &status);
    EXPECT_EQ(status, 200);
    EXPECT_NE(page.find("created"), std::string::npos) << page;
    std::string again = postForm(server.port(), "/usercreate/", "id=pilot&password=other", &status);
    EXPECT_EQ(status, 409) << "an ID is taken once";

    // A record worth uploading.
    clearProgress();
    resetProgress();
    stageScore[0] = 4321;
    stagePlay[0] = 3;
    stageDeath[0] = 2;
    stageMinRetry[0] = 1;
    maxScore = 4321;
    playTime = 95;
    totalRetry = 2;
    auto bytes = progressToBytes();
    std::ofstream(dir / "HiScore.dat", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                static_cast<std::streamsize>(bytes.size()));

    // The logo hands over to the title in frame 119; the sixth title item
    // is the account scene.
    for (int i = 0; i < 5; ++i) press(130 + 8 * i, "down");
    press(170, "z");
    // Account scene: ID, password, upload (sent in frame 191), confirm,
    // back to the title.
    press(180, "down");
    press(182, "z");
    press(184, "down");
    press(186, "z");
    press(188, "down");
    press(190, "z");
    press(200, "z");
    press(202, "down");
    press(204, "z");
    // Title again (the cursor stays on the account item): up to the ranking,
    // which downloads in frame 236.
    press(215, "up");
    press(223, "z");
    // The overall page first, then the per-stage page.
    press(295, "z");
    std::ofstream(dir / "input.txt") << script.str();

    fs::path accountShot = dir / "account.png";
    fs::path totalShot = dir / "total.png";
    fs::path stageShot = dir / "stage.png";
    RunResult r = runHeadless(dir, {"--frames", "335", "--input", "input.txt", "--typed", "pilot", "--typed",
                            "hunter22", "--ranking-host", "127.0.0.1:" + std::to_string(server.port()), "--shot",
                            "195:" + accountShot.string(), "--shot", "290:" + totalShot.string(), "--shot",
                            "330:" + stageShot.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("frames=335 scene=9"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("hunter22"), std::string::npos) << "the password is never printed";

    // The server's answer is in the save file's net fields.
    std::ifstream in(dir / "HiScore.dat", std::ios::binary);
    std::vector<char> saved((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(saved.size(), PROGRESS_FILE_SIZE);
    EXPECT_STREQ(saved.data() + 2436, "pilot");
    EXPECT_EQ(intAt(saved, 1476), 4321);       // netStageScore[0]
    EXPECT_EQ(intAt(saved, 1956), 3);          // netStagePlay[0]
    EXPECT_EQ(intAt(saved, 1716), 2);          // netStageDeath[0]
    EXPECT_EQ(intAt(saved, 2196), 1);          // netStageMinRetry[0]
    EXPECT_EQ(intAt(saved, 2196 + 4), 9999);   // netStageMinRetry[1]
    EXPECT_EQ(intAt(saved, 2502), 4321);       // netMaxScore
    EXPECT_EQ(intAt(saved, 2506), 95);         // netPlayTime
    EXPECT_EQ(intAt(saved, 2510), 2);          // netTotalRetry

    // The server keeps no password in the clear (in its file, nor in the
    // write-ahead log beside it, where the last changes lie until merged).
    std::string dbBytes = fileBytes(dir / "rankd.db");
    if (fs::exists(dir / "rankd.db-wal")) dbBytes += fileBytes(dir / "rankd.db-wal");
    EXPECT_NE(dbBytes.find("pilot"), std::string::npos);
    EXPECT_EQ(dbBytes.find("hunter22"), std::string::npos);

    // The name in the first row of both pages, where the kit draws it.
    kit::selectHeadlessBackend(kit::HeadlessOptions{});
    ASSERT_EQ(kit::init(), 0);
    kit::setFontSize(16);
    std::vector<int> glyph = whiteTextPixels("pilot", 100, 90);
    ASSERT_GT(glyph.size(), 20u);
    for (const fs::path& shot : {totalShot, stageShot}) {
        SCOPED_TRACE(shot.string());
        ASSERT_TRUE(fs::exists(shot));
        int image = kit::loadImage(shot.c_str());
        ASSERT_NE(image, -1);
        kit::clearScreen();
        kit::drawImage(0, 0, image, false);
        const std::uint32_t* px = kit::screenPixels();
        int missing = 0;
        for (int i : glyph)
            if ((px[i] & 0xFFFFFF) != 0xFFFFFF) ++missing;
        EXPECT_EQ(missing, 0);
    }
    kit::end();
}

TEST_F(RankingScenario, ServerAnswersNForUnknownIdOrWrongPassword) {
    RankServer server(dir / "rankd.db");
    ASSERT_GT(server.port(), 0);
    int status = 0;
    postForm(server.port(), "/usercreate/", "id=ace&password=right-one", &status);
    ASSERT_EQ(status, 200);
    std::string zeros = "0";
    for (int i = 1; i < 20; ++i) zeros += ",0";
    std::string rest = "&maxScore=0&playTime=0&totalRetry=0&stageScore=" + zeros + "&stagePlay=" + zeros +
                       "&stageDeath=" + zeros + "&stageMinRetry=" + zeros;
    struct Case {
        const char* credentials;
        bool accepted;
    };
    for (const Case& c : {Case{"id=ace&password=wrong", false}, Case{"id=nobody&password=right-one", false},
                          Case{"id=ace&password=right-one", true}, Case{"id=ace&password=right-one%26x", false}}) {
        SCOPED_TRACE(c.credentials);
        std::string reply = postForm(server.port(), "/usercreate/setscore_v21.php", c.credentials + rest, &status);
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(reply[0] == 'N', !c.accepted) << reply;
        if (c.accepted) {
            EXPECT_EQ(std::count(reply.begin(), reply.end(), ',') + 1, 84);
        }
    }
}

TEST_F(RankingScenario, ServerRefusesBadRegistrations) {
    RankServer server(dir / "rankd.db");
    ASSERT_GT(server.port(), 0);
    struct Case {
        std::string form;
        int status;
    };
    const Case cases[] = {
        {"id=&password=abcdefgh", 400},          {"id=a%2Cb&password=abcdefgh", 400},
        {"id=a+b&password=abcdefgh", 400},       {"id=" + std::string(33, 'x') + "&password=abcdefgh", 400},
        {"id=ok&password=abcdefg", 400},         {"id=ok&password=" + std::string(33, 'p'), 400},
        {"id=ok&password=abcdefgh", 200},        {"id=ok&password=abcdefgh", 409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        int status = 0;
        postForm(server.port(), "/usercreate/", c.form, &status);
        EXPECT_EQ(status, c.status);
    }
    int status = 0;
    std::string page = postForm(server.port(), "/usercreate/nothing-here", "", &status);
    EXPECT_EQ(status, 404);
}

// An upload form with stage 0's values and zeros (9999 fewest retries) elsewhere.
std::string uploadForm(const std::string& id, const std::string& pw, int score, int plays, int deaths, int minRetry,
                       int playTime, int totalRetry) {
    auto list = [](int first, int rest) {
        std::string s = std::to_string(first);
        for (int i = 1; i < 20; ++i) s += "," + std::to_string(rest);
        return s;
    };
    return "id=" + id + "&password=" + pw + "&maxScore=" + std::to_string(score) + "&playTime=" +
           std::to_string(playTime) + "&totalRetry=" + std::to_string(totalRetry) + "&stageScore=" + list(score, 0) +
           "&stagePlay=" + list(plays, 0) + "&stageDeath=" + list(deaths, 0) + "&stageMinRetry=" + list(minRetry, 9999);
}

// The game registers on the server itself: ID, password twice. A new
// account becomes the one the records go up under; a taken ID, passwords
// that differ or one the server refuses leave the account as it was.
TEST_F(RankingScenario, RegisterFromInsideTheGame) {
    RankServer server(dir / "rankd.db");
    ASSERT_GT(server.port(), 0);
    int status = 0;
    postForm(server.port(), "/usercreate/", "id=taken&password=pass-word-0", &status);
    ASSERT_EQ(status, 200);
    const struct {
        const char* what;
        std::vector<std::string> typed;  // ID, password, the password again
        const char* savedId;             // "" when none was set
    } cases[] = {
        {"a new account", {"newbie", "pass-word-9", "pass-word-9"}, "newbie"},
        {"a taken ID", {"taken", "pass-word-9", "pass-word-9"}, ""},
        {"passwords that differ", {"second", "pass-word-9", "pass-word-8"}, ""},
        {"a password too short", {"third", "short", "short"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(dir / "HiScore.dat", ec);
        script.str("");
        // The sixth title item is the account scene; its first item registers.
        for (int i = 0; i < 5; ++i) press(130 + 8 * i, "down");
        press(170, "z");
        press(182, "z");
        // The answer; then the menu again, and back to the title (saved).
        press(200, "z");
        press(210, "up");
        press(214, "z");
        std::ofstream(dir / "input.txt") << script.str();
        std::vector<std::string> args = {"--frames", "240", "--input", "input.txt", "--ranking-host",
                                         "127.0.0.1:" + std::to_string(server.port())};
        for (const std::string& t : c.typed) args.insert(args.end(), {"--typed", t});
        RunResult r = runHeadless(dir, args);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out.find("pass-word-9"), std::string::npos) << "the password is never printed";
        std::ifstream in(dir / "HiScore.dat", std::ios::binary);
        std::vector<char> saved((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(saved.size(), PROGRESS_FILE_SIZE);
        EXPECT_STREQ(saved.data() + 2436, c.savedId);
        // What the server made of it: an account that logs in, or none.
        const std::string reply = postForm(server.port(), "/usercreate/setscore_v21.php",
                                           uploadForm(c.typed[0], "pass-word-9", 0, 0, 0, 9999, 0, 0), &status);
        EXPECT_EQ(reply.rfind("N", 0) != 0, *c.savedId != 0) << reply;
    }
    // The taken ID kept its own password: the game's attempt changed nothing.
    const std::string reply = postForm(server.port(), "/usercreate/setscore_v21.php",
                                       uploadForm("taken", "pass-word-0", 0, 0, 0, 9999, 0, 0), &status);
    EXPECT_NE(reply.rfind("N", 0), 0u) << reply;
}

TEST_F(RankingScenario, ServerRankingsReadInStepByTheGame) {
    RankServer server(dir / "rankd.db");
    ASSERT_GT(server.port(), 0);
    struct Player {
        const char* id;
        int score, plays, deaths, minRetry, playTime, totalRetry;
    };
    // "zero" never cleared stage 0: no score, no fewest retries, and values
    // the game would pass over must not be listed at all.
    const Player players[] = {
        {"ann", 900, 5, 4, 2, 300, 4},
        {"bob", 1500, 2, 1, 1, 100, 1},
        {"cid", 900, 9, 8, 3, 500, 8},
        {"zero", 0, 1, 0, 9999, 20, 0},
    };
    for (const Player& p : players) {
        int status = 0;
        postForm(server.port(), "/usercreate/", std::string("id=") + p.id + "&password=pass-" + p.id, &status);
        ASSERT_EQ(status, 200);
        std::string reply = postForm(server.port(), "/usercreate/setscore_v21.php",
                                 uploadForm(p.id, std::string("pass-") + p.id, p.score, p.plays, p.deaths,
                                            p.minRetry, p.playTime, p.totalRetry),
                                 &status);
        int numbers[UPLOAD_REPLY_MAX];
        ASSERT_EQ(parseUploadReply(reply.c_str(), reply.size(), numbers), 84) << reply;
        EXPECT_EQ(numbers[0], p.score);
        EXPECT_EQ(numbers[60], p.minRetry);
    }
    // A worse upload later does not lower what the server keeps.
    int status = 0;
    std::string kept = postForm(server.port(), "/usercreate/setscore_v21.php",
                            uploadForm("bob", "pass-bob", 10, 1, 0, 7, 5, 0), &status);
    int numbers[UPLOAD_REPLY_MAX];
    ASSERT_EQ(parseUploadReply(kept.c_str(), kept.size(), numbers), 84);
    EXPECT_EQ(numbers[0], 1500);
    EXPECT_EQ(numbers[60], 1);
    EXPECT_EQ(numbers[83], 2) << "bob's uploads";

    auto tables = std::make_unique<StageRankTable[]>(RANK_STAGE_CATEGORIES);
    std::string score = postForm(server.port(), "/usercreate/getscore_v21.php", "name=123", &status);
    ASSERT_EQ(status, 200);
    EXPECT_EQ(parseScoreReply(score.c_str(), score.size(), tables.get()), 3);
    auto names = [&](int category) {
        std::vector<std::string> out;
        for (int i = 0; i < tables[category].count[0]; ++i)
            out.push_back(tables[category].name[i] + "=" + std::to_string(tables[category].value[i]));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(0), (V{"bob=1500", "ann=900", "cid=900"}));           // most first, ties by registration
    EXPECT_EQ(names(1), (V{"cid=9", "ann=5", "bob=2", "zero=1"}));        // plays, most first
    EXPECT_EQ(names(2), (V{"cid=8", "ann=4", "bob=1", "zero=0"}));        // deaths, most first
    EXPECT_EQ(names(3), (V{"bob=1", "ann=2", "cid=3"}));                  // fewest retries first
    EXPECT_EQ(tables[0].count[1], 0);

    RankList lists[RANK_TOTAL_CATEGORIES];
    std::string common = postForm(server.port(), "/usercreate/getcommonscore_v21.php", "name=123", &status);
    ASSERT_EQ(status, 200);
    EXPECT_EQ(parseCommonReply(common.c_str(), common.size(), lists), 3);
    auto list = [&](int c) {
        std::vector<std::string> out;
        for (int i = 0; i < lists[c].count; ++i) out.push_back(lists[c].name[i] + "=" + std::to_string(lists[c].value[i]));
        return out;
    };
    EXPECT_EQ(list(0), (V{"bob=1500", "ann=900", "cid=900"}));
    EXPECT_EQ(list(1), (V{"bob=1", "ann=4", "cid=8"}));  // lives lost, fewest first
    EXPECT_EQ(list(2), (V{"cid=500", "ann=300", "bob=100", "zero=20"}));
}

TEST_F(RankingScenario, ServerKeepsAccountsAcrossARestart) {
    int status = 0;
    {
        RankServer server(dir / "rankd.db");
        ASSERT_GT(server.port(), 0);
        postForm(server.port(), "/usercreate/", "id=keeper&password=safe-pass", &status);
        ASSERT_EQ(status, 200);
    }
    RankServer again(dir / "rankd.db");
    ASSERT_GT(again.port(), 0);
    std::string reply =
        postForm(again.port(), "/usercreate/setscore_v21.php", uploadForm("keeper", "safe-pass", 5, 1, 0, 0, 1, 0), &status);
    int numbers[UPLOAD_REPLY_MAX];
    EXPECT_EQ(parseUploadReply(reply.c_str(), reply.size(), numbers), 84) << reply;
}

TEST_F(RankingScenario, ServerBoundsRequestSizes) {
    RankServer server(dir / "rankd.db");
    ASSERT_GT(server.port(), 0);
    int status = 0;
    postForm(server.port(), "/usercreate/setscore_v21.php", "id=" + std::string(20000, 'a'), &status);
    EXPECT_EQ(status, 413);
    // Still serving after it.
    postForm(server.port(), "/usercreate/getscore_v21.php", "name=123", &status);
    EXPECT_EQ(status, 200);
}

}  // namespace
