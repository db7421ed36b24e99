// The world board and run sharing against a server that misbehaves: the
// frame loop goes on while a request is out, and whatever comes back, the
// screen says what happened in one line and nothing is believed that the
// rules did not check.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "frame/progress.h"
#include "frame/run_file.h"
#include "frame/scene.h"
#include "hostile_server.h"
#include "net/board.h"
#include "net/net.h"
#include "net/ranking_parse.h"
#include "net/world.h"
#include "platform/headless.h"
#include "platform/http.h"
#include "platform/kit.h"
#include "support/net_scene_fixture.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

// Paths that replies are pinned to, and that the tests compare with the order of requests the
// server logged.
const char* const BOARD_PATH = "/api/board/0";
const char* const SESSION_PATH = "/api/session";
const char* const RUNS_PATH = "/api/runs";
// Two tab-separated rows with ranks going up and times going up (468, then 500), which is what the
// board accepts; the second row's name "pilot" and fourth column 2 are what the retry check reads
// back as name and floats.
const std::string GOOD_BOARD = "1\tace\t468\t0\t0\t2026-12-14\n2\tpilot\t500\t2\t1\t2026-12-14\n";

// Each test starts on stage 0 with an empty run cache, no watch request and a scene change count
// of 0, so a watch or a scene change from one test cannot pass for another's.
class HostileBoardTest : public testing_support::NetSceneFixture<HostileServer> {
protected:
    void SetUp() override {
        NetSceneFixture::SetUp();
        currentStage = 0;
        runs::resetCache();
        runs::watchRequest() = runs::WatchRequest{};
        sceneChange = 0;
    }
    void TearDown() override {
        // The scene goes first, while the fixture's server and kit are still up; HTTP jobs are
        // then set not to wait, whatever the test left them at.
        scene.reset();
        kit::setHttpJobsWait(false);
        NetSceneFixture::TearDown();
    }
    // A fresh board scene per test, held by pointer so TearDown can destroy it before the
    // fixture's own teardown.
    std::unique_ptr<CsceneBoard> scene = std::make_unique<CsceneBoard>();
};

TEST_F(HostileBoardTest, TheFrameLoopGoesOnWhileTheServerIsSilentAndTheBoardCanBeLeft) {
    server.on({Misbehaviour::NeverAnswer});
    press(40, kit::IN_BUTTON2);
    start();
    // As in the window: nothing waits for the network.
    kit::setHttpJobsWait(false);
    scene->enter();
    // 30 frames counted by the headless kit show the loop never blocked; the press at frame 40 is
    // still ahead.
    frames(*scene, 30);
    EXPECT_EQ(kit::headlessFrame(), 30);
    EXPECT_TRUE(scene->loading());
    EXPECT_EQ(scene->problem(), nullptr);
    EXPECT_TRUE(scene->rows().empty());
    // Frames 30 to 41 take in the button 2 press at frame 40.
    frames(*scene, 12);
    EXPECT_EQ(sceneChange, 1) << "button 2 leaves for the map while the request is still out";
    scene->leave();
    // Leaving drops the request that is still out, so nothing is loading afterwards.
    EXPECT_FALSE(scene->loading());
}

