// What limits the work one client can make: token buckets kept in the
// store (so processes sharing it see one count and a restart forgets
// nothing) for failed logins, registrations per address and network, and
// accepted uploads per account and address; and the edges of what a run
// upload and a run download may be.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "limiter.h"
#include "pg_server.h"
#include "protocol/ranking_protocol.h"
#include "rankd_harness.h"
#include "run_files.h"
#include "store.h"
#include "support/work_dir.h"

using namespace rankd_test;

namespace {

// The password every account here registers and logs in with; a step that uses any other password
// stands for a failed login.
constexpr const char* PASSWORD = "limits-password";

// SQLite stores live in a file in the work directory. PostgreSQL gets a fresh database on the
// shared server, or an empty string when that server is not running, which SetUp then fails with
// the server's error.
std::string storeAddress(const std::string& kind, const std::filesystem::path& dir) {
    if (kind == "sqlite") return (dir / "rankd.db").string();
    PgServer& pg = PgServer::shared();
    return pg.ok() ? pg.newDatabase() : "";
}

// Names each instance after its store kind, so results read as sqlite or postgresql.
std::string nameOf(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

// The rows of the limits' table, read past the store (-1: unreadable).
long long bucketRows(const std::string& where) {
    const char* sql = "SELECT count(*) FROM rate_limit";
    long long n = -1;
    if (where.rfind("postgresql://", 0) == 0) {
        PGconn* c = PQconnectdb(where.c_str());
        PGresult* r = PQstatus(c) == CONNECTION_OK ? PQexec(c, sql) : nullptr;
        if (r && PQresultStatus(r) == PGRES_TUPLES_OK) n = std::atoll(PQgetvalue(r, 0, 0));
        PQclear(r);
        PQfinish(c);
        return n;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(where.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// Rate{3, 10} is a burst of three tokens, then one every 10 s. The only state carried from step to
// step is the double fullAt, which takeToken and giveToken update in place.
TEST(LimitArithmetic, ABurstThenOneTokenEverySoManySecondsAndAGiftBack) {
    const rankd::Rate rate{3, 10};
    // A time of these days, where a double keeps microseconds only.
    const double t0 = 1.8e9 + 0.25;
    enum Op { TAKE, GIVE };
    struct Step {
        const char* what;
        double at;  // seconds after t0
        Op op;
        bool taken;
        int wait;  // when refused
    };
    const Step steps[] = {
        {"the burst, 1", 0, TAKE, true, 0},
        {"the burst, 2", 0, TAKE, true, 0},
        {"the burst, 3", 0, TAKE, true, 0},
        {"then empty", 0, TAKE, false, 10},
        {"part of a period later", 6, TAKE, false, 4},
        {"a period later", 10, TAKE, true, 0},
        {"empty again", 10, TAKE, false, 10},
        {"a success gives back", 10, GIVE, true, 0},
        {"the token given back", 10, TAKE, true, 0},
        {"an hour later, full", 3610, TAKE, true, 0},
        {"never more than the burst, 2", 3610, TAKE, true, 0},
        {"never more than the burst, 3", 3610, TAKE, true, 0},
        {"never more than the burst", 3610, TAKE, false, 10},
        {"a gift to a full bucket", 7300, GIVE, true, 0},
        {"is no fourth token, 1", 7300, TAKE, true, 0},
        {"is no fourth token, 2", 7300, TAKE, true, 0},
        {"is no fourth token, 3", 7300, TAKE, true, 0},
        {"is no fourth token", 7300, TAKE, false, 10},
    };
    // Zero is a time long past, so the bucket starts full.
    double fullAt = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.op == GIVE) {
            rankd::giveToken(fullAt, t0 + s.at, rate);
            continue;
        }
        // Preset to -1, so a refused take that never writes wait fails the comparison.
        int wait = -1;
        EXPECT_EQ(rankd::takeToken(fullAt, t0 + s.at, rate, wait), s.taken);
        if (!s.taken) {
            EXPECT_EQ(wait, s.wait);
        }
    }
    // A burst of 0 means no limit at all, so limits() is false.
    EXPECT_FALSE((rankd::Rate{0, 10}.limits())) << "a burst of 0 is no limit";
}

// Refusals keeps, per key, the time a refusal ends, and holds at most three keys.
TEST(LimitRefusals, RemembersAnEmptyBucketUntilItHasATokenAndStaysBounded) {
    using Clock = rankd::Refusals::Clock;
    rankd::Refusals refusals(3);
    const auto t0 = Clock::now();
    refusals.refuse("a", t0, t0 + std::chrono::seconds(5));
    EXPECT_EQ(refusals.wait("a", t0), 5);
    // With 0.5 s left, the wait rounds up to 1.
    EXPECT_EQ(refusals.wait("a", t0 + std::chrono::milliseconds(4500)), 1);
    EXPECT_EQ(refusals.wait("b", t0), 0) << "another key";
    // At the end time itself the wait is 0, and the key is dropped.
    EXPECT_EQ(refusals.wait("a", t0 + std::chrono::seconds(5)), 0);
    EXPECT_EQ(refusals.keys(), 0u) << "an ended refusal is forgotten";

    // Full: the ended refusals go first, then all if none has ended.
    refusals.refuse("x", t0, t0 + std::chrono::seconds(1));
    refusals.refuse("y", t0, t0 + std::chrono::seconds(60));
    refusals.refuse("z", t0, t0 + std::chrono::seconds(60));
    refusals.refuse("w", t0 + std::chrono::seconds(2), t0 + std::chrono::seconds(60));
    EXPECT_EQ(refusals.keys(), 3u);
    EXPECT_EQ(refusals.wait("y", t0 + std::chrono::seconds(2)), 58);
    EXPECT_EQ(refusals.wait("w", t0 + std::chrono::seconds(2)), 58);
    // Tracing the eviction: adding w at 2 s found the store full, and x, which ended at 1 s, made
    // room, so three keys stayed. Adding v finds y, z and w all still running, so all three are
    // cleared and only v is left.
    refusals.refuse("v", t0 + std::chrono::seconds(2), t0 + std::chrono::seconds(60));
    EXPECT_EQ(refusals.keys(), 1u);
    EXPECT_EQ(refusals.wait("v", t0 + std::chrono::seconds(2)), 58);
}

// Each open() builds a separate store over the same database, which lets one test stand for
// several server processes.
class StoreLimits : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        where = storeAddress(GetParam(), dir.path());
        ASSERT_FALSE(where.empty()) << PgServer::shared().error();
    }
    std::unique_ptr<rankd::Store> open() {
        std::string error;
        auto store = rankd::openStore(where, 2, error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    testing_support::WorkDir dir{"velmora-rankd-limits"};
    std::string where;
    // Every store call is given the time, so nothing here waits on a real clock.
    const double t0 = 1.8e9;
};

// takeTokens takes one token from every listed bucket or from none, and reports one wait per
// bucket, in the order given. After the first step, two has one token and one has none, so the
// second step is refused with waits {0, 100} and two keeps its token for the third step.
TEST_P(StoreLimits, TakesFromEveryBucketOrFromNoneAndGivesBack) {
    auto store = open();
    ASSERT_TRUE(store);
    const rankd::Bucket two{"two", {2, 100}}, one{"one", {1, 100}};
    struct Step {
        const char* what;
        std::vector<rankd::Bucket> buckets;
        bool give;
        rankd::Store::Taken taken;
        std::vector<int> waits;
    };
    using T = rankd::Store::Taken;
    const Step steps[] = {
        {"both have a token", {two, one}, false, T::Ok, {0, 0}},
        {"one is empty: none is taken", {two, one}, false, T::Refused, {0, 100}},
        {"so two still has its second", {two}, false, T::Ok, {0}},
        {"and now it is empty too", {one, two}, false, T::Refused, {100, 100}},
        {"a token handed back to one", {one}, true, T::Ok, {}},
        {"is there to take", {one}, false, T::Ok, {0}},
        {"once", {one}, false, T::Refused, {100}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.give) {
            EXPECT_TRUE(store->giveTokens(s.buckets, t0));
            continue;
        }
        std::vector<int> waits;
        EXPECT_EQ(store->takeTokens(s.buckets, t0, waits), s.taken);
        EXPECT_EQ(waits, s.waits);
    }
    // Time brings tokens back.
    std::vector<int> waits;
    // After 100 s, one token has come back to each bucket.
    EXPECT_EQ(store->takeTokens({two, one}, t0 + 100, waits), T::Ok);
}

// A burst of four and one token per hour. Four takes at t0, split between two stores, empty the
// bucket, so at t0 + 60 the next token is 3600 - 60 = 3540 s away, even for a store opened afresh.
TEST_P(StoreLimits, TwoStoresOnOneDatabaseShareTheCountAndAReopenedOneKeepsIt) {
    const rankd::Bucket bucket{"login-account 192.0.2.1 abc", {4, 3600}};
    std::vector<int> waits;
    {
        auto a = open(), b = open();
        ASSERT_TRUE(a && b);
        for (rankd::Store* s : {a.get(), b.get(), a.get(), b.get()})
            EXPECT_EQ(s->takeTokens({bucket}, t0, waits), rankd::Store::Taken::Ok);
        EXPECT_EQ(a->takeTokens({bucket}, t0, waits), rankd::Store::Taken::Refused);
        EXPECT_EQ(b->takeTokens({bucket}, t0, waits), rankd::Store::Taken::Refused);
    }
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->takeTokens({bucket}, t0 + 60, waits), rankd::Store::Taken::Refused);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0], 3540);
}

