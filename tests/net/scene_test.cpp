// The account scene and the ranking scene, driven frame by frame by the
// headless kit against a loopback server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/language.h"
#include "frame/progress.h"
#include "frame/scene.h"
#include "loopback_server.h"
#include "net/board.h"
#include "net/english.h"
#include "net/net.h"
#include "net/net_ranking.h"
#include "net/ranking_server.h"
#include "platform/headless.h"
#include "platform/kit.h"
#include "support/net_scene_fixture.h"
#include "support/wrapped_backend.h"

namespace {

// Builds n consecutive integers from start, joined by commas, with no trailing comma. For example,
// numberList(3, 1000) gives "1000,1001,1002", and n of 0 gives an empty string.
std::string numberList(int n, int start = 1) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(start + i);
    return s;
}

// A ranking row's value: the Japanese game shows seconds with "sec" as it
// always did; the English one shows play time as h:mm:ss.
TEST(RankingValue, PlayTimeReadsAsHoursMinutesSecondsInEnglishOnly) {
    // Each row gives the language, the raw value, the unit and the padded text expected. For
    // example, 1743 seconds is 29 minutes and 3 seconds, so "0:29:03". 360000 seconds is 100
    // hours, so the hours are not held to two digits. Units other than "sec" keep the plain number
    // in both languages.
    const struct {
        bool english;
        int value;
        const char* unit;
        const char* shown;
    } cases[] = {
        {false, 1743, "sec", "    1743sec"},   {true, 1743, "sec", "    0:29:03"},
        {true, 360000, "sec", "  100:00:00"},  {true, 59, "sec", "    0:00:59"},
        {true, 5, " pts", "       5 pts"},     {false, 5, "点", "       5点"},
        {true, 12, " retries", "      12 retries"},
    };
    for (const auto& c : cases) {
        // rankingValueText reads this global language flag, so it is set again for every case.
        language::setEnglishForTests(c.english);
        char text[64];
        rankingValueText(text, sizeof text, c.value, c.unit);
        EXPECT_STREQ(text, c.shown) << c.value << c.unit;
    }
    // Puts the flag back to the Japanese game so later tests do not inherit English.
    language::setEnglishForTests(false);
}

// Adds a whole-file read of the progress file to the shared scene fixture, which runs against a
// loopback server.
class SceneFixture : public testing_support::NetSceneFixture<LoopbackServer> {
protected:
    std::vector<std::uint8_t> savedFile() {
        std::ifstream in(PROGRESS_FILE, std::ios::binary);
        // If the file is missing the stream fails, and the result is an empty vector.
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
    }
};

// ------------------------------------------------------------ account scene
class NetSceneTest : public SceneFixture {
protected:
    // Presses that move the cursor from item 0 to item and choose it, from
    // frame f on (two frames apart, as edges need a release between).
    long long choose(long long f, int item) {
        // Each press goes two frames after the last. For example, choose(5, 3) presses down at
        // frames 5, 7 and 9, presses button 1 at 11, and returns 13.
        for (int i = 0; i < item; ++i, f += 2) press(f, kit::IN_DOWN);
        press(f, kit::IN_BUTTON1);
        return f + 2;
    }
    // Each test gets a fresh scene; some tests replace it between cases.
    std::unique_ptr<CsceneNet> scene = std::make_unique<CsceneNet>();
};

