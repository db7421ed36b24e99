// Logins and hashing: one hash per attempt whether the ID exists or not,
// failed attempts limited per account and per address, a queue of hashes
// that answers 503 at once rather than too late, eight characters for a
// new password, and totals capped to what the game can produce.
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "limiter.h"
#include "pool.h"
#include "protocol/ranking_protocol.h"
#include "rankd_harness.h"
#include "store.h"
#include "support/work_dir.h"

using namespace rankd_test;

namespace {

TEST(LimitKeys, AnAddressCountsByItsNetwork) {
    struct Case {
        const char* address;
        const char* key;
    };
    const Case cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"::ffff:192.0.2.9", "192.0.2.9"},
        {"?", "?"},
    };
    for (const Case& c : cases) EXPECT_EQ(rankd::addressKey(c.address), c.key) << c.address;
}

TEST(WorkPool, RefusesAJobThatWouldWaitTooLong) {
    // One worker, 0.5 s of waiting allowed, 0.1 s a job: five may wait.
    rankd::WorkPool pool(1, 0.5, 0.1);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> done{0};
    auto job = [&] {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return release; });
        ++done;
    };
    int retry = 0, accepted = 0;
    for (int i = 0; i < 20; ++i) accepted += pool.submit(job, retry) ? 1 : 0;
    // The one running and five waiting; the first may not have started yet.
    EXPECT_GE(accepted, 5);
    EXPECT_LE(accepted, 6);
    EXPECT_GE(retry, 1);
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    pool.stop();
    EXPECT_EQ(done, accepted) << "every accepted job ran";
}

TEST(WorkPool, TheFirstJobTimedReplacesTheGuess) {
    // Guessed 100 s a job: one may wait. Quick jobs then let many wait,
    // from the first one done (an average with the guess would not).
    rankd::WorkPool pool(1, 10, 100);
    EXPECT_EQ(pool.waitingMax(), 1u);
    int retry = 0;
    std::atomic<int> done{0};
    ASSERT_TRUE(pool.submit([&] { ++done; }, retry));
    while (done == 0) std::this_thread::yield();
    pool.stop();
    EXPECT_LT(pool.jobSeconds(), 1.0);
    EXPECT_GT(pool.waitingMax(), 10u);
}

class RankdLogin : public ::testing::Test {
protected:
    testing_support::WorkDir dir{"velmora-rankd-login"};
};

long long healthFigure(int port, const std::string& name) {
    Reply r = roundTrip(port, request("GET", "/health"));
    std::size_t at = r.body.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::atoll(r.body.c_str() + at + name.size() + 2);
}

