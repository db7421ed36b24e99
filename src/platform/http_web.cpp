// HTTP in the browser: the page's fetch, beside the game as the native
// client's thread is (http.cpp). A request without a host goes to the
// page's own server (same origin: no mixed content, no CORS), which is
// where the browser build's ranking requests go unless ranking_server
// names another. Built by the web build only.
#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "platform/http.h"

extern "C" {
// web/velmora_library.js
int velmora_fetch_start(const char* verb, const char* url, const char* body, int bodySize, const char* contentType,
                        int timeoutMs);
int velmora_fetch_done(int id);
int velmora_fetch_status(int id);
int velmora_fetch_retry_after(int id, char* out, int size);
int velmora_fetch_body_size(int id);
void velmora_fetch_body(int id, char* out);
void velmora_fetch_end(int id);
}

namespace kit {
namespace {

bool jobsWait = false;

// The request's URL, or "" when it may not be sent.
std::string urlOf(const HttpRequest& request, HttpStep& refused) {
    if (!detail::pathIsPlain(request.path) || !detail::verbIsToken(request.verb)) {
        refused = HttpStep::OpenRequest;
        return {};
    }
    if (request.host.empty()) return request.path;
    if (!detail::hostIsPlain(request.host) || request.port < 0 || request.port > 65535) {
        refused = HttpStep::Connect;
        return {};
    }
    const std::string host = request.host.find(':') != std::string::npos ? "[" + request.host + "]" : request.host;
    return std::string(request.secure ? "https://" : "http://") + host +
           (request.port > 0 ? ":" + std::to_string(request.port) : std::string()) + request.path;
}

// Starts the fetch; 0 when the request is refused (result says why).
int start(const HttpRequest& request, HttpResult& result) {
    HttpStep refused = HttpStep::None;
    const std::string url = urlOf(request, refused);
    if (url.empty()) {
        result.failedStep = refused;
        return 0;
    }
    return velmora_fetch_start(request.verb.c_str(), url.c_str(), request.body.data(),
                               static_cast<int>(request.body.size()), request.contentType.c_str(),
                               static_cast<int>(request.totalTimeoutMs));
}

// The fetch's outcome and its whole body; the fetch is let go.
void finish(int id, HttpResult& result, std::string& body) {
    result.status = velmora_fetch_status(id);
    if (result.status == 0) {
        result.failedStep = HttpStep::Send;
    } else {
        char retry[128];
        if (velmora_fetch_retry_after(id, retry, sizeof retry))
            result.retryAfter = retryAfterSeconds(retry, static_cast<long long>(std::time(nullptr)));
        body.resize(static_cast<std::size_t>(velmora_fetch_body_size(id)));
        if (!body.empty()) velmora_fetch_body(id, body.data());
    }
    velmora_fetch_end(id);
}

}  // namespace

long long retryAfterSeconds(const std::string& value, long long now) {
    constexpr long long MAX_WAIT = 24 * 60 * 60;
    if (value.empty()) return -1;
    if (value.find_first_not_of("0123456789") == std::string::npos)
        return value.size() > 6 ? MAX_WAIT : std::min(std::stoll(value), MAX_WAIT);
    // The date form a server sends (IMF-fixdate).
    std::tm tm{};
    const char* end = strptime(value.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end) return -1;
    return std::clamp(static_cast<long long>(timegm(&tm)) - now, 0LL, MAX_WAIT);
}

// Waits for the reply, giving the page its turns meanwhile.
HttpResult httpExchange(const HttpRequest& request, const HttpChunkFn& onChunk) {
    HttpResult result;
    const int id = start(request, result);
    if (id == 0) return result;
    while (!velmora_fetch_done(id)) {
        if (request.keepGoing && !request.keepGoing()) break;
        emscripten_sleep(10);
    }
    std::string body;
    finish(id, result, body);
    const std::size_t piece = std::max<std::size_t>(1, request.maxChunk);
    for (std::size_t at = 0; at < body.size(); at += piece)
        if (!onChunk(body.data() + at, std::min(piece, body.size() - at))) break;
    return result;
}

struct HttpJob::Shared {
    int id = 0;
    bool done = false;
    std::size_t maxBytes = 0;
    HttpResult result;
    std::string body;
    bool cut = false;
};

HttpJob::HttpJob(const HttpRequest& request, std::size_t maxBytes) : shared_(std::make_shared<Shared>()) {
    shared_->maxBytes = maxBytes;
    shared_->id = start(request, shared_->result);
    shared_->done = shared_->id == 0;
}

HttpJob::~HttpJob() {
    if (!shared_->done) velmora_fetch_end(shared_->id);
}

bool HttpJob::finished() {
    Shared& s = *shared_;
    if (s.done) return true;
    while (jobsWait && !velmora_fetch_done(s.id)) emscripten_sleep(10);
    if (!velmora_fetch_done(s.id)) return false;
    finish(s.id, s.result, s.body);
    if (s.body.size() > s.maxBytes) {
        s.body.resize(s.maxBytes);
        s.cut = true;
    }
    s.done = true;
    return true;
}

const HttpResult& HttpJob::result() const { return shared_->result; }
const std::string& HttpJob::body() const { return shared_->body; }
bool HttpJob::cut() const { return shared_->cut; }

void setHttpJobsWait(bool wait) { jobsWait = wait; }

// A fetch has no thread to wait for: a job let go is ended by its owner.
void endHttpJobs() {}

}  // namespace kit
