// velmora-rankd on each store, as a program: a SIGKILL in the middle of an
// upload storm loses no upload it acknowledged; processes sharing one
// PostgreSQL database see each other's uploads; downloads come from memory
// even while the database is away.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pg_server.h"
#include "protocol/ranking_protocol.h"
#include "rankd_harness.h"
#include "support/work_dir.h"

using namespace rankd_test;

namespace {

constexpr const char* PASSWORD = "storm-password";

std::string storeAddress(const std::string& kind, const std::filesystem::path& dir) {
    if (kind == "sqlite") return (dir / "rankd.db").string();
    PgServer& pg = PgServer::shared();
    return pg.ok() ? pg.newDatabase() : "";
}

class ServiceStore : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        where = storeAddress(GetParam(), dir.path());
        ASSERT_FALSE(where.empty()) << PgServer::shared().error();
    }
    testing_support::WorkDir dir{"velmora-rankd-store"};
    std::string where;
};

std::string nameOf(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

// Registers ids at once from several clients (each hash takes a while).
void registerAll(int port, const std::vector<std::string>& ids) {
    std::vector<std::thread> clients;
    std::vector<int> status(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        clients.emplace_back([&, i] { status[i] = postPatiently(port, RANKING_REGISTER_PATH, registration(ids[i], PASSWORD)).status; });
    for (auto& t : clients) t.join();
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(status[i], 200) << ids[i];
}

// Each account keeps at least the score and the number of uploads last
// acknowledged to it (an upload of zeros lowers nothing and shows what is
// kept); the numbers of uploads become what is kept now.
void checkKept(int port, const std::vector<std::string>& ids, const std::vector<long long>& ackedScore,
               std::vector<long long>& ackedUploads) {
    std::vector<Reply> replies(ids.size());
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < ids.size(); ++i)
        clients.emplace_back([&, i] { replies[i] = postPatiently(port, RANKING_UPLOAD_PATH, uploadForm(ids[i], PASSWORD, 0, 0, 0, 0)); });
    for (auto& t : clients) t.join();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        std::vector<long long> kept = numbers(replies[i].body);
        ASSERT_EQ(kept.size(), static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS)) << replies[i].status << " " << replies[i].body;
        EXPECT_GE(kept[0], ackedScore[i]);
        EXPECT_GE(kept[80], ackedScore[i]);
        EXPECT_GE(kept[83] - 1, ackedUploads[i]);
        ackedUploads[i] = kept[83];
    }
}

TEST_P(ServiceStore, AKillDuringAnUploadStormLosesNoAcknowledgedUpload) {
    const int clients = 4;
    std::vector<std::string> ids;
    for (int i = 0; i < clients; ++i) ids.push_back("storm" + std::to_string(i));
    // What each client's account had acknowledged: its best score (every
    // upload sends a higher one) and its number of uploads.
    std::vector<long long> ackedScore(clients, 0), ackedUploads(clients, 0);
    std::vector<int> nextScore(clients, 1);
    int acknowledged = 0;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Rankd server(dir.path(), {"--db", where});
        ASSERT_GT(server.port(), 0) << server.errorLog();
        if (round == 0) registerAll(server.port(), ids);

        // What was acknowledged before the last kill is all there.
        checkKept(server.port(), ids, ackedScore, ackedUploads);

        std::atomic<bool> stop{false};
        std::atomic<int> acks{0};
        std::vector<std::thread> storm;
        for (int i = 0; i < clients; ++i) {
            storm.emplace_back([&, i] {
                while (!stop) {
                    int score = nextScore[i]++;
                    Reply r = post(server.port(), RANKING_UPLOAD_PATH, uploadForm(ids[i], PASSWORD, score));
                    std::vector<long long> kept = numbers(r.body);
                    if (r.status != 200 || kept.size() != static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS)) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        continue;
                    }
                    ackedScore[i] = score;
                    ackedUploads[i] = kept[83];
                    ++acks;
                }
            });
        }
        // Kill once some uploads are through, while the others are in hand.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (acks < 5 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        server.stop(SIGKILL);
        stop = true;
        for (auto& t : storm) t.join();
        acknowledged += acks;
    }
    EXPECT_GE(acknowledged, 10) << "too few uploads acknowledged for the kills to show anything";

    Rankd last(dir.path(), {"--db", where});
    ASSERT_GT(last.port(), 0);
    checkKept(last.port(), ids, ackedScore, ackedUploads);
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceStore, ::testing::Values("sqlite", "postgresql"), nameOf);