TEST_F(NetSceneTest, AcceptedUploadStoresTheReplySavesAndStartsTheCooldown) {
    // The ID and password hold '&', '=' and '%', so the body check below can see whether they are
    // percent-encoded.
    std::strcpy(netId, "ann&id=x");
    std::strcpy(netPassword, "p%w=1");
    // One stage score and the last stage's minimum retry are set, so each shows up at a known
    // place in the request body.
    stageScore[0] = 1200;
    stageMinRetry[19] = 3;
    maxScore = 1200;
    // The reply is 84 numbers, 1000 to 1083. By the checks below, 0-19 are stage scores, 20 starts
    // plays, 40 starts deaths, 60-79 are minimum retries, and 80, 81 and 82 are the max score,
    // play time and total retry.
    server.always({200, numberList(84, 1000), {}, "/usercreate/setscore_v21.php"});
    long long f = choose(5, 3);  // the upload item
    // With f = 13, the done message is confirmed at frame 17 and the upload is chosen again at 21.
    press(f + 4, kit::IN_BUTTON1);  // confirm the done message
    press(f + 8, kit::IN_BUTTON1);  // the upload item again
    start();
    scene->enter();

    // Update f-2 takes the choice; the next one sends.
    frames(*scene, static_cast<int>(f) - 1);
    // After f-1 updates the sending screen is up, but no request has gone out yet.
    EXPECT_EQ(scene->state(), NET_SEND_SHOWN);
    EXPECT_EQ(server.requestCount(), 0);
    testing::internal::CaptureStdout();
    frames(*scene, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), numberList(84, 1000)) << "the reply goes to standard output";
    EXPECT_EQ(scene->state(), NET_DONE);
    ASSERT_EQ(server.requestCount(), 1);

    auto req = server.requests()[0];
    EXPECT_EQ(req.path, "/usercreate/setscore_v21.php");
    // ID and password cannot add fields: their signs are encoded.
    EXPECT_EQ(req.body.rfind("id=ann%26id%3Dx&password=p%25w%3D1&maxScore=1200&playTime=0&totalRetry=0&stageScore=1200,0,", 0), 0u)
        << req.body;
    // Stages whose minimum retry was never set go out as 9999. The ",9999,3" shows stage 19 sent
    // as 3, right after stage 18's 9999.
    EXPECT_NE(req.body.find("&stageMinRetry=9999,"), std::string::npos);
    EXPECT_NE(req.body.find(",9999,3"), std::string::npos);

    EXPECT_EQ(netStageScore[0], 1000);
    EXPECT_EQ(netStageScore[19], 1019);
    EXPECT_EQ(netStagePlay[0], 1020);
    EXPECT_EQ(netStageDeath[0], 1040);
    EXPECT_EQ(netStageMinRetry[19], 1079);
    EXPECT_EQ(netMaxScore, 1080);
    EXPECT_EQ(netPlayTime, 1081);
    EXPECT_EQ(netTotalRetry, 1082);
    // Index 20 stays 0 even though the reply holds more numbers.
    EXPECT_EQ(netStageScore[20], 0) << "only the first twenty stages come back";
    auto bytes = savedFile();
    ASSERT_EQ(bytes.size(), PROGRESS_FILE_SIZE);
    int saved = 0;
    // The saved net max score is read from byte offset 2502 in host byte order. memcpy avoids an
    // unaligned int read.
    std::memcpy(&saved, bytes.data() + 2502, 4);
    EXPECT_EQ(saved, 1080);

    // Five more updates return to the menu. A timer below UPLOAD_INTERVAL shows the cooldown has
    // started.
    frames(*scene, 5);
    EXPECT_EQ(scene->state(), NET_MENU);
    EXPECT_LT(scene->uploadTimer(), UPLOAD_INTERVAL);
    // Four more updates reach the second upload choice at f+8. It is refused with NET_TOO_SOON
    // instead of being sent.
    frames(*scene, 4);
    EXPECT_EQ(scene->state(), NET_TOO_SOON);
    EXPECT_EQ(server.requestCount(), 1) << "nothing is sent while the cooldown runs";
}

TEST_F(NetSceneTest, ReplyStartingWithNMeansNoSuchUser) {
    server.always({200, "N,1,2,3", {}, ""});
    long long f = choose(5, 3);
    start();
    scene->enter();
    testing::internal::CaptureStdout();
    // With f = 13, these f+1 updates take in both the choice and the send.
    frames(*scene, static_cast<int>(f) + 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "N,1,2,3");
    EXPECT_EQ(scene->state(), NET_NO_USER);
    EXPECT_GE(scene->uploadTimer(), UPLOAD_INTERVAL) << "the cooldown is not started";
    EXPECT_EQ(netMaxScore, 0);
    // No progress file shows that nothing was saved for this reply.
    EXPECT_FALSE(std::filesystem::exists(PROGRESS_FILE));
}

