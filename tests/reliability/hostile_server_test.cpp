// The ranking client and the two ranking scenes against a server that
// misbehaves. Whatever it does, every call ends within the client's
// timeouts (5 s to connect, 20 s in all) with the documented outcome, and
// nothing is written outside the buffers (the sanitizer build runs these
// too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame/progress.h"
#include "frame/scene.h"
#include "hostile_server.h"
#include "net/http_client.h"
#include "net/net.h"
#include "net/net_ranking.h"
#include "platform/headless.h"
#include "platform/kit.h"
#include "support/net_scene_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string numberList(int n, int start = 1) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(start + i);
    return s;
}

enum class Variant { Fixed, Growing };

struct Outcome {
    bool reply = false;  // the client handed back a reply
    int status = 0;      // the caller's status variable (0 before the call)
    std::string text;    // the reply as a zero-terminated text
};

Outcome request(Variant v, int port, const char* path = "/usercreate/getscore_v21.php") {
    Outcome o;
    if (v == Variant::Fixed) {
        auto r = httpRequestFixed(&o.status, "127.0.0.1", path, "POST", "name=123", 0, static_cast<unsigned short>(port));
        if (r) {
            o.reply = true;
            o.text = r.get();
            EXPECT_EQ(r[HTTP_FIXED_SIZE - 1], 0) << "the fixed buffer keeps its last byte for the terminator";
        }
    } else {
        auto r = httpRequestGrowing(&o.status, "127.0.0.1", path, "POST", "name=123", 0, static_cast<unsigned short>(port));
        if (r) {
            o.reply = true;
            o.text = r.get();
        }
    }
    return o;
}

class HostileClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Headless: the fixed variant's rest after each piece does not wait.
        kit::selectHeadlessBackend(kit::HeadlessOptions{});
    }
};

// The two slow servers wait for the 20-second total timeout; all four
// requests run side by side so that the test waits for it only once.
TEST_F(HostileClientTest, SilentAndDrippingServersEndAtTheTotalTimeoutWithNoReply) {
    struct Case {
        Misbehaviour mode;
        Variant variant;
        const char* name;
    };
    const Case cases[] = {
        {Misbehaviour::NeverAnswer, Variant::Fixed, "never answers, fixed"},
        {Misbehaviour::NeverAnswer, Variant::Growing, "never answers, growing"},
        {Misbehaviour::Drip, Variant::Fixed, "one byte a second, fixed"},
        {Misbehaviour::Drip, Variant::Growing, "one byte a second, growing"},
    };
    constexpr int N = sizeof cases / sizeof cases[0];
    std::unique_ptr<HostileServer> servers[N];
    Outcome outcomes[N];
    std::vector<std::thread> threads;
    for (int i = 0; i < N; ++i) {
        servers[i] = std::make_unique<HostileServer>();
        ASSERT_GT(servers[i]->port(), 0);
        servers[i]->on({cases[i].mode, 200, numberList(84)});
    }
    testing::internal::CaptureStdout();  // the client's error messages
    for (int i = 0; i < N; ++i)
        threads.emplace_back([&, i] { outcomes[i] = request(cases[i].variant, servers[i]->port()); });
    for (auto& t : threads) t.join();
    const std::string printed = testing::internal::GetCapturedStdout();
    for (int i = 0; i < N; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(servers[i]->requestCount(), 1) << "the request reached the server";
        EXPECT_FALSE(outcomes[i].reply) << "no reply head came within the timeout";
        EXPECT_EQ(outcomes[i].status, 0) << "the status is left alone";
    }
    // The head never completed: the end of the request is the failed step.
    std::size_t messages = 0;
    for (std::size_t p = printed.find("Error on HttpEndRequest 28\n"); p != std::string::npos;
         p = printed.find("Error on HttpEndRequest 28\n", p + 1))
        ++messages;
    EXPECT_EQ(messages, 4u) << printed;
}