// Burst 1 with periods of 10, 20 and 30 s, all taken at t0. At t0 + 20, k1 and k2 are full again
// (k2 exactly on time) and are deleted, while k3 is kept.
TEST_P(StoreLimits, ForgetsOnlyTheBucketsThatAreFullAgain) {
    auto store = open();
    ASSERT_TRUE(store);
    std::vector<int> waits;
    // Full again after 10 s, 20 s and 30 s.
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(store->takeTokens({{"k" + std::to_string(i), {1, 10.0 * i}}}, t0, waits), rankd::Store::Taken::Ok);
    EXPECT_EQ(bucketRows(where), 3);
    EXPECT_TRUE(store->forgetFullBuckets(t0 + 20));
    EXPECT_EQ(bucketRows(where), 1);
    EXPECT_EQ(store->takeTokens({{"k3", {1, 30}}}, t0 + 20, waits), rankd::Store::Taken::Refused)
        << "the bucket not yet full is kept";
    // Both buckets are recreated, so there are three rows again.
    EXPECT_EQ(store->takeTokens({{"k1", {1, 10}}, {"k2", {1, 20}}}, t0 + 20, waits), rankd::Store::Taken::Ok);
    // A refusal writes nothing.
    EXPECT_EQ(store->takeTokens({{"k4", {1, 10}}, {"k3", {1, 30}}}, t0 + 20, waits), rankd::Store::Taken::Refused);
    EXPECT_EQ(bucketRows(where), 3);
}

