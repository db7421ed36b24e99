// What the form client puts on the wire for any verb, and how the client and
// the account scene meet a server that hangs up without a word. Both need
// the hostile server's raw sockets: a well-behaved HTTP server refuses a verb
// spelled in lower case before anything can look at it, and always answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "frame/progress.h"
#include "hostile_server.h"
#include "net/http_client.h"
#include "net/net.h"
#include "platform/headless.h"
#include "platform/kit.h"
#include "support/net_scene_fixture.h"

namespace {

class RawClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::selectHeadlessBackend(kit::HeadlessOptions{});
        ASSERT_GT(server.port(), 0);
    }
    unsigned short port() const { return static_cast<unsigned short>(server.port()); }
    HostileServer server;
};

TEST_F(RawClientTest, ContentTypeOnlyForPostSpelledExactly) {
    server.on({Misbehaviour::Reply, 200, "x"});
    struct Case {
        const char* verb;
        bool contentType;
    };
    for (const Case& c : {Case{"POST", true}, Case{"post", false}, Case{"Post", false}, Case{"PUT", false}}) {
        SCOPED_TRACE(c.verb);
        int status = 0;
        auto reply = httpRequestGrowing(&status, "127.0.0.1", "/p", c.verb, "a=1", 0, port());
        ASSERT_NE(reply, nullptr);
        ASSERT_FALSE(server.requests().empty());
        const std::string req = server.requests().back();
        const std::size_t headEnd = req.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << req;
        EXPECT_EQ(req.substr(0, req.find(' ')), c.verb);
        EXPECT_EQ(req.substr(headEnd + 4), "a=1");
        std::string head = req.substr(0, headEnd + 2);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_EQ(head.find("\r\ncontent-type:") != std::string::npos, c.contentType) << req;
    }
}

TEST_F(RawClientTest, ServerThatAnswersNothingFailsAtTheEndStep) {
    server.on({Misbehaviour::Hangup});
    int status = 0;
    testing::internal::CaptureStdout();
    auto r = httpRequestGrowing(&status, "127.0.0.1", "/x", "POST", "a=1", 0, port());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(status, 0);
    // curl: "got nothing" (52).
    EXPECT_EQ(out, "Error on HttpEndRequest 52\n");
}

class HangupSceneTest : public testing_support::NetSceneFixture<HostileServer> {
protected:
    std::unique_ptr<CsceneNet> scene = std::make_unique<CsceneNet>();
};

TEST_F(HangupSceneTest, NoReplyAtAllReturnsToTheMenu) {
    server.on({Misbehaviour::Hangup});
    // Down three times to the upload, then button 1.
    long long f = 5;
    for (int i = 0; i < 3; ++i, f += 2) press(f, kit::IN_DOWN);
    press(f, kit::IN_BUTTON1);
    f += 2;
    start();
    scene->enter();
    testing::internal::CaptureStdout();
    frames(*scene, static_cast<int>(f) + 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene->state(), NET_MENU);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_NE(out.find("Error on HttpEndRequest"), std::string::npos);
}

}  // namespace
