// What velmora-rankd answers: the game's three requests, the registration
// page and the health check, on top of the HTTP layer, the store, the
// ranking snapshot and the hashing workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "boards.h"
#include "http.h"
#include "limiter.h"
#include "pages.h"
#include "log.h"
#include "pool.h"
#include "rankings.h"
#include "store.h"

namespace rankd {

struct ServiceOptions {
    unsigned hashThreads = 0;  // 0: one per core
    // A login or registration that would wait longer than this for a
    // hashing worker is answered 503 at once.
    double hashWaitSeconds = 2;
    // What costs a hash, limited (limiter.h): a burst, then one every so
    // many seconds. Failed logins (a success costs nothing) for one
    // account from one address, and for one address whatever the
    // accounts; registrations from one address; accepted uploads, scores
    // and runs alike, of one account and from one address. A player's
    // first upload shares up to one run a stage besides the records.
    Rate loginsPerAccount{10, 30}, loginsPerAddress{30, 10};
    Rate registrations{10, 360};
    Rate uploadsPerAccount{100, 10}, uploadsPerAddress{200, 5};
    // Packs published, besides the upload they count as: of one account
    // and from one address, an hour's worth.
    Rate packsPerAccount{10, 360}, packsPerAddress{20, 180};
    // How long a session token lasts.
    long long tokenSeconds = 4 * 3600;
};

// The language of the page a request asks for, and the headers every page
// answer carries for it (the switch's cookie when the query chose).
Lang pageLangOf(const Request& request);
void pageHeaders(Response& r, const Request& request);

class Service {
public:
    Service(Store& store, RankingCache& cache, Log& log, ServiceOptions options);
    ~Service();
    // Workers the options ask for.
    static unsigned hashThreads(const ServiceOptions& options);
    // Takes run uploads and serves the time boards (call before install).
    void enableRuns(const StageSet& stages, BoardCache& boards);
    // Puts the routes on the server.
    void install(HttpServer& http);
    // Finishes the jobs in hand; no new ones are taken.
    void stop();

private:
    enum class Login { Ok, Wrong, Failed };
    // Who a reply is for: the registration page, the game's three requests,
    // the plain-text API of the time boards.
    enum class Kind { Page, Game, Api };

    void registration(const std::shared_ptr<Exchange>& ex);
    void upload(const std::shared_ptr<Exchange>& ex);
    void download(const std::shared_ptr<Exchange>& ex, bool common);
    void health(const std::shared_ptr<Exchange>& ex);
    void leaderboard(const std::shared_ptr<Exchange>& ex);
    // The time boards (service_runs.cpp).
    void runUpload(const std::shared_ptr<Exchange>& ex);
    // POST /api/session: a login once, a token for the uploads after it.
    void session(const std::shared_ptr<Exchange>& ex);
    // The account a token names, "" when it is wrong or expired.
    std::string tokenAccount(const std::string& token);
    void readSessionKey();
    void boardReply(const std::shared_ptr<Exchange>& ex);
    void runDownload(const std::shared_ptr<Exchange>& ex);
    void stageList(const std::shared_ptr<Exchange>& ex);
    void installRuns(HttpServer& http);
    // The pack hub (service_packs.cpp).
    void installPacks(HttpServer& http);
    void packUpload(const std::shared_ptr<Exchange>& ex);
    void packList(const std::shared_ptr<Exchange>& ex);
    // GET /api/pack/CODE[/V] and POST /api/pack/CODE/like.
    void packRequest(const std::shared_ptr<Exchange>& ex);
    void packLike(const std::shared_ptr<Exchange>& ex, const std::string& code);
    // A run of a pack's stage, after its login: judged and kept on the
    // board of the stage's version.
    void packRun(const std::shared_ptr<Exchange>& ex, const std::string& id, const std::string& text,
                 const std::string& code);
    // The boards of pack stages: path is what follows ".../pack/".
    void packBoard(const std::shared_ptr<Exchange>& ex, const std::string& path);
    void packBoardRun(const std::shared_ptr<Exchange>& ex, const std::string& path);
    std::vector<Bucket> packBuckets(const std::shared_ptr<Exchange>& ex, const std::string& id) const;
    void timesPage(const std::shared_ptr<Exchange>& ex);
    // Runs a board read on the board readers, or answers 503 at once.
    void readBoard(const std::shared_ptr<Exchange>& ex, std::function<void()> job);
    // Runs job on a worker, or answers 503 at once when too many wait
    // (and returns false).
    bool submit(const std::shared_ptr<Exchange>& ex, Kind kind, std::function<void()> job);
    // A login as every upload makes it: on a worker, a token from each of
    // its buckets (failed logins and uploads; 429 when one is empty), then
    // the hash and, by its outcome, ok, wrong (logged) or failed. A
    // success gives the failed logins' tokens back, a wrong password the
    // uploads'.
    void withLogin(const std::shared_ptr<Exchange>& ex, const std::string& id, const std::string& password, Kind kind,
                   std::function<void()> ok, std::function<void()> wrong, std::function<void()> failed);
    // The upload limits' buckets of an account from the request's address.
    std::vector<Bucket> uploadBuckets(const std::shared_ptr<Exchange>& ex, const std::string& id) const;
    // An upload already signed in (a session token): no hash and no login
    // counted, but a token from each upload bucket (429 when one is empty)
    // before ok runs on a worker.
    void withUpload(const std::shared_ptr<Exchange>& ex, const std::string& id, Kind kind, std::function<void()> ok,
                    std::function<void()> failed);
    // One hash, always: an unknown ID is checked against a stand-in hash
    // so that it costs what a wrong password costs.
    Login login(const std::string& id, const std::string& password);
    void probe();
    // 429 at once when this process already found one of the buckets
    // empty (true: answered).
    bool refusedBefore(const std::shared_ptr<Exchange>& ex, Kind kind, const std::vector<Bucket>& buckets);
    // Takes a token from each bucket in the store; Refused: answered 429,
    // the waits remembered.
    Store::Taken take(const std::shared_ptr<Exchange>& ex, Kind kind, const std::vector<Bucket>& buckets);
    void giveBack(const std::vector<Bucket>& buckets);

    Store& store_;
    RankingCache& cache_;
    Log& log_;
    ServiceOptions options_;
    std::unique_ptr<WorkPool> pool_;
    std::string standIn_;  // hash of a password nobody knows
    Refusals refused_;
    std::atomic<unsigned long long> hashes_{0};
    std::atomic<unsigned long long> runsJudged_{0};
    const StageSet* stages_ = nullptr;
    BoardCache* boards_ = nullptr;
    HttpServer* http_ = nullptr;

    // The store's health, probed once a second off the request path.
    std::thread prober_;
    std::mutex probeLock_;
    std::condition_variable probeWake_;
    bool stopping_ = false;
    bool storeHealthy_ = true;
    std::string storeProblem_;
    // Read again every second, so that a key replaced by the operator
    // holds in every process within a second.
    std::string sessionKey_;
};

// Checks the service shares with the tests: an ID as the page registers it
// (UTF-8), a new password.
bool validId(const std::string& id);
bool validPassword(const std::string& password);

// An upload's values brought into what the game can produce.
void capUpload(Upload& u);

}  // namespace rankd