// The PostgreSQL case depends on the shared server started through PgServer.
INSTANTIATE_TEST_SUITE_P(Stores, StoreLimits, ::testing::Values("sqlite", "postgresql"), nameOf);

class RankdLimits : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        where = storeAddress(GetParam(), dir.path());
        ASSERT_FALSE(where.empty()) << PgServer::shared().error();
    }
    testing_support::WorkDir dir{"velmora-rankd-limited"};
    std::string where;
};

// Reads the "hashes" counter from /health (+8 skips "\nhashes "), or -1 when the line is absent.
// An unchanged count proves that a request was refused before any password was hashed.
long long hashes(int port) {
    Reply r = roundTrip(port, request("GET", "/health"));
    std::size_t at = r.body.find("\nhashes ");
    return at == std::string::npos ? -1 : std::atoll(r.body.c_str() + at + 8);
}

// Gives 0 when the header is missing, so the checks that it exceeds 3000 then fail.
int retryAfter(const Reply& r) {
    auto it = r.headers.find("retry-after");
    return it == r.headers.end() ? 0 : std::atoi(it->second.c_str());
}

TEST_P(RankdLimits, RegistrationsAreLimitedPerAddressAndPerIpv6Network) {
    const std::vector<std::string> args = {"--db", where, "--registrations", "2,3600", "--proxy", "127.0.0.9",
                                           "--per-address", "0"};
    // Registers through the proxy, as the client at address.
    auto signUp = [](int port, const std::string& address, const std::string& id, const std::string& pw) {
        // Connects from the proxy's own address and names the client in X-Forwarded-For.
        return roundTrip(port, request("POST", RANKING_REGISTER_PATH, registration(id, pw), "X-Forwarded-For: " + address + "\r\n"),
                         "127.0.0.9");
    };
    {
        Rankd server(dir.path(), args);
        ASSERT_GT(server.port(), 0) << server.errorLog();
        const int port = server.port();
        struct Step {
            const char* address;
            const char* id;
            const char* password;
            int status;
        };
        const Step steps[] = {
            {"2001:db8:1:2::1", "six-a", PASSWORD, 200},
            {"2001:db8:1:2::ff", "six-b", PASSWORD, 200},
            // The same /64: one customer's network.
            {"2001:db8:1:2:ffff::1", "six-c", PASSWORD, 429},
            {"2001:db8:1:3::1", "six-d", PASSWORD, 200},
            // What is refused before a hash does not count.
            {"198.51.100.7", "six-a", PASSWORD, 409},
            {"198.51.100.7", "four-a", "short", 400},
            {"198.51.100.7", "four-a", PASSWORD, 200},
            {"198.51.100.7", "four-b", PASSWORD, 200},
            {"198.51.100.7", "four-c", PASSWORD, 429},
            {"198.51.100.7", "four-d", PASSWORD, 429},
            {"198.51.100.8", "four-c", PASSWORD, 200},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.address) + " " + s.id);
            const long long before = hashes(port);
            const Reply r = signUp(port, s.address, s.id, s.password);
            EXPECT_EQ(r.status, s.status) << r.body;
            if (s.status == 429) {
                // The period is an hour, so after the little time the test takes, the wait lies
                // just under 3600.
                EXPECT_GT(retryAfter(r), 3000);
                EXPECT_LE(retryAfter(r), 3600);
                EXPECT_NE(r.body.find("Too many accounts"), std::string::npos);
                EXPECT_EQ(hashes(port), before) << "refused without a hash";
            }
        }
    }
    // A restarted server remembers.
    Rankd again(dir.path(), args);
    ASSERT_GT(again.port(), 0) << again.errorLog();
    EXPECT_EQ(signUp(again.port(), "198.51.100.7", "four-e", PASSWORD).status, 429);
    EXPECT_EQ(signUp(again.port(), "198.51.100.9", "four-e", PASSWORD).status, 200);
}