bool commonListsName(int port, const std::string& name) {
    Reply r = post(port, RANKING_COMMON_PATH, RANKING_DOWNLOAD_FORM);
    return r.status == 200 && ("," + r.body + ",").find("," + name + ",") != std::string::npos;
}

TEST(ServicePostgres, ProcessesSharingADatabaseSeeEachOthersChanges) {
    testing_support::WorkDir dir{"velmora-rankd-shared"};
    std::string where = storeAddress("postgresql", dir.path());
    ASSERT_FALSE(where.empty()) << PgServer::shared().error();
    std::filesystem::create_directory(dir.path() / "a");
    std::filesystem::create_directory(dir.path() / "b");
    Rankd a(dir.path() / "a", {"--db", where});
    Rankd b(dir.path() / "b", {"--db", where});
    ASSERT_GT(a.port(), 0) << a.errorLog();
    ASSERT_GT(b.port(), 0) << b.errorLog();

    EXPECT_EQ(post(a.port(), RANKING_REGISTER_PATH, registration("alpha", PASSWORD)).status, 200);
    EXPECT_EQ(post(b.port(), RANKING_REGISTER_PATH, registration("alpha", PASSWORD)).status, 409);
    EXPECT_FALSE(commonListsName(b.port(), "alpha"));
    EXPECT_EQ(numbers(post(a.port(), RANKING_UPLOAD_PATH, uploadForm("alpha", PASSWORD, 700)).body).size(),
              static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS));
    // b rebuilds its lists when it hears of a's upload.
    bool seen = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!seen && std::chrono::steady_clock::now() < until) {
        seen = commonListsName(b.port(), "alpha");
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(seen);
}

TEST(ServicePostgres, DownloadsComeFromMemoryWhileTheDatabaseIsAway) {
    testing_support::WorkDir dir{"velmora-rankd-away"};
    PgServer& pg = PgServer::shared();
    std::string where = storeAddress("postgresql", dir.path());
    ASSERT_FALSE(where.empty()) << pg.error();
    Rankd server(dir.path(), {"--db", where});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    ASSERT_EQ(post(server.port(), RANKING_REGISTER_PATH, registration("steady", PASSWORD)).status, 200);
    ASSERT_EQ(post(server.port(), RANKING_UPLOAD_PATH, uploadForm("steady", PASSWORD, 300)).status, 200);
    Reply score = post(server.port(), RANKING_SCORE_PATH, RANKING_DOWNLOAD_FORM);
    Reply common = post(server.port(), RANKING_COMMON_PATH, RANKING_DOWNLOAD_FORM);
    ASSERT_TRUE(commonListsName(server.port(), "steady"));

    ASSERT_TRUE(pg.stop());
    for (int i = 0; i < 3; ++i) {
        Reply s = post(server.port(), RANKING_SCORE_PATH, RANKING_DOWNLOAD_FORM);
        Reply c = post(server.port(), RANKING_COMMON_PATH, RANKING_DOWNLOAD_FORM);
        EXPECT_EQ(s.status, 200);
        EXPECT_EQ(s.body, score.body);
        EXPECT_EQ(c.body, common.body);
    }
    // An upload cannot be stored meanwhile, and says so.
    Reply refused = post(server.port(), RANKING_UPLOAD_PATH, uploadForm("steady", PASSWORD, 400));
    EXPECT_NE(refused.status, 200);
    EXPECT_NE(refused.body.substr(0, 1), "N") << "the game would take the account for unknown";

    // Back again: the server reconnects by itself.
    ASSERT_TRUE(pg.start()) << pg.error();
    Reply again = post(server.port(), RANKING_UPLOAD_PATH, uploadForm("steady", PASSWORD, 500));
    EXPECT_EQ(numbers(again.body).size(), static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS)) << again.body;
}

}  // namespace