TEST_F(HostileClientTest, LongAndEndlessRepliesAreCutByTheFixedBufferAndTheGrowingBlocksCap) {
    for (Misbehaviour mode : {Misbehaviour::Flood, Misbehaviour::Endless}) {
        for (Variant v : {Variant::Fixed, Variant::Growing}) {
            SCOPED_TRACE(std::string(mode == Misbehaviour::Flood ? "10 MB" : "endless") +
                         (v == Variant::Fixed ? ", fixed" : ", growing"));
            HostileServer server;
            HostileReply flood;
            flood.mode = mode;
            server.on(flood);
            Outcome o = request(v, server.port());
            ASSERT_TRUE(o.reply);
            EXPECT_EQ(o.status, 200);
            EXPECT_EQ(o.text.size(), v == Variant::Fixed ? static_cast<std::size_t>(HTTP_FIXED_SIZE - 1)
                                                         : HTTP_GROWING_MAX);
            EXPECT_EQ(o.text.substr(0, 16), "1234567,1234567,");
        }
    }
}

TEST_F(HostileClientTest, BrokenRepliesAndErrorPages) {
    const std::string page = "<html><body><h1>500 Internal Server Error</h1></body></html>";
    const std::string part(1000, '7');
    struct Case {
        const char* name;
        HostileReply reply;
        bool hasReply;
        int status;
        std::string text;
    };
    const Case cases[] = {
        // Closed before the status line was complete: no reply at all.
        {"closed inside the head", {Misbehaviour::CutHead}, false, 0, ""},
        // A status line is not yet a reply: the head must be complete.
        {"closed after the status line", {Misbehaviour::CutAfterStatus}, false, 0, ""},
        // Closed inside the body: the part that came, with its status.
        {"closed inside the body", {Misbehaviour::CutBody, 200, part}, true, 200, part},
        // An error status is no failure of the client.
        {"500 with a page", {Misbehaviour::Reply, 500, page}, true, 500, page},
    };
    for (const Case& c : cases) {
        for (Variant v : {Variant::Fixed, Variant::Growing}) {
            SCOPED_TRACE(std::string(c.name) + (v == Variant::Fixed ? ", fixed" : ", growing"));
            HostileServer server;
            server.on(c.reply);
            Outcome o = request(v, server.port());
            EXPECT_EQ(o.reply, c.hasReply);
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.text, c.text);
        }
    }
}

// ---------------------------------------------------------------- the scenes

// A scene against the misbehaving server.
class HostileSceneTest : public testing_support::NetSceneFixture<HostileServer> {
protected:
    // The scenes print the replies and the client's messages; kept out of
    // the test log (a reply may be 10 MB).
    void frames(CsceneCommon& scene, int n) {
        testing::internal::CaptureStdout();
        NetSceneFixture::frames(scene, n);
        printed = testing::internal::GetCapturedStdout();
    }
    // The account scene with the upload chosen: it sends in update f - 1.
    long long chooseUpload() {
        long long f = 5;
        for (int i = 0; i < 3; ++i, f += 2) press(f, kit::IN_DOWN);
        press(f, kit::IN_BUTTON1);
        return f + 2;
    }
    // Per-stage entries of a score reply: a stage group of count entries.
    static std::string group(int count, const std::string& name, int value) {
        std::string s = std::to_string(count);
        for (int i = 0; i < count; ++i) s += "," + name + std::to_string(i) + "," + std::to_string(value + i);
        return s;
    }

    std::string printed;
};

// A ranking scene that already shows lists from an earlier download.
class HostileRankingTest : public HostileSceneTest {
protected:
    void downloadOnce() {
        std::string score = group(2, "old", 10);
        for (int g = 1; g < 80; ++g) score += ",0";
        server.on({Misbehaviour::Reply, 200, score, {}, SCORE_PATH});
        server.on({Misbehaviour::Reply, 200, "1,oldtotal,500,0,0", {}, COMMON_PATH});
        ASSERT_TRUE(scene->download());
        ASSERT_EQ(scene->stageTable(0).count[0], 2);
        ASSERT_EQ(scene->totalList(0).count, 1);
    }
    void expectOldLists() {
        EXPECT_EQ(scene->stageTable(0).count[0], 2);
        EXPECT_EQ(scene->stageTable(0).name[0], "old0");
        EXPECT_EQ(scene->stageTable(0).value[1], 11);
        EXPECT_EQ(scene->totalList(0).count, 1);
        EXPECT_EQ(scene->totalList(0).name[0], "oldtotal");
    }
    std::unique_ptr<CsceneNetRanking> scene = std::make_unique<CsceneNetRanking>();
};

