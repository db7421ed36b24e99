// The form client against a real server on loopback. A verb no server
// accepts and a server that hangs up are in tests/reliability/hangup_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "loopback_server.h"
#include "net/http_client.h"
#include "platform/headless.h"
#include "platform/http.h"
#include "platform/kit.h"

namespace {

// Each test gets a new LoopbackServer as a member, so replies queued with push() and recorded
// requests never carry over between tests.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Headless, so the fixed variant's pause after each chunk does not
        // make long replies slow to test.
        kit::selectHeadlessBackend(kit::HeadlessOptions{});
        // A port of 0 or less means the server could not bind and never started; stopping here
        // keeps a test from sending requests to nothing.
        ASSERT_GT(server.port(), 0);
    }
    // Narrows the server's int port to 16 bits; the bound port always fits.
    unsigned short port() const { return static_cast<unsigned short>(server.port()); }
    LoopbackServer server;
};

// Builds n bytes cycling 'a' to 'z', e.g. n = 28 gives the alphabet then "ab". It holds no zero
// byte, so comparisons through strlen see the whole text, and a dropped or doubled chunk shifts
// the cycle and shows as a mismatch.
std::string pattern(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// Content-Length must be "8" because the body "name=123" is eight bytes; the server records the
// request exactly as it arrived, so the verb, path, body and headers are all checked on the wire.
TEST_F(HttpClientTest, SendsTheFormWithAgentLengthAndContentType) {
    server.push({200, "OK"});
    int status = 0;
    auto reply = httpRequestFixed(&status, "127.0.0.1", "/usercreate/getscore_v21.php", "POST", "name=123", 0, port());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(status, 200);
    EXPECT_STREQ(reply.get(), "OK");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].verb, "POST");
    EXPECT_EQ(reqs[0].path, "/usercreate/getscore_v21.php");
    EXPECT_EQ(reqs[0].body, "name=123");
    EXPECT_EQ(reqs[0].header("User-Agent"), "JOV SampleAgent");
    EXPECT_EQ(reqs[0].header("Content-Length"), "8");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpClientTest, EmptyBodySendsNothingButStillReadsTheReply) {
    server.push({200, ""});
    int status = 0;
    auto reply = httpRequestFixed(&status, "127.0.0.1", "/empty", "POST", "", 0, port());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(status, 200);
    // An empty reply still comes back as a non-null buffer whose first byte is the terminator.
    EXPECT_EQ(reply[0], 0);
    auto req = server.requests().back();
    EXPECT_EQ(req.body, "");
    EXPECT_EQ(req.header("Content-Length"), "0");
}

TEST_F(HttpClientTest, UnevenChunksEndUpContiguousInBothVariants) {
    const std::string body = pattern(1334);
    // The pieces 300 + 1024 + 10 add up to exactly 1334, so the server sends three writes with no
    // remainder piece. Each variant must join them in order.
    ScriptedReply r{200, body, {300, 1024, 10}};

    server.push(r);
    int status = 0;
    auto fixed = httpRequestFixed(&status, "127.0.0.1", "/chunks", "POST", "q=1", 0, port());
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(std::string(fixed.get()), body);
    // Every byte from the end of the body to the end of the fixed block must be zero, not just the
    // one terminator.
    for (int i = 1334; i < HTTP_FIXED_SIZE; ++i) ASSERT_EQ(fixed[i], 0) << "byte " << i;

    server.push(r);
    status = 0;
    auto growing = httpRequestGrowing(&status, "127.0.0.1", "/chunks", "POST", "q=1", 0, port());
    ASSERT_NE(growing, nullptr);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(std::string(growing.get()), body);
    // There is always room for one more chunk and the zero after it.
    for (int i = 1334; i < 1334 + HTTP_CHUNK_SIZE + 1; ++i) ASSERT_EQ(growing.get()[i], 0) << "byte " << i;
}

TEST_F(HttpClientTest, GrowingBlockHoldsALongReplyUpToItsCap) {
    struct Case {
        std::size_t size;
        bool cut;
    };
    // Three sizes: well under the cap, exactly at the cap (kept whole, not reported as cut), and
    // past the cap (kept up to the cap and reported as cut).
    for (const Case c : {Case{20000, false}, Case{HTTP_GROWING_MAX, false}, Case{200000, true}}) {
        const std::string body = pattern(c.size);
        server.push({200, body});
        int status = 0;
        // The flag starts at the opposite of the expected answer, so a call that never writes it
        // fails the check.
        bool cut = !c.cut;
        auto reply = httpRequestGrowing(&status, "127.0.0.1", "/long", "POST", "", 0, port(), &cut);
        ASSERT_NE(reply, nullptr);
        const std::string got(reply.get());
        // For bodies within the cap, substr returns the whole body, so one comparison covers every
        // case.
        EXPECT_TRUE(got == body.substr(0, HTTP_GROWING_MAX)) << c.size << " bytes: got " << got.size();
        EXPECT_EQ(cut, c.cut) << c.size;
        EXPECT_EQ(status, 200);
    }
}

