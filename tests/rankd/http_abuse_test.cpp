// velmora-rankd against clients that try to make it hold time, memory or
// connections: each attack ends refused or cut, the server's memory stays
// small, and other clients are served meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ranking_protocol.h"
#include "rankd_harness.h"
#include "support/work_dir.h"
#include "web_publish.h"

using namespace rankd_test;

namespace {

constexpr long MEMORY_CAP_KB = 64 * 1024;

class RankdAbuse : public ::testing::Test {
protected:
    testing_support::WorkDir dir{"velmora-rankd-abuse"};
};

std::string downloadRequest(bool keepAlive = false) {
    std::string r = std::string("POST ") + RANKING_SCORE_PATH +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    "Content-Length: 8\r\n";
    if (!keepAlive) r += "Connection: close\r\n";
    return r + "\r\nname=123";
}

// The score reply of an empty store: twenty zero counts per category.
bool isEmptyScoreReply(const Reply& r) {
    return r.status == 200 && r.body.size() == 4 * 20 * 2 - 1 && r.body.find_first_not_of("0,") == std::string::npos;
}

TEST_F(RankdAbuse, SlowClientsHoldNothingAndAreCutAtTheDeadline) {
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    // 64 clients, each from an address of its own, send a header line
    // every three seconds and never finish their request.
    std::vector<std::unique_ptr<Conn>> slow;
    for (int i = 0; i < 64; ++i) {
        std::string from = "127.0.1." + std::to_string(i + 1);
        slow.push_back(std::make_unique<Conn>(server.port(), from.c_str()));
        ASSERT_TRUE(slow.back()->ok());
        ASSERT_TRUE(slow.back()->send("GET /usercreate/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    // Meanwhile every download is answered, while all of them still hold
    // their connection.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(isEmptyScoreReply(roundTrip(server.port(), downloadRequest())));
    }
    int open = 0;
    for (auto& c : slow) open += c->closedWithin(0) ? 0 : 1;
    EXPECT_EQ(open, 64);

    // None of them gets further than the request deadline (10 s), however
    // it keeps sending.
    auto start = std::chrono::steady_clock::now();
    std::vector<bool> closed(slow.size(), false);
    int line = 0;
    std::size_t closedCount = 0;
    while (closedCount < slow.size() && std::chrono::steady_clock::now() - start < std::chrono::seconds(25)) {
        for (std::size_t i = 0; i < slow.size(); ++i) {
            if (closed[i]) continue;
            if (!slow[i]->send("X-Slow-" + std::to_string(line) + ": y\r\n") || slow[i]->closedWithin(0)) {
                closed[i] = true;
                ++closedCount;
            }
        }
        ++line;
        for (int w = 0; w < 30 && closedCount < slow.size(); ++w) {
            for (std::size_t i = 0; i < slow.size(); ++i)
                if (!closed[i] && slow[i]->closedWithin(0)) {
                    closed[i] = true;
                    ++closedCount;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(closedCount, slow.size()) << "after " << line << " header lines each";
    EXPECT_GE(line, 2) << "cut before the deadline";
    EXPECT_TRUE(isEmptyScoreReply(roundTrip(server.port(), downloadRequest())));
}

TEST_F(RankdAbuse, AChunkedGigabyteIsCutAtTheBodyCap) {
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    ASSERT_TRUE(server.resetPeak());
    for (const char* path : {RANKING_UPLOAD_PATH, RANKING_REGISTER_PATH}) {
        SCOPED_TRACE(path);
        Conn c(server.port());
        ASSERT_TRUE(c.send(std::string("POST ") + path +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"));
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
        long long sent = 0;
        while (sent < (1LL << 30) && c.send(chunk)) sent += 0x10000;
        // What the socket buffers take in before the server closes.
        EXPECT_LT(sent, 64LL << 20);
    }
    EXPECT_LT(server.peakKb(), MEMORY_CAP_KB);
    EXPECT_TRUE(isEmptyScoreReply(roundTrip(server.port(), downloadRequest())));
}

// Gzip twice over 64 MiB of zeros: a few hundred bytes that a server
// decoding "gzip, gzip" would inflate a hundred thousand times.
std::string gzipBomb() { return rankd::gzipBytes(rankd::gzipBytes(std::string(64 << 20, '\0'))); }

TEST_F(RankdAbuse, CompressedBodiesAreRefusedUndecoded) {
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    ASSERT_TRUE(server.resetPeak());
    std::string bomb = gzipBomb();
    ASSERT_LT(bomb.size(), 8192u);
    struct Case {
        const char* encoding;
        std::string body;
    };
    // br: 1617 bytes that a brotli decoder would take for a bomb; we never
    // decode, so any bytes do.
    const Case cases[] = {
        {"gzip, gzip", bomb}, {"gzip", bomb}, {"deflate", bomb}, {"br", std::string(1617, '\x1b')}, {"GZIP", bomb}};
    for (const char* path : {RANKING_UPLOAD_PATH, RANKING_REGISTER_PATH, RANKING_SCORE_PATH}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path) + " " + c.encoding);
            Reply r = roundTrip(server.port(),
                               request("POST", path, c.body, std::string("Content-Encoding: ") + c.encoding + "\r\n"));
            EXPECT_EQ(r.status, 415);
        }
    }
    EXPECT_LT(server.peakKb(), MEMORY_CAP_KB);
}

TEST_F(RankdAbuse, TooManyOrTooLargeHeadersAreRefused) {
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    ASSERT_TRUE(server.resetPeak());
    struct Case {
        const char* what;
        int count;
        std::size_t valueSize;
        bool refused;
    };
    const Case cases[] = {
        {"10 000 headers", 10000, 1, true},
        {"40 000 headers of 8 000 bytes", 40000, 8000, true},
        {"one header of 9 000 bytes", 1, 9000, true},
        {"65 small headers", 65, 1, true},
        {"60 small headers", 60, 1, false},
        {"one header of 4 000 bytes", 1, 4000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Conn conn(server.port());
        conn.send("POST " + std::string(RANKING_SCORE_PATH) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        // Sent a piece at a time, as long as the server takes them.
        std::string piece;
        int sent = 0;
        bool whole = true;
        for (int i = 0; i < c.count && whole; ++i) {
            piece += "X-H" + std::to_string(i) + ": " + std::string(c.valueSize, 'v') + "\r\n";
            if (piece.size() >= (1u << 16) || i + 1 == c.count) {
                whole = conn.send(piece);
                piece.clear();
                sent = i + 1;
            }
        }
        whole = whole && conn.send("Content-Length: 8\r\nConnection: close\r\n\r\nname=123");
        Reply r = parseReply(conn.readReply(15000));
        if (c.refused) {
            // Refused with 431; a client that keeps sending after the
            // answer may see the connection reset instead.
            EXPECT_TRUE(r.status == 431 || (!whole && sent < c.count)) << r.status << " after " << sent;
            EXPECT_TRUE(conn.closedWithin(5000));
        } else {
            EXPECT_EQ(r.status, 200);
        }
    }
    EXPECT_LT(server.peakKb(), MEMORY_CAP_KB);
}

TEST_F(RankdAbuse, BadFramingIsRefusedBeforeTheBody) {
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    struct Case {
        const char* headers;
        int status;
    };
    // Only the headers are sent: an answer proves the server did not wait
    // for a body.
    const Case cases[] = {
        {"Content-Length: 8\r\nContent-Length: 9\r\n", 400},
        {"Content-Length: 8\r\nContent-Length: 8\r\n", 400},
        {"Content-Length: 8\r\nTransfer-Encoding: chunked\r\n", 400},
        {"Transfer-Encoding: gzip, chunked\r\n", 501},
        {"Content-Length: 1073741824\r\n", 413},
        {"Content-Length: 8193\r\n", 413},
        {"Content-Length: 8\r\nContent-Encoding: br\r\n", 415},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        Conn conn(server.port());
        conn.send(std::string("POST ") + RANKING_UPLOAD_PATH + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.headers + "\r\n");
        Reply r = parseReply(conn.readReply(10000));
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(conn.closedWithin(5000));
    }
    // At the cap itself the body is read and the form judged.
    Reply atCap = post(server.port(), RANKING_UPLOAD_PATH, "id=x&note=" + std::string(8182, 'n'));
    EXPECT_EQ(atCap.status, 400) << "too long a field, but read";
}

TEST_F(RankdAbuse, PipelinedRequestsAreAnsweredInOrder) {
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    Conn conn(server.port());
    std::string common = std::string("POST ") + RANKING_COMMON_PATH +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 8\r\nConnection: close\r\n\r\nname=123";
    ASSERT_TRUE(conn.send("GET /usercreate/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + downloadRequest(true) + common));
    std::string rest = conn.readAll(15000);
    Reply page = parseReply(rest, &rest);
    Reply score = parseReply(rest, &rest);
    Reply overall = parseReply(rest, &rest);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<form"), std::string::npos);
    EXPECT_TRUE(isEmptyScoreReply(score));
    EXPECT_EQ(overall.status, 200);
    EXPECT_EQ(overall.body, "0,0,0,0");
    EXPECT_EQ(rest, "");
}

TEST_F(RankdAbuse, OneAddressCannotTakeEveryConnection) {
    Rankd server(dir.path(), {"--per-address", "8", "--connections", "12"});
    ASSERT_GT(server.port(), 0);
    std::vector<std::unique_ptr<Conn>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<Conn>(server.port(), "127.0.2.1"));
        ASSERT_TRUE(held.back()->send("GET /usercreate/ HTTP/1.1\r\n"));
    }
    // The ninth from that address is closed unanswered; others are served.
    Conn ninth(server.port(), "127.0.2.1");
    ninth.send(downloadRequest());
    EXPECT_EQ(parseReply(ninth.readReply(5000)).status, 0);
    EXPECT_TRUE(isEmptyScoreReply(roundTrip(server.port(), downloadRequest(), "127.0.2.2")));

    // At the connection limit, a new client waits in the listen queue and
    // is served as soon as a connection ends.
    for (int i = 0; i < 4; ++i) {
        std::string from = "127.0.3." + std::to_string(i + 1);
        held.push_back(std::make_unique<Conn>(server.port(), from.c_str()));
        ASSERT_TRUE(held.back()->send("GET /usercreate/ HTTP/1.1\r\n"));
    }
    Conn waiting(server.port(), "127.0.4.1");
    ASSERT_TRUE(waiting.ok());
    waiting.send(downloadRequest());
    EXPECT_EQ(parseReply(waiting.readReply(1000)).status, 0) << "served past the limit";
    held.pop_back();
    EXPECT_TRUE(isEmptyScoreReply(parseReply(waiting.readReply(15000))));
}

}  // namespace
