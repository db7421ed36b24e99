// Session tokens: signed and checked alone, then their whole life on a
// running server of each store (issued by a login, used for run uploads,
// expired, signed with another key, ended by the operator's new key).
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <thread>

#include "pg_server.h"
#include "protocol/ranking_protocol.h"
#include "rankd_harness.h"
#include "run_files.h"
#include "session.h"
#include "support/work_dir.h"

using namespace rankd_test;
using rankd::TokenCheck;

namespace {

// Every account in these tests uses this password, and the first test of the running server checks
// that it never shows up in either log.
constexpr const char* PASSWORD = "session-password";

// checkToken writes the account id only when it answers Ok; a name outside ASCII shows that any id
// survives the round trip.
TEST(SessionToken, OnlyTheKeysOwnUnexpiredTokensPass) {
    ASSERT_GE(sodium_init(), 0);
    // rankd::newSessionKey is called only after sodium_init succeeded on the line above.
    const std::string key = rankd::newSessionKey(), other = rankd::newSessionKey();
    ASSERT_EQ(key.size(), 64u);
    ASSERT_NE(key, other);
    // A fixed clock, not the real time, so every expiry case is exact: the token lives until now +
    // 60.
    const long long now = 1800000000;
    const std::string token = rankd::makeToken(key, "ナギサ", now + 60);
    ASSERT_FALSE(token.empty());
    // Only letters, digits, '-', '_' and '.' are allowed.
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_."),
              std::string::npos)
        << "a token travels in a form as it is";

    // Changing the last character breaks the signature; picking B when it is already A makes sure
    // the character really changes.
    std::string flipped = token;
    flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
    // A genuine token from the same key for another name. signedFor is everything from its first
    // '.' on, so pasting it after token's own first part tests whether the signature covers the
    // name.
    const std::string forged = rankd::makeToken(key, "nagisa", now + 60);
    const std::string signedFor = forged.substr(forged.find('.'));
    // One row per check: the key used, the token offered, the clock, and the expected outcome.
    struct Case {
        const char* what;
        std::string key, token;
        long long now;
        TokenCheck expected;
    };
    // The first three rows trace the end: now + 59 passes and now + 60 is Expired, so the token's
    // last valid second is one before its stated end.
    const Case cases[] = {
        {"its own key, in time", key, token, now, TokenCheck::Ok},
        {"the last second", key, token, now + 59, TokenCheck::Ok},
        {"at its end", key, token, now + 60, TokenCheck::Expired},
        {"long after", key, token, now + 100000, TokenCheck::Expired},
        {"another key", other, token, now, TokenCheck::Wrong},
        {"no key", "", token, now, TokenCheck::Wrong},
        {"a changed signature", key, flipped, now, TokenCheck::Wrong},
        {"a longer life written in", key, std::regex_replace(token, std::regex("\\.\\d+\\."), ".9999999999."), now,
         TokenCheck::Wrong},
        {"another's signature on a name", key, token.substr(0, token.find('.')) + signedFor, now, TokenCheck::Wrong},
        {"no token", key, "", now, TokenCheck::Wrong},
        {"a password", key, "session-password", now, TokenCheck::Wrong},
        {"three dots", key, "..", now, TokenCheck::Wrong},
    };
    // id starts as "untouched" so the second expectation catches any write to it by a refused
    // check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string id = "untouched";
        EXPECT_EQ(rankd::checkToken(c.key, c.token, c.now, id), c.expected);
        EXPECT_EQ(id, c.expected == TokenCheck::Ok ? "ナギサ" : "untouched");
    }
}

// SQLite gets a file in the work dir; PostgreSQL gets a new database on the shared server, or ""
// when that server is not up. SetUp turns "" into a failure showing the server's error.
std::string storeAddress(const std::string& kind, const std::filesystem::path& dir) {
    if (kind == "sqlite") return (dir / "rankd.db").string();
    PgServer& pg = PgServer::shared();
    return pg.ok() ? pg.newDatabase() : "";
}

