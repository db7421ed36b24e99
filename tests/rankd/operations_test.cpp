// What an operator relies on: one access-log line per request that never
// holds a password or a form, the client's own address behind a trusted
// reverse proxy, and a health check that tells when the store fails.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pg_server.h"
#include "protocol/ranking_protocol.h"
#include "rankd_harness.h"
#include "support/work_dir.h"

using namespace rankd_test;

namespace {

// The access log's lines after "listening on", once there are n of them
// (5 s at most: the log is written by a thread of its own).
std::vector<std::string> accessLines(const Rankd& server, std::size_t n) {
    std::vector<std::string> lines;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        lines.clear();
        std::istringstream in(server.accessLog());
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("listening on ", 0) != 0) lines.push_back(line);
        if (lines.size() >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return lines;
}

TEST(RankdOperations, OneAccessLineEachRequestWithoutPasswordsOrForms) {
    testing_support::WorkDir dir{"velmora-rankd-ops"};
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    struct Case {
        std::string request;
        const char* logged;  // method and path as the line shows them
        int status;
    };
    const Case cases[] = {
        {request("GET", "/usercreate/?id=leaky-id&password=leaky-pass"), "\"GET /usercreate/\" 200", 200},
        {request("POST", RANKING_REGISTER_PATH, registration("logger", "secret-pass-123")), "\"POST /usercreate/\" 200", 200},
        {request("POST", RANKING_UPLOAD_PATH, uploadForm("logger", "wrong-pass-456", 77)),
         "\"POST /usercreate/setscore_v21.php\" 200", 200},
        {request("POST", RANKING_SCORE_PATH, RANKING_DOWNLOAD_FORM), "\"POST /usercreate/getscore_v21.php\" 200", 200},
        {request("GET", "/nothing/here"), "\"GET /nothing/here\" 404", 404},
        {request("GET", RANKING_UPLOAD_PATH), "\"GET /usercreate/setscore_v21.php\" 405", 405},
        {request("POST", RANKING_UPLOAD_PATH, std::string(9000, 'x')), "\"POST /usercreate/setscore_v21.php\" 413", 413},
        {request("GET", "/usercreate/ranking/3"), "\"GET /usercreate/ranking/3\" 200", 200},
        {request("GET", "/health"), "\"GET /health\" 200", 200},
        {"GET /bad\nline HTTP/1.1\r\n\r\n", nullptr, 0},
    };
    std::size_t logged = 0;
    for (const Case& c : cases) {
        Reply r = roundTrip(server.port(), c.request);
        if (c.logged) {
            EXPECT_EQ(r.status, c.status) << c.logged;
            ++logged;
        }
    }
    std::vector<std::string> lines = accessLines(server, logged);
    ASSERT_EQ(lines.size(), logged);
    std::size_t i = 0;
    for (const Case& c : cases) {
        if (!c.logged) continue;
        SCOPED_TRACE(lines[i]);
        EXPECT_NE(lines[i].find(" 127.0.0.1 "), std::string::npos);
        EXPECT_NE(lines[i].find(c.logged), std::string::npos);
        ++i;
    }
    std::string all = server.accessLog() + server.errorLog();
    for (const char* secret : {"leaky", "secret-pass", "wrong-pass", "maxScore", "xxxxxxxx", "name=123"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

TEST(RankdOperations, BehindATrustedProxyTheClientsAddressCounts) {
    testing_support::WorkDir dir{"velmora-rankd-proxy"};
    Rankd server(dir.path(), {"--proxy", "127.0.0.9", "--per-address", "0"});
    ASSERT_GT(server.port(), 0);
    const std::string forwarded = "X-Forwarded-For: 198.51.100.1, 203.0.113.5\r\n";
    struct Case {
        const char* from;
        std::string headers;
        const char* seen;
    };
    const Case cases[] = {
        {"127.0.0.9", forwarded, "203.0.113.5"},                  // the proxy's last entry
        {"127.0.0.9", "", "127.0.0.9"},                           // no header: the proxy itself
        {"127.0.0.9", "X-Forwarded-For: not-an-address\r\n", "127.0.0.9"},
        {"127.0.0.10", forwarded, "127.0.0.10"},                  // anyone else cannot claim an address
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundTrip(server.port(), request("GET", "/health", "", c.headers), c.from).status, 200);
    // A failed login through the proxy is logged, and limited, by the
    // client's address.
    EXPECT_EQ(roundTrip(server.port(), request("POST", RANKING_UPLOAD_PATH, uploadForm("ghost", "any-password", 1), forwarded),
                        "127.0.0.9")
                  .body,
              "N");
    std::vector<std::string> lines = accessLines(server, std::size(cases) + 1);
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NE(lines[i].find(std::string(" ") + cases[i].seen + " "), std::string::npos) << lines[i];
    EXPECT_NE(server.errorLog().find("failed login for \"ghost\" from 203.0.113.5"), std::string::npos);
}

std::string health(int port) { return roundTrip(port, request("GET", "/health")).body; }

bool healthBecomes(int port, const std::string& first, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (health(port).rfind(first, 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(RankdOperations, HealthTellsWhenTheStoreFails) {
    testing_support::WorkDir dir{"velmora-rankd-health"};
    PgServer& pg = PgServer::shared();
    ASSERT_TRUE(pg.ok()) << pg.error();
    Rankd server(dir.path(), {"--db", pg.newDatabase()});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    // The score rankings are built after the server listens: the count of
    // accounts shows once they are there.
    EXPECT_TRUE(healthBecomes(server.port(), "ok\nstore postgresql\naccounts 0\n", 10)) << health(server.port());
    ASSERT_TRUE(pg.stop());
    EXPECT_TRUE(healthBecomes(server.port(), "store failing: ", 10)) << health(server.port());
    Reply r = roundTrip(server.port(), request("GET", "/health"));
    EXPECT_EQ(r.status, 503);
    ASSERT_TRUE(pg.start()) << pg.error();
    EXPECT_TRUE(healthBecomes(server.port(), "ok\n", 10)) << health(server.port());
    EXPECT_NE(server.errorLog().find("the store fails"), std::string::npos);
    EXPECT_NE(server.errorLog().find("the store answers again"), std::string::npos);
}

}  // namespace