TEST_F(NetSceneTest, ReplyOfWrongCountStoresNothingAndIsSaidNotSentAgain) {
    // 83 and 85 are one short and one over the 84 numbers an accepted reply has.
    for (int count : {83, 85}) {
        SCOPED_TRACE(count);
        // The scripted presses are cleared and the fixture is torn down and set up again, so each
        // count starts from fresh globals and a fresh server.
        steps.clear();
        TearDown();
        SetUp();
        server.push({200, numberList(count), {}, ""});
        long long f = choose(5, 3);
        // Button 1 at f+3 is the press that closes the not-accepted message.
        press(f + 3, kit::IN_BUTTON1);
        start();
        scene->enter();
        // Requests are counted from here, so only this iteration's requests are checked.
        int before = server.requestCount();
        testing::internal::CaptureStdout();
        // Sent in update f-1, and not again by itself.
        frames(*scene, static_cast<int>(f) + 3);
        EXPECT_EQ(scene->state(), NET_NOT_ACCEPTED);
        EXPECT_EQ(server.requestCount() - before, 1);
        EXPECT_EQ(netStageScore[0], 0);
        // Button 1 in update f+3: back to the menu, nothing sent.
        frames(*scene, 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), numberList(count)) << "the reply is printed";
        EXPECT_EQ(server.requestCount() - before, 1);
        EXPECT_EQ(scene->state(), NET_MENU);
        EXPECT_FALSE(std::filesystem::exists(PROGRESS_FILE));
    }
    // Each message this scene can show for a refused or held-back upload must have a translation.
    for (const char* text : {NET_NOT_ACCEPTED_TEXT, NET_SEND_AGAIN_TEXT, NET_BUSY_TEXT, NET_WAIT_TEXT})
        EXPECT_TRUE(netTextTranslated(text)) << text;
}

TEST_F(NetSceneTest, AnUploadThatGetsNoAnswerSaysSoOnTheMenu) {
    // Nothing listens on a closed port, so the upload gets no answer.
    setRankingServer("127.0.0.1", closedPort());
    const long long f = choose(5, 3);
    // drawAll makes the scene draw every frame, so screen rows can be compared before and after.
    drawAll = true;
    start();
    scene->enter();
    testing::internal::CaptureStdout();
    frames(*scene, static_cast<int>(f) - 2);  // the menu, the upload item chosen next
    const bool silentBefore = scene->serverSilent();
    // These screen rows are saved before the send, to compare with after it.
    const auto before = rows(176, 204);
    frames(*scene, 2);  // shown, then sent: no answer
    // The client's output is only swallowed here, not checked.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(silentBefore);
    EXPECT_EQ(scene->state(), NET_MENU);
    EXPECT_TRUE(scene->serverSilent());
    EXPECT_NE(rows(176, 204), before) << "the menu says nothing of it";
    EXPECT_TRUE(netTextTranslated(NET_NO_ANSWER_TEXT));
    // A new visit starts without it.
    scene->enter();
    EXPECT_FALSE(scene->serverSilent());
}