// "token=T expires=S": the token, "" when the reply is not so.
std::string tokenOf(const Reply& r) {
    // regex_match must cover the whole body, trailing newline included. For example,
    // "token=ab.12.cd expires=3\n" with status 200 gives "ab.12.cd".
    std::smatch m;
    static const std::regex shape("token=([A-Za-z0-9_.-]+) expires=(\\d+)\n");
    return r.status == 200 && std::regex_match(r.body, m, shape) ? std::string(m[1]) : "";
}

// The login form of /api/session; each value is percent-encoded.
std::string sessionForm(const std::string& id, const std::string& password) {
    return "id=" + percentEncode(id) + "&password=" + percentEncode(password);
}

// The same shape as runForm, with the token where the password goes.
std::string tokenForm(const std::string& id, const std::string& token, const std::string& run) {
    return "id=" + percentEncode(id) + "&token=" + percentEncode(token) + "&run=" + percentEncode(run);
}

// Runs the program's admin command with each argument single-quoted for the shell and all output
// dropped. It returns std::system's status, so 0 means the command exited with 0.
int admin(const std::vector<std::string>& args) {
    std::string command = std::string(GAME_DIR) + "/velmora-rankd admin";
    for (const std::string& a : args) command += " '" + a + "'";
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Runs each session test against both stores.
class Sessions : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // SetUp stops the test when the stage 0 runs could not be made, since every upload here
        // needs them.
        ASSERT_TRUE(runs.error.empty()) << runs.error;
        where = storeAddress(GetParam(), dir.path());
        ASSERT_FALSE(where.empty()) << PgServer::shared().error();
    }
    // Bound to the static from stageZeroRuns, so the game plays stage 0 once however many tests
    // use it.
    const StageZeroRuns& runs = stageZeroRuns();
    testing_support::WorkDir dir{"velmora-rankd-sessions"};
    std::string where;
};

TEST_P(Sessions, ATokenIsIssuedUsedExpiresAndEndsWithTheKey) {
    // Tokens live 3 s here, which is why the reply below must say expires=3 and why the wait
    // further down is 3200 ms.
    Rankd server(dir.path(), {"--db", where, "--token-seconds", "3"});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    const int port = server.port();
    for (const char* id : {"racer", "rival"})
        ASSERT_EQ(postPatiently(port, RANKING_REGISTER_PATH, registration(id, PASSWORD)).status, 200);

    // A wrong password and an unknown id get the same 401.
    EXPECT_EQ(post(port, "/api/session", sessionForm("racer", "not-the-password")).status, 401);
    EXPECT_EQ(post(port, "/api/session", sessionForm("nobody", PASSWORD)).status, 401);
    const Reply issued = post(port, "/api/session", sessionForm("racer", PASSWORD));
    const std::string token = tokenOf(issued);
    ASSERT_FALSE(token.empty()) << issued.status << " " << issued.body;
    EXPECT_NE(issued.body.find(" expires=3\n"), std::string::npos);

    // Used in place of the password; good for that account only.
    const Reply used = post(port, "/api/runs", tokenForm("racer", token, runs.slower));
    EXPECT_EQ(used.status, 200) << used.body;
    EXPECT_EQ(used.body.substr(0, 9), "accepted ");
    // racer's token offered for rival.
    const Reply borrowed = post(port, "/api/runs", tokenForm("rival", token, runs.clear));
    EXPECT_EQ(borrowed.status, 401);
    EXPECT_EQ(borrowed.body, "wrong or expired token\n");
    // Signed with a key that is not the server's.
    const std::string foreign = rankd::makeToken(rankd::newSessionKey(), "racer", std::time(nullptr) + 100);
    EXPECT_EQ(post(port, "/api/runs", tokenForm("racer", foreign, runs.clear)).status, 401);

    // Expired: refused, and a new login gives a new one.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    EXPECT_EQ(post(port, "/api/runs", tokenForm("racer", token, runs.clear)).status, 401);
    const std::string again = tokenOf(post(port, "/api/session", sessionForm("racer", PASSWORD)));
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(post(port, "/api/runs", tokenForm("racer", again, runs.clear)).status, 200);

    // The operator replaces the key: the running server refuses the old
    // token within a few seconds, and signs with the new key.
    const std::string beforeRotation = tokenOf(post(port, "/api/session", sessionForm("rival", PASSWORD)));
    ASSERT_FALSE(beforeRotation.empty());
    // The rotation works on the same store the server uses; the server must notice it by itself.
    ASSERT_EQ(admin({"rotate-key", "--db", where}), 0);
    // Polls every 100 ms for up to 4 s and stops at the first 401; refused becomes 1 on that
    // comparison.
    int refused = 0;
    for (int i = 0; i < 40 && refused == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        refused = post(port, "/api/runs", tokenForm("rival", beforeRotation, runs.slower)).status == 401;
    }
    EXPECT_TRUE(refused) << "a token of the old key still taken";
    const std::string rotated = tokenOf(post(port, "/api/session", sessionForm("rival", PASSWORD)));
    ASSERT_FALSE(rotated.empty());
    EXPECT_NE(rotated, beforeRotation);
    EXPECT_EQ(post(port, "/api/runs", tokenForm("rival", rotated, runs.slower)).status, 200);
    // Neither a token nor a password ever reaches a log.
    for (const std::string& log : {server.accessLog(), server.errorLog()}) {
        // The token's first 20 characters are enough to find it in any log line that held it.
        EXPECT_EQ(log.find(again.substr(0, 20)), std::string::npos);
        EXPECT_EQ(log.find(PASSWORD), std::string::npos);
    }
}

