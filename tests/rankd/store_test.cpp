// The two stores behind one interface: every case runs on SQLite and on a
// real PostgreSQL server, and a random history gives both the same answers.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pg_server.h"
#include "store.h"
#include "support/work_dir.h"

using rankd::Kept;
using rankd::RankEntry;
using rankd::Rankings;
using rankd::RankList;
using rankd::Store;
using rankd::Upload;

namespace {

// Gives the address openStore takes: a database file in the test's folder for SQLite, or a new
// database on the shared PostgreSQL server for each call, so each test starts empty; "" when that
// server is not running, which SetUp turns into a failure that carries the server's error.
std::string storeAddress(const std::string& kind, const std::filesystem::path& dir) {
    if (kind == "sqlite") return (dir / "rankd.db").string();
    rankd_test::PgServer& pg = rankd_test::PgServer::shared();
    if (!pg.ok()) return "";
    return pg.newDatabase();
}

class StoreTest : public ::testing::TestWithParam<std::string> {
protected:
    // The address alone chooses the backend; the kind check proves openStore picked the one the
    // parameter names.
    void SetUp() override {
        where = storeAddress(GetParam(), dir.path());
        ASSERT_FALSE(where.empty()) << rankd_test::PgServer::shared().error();
        std::string error;
        store = rankd::openStore(where, 3, error);
        ASSERT_TRUE(store) << error;
        ASSERT_EQ(store->kind(), GetParam());
    }

    // Uses EXPECT, not ASSERT, so a refused upload is reported and the test goes on with the
    // zero-initialised record.
    Kept upload(const std::string& id, const Upload& u) {
        Kept kept{};
        EXPECT_TRUE(store->upload(id, u, kept)) << id;
        return kept;
    }

    // Each test gets its own folder, which holds the SQLite file.
    testing_support::WorkDir dir{"velmora-store"};
    std::string where;
    std::unique_ptr<Store> store;
};

std::string nameOf(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

// Only stage 0 is played: every other stage's fewest retries stays NEVER_CLEARED, and maxScore is
// the stage-0 score, so the totals follow that one stage.
Upload stageZero(int score, int plays, int deaths, int minRetry, int playTime, int totalRetry) {
    Upload u;
    u.minRetry.fill(rankd::NEVER_CLEARED);
    u.score[0] = score;
    u.play[0] = plays;
    u.death[0] = deaths;
    u.minRetry[0] = minRetry;
    u.maxScore = score;
    u.playTime = playTime;
    u.totalRetry = totalRetry;
    return u;
}

TEST_P(StoreTest, AccountsAreMadeOnceAndFoundByTheirExactName) {
    // Names that differ only in case, non-ASCII names, quotes, a semicolon and the LIKE wildcards
    // % and _ must each become their own account.
    const std::string names[] = {"ann", "Ann", "ナギサ", "x'OR'1'='1", "semi;colon", "100%_"};
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        EXPECT_EQ(store->createAccount(n, "hash-of-" + n), Store::Created::Ok);
        // A second create with the same name is Taken and must not replace the first hash, as the
        // next loop checks.
        EXPECT_EQ(store->createAccount(n, "other"), Store::Created::Taken);
    }
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        std::string hash;
        ASSERT_EQ(store->passwordHash(n, hash), Store::Found::Yes);
        EXPECT_EQ(hash, "hash-of-" + n) << "the first one made is kept";
    }
    // Near misses: another case, a wildcard alone or in place of a letter, a trailing space, a
    // prefix, a longer string; each must be No, so lookups neither fold case nor match patterns or
    // prefixes.
    for (const char* n : {"ANN", "%", "_nn", "ann ", "ナギ", "x'OR'1'='1'--"}) {
        SCOPED_TRACE(n);
        std::string hash;
        EXPECT_EQ(store->passwordHash(n, hash), Store::Found::No);
    }
    Rankings r;
    ASSERT_TRUE(store->rankings(r));
    // "ann" and "Ann" are two accounts, giving six.
    EXPECT_EQ(r.accounts, 6);
}