TEST_F(RankdLogin, AnUnknownIdCostsOneHashLikeAWrongPassword) {
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    ASSERT_EQ(post(server.port(), RANKING_REGISTER_PATH, registration("known", "right-password")).status, 200);
    struct Case {
        const char* what;
        std::string form;
        bool accepted;
    };
    const Case cases[] = {
        {"a wrong password", uploadForm("known", "wrong-password", 1), false},
        {"an unknown ID", uploadForm("unknown", "right-password", 1), false},
        {"an ID no account can have", uploadForm(std::string(40, 'x'), "right-password", 1), false},
        {"the right password", uploadForm("known", "right-password", 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long long before = healthFigure(server.port(), "hashes");
        Reply r = post(server.port(), RANKING_UPLOAD_PATH, c.form);
        EXPECT_EQ(r.body == "N", !c.accepted) << r.body;
        EXPECT_EQ(healthFigure(server.port(), "hashes"), before + 1);
    }
}

// Sends forms from one address, a few at a time; the replies in order.
std::vector<Reply> uploadsFrom(int port, const char* from, const std::vector<std::string>& forms) {
    std::vector<Reply> replies(forms.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 3; ++c)
        clients.emplace_back([&] {
            for (std::size_t i; (i = next++) < forms.size();) replies[i] = postPatiently(port, RANKING_UPLOAD_PATH, forms[i], from);
        });
    for (auto& t : clients) t.join();
    return replies;
}

TEST_F(RankdLogin, FailedLoginsAreLimitedPerAccountAndAddressAndPerAddressAndLogged) {
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    for (const char* id : {"target", "bystander"})
        ASSERT_EQ(post(server.port(), RANKING_REGISTER_PATH, registration(id, "the-real-one")).status, 200);

    // An account from one address: ten guesses, then 429 there.
    std::vector<std::string> guesses;
    for (int i = 0; i < 10; ++i) guesses.push_back(uploadForm("target", "guess-number-" + std::to_string(i), 1));
    for (const Reply& r : uploadsFrom(server.port(), "127.0.6.1", guesses)) EXPECT_EQ(r.body, "N");
    Reply limited = post(server.port(), RANKING_UPLOAD_PATH, uploadForm("target", "guess-number-x", 1), "127.0.6.1");
    EXPECT_EQ(limited.status, 429);
    EXPECT_GE(std::atoi(limited.headers["retry-after"].c_str()), 1);
    EXPECT_NE(limited.body.substr(0, 1), "N") << "the game would take the account for unknown";
    EXPECT_EQ(post(server.port(), RANKING_UPLOAD_PATH, uploadForm("target", "the-real-one", 1), "127.0.6.1").status, 429);
    // The owner, from an address of their own, is let in at once: a
    // stranger's failures never lock the owner out.
    EXPECT_EQ(numbers(post(server.port(), RANKING_UPLOAD_PATH, uploadForm("target", "the-real-one", 1), "127.0.6.2").body).size(),
              static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS));
    // And a second stranger still gets ten guesses of its own, no more.
    const std::vector<std::string> stranger(10, uploadForm("target", "other-guess", 1));
    for (const Reply& r : uploadsFrom(server.port(), "127.0.6.3", stranger)) EXPECT_EQ(r.body, "N");
    EXPECT_EQ(post(server.port(), RANKING_UPLOAD_PATH, uploadForm("target", "other-guess", 1), "127.0.6.3").status, 429);
    // Other accounts from the same address are still open to it.
    EXPECT_EQ(numbers(post(server.port(), RANKING_UPLOAD_PATH, uploadForm("bystander", "the-real-one", 1), "127.0.6.1").body).size(),
              static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS));

    // An address: thirty failures on as many IDs (a few more while tokens
    // come back), then 429 for any ID.
    std::vector<std::string> spray;
    for (int i = 0; i < 30; ++i) spray.push_back(uploadForm("nobody" + std::to_string(i), "whatever-pass", 1));
    for (const Reply& r : uploadsFrom(server.port(), "127.0.7.1", spray)) EXPECT_EQ(r.body, "N");
    int more = 0;
    while (more < 10 && post(server.port(), RANKING_UPLOAD_PATH, uploadForm("more" + std::to_string(more), "whatever-pass", 1),
                             "127.0.7.1").status != 429)
        ++more;
    EXPECT_LT(more, 10);
    EXPECT_EQ(post(server.port(), RANKING_UPLOAD_PATH, uploadForm("bystander", "the-real-one", 1), "127.0.7.1").status, 429);
    EXPECT_EQ(numbers(post(server.port(), RANKING_UPLOAD_PATH, uploadForm("bystander", "the-real-one", 1), "127.0.7.2").body).size(),
              static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS));

    // Each failure is in the log, with its ID and address, never a password.
    std::string log = server.errorLog();
    EXPECT_NE(log.find("failed login for \"target\" from 127.0.6.1"), std::string::npos) << log;
    EXPECT_NE(log.find("failed login for \"nobody29\" from 127.0.7.1"), std::string::npos);
    EXPECT_EQ(log.find("guess-number"), std::string::npos);
    EXPECT_EQ(log.find("whatever-pass"), std::string::npos);
}