// Three accepted uploads per account and five per address, each per hour. Refused steps take from
// neither bucket, so the address's five are alice's three plus bob's first two.
TEST_P(RankdLimits, AcceptedUploadsAreLimitedPerAccountAndPerAddress) {
    Rankd server(dir.path(), {"--db", where, "--uploads-per-account", "3,3600", "--uploads-per-address", "5,3600"});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    const int port = server.port();
    for (const char* id : {"alice", "bob", "carol"})
        ASSERT_EQ(postPatiently(port, RANKING_REGISTER_PATH, registration(id, PASSWORD)).status, 200);
    enum Kind { SCORE, RUN };
    struct Step {
        const char* what;
        const char* from;
        const char* id;
        const char* password;
        Kind kind;
        int status;
    };
    // Runs here are no run files: refused by their verdict, yet accepted
    // uploads, each judged after a hash.
    const Step steps[] = {
        {"alice's first", "127.0.11.1", "alice", PASSWORD, SCORE, 200},
        {"alice's second", "127.0.11.1", "alice", PASSWORD, SCORE, 200},
        {"alice's third, a run", "127.0.11.1", "alice", PASSWORD, RUN, 422},
        {"alice's fourth", "127.0.11.1", "alice", PASSWORD, SCORE, 429},
        {"alice's fourth, a run", "127.0.11.1", "alice", PASSWORD, RUN, 429},
        {"alice's fourth from elsewhere", "127.0.11.2", "alice", PASSWORD, SCORE, 429},
        {"bob from alice's address", "127.0.11.1", "bob", PASSWORD, SCORE, 200},
        {"the address's fifth", "127.0.11.1", "bob", PASSWORD, RUN, 422},
        {"the address's sixth", "127.0.11.1", "bob", PASSWORD, SCORE, 429},
        {"bob from elsewhere", "127.0.11.2", "bob", PASSWORD, SCORE, 200},
        // A wrong password is a failed login, no upload.
        {"carol mistyped, 1", "127.0.11.3", "carol", "not-carols", SCORE, 200},
        {"carol mistyped, 2", "127.0.11.3", "carol", "not-carols", RUN, 401},
        {"carol mistyped, 3", "127.0.11.3", "carol", "not-carols", SCORE, 200},
        {"carol mistyped, 4", "127.0.11.3", "carol", "not-carols", SCORE, 200},
        {"carol's first", "127.0.11.3", "carol", PASSWORD, SCORE, 200},
        {"carol's second", "127.0.11.3", "carol", PASSWORD, SCORE, 200},
        {"carol's third", "127.0.11.3", "carol", PASSWORD, RUN, 422},
        {"carol's fourth", "127.0.11.3", "carol", PASSWORD, SCORE, 429},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const long long before = hashes(port);
        // Score uploads go to the game's upload path; runs go to /api/runs with text that is not a
        // run file.
        const Reply r = s.kind == SCORE ? post(port, RANKING_UPLOAD_PATH, uploadForm(s.id, s.password, 10), s.from)
                                        : post(port, "/api/runs", runForm(s.id, s.password, "hello\n"), s.from);
        EXPECT_EQ(r.status, s.status) << r.body;
        if (s.status == 429) {
            EXPECT_GT(retryAfter(r), 3000);
            EXPECT_LE(retryAfter(r), 3600);
            EXPECT_EQ(r.body, "too many uploads, try again later\n") << "never N, which the game reads as no account";
            EXPECT_EQ(hashes(port), before) << "refused without a hash";
        } else if (s.kind == SCORE) {
            // A score upload answers N exactly when the password is wrong.
            EXPECT_EQ(r.body == "N", std::string(s.password) != PASSWORD) << r.body;
        }
    }
}