TEST_P(StoreTest, AnUploadKeepsEveryRecordAtItsBestAndCountsItself) {
    ASSERT_EQ(store->createAccount("pilot", "h"), Store::Created::Ok);
    ASSERT_EQ(store->createAccount("other", "h"), Store::Created::Ok);
    struct Step {
        Upload sent;
        int score, plays, deaths, minRetry, maxScore, playTime, totalRetry;
    };
    // Each step holds what is sent and the record the store must keep after it, compared against
    // the best so far.
    const Step steps[] = {
        {stageZero(900, 3, 2, 5, 100, 2), 900, 3, 2, 5, 900, 100, 2},
        // Worse in everything: nothing goes down.
        {stageZero(10, 1, 0, 9, 50, 1), 900, 3, 2, 5, 900, 100, 2},
        // Better in everything: scores, plays, deaths and times grow,
        // the fewest retries shrink.
        {stageZero(1500, 7, 4, 1, 300, 6), 1500, 7, 4, 1, 1500, 300, 6},
    };
    int uploads = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(++uploads);
        Kept k = upload("pilot", s.sent);
        // The indexes checked imply blocks of twenty: scores from 0, plays from 20, deaths from
        // 40, fewest retries from 60 (61 being stage 1), then max score, play time, total retries
        // and the upload count at 80 to 83.
        EXPECT_EQ(k[0], s.score);
        EXPECT_EQ(k[20], s.plays);
        EXPECT_EQ(k[40], s.deaths);
        EXPECT_EQ(k[60], s.minRetry);
        EXPECT_EQ(k[61], rankd::NEVER_CLEARED) << "stage 1 never cleared";
        EXPECT_EQ(k[80], s.maxScore);
        EXPECT_EQ(k[81], s.playTime);
        EXPECT_EQ(k[82], s.totalRetry);
        // The count grows by one on every upload, even the second step, which improved nothing.
        EXPECT_EQ(k[83], uploads);
    }
    // An unknown account changes nothing, and another's records are its own.
    Kept none{};
    // A name with no account makes upload return false.
    EXPECT_FALSE(store->upload("nobody", stageZero(5, 5, 5, 5, 5, 5), none));
    Kept other = upload("other", stageZero(0, 1, 0, rankd::NEVER_CLEARED, 1, 0));
    EXPECT_EQ(other[0], 0);
    EXPECT_EQ(other[83], 1);
    Rankings r;
    ASSERT_TRUE(store->rankings(r));
    // "other" has a max score of 0 and does not appear in the list, so only "pilot" is in it.
    EXPECT_EQ(r.totals[0], (RankList{{"pilot", 1500}}));
}

// Turns a list into "name=value" strings so a failed comparison prints the whole order.
std::vector<std::string> render(const RankList& list) {
    std::vector<std::string> out;
    for (const RankEntry& e : list) out.push_back(e.name + "=" + std::to_string(e.value));
    return out;
}

TEST_P(StoreTest, RankingsFollowTheirOrdersWithTiesInRegistrationOrder) {
    struct Player {
        const char* id;
        int score, plays, deaths, minRetry, playTime, totalRetry;
    };
    // "zero" never cleared stage 0: it has no score and no fewest retries.
    const Player players[] = {
        {"ann", 900, 5, 4, 2, 300, 4},
        {"bob", 1500, 2, 1, 1, 100, 1},
        {"cid", 900, 9, 8, 3, 500, 8},
        {"zero", 0, 1, 0, rankd::NEVER_CLEARED, 20, 0},
        {"idle", 0, 0, 0, rankd::NEVER_CLEARED, 0, 0},
    };
    for (const Player& p : players) {
        ASSERT_EQ(store->createAccount(p.id, "h"), Store::Created::Ok);
        upload(p.id, stageZero(p.score, p.plays, p.deaths, p.minRetry, p.playTime, p.totalRetry));
    }
    Rankings r;
    ASSERT_TRUE(store->rankings(r));
    using V = std::vector<std::string>;
    // stages is indexed by category, then stage. Scores, plays and deaths go down and fewest
    // retries go up; ann and cid tie at 900, and ann comes first for registering first. idle, with
    // nothing played, is in no list; zero is only in plays, deaths and play time.
    EXPECT_EQ(render(r.stages[0][0]), (V{"bob=1500", "ann=900", "cid=900"}));
    EXPECT_EQ(render(r.stages[1][0]), (V{"cid=9", "ann=5", "bob=2", "zero=1"}));
    EXPECT_EQ(render(r.stages[2][0]), (V{"cid=8", "ann=4", "bob=1", "zero=0"}));
    EXPECT_EQ(render(r.stages[3][0]), (V{"bob=1", "ann=2", "cid=3"}));
    // Nobody played stage 1, so each category's list for it is empty.
    for (int c = 0; c < RANKING_STAGE_CATEGORIES; ++c) EXPECT_TRUE(r.stages[c][1].empty());
    EXPECT_EQ(render(r.totals[0]), (V{"bob=1500", "ann=900", "cid=900"}));
    // This total goes up, with values equal to the total retries (bob 1, ann 4, cid 8); zero, with
    // 0, is not in it.
    EXPECT_EQ(render(r.totals[1]), (V{"bob=1", "ann=4", "cid=8"}));
    EXPECT_EQ(render(r.totals[2]), (V{"cid=500", "ann=300", "bob=100", "zero=20"}));
    EXPECT_EQ(r.accounts, 5);
}