TEST_F(NetSceneTest, IdAndPasswordInputsConfirmAndCancel) {
    std::strcpy(netId, "previous-long-id");
    press(5, kit::IN_DOWN);
    // Each text box takes the next answer given to start(), in order.
    press(7, kit::IN_BUTTON1);   // ID: confirmed with "neo"
    press(9, kit::IN_DOWN);
    press(11, kit::IN_BUTTON1);  // password: confirmed with "pa55word"
    press(13, kit::IN_UP);
    press(15, kit::IN_BUTTON1);  // ID again: no answer left, so cancelled
    start({"neo", "pa55word"});
    scene->enter();
    // Twelve updates cover the presses at frames 5, 7, 9 and 11, so both boxes have been
    // confirmed.
    frames(*scene, 12);
    EXPECT_STREQ(netId, "neo");
    EXPECT_STREQ(netPassword, "pa55word");
    // Four more updates cover UP at 13 and button 1 at 15. The third box finds no answer left and
    // is cancelled, so the ID stays "neo".
    frames(*scene, 4);
    EXPECT_STREQ(netId, "neo");
    // From index 3, just past "neo", every byte must be zero. The shorter new ID must not leave
    // the tail of "previous-long-id".
    for (int i = 3; i < NET_TEXT_SIZE; ++i) EXPECT_EQ(netId[i], 0) << "no byte of the old ID stays";
    EXPECT_STREQ(netPassword, "pa55word");
    // UP from the password item puts the cursor back on the ID item, 1.
    EXPECT_EQ(scene->cursor(), 1);
    EXPECT_EQ(server.requestCount(), 0);
}

// The window's text box as a player meets it: closed by a key that is
// still held for a few frames after the box is gone.
class BoxClosedByKey final : public testing_support::WrappedBackend {
public:
    // Wraps another backend. Every text box reports cancelled (2), and the given input bit is then
    // held for heldFrames presented frames.
    BoxClosedByKey(std::unique_ptr<kit::Backend> inner, std::uint32_t heldBit, int heldFrames)
        : WrappedBackend(std::move(inner)), bit_(heldBit), frames_(heldFrames) {}
    int boxes = 0;

    int textInput(int, int, int, std::string&, bool, const std::uint32_t*, bool) override {
        ++boxes;
        // The hold restarts on every box.
        left_ = frames_;
        return 2;  // cancelled
    }
    // The held bit is ORed into whatever the inner backend reports.
    std::uint32_t inputWord() override { return WrappedBackend::inputWord() | (left_ > 0 ? bit_ : 0); }
    void present(const std::uint32_t* pixels) override {
        // The hold counts down once per presented frame. So it lasts frames_ presents, not frames_
        // input reads.
        if (left_ > 0) --left_;
        WrappedBackend::present(pixels);
    }

private:
    std::uint32_t bit_;
    // How many presents the key stays held after each box.
    int frames_;
    // Presents left in the current hold; 0 means the key is not held.
    int left_ = 0;
};

// Escape (button 2) that cancels the ID or password box only closes it: held
// on after the box, it does not leave the screen too; pressed again, it does.
TEST_F(NetSceneTest, EscapeThatClosesTheBoxDoesNothingElse) {
    for (const int item : {1, 2}) {
        SCOPED_TRACE(item == 1 ? "ID" : "password");
        steps.clear();
        std::strcpy(netId, "kept");
        // choose returns f = 9 for the ID item and f = 11 for the password item.
        long long f = choose(5, item);  // the box opens in frame f - 2
        // This is a fresh press of button 2, after the held one has ended.
        press(f + 8, kit::IN_BUTTON2);
        start();
        // The backend is wrapped after start(), so the box and the held key come from
        // BoxClosedByKey.
        BoxClosedByKey& seen = testing_support::WrappedBackend::wrapKitBackend<BoxClosedByKey>(kit::IN_BUTTON2, 4);
        scene->enter();
        // The globals are set to known values, so leaving the screen shows up as a change.
        sceneNo = SCENE_NET;
        sceneChange = 0;
        // f+6 updates cover the box and the four held frames, but not the new press at f+8.
        frames(*scene, static_cast<int>(f + 6));
        EXPECT_EQ(seen.boxes, 1);
        EXPECT_EQ(sceneChange, 0) << "the press that closed the box left the screen too";
        EXPECT_EQ(scene->cursor(), item);
        EXPECT_STREQ(netId, "kept");
        // Three more updates reach the press at f+8.
        frames(*scene, 3);
        EXPECT_EQ(sceneChange, 1) << "a new press of button 2 leaves";
        EXPECT_EQ(sceneNo, SCENE_TITLE);
        // The kit is ended because the next iteration calls start() again.
        kit::end();
    }
}