// Two servers with their own working directories share one --db and allow four failed logins per
// hour. Only the count in the database can make the fifth guess fail on both.
TEST_P(RankdLimits, FailedLoginsAreCountedInTheStoreAcrossProcessesAndRestarts) {
    std::filesystem::create_directory(dir.path() / "a");
    std::filesystem::create_directory(dir.path() / "b");
    const std::vector<std::string> args = {"--db", where, "--logins-per-account", "4,3600"};
    const char* guesser = "127.0.12.1";
    auto guess = [guesser](int port) { return post(port, RANKING_UPLOAD_PATH, uploadForm("owner", "a-guess!", 1), guesser); };
    {
        Rankd a(dir.path() / "a", args), b(dir.path() / "b", args);
        ASSERT_GT(a.port(), 0) << a.errorLog();
        ASSERT_GT(b.port(), 0) << b.errorLog();
        ASSERT_EQ(post(a.port(), RANKING_REGISTER_PATH, registration("owner", PASSWORD)).status, 200);
        // Four guesses in all, whichever process takes them.
        for (int port : {a.port(), b.port(), a.port(), b.port()}) EXPECT_EQ(guess(port).body, "N");
        for (int port : {a.port(), b.port()}) {
            const Reply r = guess(port);
            EXPECT_EQ(r.status, 429) << r.body;
            EXPECT_GT(retryAfter(r), 3000);
            EXPECT_EQ(r.body, "too many failed logins, try again later\n");
        }
    }
    // Both stopped; a new process still refuses the guesser, not the owner.
    Rankd c(dir.path() / "a", args);
    ASSERT_GT(c.port(), 0) << c.errorLog();
    EXPECT_EQ(guess(c.port()).status, 429);
    // The owner's right password is refused from the guesser's address but taken from another, so
    // the failed-login count follows the account together with the address.
    EXPECT_EQ(post(c.port(), RANKING_UPLOAD_PATH, uploadForm("owner", PASSWORD, 1), guesser).status, 429);
    EXPECT_EQ(numbers(post(c.port(), RANKING_UPLOAD_PATH, uploadForm("owner", PASSWORD, 1), "127.0.12.2").body).size(),
              static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS));
}