// A token saves the hash, not the count: its runs are uploads like any,
// and a wrong token is no failed login (it costs no hash).
TEST_P(Sessions, TokenRunsCountAsUploadsButNotAsLogins) {
    // The expectations below bear out both limits: the login plus two runs use racer's three
    // uploads, and two wrong passwords use the address's failed logins.
    Rankd server(dir.path(), {"--db", where, "--uploads-per-account", "3,3600", "--logins-per-address", "2,3600"});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    const int port = server.port();
    for (const char* id : {"racer", "rival"})
        ASSERT_EQ(postPatiently(port, RANKING_REGISTER_PATH, registration(id, PASSWORD)).status, 200);

    // The session's login is the first of racer's three uploads.
    const std::string token = tokenOf(post(port, "/api/session", sessionForm("racer", PASSWORD)));
    ASSERT_FALSE(token.empty());
    for (const std::string* run : {&runs.slower, &runs.clear})
        EXPECT_EQ(post(port, "/api/runs", tokenForm("racer", token, *run)).status, 200);
    // The fourth upload of the account is over the limit, so it gets 429 with a Retry-After.
    const Reply over = post(port, "/api/runs", tokenForm("racer", token, runs.slower));
    EXPECT_EQ(over.status, 429) << over.body;
    EXPECT_EQ(over.body, "too many uploads, try again later\n");
    EXPECT_EQ(over.headers.count("retry-after"), 1u);

    // The four bad tokens are all refused. The logins that follow show none of these refusals
    // counted against the address.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(post(port, "/api/runs", tokenForm("rival", token + "x", runs.clear)).status, 401) << i;
    // The address's two failed logins are all still there.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(post(port, "/api/session", sessionForm("rival", "not-the-password")).status, 401) << i;
    EXPECT_EQ(post(port, "/api/session", sessionForm("rival", "not-the-password")).status, 429);
}

// Names each instance by its store, as nameOf does in the store tests.
INSTANTIATE_TEST_SUITE_P(Stores, Sessions, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