// The first item registers a new account on the server: ID, password
// twice, one request; a made account becomes the account of the uploads.
TEST_F(NetSceneTest, RegistrationAsksTheIdAndThePasswordTwiceAndTakesTheAccountMade) {
    const struct {
        const char* what;
        std::vector<std::string> typed;
        // The reply is queued only when a request is expected.
        ScriptedReply reply;
        int state;
        bool sent;
        const char* id;    // the account's afterwards
        const char* says;  // registerMessage()
    } cases[] = {
        {"made", {"nagisa", "pass-word-1", "pass-word-1"}, {200, "ok\n"}, NET_REGISTERED, true, "nagisa", ""},
        {"taken", {"nagisa", "pass-word-1", "pass-word-1"}, {409, "That ID is taken.\nsecond line"}, NET_REGISTER_REFUSED,
         true, "old", "That ID is taken."},
        {"the passwords differ", {"nagisa", "pass-word-1", "pass-word-2"}, {200, "ok\n"}, NET_REGISTER_REFUSED, false,
         "old", "パスワードが一致しません"},
        {"the second box cancelled", {"nagisa", "pass-word-1"}, {200, "ok\n"}, NET_MENU, false, "old", ""},
        {"a space in the ID", {"a b", "pass-word-1", "pass-word-1"}, {200, "ok\n"}, NET_MENU, false, "old", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        steps.clear();
        // The account is reset to "old", so cases that must not take the new account can be told
        // apart.
        std::strcpy(netId, "old");
        std::strcpy(netPassword, "old-password");
        if (c.sent) server.push(c.reply);
        const std::size_t before = server.requests().size();
        // choose(5, 0) only presses button 1 at frame 5 and returns 7.
        const long long f = choose(5, 0);
        start(c.typed);
        // A fresh scene for each case, so a state or message from the last case cannot carry over.
        scene = std::make_unique<CsceneNet>();
        scene->enter();
        testing::internal::CaptureStdout();
        frames(*scene, static_cast<int>(f) + 2);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(scene->state(), c.state);
        EXPECT_STREQ(netId, c.id);
        // Only the first line of a refused reply becomes the message; "second line" is dropped.
        EXPECT_EQ(scene->registerMessage(), c.says);
        const auto requests = server.requests();
        // Requests are counted from before, since the loopback server keeps the earlier cases'
        // requests.
        ASSERT_EQ(requests.size() - before, c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(requests.back().path, RANKING_REGISTER_API_PATH);
            EXPECT_EQ(requests.back().body, "id=nagisa&password=pass-word-1");
        }
        kit::end();
    }
}

TEST_F(NetSceneTest, CursorWrapsAndButtonTwoSavesAndLeaves) {
    press(2, kit::IN_BUTTON2);  // ignored: within the first four updates
    press(5, kit::IN_UP);
    press(7, kit::IN_BUTTON2);
    start();
    scene->enter();
    sceneNo = SCENE_NET;
    sceneChange = 0;
    frames(*scene, 5);
    EXPECT_EQ(sceneChange, 0);
    frames(*scene, 2);
    // UP from the first item wraps to the last item, 4.
    EXPECT_EQ(scene->cursor(), 4);
    frames(*scene, 1);
    EXPECT_EQ(sceneChange, 1);
    EXPECT_EQ(sceneNo, SCENE_TITLE);
    // Leaving with button 2 writes a full-size progress file.
    EXPECT_EQ(savedFile().size(), PROGRESS_FILE_SIZE);
}

TEST(NetText, PasswordIsMaskedOneStarPerCharacter) {
    struct Case {
        const char* sjis;
        const char* shown;
    };
    // The two-byte sequence counts as one character, so "a", it and "b" give three stars. A lone
    // trailing lead byte still gives one star.
    const Case cases[] = {{"", ""}, {"abc", "***"}, {"a\x82\xa0" "b", "***"}, {"\x82", "*"}};
    for (const Case& c : cases) EXPECT_EQ(maskedText(c.sjis), c.shown) << c.sjis;
}

TEST(NetText, FormEncodingKeepsOnlyUnreservedCharacters) {
    // Letters, digits and "-_.~" pass through unchanged.
    EXPECT_EQ(formEncode("aZ09-_.~"), "aZ09-_.~");
    // Everything else becomes %XX in upper-case hex. A space becomes %20, not '+'.
    EXPECT_EQ(formEncode("a b&c=d%e+f"), "a%20b%26c%3Dd%25e%2Bf");
    EXPECT_EQ(formEncode("\x82\xa0"), "%82%A0");
}

// ------------------------------------------------------------ ranking scene
std::string scoreReply(const std::string& firstGroup) {
    // After the given first group, every other stage and category group is a single "0". That
    // makes RANK_STAGE_CATEGORIES * RANK_STAGES_SENT groups in all.
    std::string s = firstGroup;
    for (int i = 1; i < RANK_STAGE_CATEGORIES * RANK_STAGES_SENT; ++i) s += ",0";
    return s;
}

class RankingSceneTest : public SceneFixture {
protected:
    void serveGood() {
        // The first group reads as a count of 2 and then name and value pairs, which is how stage
        // 0 gets ann and bob.
        server.always({200, scoreReply("2,ann,900,bob,800"), {}, "/usercreate/getscore_v21.php"});
        // The tests below read ann as the first name of total list 0, and 60 as the first value of
        // total list 2.
        server.always({200, "1,ann,5000,0,1,cid,60,7", {}, "/usercreate/getcommonscore_v21.php"});
    }
    std::unique_ptr<CsceneNetRanking> scene = std::make_unique<CsceneNetRanking>();
};

TEST_F(RankingSceneTest, StartsWithEmptyListsAndDeathValuesOfMinusOne) {
    // Tables 0 and 1 start at zero; tables 2 and 3 start at -1 through index 599.
    EXPECT_EQ(scene->stageTable(0).count[0], 0);
    EXPECT_EQ(scene->stageTable(1).value[599], 0);
    EXPECT_EQ(scene->stageTable(2).value[0], -1);
    EXPECT_EQ(scene->stageTable(3).value[599], -1);
    EXPECT_EQ(scene->totalList(0).count, 0);
}

TEST_F(RankingSceneTest, DownloadsInTheFourteenthUpdateAndShowsTheOverallPage) {
    serveGood();
    // The page moves to the per-stage page while waiting, but the finished download switches it to
    // the overall page anyway.
    press(8, kit::IN_BUTTON1);  // to the per-stage page while waiting
    start();
    scene->enter();
    frames(*scene, 13);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(scene->page(), 0);
    frames(*scene, 1);
    ASSERT_EQ(server.requestCount(), 2);
    auto reqs = server.requests();
    EXPECT_EQ(reqs[0].path, "/usercreate/getscore_v21.php");
    EXPECT_EQ(reqs[1].path, "/usercreate/getcommonscore_v21.php");
    // The score request always sends this fixed body.
    EXPECT_EQ(reqs[0].body, "name=123");
    EXPECT_EQ(scene->page(), CsceneNetRanking::TOTAL_PAGE);
    EXPECT_EQ(scene->stageTable(0).count[0], 2);
    EXPECT_EQ(scene->stageTable(0).name[1], "bob");
    EXPECT_EQ(scene->totalList(0).name[0], "ann");
    EXPECT_EQ(scene->totalList(2).value[0], 60);
    // A hundred more updates bring no new request, and the row spacing reaches its maximum.
    frames(*scene, 100);
    EXPECT_EQ(server.requestCount(), 2) << "one download per visit";
    EXPECT_EQ(scene->spacing(), CsceneNetRanking::ROW_SPACING_MAX);
}

TEST_F(RankingSceneTest, FailedCommonRequestLeavesThePerStagePage) {
    server.always({200, scoreReply("1,ann,900"), {}, "/usercreate/getscore_v21.php"});
    server.always({500, "oops", {}, "/usercreate/getcommonscore_v21.php"});
    start();
    scene->enter();
    // Fourteen updates bring both requests; the second fails with 500.
    frames(*scene, 14);
    EXPECT_EQ(server.requestCount(), 2);
    // The stage tables from the first reply are kept, and the total lists stay empty.
    EXPECT_EQ(scene->page(), 3);
    EXPECT_EQ(scene->stageTable(0).name[0], "ann");
    EXPECT_EQ(scene->totalList(0).count, 0);
    // Nine updates of slide before; the update of a stopped download adds none.
    EXPECT_EQ(scene->spacing(), 9);
    frames(*scene, 1);
    EXPECT_EQ(scene->spacing(), 10);
}

TEST_F(RankingSceneTest, ScoreReplyOfNOrAFailedTransferStopsBeforeTheCommonRequest) {
    // A reply of "N" stops the download after the first request.
    server.always({200, "N", {}, "/usercreate/getscore_v21.php"});
    start();
    scene->enter();
    frames(*scene, 14);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(scene->page(), CsceneNetRanking::TOTAL_PAGE);

    setRankingServer("127.0.0.1", closedPort());
    testing::internal::CaptureStdout();
    // Against a closed port, download() returns false and prints the transfer error line.
    EXPECT_FALSE(scene->download());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error on HttpSendRequestEx 7\n");
}

TEST_F(RankingSceneTest, AServerThatGivesNothingUsableIsNamedOnTheScreenAndTheOldListsStay) {
    serveGood();
    LoopbackServer broken;
    // This second server answers every path with an error page.
    broken.always({500, "oops", {}, ""});
    drawAll = true;
    start();
    struct Case {
        const char* name;
        int port;
        const char* problem;
    };
    // A good download, then two failing ones, then a good one again. The lists from the first
    // download must survive the failures.
    const Case cases[] = {
        {"a good download", server.port(), nullptr},
        {"no answer", closedPort(), NET_NO_ANSWER_TEXT},
        {"an error page", broken.port(), NET_NO_RANKINGS_TEXT},
        {"a good download again", server.port(), nullptr},
    };
    std::vector<std::uint32_t> good;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRankingServer("127.0.0.1", c.port);
        // A visit after the wait downloads again.
        testing::internal::CaptureStdout();  // the client's messages
        // FETCH_AGAIN updates pass before each visit, so every visit downloads again.
        frames(*scene, CsceneNetRanking::FETCH_AGAIN);
        scene->enter();
        frames(*scene, 30);  // past the waiting screen
        testing::internal::GetCapturedStdout();
        ASSERT_GT(scene->timer(), CsceneNetRanking::WAIT_SCREEN_END);
        EXPECT_STREQ(scene->problem(), c.problem);
        EXPECT_EQ(scene->totalList(0).name[0], "ann") << "the old lists stay";
        // A good screen must match the last good screen. A screen with a problem must differ from
        // the last good one in these rows.
        const auto line = rows(356, 382);
        if (!c.problem) {
            if (!good.empty()) {
                EXPECT_TRUE(line == good);
            }
            good = line;
        } else {
            EXPECT_TRUE(netTextTranslated(c.problem));
            EXPECT_NE(line, good) << "the screen says nothing of it";
        }
    }
}

