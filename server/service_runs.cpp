// The time boards' requests: run uploads, judged on the workers after the
// same login as a score upload, and the boards, their runs and their pages:
// the first entries from the board cache, the rest read from the store's
// index on the board readers.
#include <cstring>
#include <ctime>

#include "form.h"
#include "service.h"
#include "session.h"
#include "text.h"

namespace rankd {

namespace {

// Worst case of a run's form: every byte of the run percent-encoded, and
// room for the ID and the password.
constexpr std::size_t RUN_FORM_MAX = 3 * RUN_TEXT_MAX + 1024;
const char* const API_PATH_BOARD = "/api/board/";
const char* const API_PATH_RUN = "/api/run/";
// The boards of pack stages, beside the main stages'.
const char* const API_PATH_PACK_BOARD = "/api/board/pack/";
const char* const API_PATH_PACK_RUN = "/api/run/pack/";

Response plain(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Response notFound(const std::string& why) { return plain(404, why + "\n"); }

// A run file is a player's text: a browser must show it as the plain text
// it is said to be, never guess it is a page.
Response runFile(std::string text) {
    Response r = plain(200, std::move(text));
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return r;
}

// A number of at most digits digits, nothing else; -1 when it is not.
long long smallNumber(const std::string& s, std::size_t digits) {
    if (s.empty() || s.size() > digits || s.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(s);
}

}  // namespace

void Service::enableRuns(const StageSet& stages, BoardCache& boards) {
    stages_ = &stages;
    boards_ = &boards;
}

void Service::installRuns(HttpServer& http) {
    http.route("/api/runs", {"POST"}, [this](const std::shared_ptr<Exchange>& ex) { runUpload(ex); }, RUN_FORM_MAX);
    http.route("/api/session", {"POST"}, [this](const std::shared_ptr<Exchange>& ex) { session(ex); });
    http.route(std::string(API_PATH_BOARD) + "*", {"GET", "HEAD"},
               [this](const std::shared_ptr<Exchange>& ex) { boardReply(ex); });
    http.route(std::string(API_PATH_RUN) + "*", {"GET", "HEAD"},
               [this](const std::shared_ptr<Exchange>& ex) { runDownload(ex); });
    installPacks(http);
    http.route("/api/stages", {"GET", "HEAD"}, [this](const std::shared_ptr<Exchange>& ex) { stageList(ex); });
    http.route(std::string(TIMES_PATH, std::strlen(TIMES_PATH) - 1) + "*", {"GET", "HEAD"},
               [this](const std::shared_ptr<Exchange>& ex) { timesPage(ex); });
}

void Service::runUpload(const std::shared_ptr<Exchange>& ex) {
    Form form;
    if (!parseForm(ex->request.body, form, RUN_FORM_MAX)) return ex->respond(plain(400, "bad run form\n"));
    const std::string text = field(form, "run");
    if (text.size() > RUN_TEXT_MAX) return ex->respond(plain(413, "the run is over 64 KB\n"));
    // IDs as registered, in UTF-8; the game's own encoding (CP932) is
    // taken too, as its score uploads send it.
    std::string id = field(form, "id"), converted;
    if (!validUtf8(id) && cp932ToUtf8(id, converted)) id = converted;
    const std::string pw = field(form, "password"), token = field(form, "token");

    const std::string pack = field(form, "pack");
    auto judge = [this, ex, id, text, pack] {
            if (!pack.empty()) return packRun(ex, id, text, pack);
            const RunJudgement j = judgeRun(text, *stages_);
            ++runsJudged_;
            if (!j.accepted) return ex->respond(plain(422, "refused: " + j.reason + "\n"));
            RunRecord run;
            run.stage = j.stage;
            run.fingerprint = j.fingerprint;
            run.frames = j.frames;
            run.floats = j.floats;
            run.outfit = j.outfit;
            run.uploaded = static_cast<long long>(std::time(nullptr));
            run.text = text;
            RunStanding standing;
            switch (store_.keepRun(id, run, standing)) {
                case Store::RunKept::Ok: break;
                case Store::RunKept::NoAccount: return ex->respond(plain(401, "wrong ID or password\n"));
                case Store::RunKept::Failed: return ex->respond(plain(500, "cannot store the run\n"));
            }
            if (standing.improved) boards_->committed(j.stage);
            ex->respond(plain(200, std::string(standing.improved ? "accepted" : "kept") + " stage=" +
                                       std::to_string(j.stage) + " frames=" + std::to_string(j.frames) +
                                       " rank=" + std::to_string(standing.rank) + "\nbest=" +
                                       std::to_string(standing.frames) + " entries=" +
                                       std::to_string(standing.entries) + "\n"));
    };
    // Signed in before: no hash and no login, but an upload all the same.
    if (!token.empty()) {
        if (tokenAccount(token) != id || id.empty()) return ex->respond(plain(401, "wrong or expired token\n"));
        return withUpload(ex, id, Kind::Api, judge, [ex] { ex->respond(plain(500, "cannot read the store\n")); });
    }
    withLogin(
        ex, id, pw, Kind::Api, judge, [ex] { ex->respond(plain(401, "wrong ID or password\n")); },
        [ex] { ex->respond(plain(500, "cannot read the store\n")); });
}

void Service::session(const std::shared_ptr<Exchange>& ex) {
    Form form;
    if (!parseForm(ex->request.body, form)) return ex->respond(plain(400, "bad session form\n"));
    std::string id = field(form, "id"), converted;
    if (!validUtf8(id) && cp932ToUtf8(id, converted)) id = converted;
    // A login like an upload's, and counted as one upload: it costs the
    // same hash, and the uploads' limits are what bound a correct
    // password's hashes.
    withLogin(
        ex, id, field(form, "password"), Kind::Api,
        [this, ex, id] {
            std::string key;
            {
                std::lock_guard<std::mutex> g(probeLock_);
                key = sessionKey_;
            }
            const long long expires = static_cast<long long>(std::time(nullptr)) + options_.tokenSeconds;
            const std::string token = makeToken(key, id, expires);
            if (token.empty()) return ex->respond(plain(500, "cannot read the store\n"));
            ex->respond(plain(200, "token=" + token + " expires=" + std::to_string(options_.tokenSeconds) + "\n"));
        },
        [ex] { ex->respond(plain(401, "wrong ID or password\n")); },
        [ex] { ex->respond(plain(500, "cannot read the store\n")); });
}

void Service::boardReply(const std::shared_ptr<Exchange>& ex) {
    if (ex->request.path.rfind(API_PATH_PACK_BOARD, 0) == 0)
        return packBoard(ex, ex->request.path.substr(std::strlen(API_PATH_PACK_BOARD)));
    const long long stage = smallNumber(ex->request.path.substr(std::strlen(API_PATH_BOARD)), 2);
    if (stage < 0 || !stages_->has(static_cast<int>(stage)))
        return ex->respond(notFound("no such stage on this server"));
    Form query;
    parseForm(ex->request.query, query);
    const bool around = query.count("around") != 0;
    const std::string name = field(query, "around");
    if (!around) {
        return boards_->whenFresh(static_cast<int>(stage), [ex](std::shared_ptr<const Board> b) {
            if (!b) return ex->respond(plain(500, "cannot read the store\n"));
            ex->respond(plain(200, b->top));
        });
    }
    const std::string fingerprint = stages_->fingerprint(static_cast<int>(stage));
    readBoard(ex, [this, ex, stage, fingerprint, name] {
        std::vector<BoardEntry> near;
        long long first = 0;
        switch (store_.boardAround(static_cast<int>(stage), fingerprint, name, AROUND, near, first)) {
            case Store::Found::Yes: return ex->respond(plain(200, boardLines(first, near)));
            case Store::Found::No: return ex->respond(notFound("no entry of that name on this board"));
            case Store::Found::Failed: return ex->respond(plain(500, "cannot read the store\n"));
        }
    });
}

void Service::readBoard(const std::shared_ptr<Exchange>& ex, std::function<void()> job) {
    int retryAfter = 1;
    if (boards_->read(std::move(job), retryAfter)) return;
    Response r = plain(503, "busy, try again later\n");
    r.headers.emplace_back("Retry-After", std::to_string(retryAfter));
    ex->respond(std::move(r));
}

void Service::runDownload(const std::shared_ptr<Exchange>& ex) {
    if (ex->request.path.rfind(API_PATH_PACK_RUN, 0) == 0)
        return packBoardRun(ex, ex->request.path.substr(std::strlen(API_PATH_PACK_RUN)));
    const std::string rest = ex->request.path.substr(std::strlen(API_PATH_RUN));
    const std::size_t slash = rest.find('/');
    const long long stage = slash == std::string::npos ? -1 : smallNumber(rest.substr(0, slash), 2);
    const long long rank = slash == std::string::npos ? -1 : smallNumber(rest.substr(slash + 1), 9);
    if (stage < 0 || rank < 1 || !stages_->has(static_cast<int>(stage)))
        return ex->respond(notFound("no such run"));
    boards_->whenFresh(static_cast<int>(stage), [this, ex, rank](std::shared_ptr<const Board> b) {
        if (!b) return ex->respond(plain(500, "cannot read the store\n"));
        if (rank > b->size) return ex->respond(notFound("no such run"));
        const auto i = static_cast<std::size_t>(rank - 1);
        if (i < b->texts.size()) return ex->respond(runFile(b->texts[i]));
        // Further down the board: from the store, by the index.
        readBoard(ex, [this, ex, rank, b] {
            std::string text;
            switch (store_.boardRun(b->stage, b->fingerprint, rank, text)) {
                case Store::Found::Yes: return ex->respond(runFile(std::move(text)));
                case Store::Found::No: return ex->respond(notFound("no such run"));
                case Store::Found::Failed: return ex->respond(plain(500, "cannot read the store\n"));
            }
        });
    });
}

// What a host compares with the game's release: each stage and the
// fingerprint its runs must carry.
void Service::stageList(const std::shared_ptr<Exchange>& ex) {
    std::string out;
    for (int s = 0; s < RUN_STAGES; ++s)
        if (stages_->has(s)) out += std::to_string(s) + '\t' + stages_->fingerprint(s) + '\n';
    ex->respond(plain(200, out));
}

void Service::timesPage(const std::shared_ptr<Exchange>& ex) {
    const int stage = timesStage(ex->request.path);
    const auto lang = static_cast<std::size_t>(pageLangOf(ex->request));
    auto page = [ex](std::string body) {
        Response r;
        r.contentType = "text/html; charset=utf-8";
        r.body = std::move(body);
        r.headers.emplace_back("Cache-Control", "max-age=5");
        pageHeaders(r, ex->request);
        return r;
    };
    if (stage < -1 || (stage >= 0 && !stages_->has(stage))) return ex->respond(notFound("Not Found"));
    boards_->whenFresh(stage, [ex, page, lang](std::shared_ptr<const Board> b) {
        if (!b) return ex->respond(plain(500, "cannot read the store\n"));
        ex->respond(page(b->pages[lang]));
    });
}

}  // namespace rankd
