/*
 * Answers the game's score requests, account registration, the leaderboard pages and the health
 * check, each routed by install to a Service handler. Registrations and uploads first look for
 * refusals this process already knows of, then are queued on the WorkPool. There a job takes
 * rate-limit tokens from the store, hashes, and gives tokens back according to the outcome.
 * Downloads and leaderboard pages are served from the RankingCache snapshot and never use the
 * pool. A prober thread, started in the constructor and joined by stop, checks the store each
 * second, rereads the session key and prunes full buckets; probeLock_ guards what it shares with
 * health and tokenAccount.
 */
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

// Every reply built by gameResponse carries this type; the Api kind swaps it for Response's
// default.
const char* const GAME_TYPE = "text/plain; charset=Shift_JIS";
const char* const PAGE_TYPE = "text/html; charset=utf-8";

}  // namespace

// Hands the query and both headers a language can come from to pageLang, which decides among them.
Lang pageLangOf(const Request& request) {
    return pageLang(request.query, request.header("Cookie"), request.header("Accept-Language"));
}

void pageHeaders(Response& r, const Request& request) {
    // Both headers the language is read from are listed, so a shared cache keeps one copy per
    // language instead of serving one to everyone.
    r.headers.emplace_back("Vary", "Accept-Language, Cookie");
    // The switch's choice holds on the pages visited next.
    if (const int lang = queryLang(request.query); lang >= 0)
        r.headers.emplace_back("Set-Cookie", std::string("lang=") + (lang == JA ? "ja" : "en") +
                                                 "; Path=/; Max-Age=31536000; SameSite=Lax");
}