TEST_F(RankingSceneTest, ComingBackSoonShowsTheOldTablesAndLaterDownloadsAgain) {
    serveGood();
    start();
    scene->enter();
    frames(*scene, 20);
    EXPECT_EQ(server.requestCount(), 2);
    // A second visit soon after takes no new download and skips the waiting screen.
    scene->enter();
    frames(*scene, 20);
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_GT(scene->timer(), CsceneNetRanking::WAIT_SCREEN_END) << "no waiting screen";
    frames(*scene, 300);
    // After 300 more updates, a new visit resets the timer to 0. Fourteen updates later it has
    // made two more requests.
    scene->enter();
    EXPECT_EQ(scene->timer(), 0);
    frames(*scene, 14);
    EXPECT_EQ(server.requestCount(), 4);
}

TEST_F(RankingSceneTest, NavigationWrapsAndRestartsTheRowSlide) {
    serveGood();
    press(20, kit::IN_BUTTON1);  // per-stage page
    press(40, kit::IN_LEFT);     // stage 1 -> 60
    press(42, kit::IN_UP);       // category 0 -> 3
    press(60, kit::IN_RIGHT);    // stage 60 -> 1
    press(62, kit::IN_BUTTON1);  // overall page
    press(64, kit::IN_UP);       // overall 0 -> 2
    press(66, kit::IN_DOWN);     // overall 2 -> 0
    start();
    scene->enter();
    frames(*scene, 21);
    EXPECT_EQ(scene->page(), 0);
    frames(*scene, 20);
    // LEFT from the first stage wraps to the last, index 59, and the row slide restarts at spacing
    // 1.
    EXPECT_EQ(scene->stage(), 59);
    EXPECT_EQ(scene->spacing(), 1);
    frames(*scene, 2);
    // UP from category 0 wraps to 3 and again restarts the slide.
    EXPECT_EQ(scene->category(), 3);
    EXPECT_EQ(scene->spacing(), 1);
    frames(*scene, 18);
    // RIGHT from index 59 wraps to 0.
    EXPECT_EQ(scene->stage(), 0);
    frames(*scene, 2);
    EXPECT_EQ(scene->page(), CsceneNetRanking::TOTAL_PAGE);
    int spacing = scene->spacing();
    EXPECT_GT(spacing, 1) << "switching pages keeps the slide";
    frames(*scene, 2);
    EXPECT_EQ(scene->overallCategory(), 2);
    frames(*scene, 2);
    EXPECT_EQ(scene->overallCategory(), 0);
    EXPECT_EQ(scene->stage(), 0) << "left and right do nothing on the overall page";
}