TEST_F(HostileRankingTest, ServerThatNeverAnswersLeavesTheOldListsAfterTheTimeout) {
    start();
    downloadOnce();
    const int before = server.requestCount();
    server.on({Misbehaviour::NeverAnswer});
    scene->enter();
    // The download runs in the fourteenth update and gives up after 20 s.
    frames(*scene, 20);
    EXPECT_EQ(server.requestCount() - before, 1) << "the common request is not made after a failed score request";
    expectOldLists();
    EXPECT_EQ(scene->page(), CsceneNetRanking::TOTAL_PAGE) << "the page stays where it was";
}

TEST_F(HostileRankingTest, ErrorPageAndNoUserReplyStopTheDownload) {
    struct Case {
        const char* name;
        HostileReply score;
    };
    const Case cases[] = {
        {"500 with a page", {Misbehaviour::Reply, 500, "<html><body>500 Internal Server Error</body></html>", {}, SCORE_PATH}},
        {"closed inside the head", {Misbehaviour::CutHead, 200, "", {}, SCORE_PATH}},
        {"reply of N", {Misbehaviour::Reply, 200, "N,9,bad,1", {}, SCORE_PATH}},
    };
    start();
    downloadOnce();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = server.requestCount();
        server.on(c.score);
        EXPECT_FALSE(scene->download());
        EXPECT_EQ(server.requestCount() - before, 1);
        expectOldLists();
    }
}

TEST_F(HostileRankingTest, HugeCountsAndNamesStayWithinTheLists) {
    // Stage 0: a count of 1000; stage 1: names of 10 000 bytes; then the
    // rest of the reply must still be read in step.
    std::string score = group(1000, "n", 1) + ",3," + std::string(10000, 'a') + ",5," + std::string(10000, 'b') +
                        ",6," + std::string(10000, 'c') + ",7," + group(1, "third", 42);
    for (int g = 3; g < 80; ++g) score += ",0";
    std::string common = group(1000, "t", 1) + ",1," + std::string(10000, 'x') + ",9,0";
    server.on({Misbehaviour::Reply, 200, score, {}, SCORE_PATH});
    server.on({Misbehaviour::Reply, 200, common, {}, COMMON_PATH});
    // After the download: the per-stage page, then stage 2 (the long names).
    press(20, kit::IN_BUTTON1);
    press(22, kit::IN_RIGHT);
    start();
    scene->enter();
    frames(*scene, 60);  // the download and the drawing of the lists
    EXPECT_EQ(server.requestCount(), 2);

    const StageRankTable& t = scene->stageTable(0);
    EXPECT_EQ(t.count[0], RANK_ENTRY_MAX);
    EXPECT_EQ(t.name[9], "n9");
    EXPECT_EQ(t.value[9], 10);
    EXPECT_EQ(t.count[1], 3);
    EXPECT_EQ(t.name[10], std::string(RANK_NAME_MAX, 'a'));
    EXPECT_EQ(t.value[12], 7);
    EXPECT_EQ(t.count[2], 1) << "the groups after the huge ones are read in step";
    EXPECT_EQ(t.name[20], "third0");
    EXPECT_EQ(t.value[20], 42);

    EXPECT_EQ(scene->totalList(0).count, RANK_ENTRY_MAX);
    EXPECT_EQ(scene->totalList(0).value[9], 10);
    EXPECT_EQ(scene->totalList(1).count, 1);
    EXPECT_EQ(scene->totalList(1).name[0], std::string(RANK_NAME_MAX, 'x'));
    EXPECT_EQ(scene->totalList(1).value[0], 9);
    EXPECT_LE(scene->page(), 3);
    EXPECT_EQ(scene->stage(), 1) << "the long names were drawn";
}