namespace {

// The page and the game's API share the registration handler; only the path tells them apart.
bool apiRegistration(const Request& request) { return request.path == RANKING_REGISTER_API_PATH; }

// The registration's answer: the page, or for the game one line of text in
// the language it asks for.
Response pageResponse(const Request& request, int status, const std::string& message, const std::string& id = "") {
    Response r;
    r.status = status;
    const Lang lang = pageLangOf(request);
    if (apiRegistration(request)) {
        // On the API a success is the bare word ok and a failure is the message in the request's
        // language, one line each, without page headers.
        r.body = (status == 200 ? std::string("ok") : registrationMessage(lang, message)) + "\n";
        return r;
    }
    r.contentType = PAGE_TYPE;
    // On success the page gets no id; the refusals pass the ID back, and the GET form passes none.
    r.body = registrationPage(lang, message, status == 200, id);
    pageHeaders(r, request);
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

// hardware_concurrency may return 0 when it cannot tell; one worker is used then.
unsigned cores() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

// Bucket keys start with what they count ("login-", "upload-",
// "register "), which also names a refusal.
const char* const LOGIN_KEY = "login-";

// The buckets whose rate limits anything.
std::vector<Bucket> limited(std::initializer_list<Bucket> buckets) {
    // A bucket whose Rate limits nothing is dropped, so a disabled limit costs no store call; take
    // answers Ok at once for an empty list.
    std::vector<Bucket> out;
    for (const Bucket& b : buckets)
        if (b.rate.limits()) out.push_back(b);
    return out;
}

Response tooMany(const Request& request, int wait, const std::string& key, bool page, bool plain) {
    Response r;
    // A registration says so in the page's words, or the game's one line.
    if (page || key.rfind("register ", 0) == 0) {
        r = pageResponse(request, 429, "Too many accounts were made from your address. Please try again later.");
    } else {
        r = gameResponse(429, key.rfind(LOGIN_KEY, 0) == 0 ? "too many failed logins, try again later\n"
                                                           : "too many uploads, try again later\n");
        // plain is the Api kind, which takes Response's default content type instead of Shift_JIS.
        if (plain) r.contentType = Response().contentType;
    }
    r.headers.emplace_back("Retry-After", std::to_string(wait));
    return r;
}

std::string hashOf(const std::string& password) {
    // Returns "" when crypto_pwhash_str fails, and callers read "" as failure. The INTERACTIVE
    // limits set what each hash costs, and so how long it holds a worker.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return "";
    return hash;
}

}  // namespace

bool validId(const std::string& id) { return idProblem(id).empty(); }

bool validPassword(const std::string& pw) {
    // A valid password is RANKING_PASSWORD_MIN to RANKING_TEXT_MAX bytes, each printable ASCII
    // from 0x20 to 0x7E: a space passes, a tab or any byte of a multibyte character fails.
    if (pw.size() < static_cast<std::size_t>(RANKING_PASSWORD_MIN) ||
        pw.size() > static_cast<std::size_t>(RANKING_TEXT_MAX))
        return false;
    for (unsigned char c : pw)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

void capUpload(Upload& u) {
    // Each count is clamped into its range, so a negative or oversized number from the form never
    // reaches the store; a score of -5 becomes 0.
    u.maxScore = std::clamp(u.maxScore, 0, TOTAL_SCORE_CAP);
    u.playTime = std::clamp(u.playTime, 0, PLAY_TIME_CAP);
    u.totalRetry = std::clamp(u.totalRetry, 0, PLAY_COUNT_CAP);
    for (int s = 0; s < STAGES; ++s) {
        u.score[s] = std::clamp(u.score[s], 0, STAGE_SCORE_CAP);
        u.play[s] = std::clamp(u.play[s], 0, PLAY_COUNT_CAP);
        u.death[s] = std::clamp(u.death[s], 0, PLAY_COUNT_CAP);
        // minRetry is not clamped: out of range, either way, it becomes NEVER_CLEARED rather than
        // the nearer bound.
        if (u.minRetry[s] < 0 || u.minRetry[s] > NEVER_CLEARED) u.minRetry[s] = NEVER_CLEARED;
    }
}

unsigned Service::hashThreads(const ServiceOptions& options) { return options.hashThreads ? options.hashThreads : cores(); }

Service::Service(Store& store, RankingCache& cache, Log& log, ServiceOptions options)
    : store_(store),
      cache_(cache),
      log_(log),
      options_(options) {
    // The stand-in hash also tells how long one hash takes here, the
    // workers' first estimate.
    unsigned char secret[32];
    // Random bytes that are never kept, so no password can match standIn_.
    randombytes_buf(secret, sizeof secret);
    auto start = std::chrono::steady_clock::now();
    standIn_ = hashOf(std::string(reinterpret_cast<char*>(secret), sizeof secret));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // took is one measured hash; the pool starts from it when judging whether a job would wait
    // past hashWaitSeconds.
    pool_ = std::make_unique<WorkPool>(hashThreads(options_), options_.hashWaitSeconds, took);
    // The key is read before the prober starts, so tokenAccount has one from the first request.
    readSessionKey();
    prober_ = std::thread([this] { probe(); });
}

Service::~Service() { stop(); }

void Service::stop() {
    // The pool stops first; then stopping_ is set under probeLock_ and notified, waking the prober
    // from its wait at once instead of up to a second later.
    pool_->stop();
    {
        std::lock_guard<std::mutex> g(probeLock_);
        stopping_ = true;
    }
    probeWake_.notify_all();
    // joinable keeps a second call, as from the destructor after an explicit stop, from joining
    // twice.
    if (prober_.joinable()) prober_.join();
}

void Service::readSessionKey() {
    std::string key;
    // On a store failure sessionKey_ keeps its last value, so tokens stay checkable while the
    // store is down.
    if (!store_.sessionKey(newSessionKey(), key)) return;
    std::lock_guard<std::mutex> g(probeLock_);
    sessionKey_ = key;
}

std::string Service::tokenAccount(const std::string& token) {
    std::string key, id;
    {
        std::lock_guard<std::mutex> g(probeLock_);
        // Copied under the lock so that the token check runs unlocked.
        key = sessionKey_;
    }
    const long long now = static_cast<long long>(std::time(nullptr));
    // Any result other than Ok, whether wrong, expired or malformed, gives "".
    return checkToken(key, token, now, id) == TokenCheck::Ok ? id : "";
}

void Service::probe() {
    std::unique_lock<std::mutex> g(probeLock_);
    auto forgotten = std::chrono::steady_clock::now();
    while (!stopping_) {
        // The lock is released around the store calls, which may be slow, and taken again only to
        // publish the outcome and to wait.
        g.unlock();
        std::string why;
        bool ok = store_.healthy(why);
        if (ok) readSessionKey();
        // Buckets full again are as good as none: a minute's worth at a
        // time keeps the table to the clients of the last few minutes.
        if (ok && std::chrono::steady_clock::now() - forgotten >= std::chrono::minutes(1)) {
            store_.forgetFullBuckets(wallSeconds());
            forgotten = std::chrono::steady_clock::now();
        }
        g.lock();
        // Logged only when health changes, so a store failing for an hour is logged once, not
        // every second.
        if (ok != storeHealthy_) log_.error(ok ? "velmora-rankd: the store answers again" : "velmora-rankd: the store fails: " + why);
        storeHealthy_ = ok;
        storeProblem_ = why;
        // The predicate makes stop's notification end the wait early; otherwise the loop runs
        // again after a second.
        probeWake_.wait_for(g, std::chrono::seconds(1), [this] { return stopping_; });
    }
}

void Service::install(HttpServer& http) {
    http_ = &http;
    http.route(RANKING_REGISTER_PATH, {"GET", "HEAD", "POST"}, [this](const std::shared_ptr<Exchange>& ex) {
        if (ex->request.method == "POST") return registration(ex);
        ex->respond(pageResponse(ex->request, 200, ""));
    });
    // The game's own way in: the very same registration, its rules and limits.
    http.route(RANKING_REGISTER_API_PATH, {"POST"}, [this](const std::shared_ptr<Exchange>& ex) { registration(ex); });
    http.route(RANKING_UPLOAD_PATH, {"POST"}, [this](const std::shared_ptr<Exchange>& ex) { upload(ex); });
    http.route(RANKING_SCORE_PATH, {"POST"}, [this](const std::shared_ptr<Exchange>& ex) { download(ex, false); });
    http.route(RANKING_COMMON_PATH, {"POST"}, [this](const std::shared_ptr<Exchange>& ex) { download(ex, true); });
    http.route("/health", {"GET", "HEAD"}, [this](const std::shared_ptr<Exchange>& ex) { health(ex); });
    // The last character of LEADERBOARD_PATH is replaced by *, so paths under it reach
    // leaderboard, which refuses a bad stage itself.
    http.route(std::string(LEADERBOARD_PATH, std::strlen(LEADERBOARD_PATH) - 1) + "*", {"GET", "HEAD"},
               [this](const std::shared_ptr<Exchange>& ex) { leaderboard(ex); });
    // boards_ is set only by enableRuns; called after install, the run routes are never added.
    if (boards_) installRuns(http);
}

bool Service::submit(const std::shared_ptr<Exchange>& ex, Kind kind, std::function<void()> job) {
    // WorkPool::submit may change retryAfter; the value goes into the 503's Retry-After.
    int retryAfter = 1;
    if (pool_->submit(std::move(job), retryAfter)) return true;
    Response r = kind == Kind::Page ? pageResponse(ex->request, 503, "The server is busy. Please try again in a few seconds.")
                                    : gameResponse(503, "busy, try again later\n");
    if (kind == Kind::Api) r.contentType = Response().contentType;
    r.headers.emplace_back("Retry-After", std::to_string(retryAfter));
    ex->respond(std::move(r));
    return false;
}

void Service::registration(const std::shared_ptr<Exchange>& ex) {
    Form form;
    // A bad form or a bad ID is answered before any limit or worker is touched, and costs no
    // token.
    if (!parseForm(ex->request.body, form)) return ex->respond(pageResponse(ex->request, 400, "The form is too large."));
    std::string id = field(form, "id");
    std::string pw = field(form, "password");
    std::string problem = idProblem(id);
    if (!problem.empty()) return ex->respond(pageResponse(ex->request, 400, problem, id));
    const Kind kind = apiRegistration(ex->request) ? Kind::Api : Kind::Page;
    const std::vector<Bucket> buckets = limited({{"register " + addressKey(ex->request.peer), options_.registrations}});
    // Answers 429 without a store call when this process already saw the bucket empty.
    if (refusedBefore(ex, kind, buckets)) return;

    // Everything is captured by value: the job runs on a worker after this handler has returned.
    submit(ex, kind, [this, ex, id, pw, buckets, kind] {
        // A taken ID is said first, whatever the password.
        std::string existing;
        switch (store_.passwordHash(id, existing)) {
            case Store::Found::Yes: return ex->respond(pageResponse(ex->request, 409, "That ID is taken. Please choose another.", id));
            case Store::Found::Failed:
                return ex->respond(pageResponse(ex->request, 500, "The server could not read its store. Please try again."));
            case Store::Found::No: break;
        }
        if (!validPassword(pw))
            return ex->respond(pageResponse(ex->request, 400, "The password must be 8 to 32 printable characters.", id));
        // Only what goes on to a hash counts.
        switch (take(ex, kind, buckets)) {
            case Store::Taken::Ok: break;
            case Store::Taken::Refused: return;
            case Store::Taken::Failed:
                return ex->respond(pageResponse(ex->request, 500, "The server could not read its store. Please try again."));
        }
        std::string hash = hashOf(pw);
        ++hashes_;
        // A failed hash or store write gives the token back, as no account came of it; a 409 from
        // createAccount keeps it, the hash having been paid.
        if (hash.empty()) {
            giveBack(buckets);
            return ex->respond(pageResponse(ex->request, 500, "The server could not create the account. Please try again."));
        }
        switch (store_.createAccount(id, hash)) {
            case Store::Created::Ok:
                // Tells the ranking cache the store changed, so the new account shows in later
                // snapshots.
                cache_.committed();
                return ex->respond(pageResponse(ex->request, 200, "Account " + id + " created."));
            case Store::Created::Taken:
                return ex->respond(pageResponse(ex->request, 409, "That ID is taken. Please choose another.", id));
            case Store::Created::Failed:
                giveBack(buckets);
                return ex->respond(pageResponse(ex->request, 500, "The server could not store the account. Please try again."));
        }
    });
}

Service::Login Service::login(const std::string& id, const std::string& pw) {
    std::string hash;
    Store::Found found = Store::Found::No;
    // Neither can belong to an account when out of range; no need to look.
    if (validId(id) && pw.size() <= static_cast<std::size_t>(RANKING_TEXT_MAX)) found = store_.passwordHash(id, hash);
    if (found == Store::Found::Failed) return Login::Failed;
    // Unknown and out-of-range IDs verify against standIn_, costing the same hash; found still
    // decides, so they never give Ok.
    if (found == Store::Found::No) hash = standIn_;
    bool match = crypto_pwhash_str_verify(hash.c_str(), pw.c_str(), pw.size()) == 0;
    ++hashes_;
    // Ok needs both a real account and a match; a match alone is not enough.
    return found == Store::Found::Yes && match ? Login::Ok : Login::Wrong;
}

void Service::upload(const std::shared_ptr<Exchange>& ex) {
    Form form;
    if (!parseForm(ex->request.body, form)) return ex->respond(gameResponse(400, "bad upload form"));
    Upload u;
    // numbers is only recorded here: a malformed upload is refused only after a successful login,
    // and with a wrong password it gets N like any other.
    bool numbers = parseInt(field(form, "maxScore"), u.maxScore) && parseInt(field(form, "playTime"), u.playTime) &&
                   parseInt(field(form, "totalRetry"), u.totalRetry) &&
                   parseList(field(form, "stageScore"), u.score) && parseList(field(form, "stagePlay"), u.play) &&
                   parseList(field(form, "stageDeath"), u.death) &&
                   parseList(field(form, "stageMinRetry"), u.minRetry);
    // The game sends its ID in CP932; accounts are kept in UTF-8. An ID
    // that does not convert belongs to nobody, and is checked like one.
    std::string sent = field(form, "id"), pw = field(form, "password"), id;
    if (!cp932ToUtf8(sent, id)) id = sent;
    // Clamped before the job captures u, so the store sees only capped values.
    capUpload(u);

    withLogin(
        ex, id, pw, Kind::Game,
        [this, ex, id, u, numbers] {
            if (!numbers) return ex->respond(gameResponse(400, "bad upload form\n"));
            Kept kept;
            if (!store_.upload(id, u, kept)) return ex->respond(gameResponse(500, "cannot store\n"));
            cache_.committed();
            std::string reply;
            // The kept values go back comma-joined, for example 10,20,30, with no trailing
            // newline, unlike the error lines.
            for (long long v : kept) reply += (reply.empty() ? "" : ",") + std::to_string(v);
            ex->respond(gameResponse(200, reply));
        },
        [ex] { ex->respond(gameResponse(200, "N")); },
        // The store's fault, not the player's.
        [ex] { ex->respond(gameResponse(500, "cannot read the store\n")); });
}

void Service::withLogin(const std::shared_ptr<Exchange>& ex, const std::string& id, const std::string& pw, Kind kind,
                        std::function<void()> ok, std::function<void()> wrong, std::function<void()> failed) {
    // Failed logins count for the account from this address and for the
    // address; none is the account's alone, or guesses from anywhere would
    // lock its owner out. Uploads count for the account and the address.
    const std::string address = addressKey(ex->request.peer);
    const std::vector<Bucket> logins = limited({{"login-account " + address + " " + textKey(id), options_.loginsPerAccount},
                                                {"login-address " + address, options_.loginsPerAddress}});
    const std::vector<Bucket> uploads = uploadBuckets(ex, id);
    // logins then uploads in one list, so one store call takes from every bucket and one refusal
    // check covers them all.
    std::vector<Bucket> all = logins;
    all.insert(all.end(), uploads.begin(), uploads.end());
    if (refusedBefore(ex, kind, all)) return;
    submit(ex, kind, [this, ex, id, pw, kind, logins, uploads, all, ok, wrong, failed] {
        // Tokens are taken before the hash, so a request the limits refuse costs no hash.
        switch (take(ex, kind, all)) {
            case Store::Taken::Ok: break;
            case Store::Taken::Refused: return;
            case Store::Taken::Failed: return failed();
        }
        switch (login(id, pw)) {
            // A success returns the failed-login tokens, so only wrong passwords drain them; the
            // upload tokens stay spent.
            case Login::Ok: giveBack(logins); return ok();
            case Login::Wrong:
                // A wrong password returns the upload tokens, so it counts only against the login
                // buckets.
                giveBack(uploads);
                log_.error("velmora-rankd: failed login for \"" + Log::clean(id) + "\" from " + ex->request.peer);
                return wrong();
            // A store failure returns every token: the client is not charged for it.
            case Login::Failed: giveBack(all); return failed();
        }
    });
}

std::vector<Bucket> Service::uploadBuckets(const std::shared_ptr<Exchange>& ex, const std::string& id) const {
    // The account bucket's key has no address, so an account's uploads are counted across every
    // address.
    return limited({{"upload-account " + textKey(id), options_.uploadsPerAccount},
                    {"upload-address " + addressKey(ex->request.peer), options_.uploadsPerAddress}});
}

std::vector<Bucket> Service::packBuckets(const std::shared_ptr<Exchange>& ex, const std::string& id) const {
    // Their own prefixes keep pack counts apart from the uploads counted by uploadBuckets.
    return limited({{"upload-pack-account " + textKey(id), options_.packsPerAccount},
                    {"upload-pack-address " + addressKey(ex->request.peer), options_.packsPerAddress}});
}

void Service::withUpload(const std::shared_ptr<Exchange>& ex, const std::string& id, Kind kind, std::function<void()> ok,
                         std::function<void()> failed) {
    const std::vector<Bucket> uploads = uploadBuckets(ex, id);
    if (refusedBefore(ex, kind, uploads)) return;
    submit(ex, kind, [this, ex, kind, uploads, ok, failed] {
        switch (take(ex, kind, uploads)) {
            // ok runs with the upload tokens spent; nothing is given back on this path.
            case Store::Taken::Ok: return ok();
            case Store::Taken::Refused: return;
            case Store::Taken::Failed: return failed();
        }
    });
}

bool Service::refusedBefore(const std::shared_ptr<Exchange>& ex, Kind kind, const std::vector<Bucket>& buckets) {
    const auto now = Refusals::Clock::now();
    int longest = 0;
    std::string key;
    for (const Bucket& b : buckets) {
        int wait = refused_.wait(b.key, now);
        // The bucket with the longest remaining wait names the refusal and its Retry-After. When
        // every wait is 0, nothing is known to be empty and the request goes on to the store.
        if (wait > longest) longest = wait, key = b.key;
    }
    if (!longest) return false;
    ex->respond(tooMany(ex->request, longest, key, kind == Kind::Page, kind == Kind::Api));
    return true;
}

Store::Taken Service::take(const std::shared_ptr<Exchange>& ex, Kind kind, const std::vector<Bucket>& buckets) {
    if (buckets.empty()) return Store::Taken::Ok;
    std::vector<int> waits;
    // waits holds one entry per bucket, matched by index, and is read only on Refused.
    Store::Taken taken = store_.takeTokens(buckets, wallSeconds(), waits);
    if (taken != Store::Taken::Refused) return taken;
    const auto now = Refusals::Clock::now();
    std::size_t longest = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        // Each refused bucket is remembered until its wait ends, so refusedBefore answers later
        // requests in this process without a store call.
        if (waits[i] > 0) refused_.refuse(buckets[i].key, now, now + std::chrono::seconds(waits[i]));
        // Starting from index 0, the largest wait wins: waits {0, 12, 5} answers Retry-After 12,
        // keyed by the second bucket.
        if (waits[i] > waits[longest]) longest = i;
    }
    ex->respond(tooMany(ex->request, waits[longest], buckets[longest].key, kind == Kind::Page, kind == Kind::Api));
    return taken;
}

void Service::giveBack(const std::vector<Bucket>& buckets) {
    // An empty list skips the store call, matching take's early Ok.
    if (!buckets.empty()) store_.giveTokens(buckets, wallSeconds());
}

void Service::download(const std::shared_ptr<Exchange>& ex, bool common) {
    // whenFresh passes the snapshot, or null when it cannot be had. The replies are built into it,
    // so a download only copies a string: commonReply for the common path, scoreReply for the
    // score path.
    cache_.whenFresh([ex, common](std::shared_ptr<const Snapshot> s) {
        if (!s) return ex->respond(gameResponse(500, "cannot read the store\n"));
        ex->respond(gameResponse(200, common ? s->commonReply : s->scoreReply));
    });
}

void Service::leaderboard(const std::shared_ptr<Exchange>& ex) {
    int stage = leaderboardStage(ex->request.path);
    // -1 is a valid board and anything below it is a 404; the check comes before any page lookup.
    if (stage < -1) {
        Response r;
        r.status = 404;
        r.body = "Not Found\n";
        return ex->respond(std::move(r));
    }
    const Lang lang = pageLangOf(ex->request);
    cache_.whenFresh([ex, stage, lang](std::shared_ptr<const Snapshot> s) {
        Response r;
        r.contentType = PAGE_TYPE;
        // The language headers go on the error reply too.
        pageHeaders(r, ex->request);
        if (!s) {
            r.status = 500;
            r.body = "cannot read the store\n";
            return ex->respond(std::move(r));
        }
        // Pages are kept per language and per board; stage + 1 maps -1 to index 0, stage 0 to 1,
        // and so on.
        r.body = s->pages[static_cast<std::size_t>(lang)][static_cast<std::size_t>(stage + 1)];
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
    // accounts shows -1 while no snapshot exists.
    std::shared_ptr<const Snapshot> s = cache_.current();
    Response r;
    r.status = ok ? 200 : 503;
    r.headers.emplace_back("Cache-Control", "no-store");
    char figures[512];
    // Every figure goes out on every answer, healthy or not, so a monitor can read them while the
    // store fails; snprintf truncates rather than overflows if they outgrow 512 bytes.
    std::snprintf(figures, sizeof figures,
                  "store %s\naccounts %lld\nhash-threads %u\nhash-seconds %.3f\nhashes %llu\nhash-waiting %zu\n"
                  "hash-waiting-max %zu\nconnections %u\nstages %d\nruns-judged %llu\n",
                  store_.kind(), s ? s->rankings.accounts : -1LL, pool_->threads(), pool_->jobSeconds(),
                  hashes_.load(), pool_->waiting(), pool_->waitingMax(), http_ ? http_->connections() : 0u,
                  stages_ ? stages_->count() : 0, runsJudged_.load());
    // The first line is ok, or the prober's last error after Log::clean; the figures follow.
    r.body = (ok ? std::string("ok\n") : "store failing: " + Log::clean(problem) + "\n") + figures;
    ex->respond(std::move(r));
}

}  // namespace rankd