INSTANTIATE_TEST_SUITE_P(Stores, RankdLimits, ::testing::Values("sqlite", "postgresql"), nameOf);

TEST(RankdRunEdges, RunsAreServedAsPlainTextAndTheCapsHoldAtTheirEdges) {
    const StageZeroRuns& runs = stageZeroRuns();
    ASSERT_TRUE(runs.error.empty()) << runs.error;
    testing_support::WorkDir dir{"velmora-rankd-run-edges"};
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    const int port = server.port();
    ASSERT_EQ(post(port, RANKING_REGISTER_PATH, registration("edge", PASSWORD)).status, 200);
    // Exactly one run is stored, the one served at /api/run/0/1; the paths on either side of it
    // answer 404.
    ASSERT_EQ(post(port, "/api/runs", runForm("edge", PASSWORD, runs.clear)).status, 200);

    struct Download {
        const char* path;
        int status;
        std::string body;
    };
    const Download downloads[] = {
        {"/api/run/0/1", 200, runs.clear},
        {"/api/run/0/0", 404, "no such run\n"},
        {"/api/run/0/2", 404, "no such run\n"},
    };
    for (const Download& d : downloads) {
        SCOPED_TRACE(d.path);
        Reply r = roundTrip(port, request("GET", d.path));
        EXPECT_EQ(r.status, d.status);
        EXPECT_EQ(r.body, d.body);
        if (r.status == 200) {
            // Plain text with nosniff, so a browser shows a run as text and does not guess it to
            // be HTML.
            EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
            EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
        }
    }

    // The clear padded with a comment to a given size.
    auto sized = [&](std::size_t bytes) {
        // Pads to exactly bytes: for 65536, clear plus "# " plus 65536 - (size + 2) - 1 x's plus
        // the newline. bytes must exceed the clear's size + 2.
        std::string text = runs.clear + "# ";
        text += std::string(bytes - text.size() - 1, 'x') + "\n";
        return text;
    };
    std::string nul = runs.clear;
    // The explicit length of 6 keeps the NUL, which a plain C-string literal would end at. The
    // comment line goes in after the first line of the run.
    nul.insert(nul.find('\n') + 1, std::string("# a\0b\n", 6));
    struct Upload {
        const char* what;
        std::string run;
        std::vector<int> statuses;  // any of them
        std::string reply;          // the first line, when it is said
    };
    // The size cap lets exactly 65536 bytes through to be judged, and answers 413 at 65537.
    const Upload uploads[] = {
        {"a NUL in the run", nul, {422}, "refused: not a run: not plain text"},
        // Not refused for its size: taken, or refused for what it holds.
        {"exactly 64 KB", sized(65536), {200, 422}, ""},
        {"a byte more", sized(65537), {413}, "the run is over 64 KB"},
    };
    for (const Upload& u : uploads) {
        SCOPED_TRACE(u.what);
        Reply r = post(port, "/api/runs", runForm("edge", PASSWORD, u.run));
        // Any one of the listed statuses counts as right.
        const bool expected = std::find(u.statuses.begin(), u.statuses.end(), r.status) != u.statuses.end();
        EXPECT_TRUE(expected) << r.status << " " << r.body;
        if (!u.reply.empty()) {
            // Only the first line of the reply is compared.
            EXPECT_EQ(r.body.substr(0, r.body.find('\n')), u.reply);
        }
    }
}

}  // namespace