TEST_F(HostileRankingTest, TenMegabyteReplyIsCutAndReadAsFarAsItGoes) {
    HostileReply flood;
    flood.mode = Misbehaviour::Flood;
    server.on(flood);
    start();
    scene->enter();
    frames(*scene, 30);
    // "1234567,1234567,...": a count of 1234567 whose entries run to the
    // end of the cut reply; the list keeps its first ten.
    EXPECT_EQ(server.requestCount(), 2) << "a reply cut short still lets the common request run";
    EXPECT_EQ(scene->stageTable(0).count[0], RANK_ENTRY_MAX);
    EXPECT_EQ(scene->stageTable(0).name[0], "1234567");
    EXPECT_EQ(scene->totalList(0).count, RANK_ENTRY_MAX);
}

TEST_F(HostileRankingTest, ReplyClosedMidwayKeepsWhatCameAndStillAsksForTheTotals) {
    // Stage 0 of category 0 complete, stage 1 cut inside its entries.
    server.on({Misbehaviour::CutBody, 200, group(2, "p", 100) + ",3,q0,5,q1", {}, SCORE_PATH});
    server.on({Misbehaviour::Reply, 200, "1,total,77,0,0", {}, COMMON_PATH});
    start();
    scene->enter();
    frames(*scene, 20);
    EXPECT_EQ(server.requestCount(), 2);
    const StageRankTable& t = scene->stageTable(0);
    EXPECT_EQ(t.count[0], 2);
    EXPECT_EQ(t.value[1], 101);
    EXPECT_EQ(t.name[11], "q1");
    EXPECT_EQ(scene->totalList(0).name[0], "total");
    EXPECT_EQ(scene->page(), CsceneNetRanking::TOTAL_PAGE);
}

// ------------------------------------------------------------ account scene

class HostileUploadTest : public HostileSceneTest {
protected:
    std::unique_ptr<CsceneNet> scene = std::make_unique<CsceneNet>();
};

TEST_F(HostileUploadTest, DrippingServerTimesOutAndTheSceneReturnsToTheMenu) {
    server.on({Misbehaviour::Drip, 200, numberList(84, 1000)});
    long long f = chooseUpload();
    start();
    scene->enter();
    frames(*scene, static_cast<int>(f) + 1);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(scene->state(), NET_MENU) << "no reply at all: back to the menu";
    EXPECT_EQ(netStageScore[0], 0);
    EXPECT_FALSE(fs::exists(PROGRESS_FILE));
}

// Peak resident memory of this process, in kB.
long peakResidentKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

TEST_F(HostileUploadTest, EndlessReplyIsCutAndNotAcceptedInBoundedMemory) {
    HostileReply endless;
    endless.mode = Misbehaviour::Endless;
    server.on(endless);
    long long f = chooseUpload();
    press(f + 3, kit::IN_BUTTON1);  // gives up waiting
    start();
    scene->enter();
    frames(*scene, static_cast<int>(f) + 3);
    EXPECT_EQ(scene->state(), NET_NOT_ACCEPTED) << "a cut reply is not accepted";
    EXPECT_EQ(server.requestCount(), 1) << "sent once for the one choice of the upload";
    EXPECT_LE(printed.size(), HTTP_GROWING_MAX) << "no more than the cap is printed";
    EXPECT_EQ(netMaxScore, 0);
    EXPECT_FALSE(fs::exists(PROGRESS_FILE));
    frames(*scene, 1);
    EXPECT_EQ(scene->state(), NET_MENU);
    const long peak = peakResidentKb();
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 100 * 1024) << "kB resident at the peak";
}