TEST_F(HostileBoardTest, EachBadReplyIsNamedAndButtonOneAsksAgain) {
    struct Case {
        const char* what;
        HostileReply reply;
        const language::Text* problem;
    };
    HostileReply flood;
    flood.mode = Misbehaviour::Flood;
    const Case cases[] = {
        {"junk", {Misbehaviour::Reply, 200, "<html>hello</html>\n"}, &world::text::JUNK},
        {"a name with a control character", {Misbehaviour::Reply, 200, "1\tb\x01d\t468\t0\t0\td\n"}, &world::text::JUNK},
        // Not UTF-8, though every byte has the form of one: an overlong
        // NUL (found by fuzz_board_reply), a surrogate, a code point past
        // U+10FFFF.
        {"a name with an overlong NUL", {Misbehaviour::Reply, 200, "1\t\xC0\x80x\t300\t0\t0\t\n"}, &world::text::JUNK},
        {"a name with a surrogate", {Misbehaviour::Reply, 200, "1\tb\xED\xA0\x80" "d\t468\t0\t0\td\n"}, &world::text::JUNK},
        {"a name past U+10FFFF", {Misbehaviour::Reply, 200, "1\tb\xF4\x90\x80\x80\t468\t0\t0\td\n"}, &world::text::JUNK},
        {"ranks out of order", {Misbehaviour::Reply, 200, "2\ta\t468\t0\t0\td\n1\tb\t470\t0\t0\td\n"}, &world::text::JUNK},
        {"times going down", {Misbehaviour::Reply, 200, "1\ta\t470\t0\t0\td\n2\tb\t468\t0\t0\td\n"}, &world::text::JUNK},
        {"floats the game cannot give", {Misbehaviour::Reply, 200, "1\ta\t468\t7\t0\td\n"}, &world::text::JUNK},
        {"an error page", {Misbehaviour::Reply, 500, "oops"}, &world::text::JUNK},
        {"no board for the stage", {Misbehaviour::Reply, 404, "no such stage on this server\n"}, &world::text::NOT_FOUND},
        {"ten megabytes", flood, &world::text::JUNK},
        {"a hang-up", {Misbehaviour::Hangup}, &world::text::NO_ANSWER},
        {"a reply cut in its head", {Misbehaviour::CutHead}, &world::text::NO_ANSWER},
    };
    // Thirteen cases at one frame each end well before frame 20, so the button 1 press falls after
    // the last bad reply.
    press(20, kit::IN_BUTTON1);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.on(c.reply);
        const int before = server.requestCount();
        scene->enter();
        // HTTP jobs wait here, so a single frame takes the request through to its verdict.
        frames(*scene, 1);
        EXPECT_FALSE(scene->loading());
        EXPECT_EQ(scene->problem(), c.problem);
        EXPECT_TRUE(scene->rows().empty());
        // Exactly one request per entry: a bad reply is shown, not retried on its own.
        EXPECT_EQ(server.requestCount(), before + 1);
    }
    // The last problem stands until button 1 asks again, which a good
    // board answers.
    server.on({Misbehaviour::Reply, 200, GOOD_BOARD});
    // Runs up to frame 20 and no further, so the button press has not been handled yet and the
    // hang-up's problem is still shown.
    frames(*scene, 20 - static_cast<int>(kit::headlessFrame()));
    EXPECT_NE(scene->problem(), nullptr);
    frames(*scene, 2);
    EXPECT_EQ(scene->problem(), nullptr);
    ASSERT_EQ(scene->rows().size(), 2u);
    EXPECT_EQ(scene->rows()[1].name, "pilot");
    EXPECT_EQ(scene->rows()[1].floats, 2);
}

// Rank 1's run is a reply that is not a run, and rank 2's run hangs up; neither may start a watch
// or a race.
TEST_F(HostileBoardTest, ARunThatIsNotAClearHereIsNeitherWatchedNorRaced) {
    // No ranking account: the board asks for nothing around a name.
    server.on({Misbehaviour::Reply, 200, GOOD_BOARD, {}, BOARD_PATH});
    server.on({Misbehaviour::Reply, 200, "# not a run\n", {}, "/api/run/0/1"});
    HostileReply silent;
    silent.mode = Misbehaviour::Hangup;
    silent.path = "/api/run/0/2";
    server.on(silent);
    press(3, kit::IN_BUTTON1);   // watch rank 1
    press(6, kit::IN_DOWN);
    press(8, kit::IN_BUTTON3);   // race rank 2
    start();
    scene->enter();
    // Frames 0 to 4 take in the watch press at frame 3 and its reply, but not the race press at
    // frame 8.
    frames(*scene, 5);
    EXPECT_EQ(scene->message(), language::shown(world::text::RUN_BAD));
    EXPECT_FALSE(runs::watchRequest().active);
    EXPECT_EQ(sceneChange, 0);
    frames(*scene, 5);
    EXPECT_EQ(scene->message(), language::shown(world::text::NO_ANSWER));
    EXPECT_EQ(runs::chosenGhost(0), nullptr);
    const std::vector<std::string> paths = server.paths();
    // Exactly three requests: a failed run is neither asked for again nor followed by anything
    // else.
    EXPECT_EQ(paths, (std::vector<std::string>{BOARD_PATH, "/api/run/0/1", "/api/run/0/2"}));
}

