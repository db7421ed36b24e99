#include "service.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "form.h"

namespace rankd {

namespace {

constexpr std::size_t PASSWORD_MIN = 4;
const char* const GAME_TYPE = "text/plain; charset=Shift_JIS";
const char* const PAGE_TYPE = "text/html; charset=utf-8";

std::string page(const std::string& message) {
    std::string m = message.empty() ? "" : "<p><strong>" + htmlEscape(message) + "</strong></p>\n";
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Velmora ranking</title></head><body>\n"
           "<h1>Velmora ranking: new account</h1>\n" +
           m +
           "<form method=\"post\" action=\"/usercreate/\">\n"
           "<p><label>ID (1 to 32 letters, digits or signs; no spaces or commas)<br>"
           "<input name=\"id\" maxlength=\"32\" required></label></p>\n"
           "<p><label>Password (4 to 32 characters)<br>"
           "<input name=\"password\" type=\"password\" maxlength=\"32\" required></label></p>\n"
           "<p><button type=\"submit\">Create account</button></p>\n"
           "</form>\n<p>Then enter the same ID and password on the game's account screen.</p>\n</body></html>\n";
}

Response pageResponse(int status, const std::string& message) {
    Response r;
    r.status = status;
    r.contentType = PAGE_TYPE;
    r.body = page(message);
    return r;
}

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

}  // namespace

// An ID is a name in the rankings: printable, no spaces, no commas (the
// replies are comma-separated).
bool validId(const std::string& id) {
    if (id.empty() || id.size() > static_cast<std::size_t>(RANKING_TEXT_MAX)) return false;
    for (unsigned char c : id)
        if (c < 0x21 || c > 0x7E || c == ',') return false;
    return true;
}

bool validPassword(const std::string& pw) {
    if (pw.size() < PASSWORD_MIN || pw.size() > static_cast<std::size_t>(RANKING_TEXT_MAX)) return false;
    for (unsigned char c : pw)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

unsigned Service::hashThreads(const ServiceOptions& options) { return options.hashThreads ? options.hashThreads : cores(); }

Service::Service(Store& store, RankingCache& cache, Log& log, ServiceOptions options)
    : store_(store), cache_(cache), log_(log), options_(options) {
    pool_ = std::make_unique<WorkPool>(hashThreads(options_), options_.hashWaitSeconds, 0.2);
}

Service::~Service() { stop(); }

void Service::stop() { pool_->stop(); }

void Service::install(HttpServer& http) {
    http.route(RANKING_REGISTER_PATH, {"GET", "HEAD", "POST"}, [this](const std::shared_ptr<Exchange>& ex) {
        if (ex->request.method == "POST") return registration(ex);
        ex->respond(pageResponse(200, ""));
    });
    http.route(RANKING_UPLOAD_PATH, {"POST"}, [this](const std::shared_ptr<Exchange>& ex) { upload(ex); });
    http.route(RANKING_SCORE_PATH, {"POST"}, [this](const std::shared_ptr<Exchange>& ex) { download(ex, false); });
    http.route(RANKING_COMMON_PATH, {"POST"}, [this](const std::shared_ptr<Exchange>& ex) { download(ex, true); });
}

void Service::onWorker(const std::shared_ptr<Exchange>& ex, bool asPage, std::function<void()> job) {
    int retryAfter = 1;
    if (pool_->submit(std::move(job), retryAfter)) return;
    Response r = asPage ? pageResponse(503, "The server is busy. Please try again in a few seconds.")
                        : gameResponse(503, "busy, try again later\n");
    r.headers.emplace_back("Retry-After", std::to_string(retryAfter));
    ex->respond(std::move(r));
}

void Service::registration(const std::shared_ptr<Exchange>& ex) {
    Form form;
    if (!parseForm(ex->request.body, form)) return ex->respond(pageResponse(400, "The form is too large."));
    std::string id = field(form, "id");
    std::string pw = field(form, "password");
    if (!validId(id))
        return ex->respond(pageResponse(400, "The ID must be 1 to 32 printable characters without spaces or commas."));
    if (!validPassword(pw)) return ex->respond(pageResponse(400, "The password must be 4 to 32 printable characters."));

    onWorker(ex, true, [this, ex, id, pw] {
        char hash[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str(hash, pw.c_str(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            return ex->respond(pageResponse(500, "The server could not create the account. Please try again."));
        switch (store_.createAccount(id, hash)) {
            case Store::Created::Ok:
                cache_.committed();
                return ex->respond(pageResponse(200, "Account " + id + " created."));
            case Store::Created::Taken:
                return ex->respond(pageResponse(409, "That ID is taken. Please choose another."));
            case Store::Created::Failed:
                return ex->respond(pageResponse(500, "The server could not store the account. Please try again."));
        }
    });
}

Service::Login Service::login(const std::string& id, const std::string& pw) {
    // Neither can belong to an account when out of range; no need to look.
    if (!validId(id) || pw.size() > static_cast<std::size_t>(RANKING_TEXT_MAX)) return Login::Wrong;
    std::string hash;
    switch (store_.passwordHash(id, hash)) {
        case Store::Found::Yes: break;
        case Store::Found::No: return Login::Wrong;
        case Store::Found::Failed: return Login::Failed;
    }
    return crypto_pwhash_str_verify(hash.c_str(), pw.c_str(), pw.size()) == 0 ? Login::Ok : Login::Wrong;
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
    std::string id = field(form, "id"), pw = field(form, "password");
    // Values outside what the game can produce are brought into range.
    u.maxScore = std::max(u.maxScore, 0);
    u.playTime = std::max(u.playTime, 0);
    u.totalRetry = std::max(u.totalRetry, 0);
    for (int s = 0; s < STAGES; ++s) {
        u.score[s] = std::clamp(u.score[s], 0, STAGE_SCORE_CAP);
        u.play[s] = std::max(u.play[s], 0);
        u.death[s] = std::max(u.death[s], 0);
        if (u.minRetry[s] < 0 || u.minRetry[s] > NEVER_CLEARED) u.minRetry[s] = NEVER_CLEARED;
    }
    onWorker(ex, false, [this, ex, id, pw, u, numbers] {
        switch (login(id, pw)) {
            case Login::Ok: break;
            case Login::Wrong: return ex->respond(gameResponse(200, "N"));
            case Login::Failed: return ex->respond(gameResponse(500, "cannot read"));
        }
        if (!numbers) return ex->respond(gameResponse(400, "bad upload form"));
        Kept kept;
        if (!store_.upload(id, u, kept)) return ex->respond(gameResponse(500, "cannot store"));
        cache_.committed();
        std::string reply;
        for (long long v : kept) reply += (reply.empty() ? "" : ",") + std::to_string(v);
        ex->respond(gameResponse(200, reply));
    });
}

void Service::download(const std::shared_ptr<Exchange>& ex, bool common) {
    cache_.whenFresh([ex, common](std::shared_ptr<const Snapshot> s) {
        if (!s) return ex->respond(gameResponse(500, "cannot read"));
        ex->respond(gameResponse(200, common ? s->commonReply : s->scoreReply));
    });
}

}  // namespace rankd