TEST_F(HostileUploadTest, RepliesThatAreNotAcceptedChangeNothingAndAreSaidNotResent) {
    struct Case {
        const char* name;
        HostileReply reply;
    };
    HostileReply flood;
    flood.mode = Misbehaviour::Flood;
    const Case cases[] = {
        {"500 with a page", {Misbehaviour::Reply, 500, "<html><body>500 Internal Server Error</body></html>"}},
        {"503 with no wait asked", {Misbehaviour::Reply, 503, "busy\n"}},
        {"1000 numbers", {Misbehaviour::Reply, 200, numberList(1000)}},
        // Closed after 40 of the 84 numbers (what came is the reply).
        {"closed mid-reply", {Misbehaviour::CutBody, 200, numberList(40)}},
        {"10 megabytes", flood},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        steps.clear();
        server.on(c.reply);
        SetUp();
        scene = std::make_unique<CsceneNet>();
        const int before = server.requestCount();
        long long f = chooseUpload();
        press(f + 2, kit::IN_BUTTON1);  // gives up waiting
        start();
        scene->enter();
        frames(*scene, static_cast<int>(f) + 2);
        EXPECT_EQ(scene->state(), NET_NOT_ACCEPTED) << "the screen says the records were not taken";
        EXPECT_EQ(server.requestCount() - before, 1) << "sent once, not again every update";
        EXPECT_EQ(netStageScore[0], 0);
        EXPECT_EQ(netMaxScore, 0);
        EXPECT_FALSE(fs::exists(PROGRESS_FILE));
        frames(*scene, 1);
        EXPECT_EQ(scene->state(), NET_MENU);
    }
}

// A busy server: one request per choice of the upload, never one by
// itself; when the reply asks for a wait, none before it is over, and the
// screen says so with the seconds left.
TEST_F(HostileUploadTest, ABusyServerGetsOneRequestPerPressAndItsWaitIsKept) {
    struct Case {
        const char* name;
        std::string headers;
        int waitUpdates;  // the wait asked for, in updates
    };
    const Case cases[] = {
        {"503 asking for 3 seconds", "Retry-After: 3\r\n", 3 * 60},
        {"503 asking for 3 seconds in lower case", "retry-after:3\r\n", 3 * 60},
        {"503 asking for no wait", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        steps.clear();
        HostileReply busy{Misbehaviour::Reply, 503, "busy\n"};
        busy.headers = c.headers;
        server.on(busy);
        SetUp();
        scene = std::make_unique<CsceneNet>();
        const int before = server.requestCount();
        const long long f = chooseUpload();  // sent in update f - 1
        press(f + 1, kit::IN_BUTTON1);       // the message away
        press(f + 3, kit::IN_BUTTON1);       // the upload chosen again, the cursor still on it
        // After the wait: the message away, and the upload chosen once more.
        const long long later = f + c.waitUpdates + 10;
        press(later, kit::IN_BUTTON1);
        press(later + 2, kit::IN_BUTTON1);
        start();
        scene->enter();

        frames(*scene, static_cast<int>(f));
        EXPECT_EQ(server.requestCount() - before, 1);
        EXPECT_EQ(scene->state(), c.waitUpdates ? NET_SERVER_WAIT : NET_NOT_ACCEPTED);
        EXPECT_EQ(scene->serverWait(), c.waitUpdates) << "counted from the reply";
        frames(*scene, 5);  // the second choice of the upload
        if (c.waitUpdates) {
            EXPECT_EQ(server.requestCount() - before, 1) << "nothing is sent while the server's wait runs";
            EXPECT_EQ(scene->state(), NET_SERVER_WAIT) << "the screen says to wait";
        } else {
            EXPECT_EQ(server.requestCount() - before, 2) << "a second press, a second request";
            EXPECT_EQ(scene->state(), NET_NOT_ACCEPTED);
        }
        frames(*scene, static_cast<int>(later - f - 5) + 4);
        EXPECT_EQ(server.requestCount() - before, c.waitUpdates ? 2 : 3)
            << "after the wait, the next choice of the upload sends";
        EXPECT_EQ(netMaxScore, 0);
        EXPECT_FALSE(fs::exists(PROGRESS_FILE));
    }
}

}  // namespace
