#include "service.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "form.h"
#include "pages.h"
#include "session.h"
#include "text.h"

namespace rankd {

namespace {

const char* const GAME_TYPE = "text/plain; charset=Shift_JIS";
const char* const PAGE_TYPE = "text/html; charset=utf-8";

Response pageResponse(int status, const std::string& message, const std::string& id = "") {
    Response r;
    r.status = status;
    r.contentType = PAGE_TYPE;
    r.body = registrationPage(message, status == 200, id);
    return r;
}

// The game reads any reply to an upload that starts with "N" as "no such
// account": no other answer may start so.
Response gameResponse(int status, std::string body) {
    Response r;
    r.status = status;
    r.contentType = GAME_TYPE;
    r.body = std::move(body);
    return r;
}

unsigned cores() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

std::string hashOf(const std::string& password) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return "";
    return hash;
}

}  // namespace

bool validId(const std::string& id) { return idProblem(id).empty(); }

bool validPassword(const std::string& pw) {
    if (pw.size() < static_cast<std::size_t>(RANKING_PASSWORD_MIN) ||
        pw.size() > static_cast<std::size_t>(RANKING_TEXT_MAX))
        return false;
    for (unsigned char c : pw)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

void capUpload(Upload& u) {
    u.maxScore = std::clamp(u.maxScore, 0, TOTAL_SCORE_CAP);
    u.playTime = std::clamp(u.playTime, 0, PLAY_TIME_CAP);
    u.totalRetry = std::clamp(u.totalRetry, 0, PLAY_COUNT_CAP);
    for (int s = 0; s < STAGES; ++s) {
        u.score[s] = std::clamp(u.score[s], 0, STAGE_SCORE_CAP);
        u.play[s] = std::clamp(u.play[s], 0, PLAY_COUNT_CAP);
        u.death[s] = std::clamp(u.death[s], 0, PLAY_COUNT_CAP);
        if (u.minRetry[s] < 0 || u.minRetry[s] > NEVER_CLEARED) u.minRetry[s] = NEVER_CLEARED;
    }
}

unsigned Service::hashThreads(const ServiceOptions& options) { return options.hashThreads ? options.hashThreads : cores(); }

Service::Service(Store& store, RankingCache& cache, Log& log, ServiceOptions options)
    : store_(store),
      cache_(cache),
      log_(log),
      options_(options),
      accounts_(options.accountBurst, options.accountRefillSeconds),
      addresses_(options.addressBurst, options.addressRefillSeconds) {
    // The stand-in hash also tells how long one hash takes here, the
    // workers' first estimate.
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    auto start = std::chrono::steady_clock::now();
    standIn_ = hashOf(std::string(reinterpret_cast<char*>(secret), sizeof secret));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pool_ = std::make_unique<WorkPool>(hashThreads(options_), options_.hashWaitSeconds, took);
    readSessionKey();
    prober_ = std::thread([this] { probe(); });
}

Service::~Service() { stop(); }

void Service::stop() {
    pool_->stop();
    {
        std::lock_guard<std::mutex> g(probeLock_);
        stopping_ = true;
    }
    probeWake_.notify_all();
    if (prober_.joinable()) prober_.join();
}

void Service::readSessionKey() {
    std::string key;
    if (!store_.sessionKey(newSessionKey(), key)) return;
    std::lock_guard<std::mutex> g(probeLock_);
    sessionKey_ = key;
}

std::string Service::tokenAccount(const std::string& token) {
    std::string key, id;
    {
        std::lock_guard<std::mutex> g(probeLock_);
        key = sessionKey_;
    }
    const long long now = static_cast<long long>(std::time(nullptr));
    return checkToken(key, token, now, id) == TokenCheck::Ok ? id : "";
}

void Service::probe() {
    std::unique_lock<std::mutex> g(probeLock_);
    while (!stopping_) {
        g.unlock();
        std::string why;
        bool ok = store_.healthy(why);
        if (ok) readSessionKey();
        g.lock();
        if (ok != storeHealthy_) log_.error(ok ? "velmora-rankd: the store answers again" : "velmora-rankd: the store fails: " + why);
        storeHealthy_ = ok;
        storeProblem_ = why;
        probeWake_.wait_for(g, std::chrono::seconds(1), [this] { return stopping_; });
    }
}

void Service::install(HttpServer& http) {
    http_ = &http;
    http.route(RANKING_REGISTER_PATH, {"GET", "HEAD", "POST"}, [this](const std::shared_ptr<Exchange>& ex) {
        if (ex->request.method == "POST") return registration(ex);
        ex->respond(pageResponse(200, ""));
    });
    http.route(RANKING_UPLOAD_PATH, {"POST"}, [this](const std::shared_ptr<Exchange>& ex) { upload(ex); });
    http.route(RANKING_SCORE_PATH, {"POST"}, [this](const std::shared_ptr<Exchange>& ex) { download(ex, false); });
    http.route(RANKING_COMMON_PATH, {"POST"}, [this](const std::shared_ptr<Exchange>& ex) { download(ex, true); });
    http.route("/health", {"GET", "HEAD"}, [this](const std::shared_ptr<Exchange>& ex) { health(ex); });
    http.route(std::string(LEADERBOARD_PATH, std::strlen(LEADERBOARD_PATH) - 1) + "*", {"GET", "HEAD"},
               [this](const std::shared_ptr<Exchange>& ex) { leaderboard(ex); });
    if (boards_) installRuns(http);
}

bool Service::submit(const std::shared_ptr<Exchange>& ex, Kind kind, std::function<void()> job) {
    int retryAfter = 1;
    if (pool_->submit(std::move(job), retryAfter)) return true;
    Response r = kind == Kind::Page ? pageResponse(503, "The server is busy. Please try again in a few seconds.")
                                    : gameResponse(503, "busy, try again later\n");
    if (kind == Kind::Api) r.contentType = Response().contentType;
    r.headers.emplace_back("Retry-After", std::to_string(retryAfter));
    ex->respond(std::move(r));
    return false;
}

void Service::registration(const std::shared_ptr<Exchange>& ex) {
    Form form;
    if (!parseForm(ex->request.body, form)) return ex->respond(pageResponse(400, "The form is too large."));
    std::string id = field(form, "id");
    std::string pw = field(form, "password");
    std::string problem = idProblem(id);
    if (!problem.empty()) return ex->respond(pageResponse(400, problem, id));

    submit(ex, Kind::Page, [this, ex, id, pw] {
        // A taken ID is said first, whatever the password.
        std::string existing;
        switch (store_.passwordHash(id, existing)) {
            case Store::Found::Yes: return ex->respond(pageResponse(409, "That ID is taken. Please choose another.", id));
            case Store::Found::Failed:
                return ex->respond(pageResponse(500, "The server could not read its store. Please try again."));
            case Store::Found::No: break;
        }
        if (!validPassword(pw))
            return ex->respond(pageResponse(400, "The password must be 8 to 32 printable characters.", id));
        std::string hash = hashOf(pw);
        ++hashes_;
        if (hash.empty())
            return ex->respond(pageResponse(500, "The server could not create the account. Please try again."));
        switch (store_.createAccount(id, hash)) {
            case Store::Created::Ok:
                cache_.committed();
                return ex->respond(pageResponse(200, "Account " + id + " created."));
            case Store::Created::Taken:
                return ex->respond(pageResponse(409, "That ID is taken. Please choose another.", id));
            case Store::Created::Failed:
                return ex->respond(pageResponse(500, "The server could not store the account. Please try again."));
        }
    });
}

Service::Login Service::login(const std::string& id, const std::string& pw) {
    std::string hash;
    Store::Found found = Store::Found::No;
    // Neither can belong to an account when out of range; no need to look.
    if (validId(id) && pw.size() <= static_cast<std::size_t>(RANKING_TEXT_MAX)) found = store_.passwordHash(id, hash);
    if (found == Store::Found::Failed) return Login::Failed;
    if (found == Store::Found::No) hash = standIn_;
    bool match = crypto_pwhash_str_verify(hash.c_str(), pw.c_str(), pw.size()) == 0;
    ++hashes_;
    return found == Store::Found::Yes && match ? Login::Ok : Login::Wrong;
}

void Service::upload(const std::shared_ptr<Exchange>& ex) {
    Form form;
    if (!parseForm(ex->request.body, form)) return ex->respond(gameResponse(400, "bad upload form"));
    Upload u;
    bool numbers = parseInt(field(form, "maxScore"), u.maxScore) && parseInt(field(form, "playTime"), u.playTime) &&
                   parseInt(field(form, "totalRetry"), u.totalRetry) &&
                   parseList(field(form, "stageScore"), u.score) && parseList(field(form, "stagePlay"), u.play) &&
                   parseList(field(form, "stageDeath"), u.death) &&
                   parseList(field(form, "stageMinRetry"), u.minRetry);
    // The game sends its ID in CP932; accounts are kept in UTF-8. An ID
    // that does not convert belongs to nobody, and is checked like one.
    std::string sent = field(form, "id"), pw = field(form, "password"), id;
    if (!cp932ToUtf8(sent, id)) id = sent;
    capUpload(u);

    withLogin(
        ex, id, pw, Kind::Game,
        [this, ex, id, u, numbers] {
            if (!numbers) return ex->respond(gameResponse(400, "bad upload form\n"));
            Kept kept;
            if (!store_.upload(id, u, kept)) return ex->respond(gameResponse(500, "cannot store\n"));
            cache_.committed();
            std::string reply;
            for (long long v : kept) reply += (reply.empty() ? "" : ",") + std::to_string(v);
            ex->respond(gameResponse(200, reply));
        },
        [ex] { ex->respond(gameResponse(200, "N")); },
        // The store's fault, not the player's.
        [ex] { ex->respond(gameResponse(500, "cannot read the store\n")); });
}

void Service::withLogin(const std::shared_ptr<Exchange>& ex, const std::string& id, const std::string& pw, Kind kind,
                        std::function<void()> ok, std::function<void()> wrong, std::function<void()> failed) {
    // Every attempt takes a token from the bucket of this account from this
    // address, and from the address's; a login that succeeds gives them
    // back. No bucket is the account's alone: guesses from anywhere would
    // then lock its owner out.
    const std::string address = addressKey(ex->request.peer);
    // An address holds no NUL, so the pair is one key whatever the ID.
    const std::string accountKey = address + '\0' + id;
    auto now = TokenBuckets::Clock::now();
    int waitAccount = 0, waitAddress = 0;
    bool accountOk = accounts_.take(accountKey, now, waitAccount);
    bool addressOk = addresses_.take(address, now, waitAddress);
    if (!accountOk || !addressOk) {
        if (accountOk) accounts_.giveBack(accountKey, now);
        if (addressOk) addresses_.giveBack(address, now);
        Response r = gameResponse(429, "too many failed logins, try again later\n");
        if (kind == Kind::Api) r.contentType = Response().contentType;
        r.headers.emplace_back("Retry-After", std::to_string(std::max(waitAccount, waitAddress)));
        return ex->respond(std::move(r));
    }
    auto giveBack = [this, accountKey, address] {
        auto later = TokenBuckets::Clock::now();
        accounts_.giveBack(accountKey, later);
        addresses_.giveBack(address, later);
    };
    bool queued = submit(ex, kind, [this, ex, id, pw, giveBack, ok, wrong, failed] {
        switch (login(id, pw)) {
            case Login::Ok: giveBack(); return ok();
            case Login::Wrong:
                log_.error("velmora-rankd: failed login for \"" + Log::clean(id) + "\" from " + ex->request.peer);
                return wrong();
            case Login::Failed: giveBack(); return failed();
        }
    });
    // Turned away busy: no attempt was made.
    if (!queued) giveBack();
}

void Service::download(const std::shared_ptr<Exchange>& ex, bool common) {
    cache_.whenFresh([ex, common](std::shared_ptr<const Snapshot> s) {
        if (!s) return ex->respond(gameResponse(500, "cannot read the store\n"));
        ex->respond(gameResponse(200, common ? s->commonReply : s->scoreReply));
    });
}

void Service::leaderboard(const std::shared_ptr<Exchange>& ex) {
    int stage = leaderboardStage(ex->request.path);
    if (stage < -1) {
        Response r;
        r.status = 404;
        r.body = "Not Found\n";
        return ex->respond(std::move(r));
    }
    cache_.whenFresh([ex, stage](std::shared_ptr<const Snapshot> s) {
        Response r;
        r.contentType = PAGE_TYPE;
        if (!s) {
            r.status = 500;
            r.body = "cannot read the store\n";
            return ex->respond(std::move(r));
        }
        r.body = s->pages[static_cast<std::size_t>(stage + 1)];
        r.headers.emplace_back("Cache-Control", "max-age=5");
        ex->respond(std::move(r));
    });
}

// For a load balancer or a monitor: 200 while the store answers, 503 when
// it does not (downloads are still served meanwhile), and a few figures.
void Service::health(const std::shared_ptr<Exchange>& ex) {
    bool ok;
    std::string problem;
    {
        std::lock_guard<std::mutex> g(probeLock_);
        ok = storeHealthy_;
        problem = storeProblem_;
    }
    std::shared_ptr<const Snapshot> s = cache_.current();
    Response r;
    r.status = ok ? 200 : 503;
    r.headers.emplace_back("Cache-Control", "no-store");
    char figures[512];
    std::snprintf(figures, sizeof figures,
                  "store %s\naccounts %lld\nhash-threads %u\nhash-seconds %.3f\nhashes %llu\nhash-waiting %zu\n"
                  "hash-waiting-max %zu\nconnections %u\nstages %d\nruns-judged %llu\n",
                  store_.kind(), s ? s->rankings.accounts : -1LL, pool_->threads(), pool_->jobSeconds(),
                  hashes_.load(), pool_->waiting(), pool_->waitingMax(), http_ ? http_->connections() : 0u,
                  stages_ ? stages_->count() : 0, runsJudged_.load());
    r.body = (ok ? std::string("ok\n") : "store failing: " + Log::clean(problem) + "\n") + figures;
    ex->respond(std::move(r));
}

}  // namespace rankd