// The share of kept runs after the records: a bad verdict leaves the run to
// be sent again, a refusal does not.
class HostileShareTest : public HostileBoardTest {
protected:
    void SetUp() override {
        HostileBoardTest::SetUp();
        // The game's stages, and a kept clear of the first one, played by
        // the game from its replay.
        std::error_code ec;
        // The error_code overload does not throw, so a link left from an earlier test does not
        // fail the setup.
        fs::create_directory_symlink(fs::path(GAME_DIR) / "data2", "data2", ec);
        fs::create_directory_symlink(fs::path(GAME_DIR) / "data", "data", ec);
        // The real game plays the stage 0 replay for 900 frames and must keep the clear as
        // runs/stage0.txt; the cache is reset after it so the file is seen.
        testing_support::RunResult r = testing_support::runHeadless(
            fs::current_path(), {"--stage", "0", "--input", std::string(SOURCE_DIR) + "/tests/replays/stage0.txt",
                                 "--frames", "900"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        ASSERT_TRUE(fs::exists("runs/stage0.txt"));
        runs::resetCache();
        std::strcpy(netId, "pilot");
        std::strcpy(netPassword, "secret");
    }
    // One 0 per expected upload reply joined by commas; with a count of 3 this gives "0,0,0".
    static std::string records() {
        std::string s = "0";
        for (int i = 1; i < UPLOAD_REPLY_COUNT; ++i) s += ",0";
        return s;
    }
};

TEST_F(HostileShareTest, VerdictsOfABadServerAreShownAndOnlyAnAnswerMarksTheRunShared) {
    // Before any share, the kept clear of stage 0 is the only unshared run.
    ASSERT_EQ(world::unsharedStages(), std::vector<int>{0});
    struct Case {
        const char* what;
        HostileReply reply;
        world::Verdict::Kind kind;
        bool shared;
    };
    const Case cases[] = {
        {"junk", {Misbehaviour::Reply, 200, "hello"}, world::Verdict::JUNK, false},
        {"a hang-up", {Misbehaviour::Hangup}, world::Verdict::NO_ANSWER, false},
        {"busy", {Misbehaviour::Reply, 503, "busy"}, world::Verdict::BUSY, false},
        {"wrong password", {Misbehaviour::Reply, 401, "wrong ID or password\n"}, world::Verdict::LOGIN, false},
        {"refused", {Misbehaviour::Reply, 422, "refused: does not clear\n"}, world::Verdict::REFUSED, true},
    };
    server.on({Misbehaviour::Reply, 200, "token=t0ken.1.sig expires=14400\n", {}, SESSION_PATH});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The records upload and the run upload get a reply on each pass, so every case reaches
        // the run upload.
        server.on({Misbehaviour::Reply, 200, records(), {}, UPLOAD_PATH});
        HostileReply r = c.reply;
        r.path = "/api/runs";
        server.on(r);
        // Three steps down to "upload", chosen; sent the update after.
        steps.clear();
        for (long long f = 5; f < 11; f += 2) press(f, kit::IN_DOWN);
        press(11, kit::IN_BUTTON1);
        start();
        CsceneNet net;
        net.enter();
        frames(net, 20);
        ASSERT_EQ(net.state(), NET_DONE);
        ASSERT_EQ(net.shareLines().size(), 1u);
        world::Verdict expected;
        expected.kind = c.kind;
        // The same reason goes into every expected verdict; only the 422 body carries that text.
        expected.reason = "does not clear";
        EXPECT_EQ(net.shareLines()[0], world::verdictLine(0, expected));
        EXPECT_FALSE(net.sharingNow());
        // Only the refusal marks the run shared; a junk, silent, busy or login verdict leaves
        // stage 0 to be sent again.
        EXPECT_EQ(world::unsharedStages().empty(), c.shared);
        // Ends the headless session so the next case's start begins from frame 0.
        kit::end();
    }
    // The password went as a form field, never in the path.
    for (const std::string& path : server.paths()) EXPECT_EQ(path.find("secret"), std::string::npos) << path;
}

// Runs go up with a token from one login a game session; a token the
// server refuses earns one login again; a server without sessions gets
// the password as before.
TEST_F(HostileShareTest, RunsGoWithASessionTokenAndARefusedTokenSignsInAgainOnce) {
    const std::string token = "dG9rZW4.1900000000.c2lnbmF0dXJl";
    const std::string accepted = "accepted stage=0 frames=468 rank=1\nbest=468 entries=1\n";
    struct Case {
        const char* what;
        HostileReply login, run;
        // The requests after the records upload, in order: a failed login sends no run, and one
        // refused token earns exactly one more login.
        std::vector<std::string> paths;  // after the records' upload
        const char* sentWith;            // of the last run upload
        world::Verdict::Kind kind;
    };
    const Case cases[] = {
        {"a token, then the run", {Misbehaviour::Reply, 200, "token=" + token + " expires=14400\n"},
         {Misbehaviour::Reply, 200, accepted}, {SESSION_PATH, RUNS_PATH}, "&token=", world::Verdict::ACCEPTED},
        {"a server without sessions", {Misbehaviour::Reply, 404, "Not Found\n"}, {Misbehaviour::Reply, 200, accepted},
         {SESSION_PATH, RUNS_PATH}, "&password=secret&", world::Verdict::ACCEPTED},
        {"a wrong password at the login", {Misbehaviour::Reply, 401, "wrong ID or password\n"},
         {Misbehaviour::Reply, 200, accepted}, {SESSION_PATH}, nullptr, world::Verdict::LOGIN},
        {"a login that is junk", {Misbehaviour::Reply, 200, "token= expires=1\n"}, {Misbehaviour::Reply, 200, accepted},
         {SESSION_PATH}, nullptr, world::Verdict::JUNK},
        {"a refused token, twice", {Misbehaviour::Reply, 200, "token=" + token + " expires=14400\n"},
         {Misbehaviour::Reply, 401, "wrong or expired token\n"}, {SESSION_PATH, RUNS_PATH, SESSION_PATH, RUNS_PATH},
         "&token=", world::Verdict::LOGIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no token and an unshared run, since an accepted run would
        // otherwise be skipped next time.
        world::forgetSession();
        std::error_code ec;
        fs::remove("runs/shared.txt", ec);
        server.on({Misbehaviour::Reply, 200, records(), {}, UPLOAD_PATH});
        HostileReply login = c.login, run = c.run;
        login.path = SESSION_PATH;
        run.path = RUNS_PATH;
        server.on(login);
        server.on(run);
        // Requests logged so far, so only this case's requests are compared.
        const std::size_t before = server.paths().size();
        steps.clear();
        for (long long f = 5; f < 11; f += 2) press(f, kit::IN_DOWN);
        press(11, kit::IN_BUTTON1);
        start();
        CsceneNet net;
        net.enter();
        frames(net, 30);
        ASSERT_EQ(net.state(), NET_DONE);
        EXPECT_FALSE(net.sharingNow());
        const std::vector<std::string> paths = server.paths(), texts = server.requests();
        std::vector<std::string> after(paths.begin() + static_cast<long>(before), paths.end());
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.front(), UPLOAD_PATH);
        after.erase(after.begin());
        EXPECT_EQ(after, c.paths);
        if (c.sentWith) {
            // The last request the server saw is the last run upload whenever sentWith is set; the
            // three failing cases send no run or check nothing.
            EXPECT_NE(texts.back().find(c.sentWith), std::string::npos) << texts.back();
        }
        ASSERT_EQ(net.shareLines().size(), 1u);
        world::Verdict expected;
        expected.kind = c.kind;
        // Stage 0, 468 frames and rank 1 are the fields of the accepted reply.
        expected.stage = 0;
        expected.frames = 468;
        expected.rank = 1;
        EXPECT_EQ(net.shareLines()[0], world::verdictLine(0, expected));
        kit::end();
    }
    // No session token is left over for any later test.
    world::forgetSession();
}

}  // namespace