TEST_F(RankdLogin, HashesThatWouldWaitTooLongAreRefusedAtOnce) {
    // One hashing worker and a fifth of a second of queue.
    Rankd server(dir.path(), {"--hash-threads", "1", "--hash-wait", "200"});
    ASSERT_GT(server.port(), 0);
    const int clients = 24;
    std::vector<Reply> replies(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            std::string from = "127.0.8." + std::to_string(i + 1);
            replies[i] = post(server.port(), RANKING_UPLOAD_PATH, uploadForm("who" + std::to_string(i), "any-password", 1),
                              from.c_str());
        });
    }
    for (auto& t : threads) t.join();
    int busy = 0, answered = 0;
    for (const Reply& r : replies) {
        if (r.status == 503) {
            ++busy;
            EXPECT_GE(std::atoi(r.headers.count("retry-after") ? r.headers.at("retry-after").c_str() : "0"), 1);
            EXPECT_NE(r.body.substr(0, 1), "N");
        } else {
            EXPECT_EQ(r.body, "N");
            ++answered;
        }
    }
    EXPECT_GT(busy, 0);
    EXPECT_GT(answered, 0);
    EXPECT_EQ(busy + answered, clients);
}

TEST_F(RankdLogin, NewPasswordsNeedEightCharactersOldOnesStillWork) {
    // An account made when four characters were enough.
    {
        std::string error;
        auto store = rankd::openStore((dir.path() / "rankd.db").string(), 1, error);
        ASSERT_TRUE(store) << error;
        char hash[crypto_pwhash_STRBYTES];
        ASSERT_EQ(crypto_pwhash_str(hash, "p4ss", 4, crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE), 0);
        ASSERT_EQ(store->createAccount("veteran", hash), rankd::Store::Created::Ok);
    }
    Rankd server(dir.path(), {"--db", "rankd.db"});
    ASSERT_GT(server.port(), 0);
    struct Case {
        const char* password;
        int status;
    };
    const Case cases[] = {{"seven77", 400}, {"eight888", 200}, {"p4ss", 400}, {"", 400}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        Reply r = post(server.port(), RANKING_REGISTER_PATH, registration("new" + std::to_string(n++), c.password));
        EXPECT_EQ(r.status, c.status);
        if (c.status == 400) {
            EXPECT_NE(r.body.find("8 to 32"), std::string::npos);
        }
    }
    EXPECT_EQ(numbers(post(server.port(), RANKING_UPLOAD_PATH, uploadForm("veteran", "p4ss", 5)).body).size(),
              static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS));
}

TEST_F(RankdLogin, TotalsAreCappedToWhatTheGameCanProduce) {
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    ASSERT_EQ(post(server.port(), RANKING_REGISTER_PATH, registration("forger", "forger-pass")).status, 200);
    auto list = [](const std::string& v) {
        std::string s = v;
        for (int i = 1; i < RANKING_STAGES; ++i) s += "," + v;
        return s;
    };
    const std::string most = std::to_string(INT_MAX), least = std::to_string(INT_MIN);
    std::string form = registration("forger", "forger-pass") + "&maxScore=" + most + "&playTime=" + most +
                       "&totalRetry=" + most + "&stageScore=" + list(most) + "&stagePlay=" + list(most) +
                       "&stageDeath=" + list(most) + "&stageMinRetry=" + list(least);
    std::vector<long long> kept = numbers(post(server.port(), RANKING_UPLOAD_PATH, form).body);
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS));
    for (int s = 0; s < RANKING_STAGES; ++s) {
        EXPECT_EQ(kept[s], STAGE_SCORE_CAP);
        EXPECT_EQ(kept[20 + s], PLAY_COUNT_CAP);
        EXPECT_EQ(kept[40 + s], PLAY_COUNT_CAP);
        EXPECT_EQ(kept[60 + s], RANKING_NEVER_CLEARED) << "a negative count of retries is no clear";
    }
    EXPECT_EQ(kept[80], TOTAL_SCORE_CAP);
    EXPECT_EQ(kept[81], PLAY_TIME_CAP);
    EXPECT_EQ(kept[82], PLAY_COUNT_CAP);
    // Below zero is zero.
    form = registration("forger", "forger-pass") + "&maxScore=" + least + "&playTime=-5&totalRetry=-1&stageScore=" +
           list("-7") + "&stagePlay=" + list("-1") + "&stageDeath=" + list("-1") + "&stageMinRetry=" + list("3");
    kept = numbers(post(server.port(), RANKING_UPLOAD_PATH, form).body);
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS));
    EXPECT_EQ(kept[60], 3);
    EXPECT_EQ(kept[80], TOTAL_SCORE_CAP) << "kept at its best";
}

}  // namespace