// ------------------------------------------------------------ world board
class BoardSceneTest : public SceneFixture {
protected:
    void TearDown() override {
        // The board scene is destroyed before the base fixture's teardown runs, not after it as a
        // plain member would be.
        scene.reset();
        SceneFixture::TearDown();
    }
    std::unique_ptr<CsceneBoard> scene = std::make_unique<CsceneBoard>();
};

// Every column of the board has a heading (rank, name, time, floats) in
// the band between the title and the first row, in the headings' grey.
TEST_F(BoardSceneTest, TheColumnsAreHeaded) {
    // Stage 0 matches the "/api/board/0" path that the server answers.
    currentStage = 0;
    // The rows are tab-separated, one per line; this reply gives two rows.
    server.always({200, "1\tace\t468\t0\t0\t2026-12-14\n2\tpilot\t500\t2\t1\t2026-12-14\n", {}, "/api/board/0"});
    drawAll = true;
    start();
    // HTTP job waiting is on only for these ten updates, and is switched off again afterwards.
    kit::setHttpJobsWait(true);
    scene->enter();
    frames(*scene, 10);
    kit::setHttpJobsWait(false);
    ASSERT_EQ(scene->rows().size(), 2u);
    // The band is 13 rows of 640 pixels, read at y * 640 + x.
    const std::vector<std::uint32_t> band = rows(30, 43);
    // The grey of the headings, by column: rank (to x 70), name (from 90),
    // time (to 470), floats (to 560).
    const int columns[][2] = {{30, 72}, {88, 200}, {400, 472}, {500, 562}};
    for (const auto& c : columns) {
        int grey = 0;
        for (int y = 0; y < 13; ++y)
            for (int x = c[0]; x < c[1]; ++x) grey += (band[static_cast<std::size_t>(y * 640 + x)] & 0xFFFFFF) == 0xB0B0B0;
        // A column passes with more than 8 grey pixels.
        EXPECT_GT(grey, 8) << "no heading over x " << c[0] << ".." << c[1];
    }
}

}  // namespace