// Fills the store with accounts in bulk, straight through its own
// database (making them one by one would take minutes), then lets the
// database learn its tables' sizes.
void fill(const std::string& kind, const std::string& where, int accounts) {
    // Accounts p1 to pN get values computed from their number by modular arithmetic, and each gets
    // 20 stage rows, 0 to 19, keyed by the account table's seq column: 5000 accounts make 100000
    // stage rows.
    const std::string inserts[] = {
        "INSERT INTO account (name, hash, max_score, play_time, total_retry, uploads)"
        " SELECT 'p' || g, 'h', (g * 7919) % 100000, (g * 104729) % 5000, (g * 31) % 997, 1"
        " FROM generate_series(1, " + std::to_string(accounts) + ") g",
        "INSERT INTO stage (account, stage, score, play, death, min_retry)"
        " SELECT a.seq, s, (a.seq * 7 + s * 13) % 1000, (a.seq + s) % 50, (a.seq * 3 + s) % 40, (a.seq + s * 5) % 10000"
        " FROM account a, generate_series(0, 19) s",
    };
    if (kind == "postgresql") {
        PGconn* c = PQconnectdb(where.c_str());
        // Each result is cleared without being read.
        for (const std::string& sql : inserts) PQclear(PQexec(c, sql.c_str()));
        PQclear(PQexec(c, "ANALYZE"));
        PQfinish(c);
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open(where.c_str(), &db);
    // SQLite has no generate_series of its own here: a recursive count.
    std::string series = "WITH RECURSIVE n(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM n WHERE g < " +
                         std::to_string(accounts) + ")";
    std::string account = series +
                          " INSERT INTO account (name, hash, max_score, play_time, total_retry, uploads)"
                          " SELECT 'p' || g, 'h', (g * 7919) % 100000, (g * 104729) % 5000, (g * 31) % 997, 1 FROM n";
    std::string stages =
        "WITH RECURSIVE s(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM s WHERE x < 19)"
        " INSERT INTO stage (account, stage, score, play, death, min_retry)"
        " SELECT a.seq, x, (a.seq * 7 + x * 13) % 1000, (a.seq + x) % 50, (a.seq * 3 + x) % 40, (a.seq + x * 5) % 10000"
        " FROM account a, s";
    // Both inserts run in one transaction, so SQLite commits once rather than once per statement.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(db, account.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, stages.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

TEST_P(StoreTest, ListsAreCutToTenAndReadFromTheirIndexes) {
    // 5000 accounts are far more than a list holds, so every list must come out full at
    // RANKING_LIST_MAX.
    fill(GetParam(), where, 5000);
    Rankings r;
    ASSERT_TRUE(store->rankings(r));
    EXPECT_EQ(r.accounts, 5000);
    for (const auto& category : r.stages)
        for (const RankList& list : category) EXPECT_EQ(list.size(), static_cast<std::size_t>(RANKING_LIST_MAX));
    for (const RankList& list : r.totals) EXPECT_EQ(list.size(), static_cast<std::size_t>(RANKING_LIST_MAX));

    // Each list walks an index in its own order and stops after ten: no
    // pass over a table, no sort.
    std::string plans = store->explainRankings();
    std::size_t lines = 0;
    // Only text ended by a newline counts as a plan, so a last plan without one would be skipped
    // and the count would come out short.
    for (std::size_t at = 0, end; (end = plans.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string plan = plans.substr(at, end - at);
        SCOPED_TRACE(plan);
        ++lines;
        if (GetParam() == "sqlite") {
            EXPECT_NE(plan.find("INDEX"), std::string::npos);
            // SQLite names a TEMP B-TREE in a plan when it sorts for ORDER BY, so its absence
            // means rows come straight from index order.
            EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos);
        } else {
            // (The per-stage lists sort their 200 rows after the limits.)
            EXPECT_NE(plan.find("Index"), std::string::npos);
            EXPECT_EQ(plan.find("Seq Scan"), std::string::npos);
            std::size_t limit = plan.find("Limit");
            ASSERT_NE(limit, std::string::npos);
            // A Sort may appear only before the first Limit in the line's text.
            EXPECT_EQ(plan.find("Sort", limit), std::string::npos);
        }
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(RANKING_STAGE_CATEGORIES + RANKING_TOTAL_CATEGORIES));
}

// nameOf makes each test's name end in sqlite or postgresql.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values("sqlite", "postgresql"), nameOf);

// The same random history of registrations and uploads, with many ties
// and Japanese names, on both stores: every reply and every list agree.
TEST(StoresAgree, ARandomHistoryGivesTheSameAnswers) {
    testing_support::WorkDir dir{"velmora-store"};
    std::string error;
    // stores[0] is SQLite and stores[1] PostgreSQL; both receive every call in the same order.
    std::unique_ptr<Store> stores[2];
    for (int i = 0; i < 2; ++i) {
        std::string where = storeAddress(i == 0 ? "sqlite" : "postgresql", dir.path());
        ASSERT_FALSE(where.empty()) << rankd_test::PgServer::shared().error();
        stores[i] = rankd::openStore(where, 2, error);
        ASSERT_TRUE(stores[i]) << error;
    }
    // A fixed seed gives the same history each run, so a failure replays at the step SCOPED_TRACE
    // reports.
    std::mt19937 rng(17);
    // Gives 0 to n - 1 by taking the generator's output modulo n.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<std::string> names;
    const char* kana[] = {"ナ", "ギ", "サ", "ア", "イ", "ウ"};
    for (int step = 0; step < 250; ++step) {
        SCOPED_TRACE(step);
        // Registers on about one step in four while fewer than 40 names exist; names come from p0
        // to p59 or two of six kana (36 pairs), so repeats are common and both stores must agree
        // on Taken.
        if (names.size() < 40 && pick(4) == 0) {
            std::string name = pick(2) ? "p" + std::to_string(pick(60)) : std::string(kana[pick(6)]) + kana[pick(6)];
            Store::Created a = stores[0]->createAccount(name, "h"), b = stores[1]->createAccount(name, "h");
            ASSERT_EQ(a, b);
            // Only names both stores accepted are used for uploads.
            if (a == Store::Created::Ok) names.push_back(name);
            continue;
        }
        // Small ranges, so that values tie often; an unknown name now and then.
        std::string id = names.empty() || pick(20) == 0 ? "nobody" : names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))];
        Upload u;
        for (int s = 0; s < rankd::STAGES; ++s) {
            // A stage score is 0 one time in three, otherwise 0 to 400 in steps of 100.
            u.score[s] = pick(3) == 0 ? 0 : pick(5) * 100;
            u.play[s] = pick(4);
            u.death[s] = pick(4);
            u.minRetry[s] = pick(3) == 0 ? rankd::NEVER_CLEARED : pick(5);
        }
        u.maxScore = pick(4) * 1000;
        u.playTime = pick(5);
        u.totalRetry = pick(6);
        Kept a{}, b{};
        // Both uploads run before the comparison, so both stores see the same history even when
        // they disagree.
        bool okA = stores[0]->upload(id, u, a), okB = stores[1]->upload(id, u, b);
        ASSERT_EQ(okA, okB);
        if (okA) {
            // Kept records are compared whole, and only when both stores accepted the upload.
            ASSERT_EQ(a, b);
        }
    }
    Rankings a, b;
    ASSERT_TRUE(stores[0]->rankings(a));
    ASSERT_TRUE(stores[1]->rankings(b));
    // More than ten accounts make sure the rankings compared below hold real lists.
    EXPECT_GT(a.accounts, 10);
    EXPECT_TRUE(a == b);
}

}  // namespace