TEST_F(HttpClientTest, FixedBufferCutsALongerReplyAndStaysTerminated) {
    // With 500 bytes too many, the fixed variant keeps HTTP_FIXED_SIZE - 1 bytes and puts the
    // terminator in the last slot.
    const std::string body = pattern(HTTP_FIXED_SIZE + 500);
    server.push({200, body});
    int status = 0;
    auto reply = httpRequestFixed(&status, "127.0.0.1", "/long", "POST", "", 0, port());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply[HTTP_FIXED_SIZE - 1], 0);
    EXPECT_EQ(std::string(reply.get()), body.substr(0, HTTP_FIXED_SIZE - 1));
}

// An HTTP error such as 404 still counts as an answer. Each variant returns the body, sets the
// status and prints nothing.
TEST_F(HttpClientTest, ErrorStatusIsNoFailure) {
    for (auto variant : {0, 1}) {
        SCOPED_TRACE(variant);
        server.push({404, "<html>not here</html>"});
        int status = 0;
        testing::internal::CaptureStdout();
        std::string text;
        if (variant == 0) {
            auto r = httpRequestFixed(&status, "127.0.0.1", "/missing", "POST", "", 0, port());
            ASSERT_NE(r, nullptr);
            text = r.get();
        } else {
            auto r = httpRequestGrowing(&status, "127.0.0.1", "/missing", "POST", "", 0, port());
            ASSERT_NE(r, nullptr);
            text = r.get();
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(status, 404);
        EXPECT_EQ(text, "<html>not here</html>");
    }
}

TEST(HttpClientFailure, ClosedPortPrintsTheStepAndLeavesStatusAlone) {
    int port = closedPort();
    ASSERT_GT(port, 0);
    for (auto variant : {0, 1}) {
        SCOPED_TRACE(variant);
        // -77 is no HTTP status, so it stays visible if a failed connection leaves the status
        // untouched.
        int status = -77;
        testing::internal::CaptureStdout();
        bool isNull = variant == 0
                          ? httpRequestFixed(&status, "127.0.0.1", "/x", "POST", "a=1", 0, port) == nullptr
                          : httpRequestGrowing(&status, "127.0.0.1", "/x", "POST", "a=1", 0, port) == nullptr;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(isNull);
        EXPECT_EQ(status, -77);
        // curl's "could not connect" is 7.
        EXPECT_EQ(out, "Error on HttpSendRequestEx 7\n");
    }
}

TEST(HttpClientFailure, HostThatCannotBeInAUrlIsRefused) {
    struct Case {
        const char* host;
        const char* path;
        const char* message;
    };
    // Hosts containing '/', '?' or '@', or an empty host, fail at the connect step. Paths without
    // a leading slash or with a space fail at the open-request step. In both cases stdout holds
    // only that one line.
    const Case cases[] = {
        {"evil.example/x?", "/p", "Error on InternetConnect 3\n"},
        {"user@127.0.0.1", "/p", "Error on InternetConnect 3\n"},
        {"", "/p", "Error on InternetConnect 3\n"},
        {"127.0.0.1", "no-slash", "Error on HttpOpenRequest 3\n"},
        {"127.0.0.1", "/a b", "Error on HttpOpenRequest 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + std::string(" ") + c.path);
        int status = 0;
        testing::internal::CaptureStdout();
        auto r = httpRequestGrowing(&status, c.host, c.path, "POST", "", 0, 1);
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
}

// A server's Retry-After, in both of its forms, as seconds to wait.
TEST(RetryAfter, SecondsOrADateAndNothingElse) {
    // 2015-10-21 07:28:00 UTC
    const long long now = 1445412480;
    // Whole non-negative seconds are returned as they are. A date gives its distance from now: 30
    // seconds ahead returns 30, and a time already past returns 0. Anything over a day is capped
    // at 86400. Empty, words, signs and fractions return -1.
    const struct {
        const char* value;
        long long seconds;
    } cases[] = {
        {"120", 120},
        {"0", 0},
        {"Wed, 21 Oct 2015 07:28:30 GMT", 30},
        {"Wed, 21 Oct 2015 07:27:00 GMT", 0},  // already past
        {"99999999999", 24 * 60 * 60},         // at most a day
        {"", -1},
        {"soon", -1},
        {"-5", -1},
        {"1.5", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(kit::retryAfterSeconds(c.value, now), c.seconds) << c.value;
}

TEST(DebugPrint, FormatsToStandardOutput) {
    testing::internal::CaptureStdout();
    debugPrint("Error on %s %d\n", "InternetOpen", 12);
    // A '%' inside an argument is printed as it is, not read as a format.
    debugPrint("%s", "100%");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error on InternetOpen 12\n100%");
}

}  // namespace
