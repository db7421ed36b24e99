// The HTTP exchange on libcurl.
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace kit {
namespace {

struct Sink {
    const HttpChunkFn* onChunk;
    std::size_t maxChunk;
    bool stopped = false;
    bool headDone = false;  // the blank line after the reply's header lines came
    long long retryAfter = -1;
};

// The value of a header line of this name (any case), or false.
bool headerValue(const char* data, std::size_t n, const char* name, std::string& value) {
    const std::size_t len = std::strlen(name);
    if (n <= len || data[len] != ':') return false;
    for (std::size_t i = 0; i < len; ++i)
        if (std::tolower(static_cast<unsigned char>(data[i])) != name[i]) return false;
    std::size_t from = len + 1, to = n;
    while (from < to && (data[from] == ' ' || data[from] == '\t')) ++from;
    while (to > from && std::isspace(static_cast<unsigned char>(data[to - 1]))) --to;
    value.assign(data + from, to - from);
    return true;
}

// A status line alone is not a reply: a server that stops (or trickles)
// inside its head has given no reply at all. Only the blank line that ends
// the head makes what came a reply; a body broken after it only ends the
// reply early.
std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n')) sink->headDone = true;
    else sink->headDone = false;  // an interim reply's head is followed by another one
    std::string value;
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) sink->retryAfter = -1;  // a new head: only its own counts
    else if (headerValue(data, n, "retry-after", value))
        sink->retryAfter = retryAfterSeconds(value, static_cast<long long>(std::time(nullptr)));
    return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* request = static_cast<const HttpRequest*>(user);
    return request->keepGoing && !request->keepGoing() ? 1 : 0;
}

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t total = size * count;
    for (std::size_t done = 0; done < total;) {
        std::size_t n = std::min(sink->maxChunk, total - done);
        if (!(*sink->onChunk)(data + done, n)) {
            sink->stopped = true;
            return 0;  // makes curl end the transfer
        }
        done += n;
    }
    return total;
}

HttpStep stepOf(CURLcode rc, CURL* curl) {
    switch (rc) {
        case CURLE_FAILED_INIT:
        case CURLE_OUT_OF_MEMORY:
            return HttpStep::Open;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return HttpStep::Connect;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return HttpStep::Send;
        case CURLE_SEND_ERROR:
        case CURLE_SEND_FAIL_REWIND:
        case CURLE_READ_ERROR:
            return HttpStep::Write;
        case CURLE_OPERATION_TIMEDOUT: {
            // Timed out before the connection stood: the server was never reached.
            curl_off_t connected = 0;
            curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
            return connected == 0 ? HttpStep::Send : HttpStep::End;
        }
        default:
            return HttpStep::End;
    }
}

}  // namespace

long long retryAfterSeconds(const std::string& value, long long now) {
    // A day at most: a server's wish beyond that is no reason to lock the
    // player out for longer.
    constexpr long long MAX_WAIT = 24 * 60 * 60;
    if (value.empty()) return -1;
    if (value.find_first_not_of("0123456789") == std::string::npos)
        return value.size() > 6 ? MAX_WAIT : std::min(std::stoll(value), MAX_WAIT);
    const time_t when = curl_getdate(value.c_str(), nullptr);
    if (when == -1) return -1;
    return std::clamp(static_cast<long long>(when) - now, 0LL, MAX_WAIT);
}

HttpResult httpExchange(const HttpRequest& request, const HttpChunkFn& onChunk) {
    HttpResult result;
    static bool globalReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* curl = globalReady ? curl_easy_init() : nullptr;
    if (!curl) {
        result.failedStep = HttpStep::Open;
        result.code = CURLE_FAILED_INIT;
        return result;
    }
    auto fail = [&](HttpStep step, CURLcode code) {
        result.failedStep = step;
        result.code = static_cast<int>(code);
    };

    int port = request.port;
    if (!detail::hostIsPlain(request.host) || port <= 0 || port > 65535) {
        fail(HttpStep::Connect, CURLE_URL_MALFORMAT);
        curl_easy_cleanup(curl);
        return result;
    }
    if (!detail::pathIsPlain(request.path) || !detail::verbIsToken(request.verb)) {
        fail(HttpStep::OpenRequest, CURLE_URL_MALFORMAT);
        curl_easy_cleanup(curl);
        return result;
    }
    // A host with a colon is an IPv6 literal and needs brackets in a URL.
    std::string host = request.host.find(':') != std::string::npos ? "[" + request.host + "]" : request.host;
    std::string url = std::string(request.secure ? "https://" : "http://") + host + ":" + std::to_string(port) +
                      request.path;

    // curl adds headers of its own; the form client sends only its own.
    curl_slist* headers = nullptr;
    auto add = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(headers, line.c_str());
        if (!next) return false;
        headers = next;
        return true;
    };
    bool headersOk = add(request.contentType.empty() ? "Content-Type:" : "Content-Type: " + request.contentType) &&
                     add("Expect:") && add("Accept:");
    if (!headersOk) {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        fail(HttpStep::AddHeaders, CURLE_OUT_OF_MEMORY);
        return result;
    }

    Sink sink{&onChunk, std::max<std::size_t>(1, request.maxChunk)};
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(curl, opt, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_CUSTOMREQUEST, request.verb.c_str());
    if (request.verb == "GET" && request.body.empty()) {
        // A plain GET: no body and no content length.
        set(CURLOPT_HTTPGET, 1L);
    } else {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDS, request.body.data());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_USERAGENT, request.userAgent.c_str());
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    set(CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    // The machine's proxy settings apply, but never to this machine itself.
    set(CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_BUFFERSIZE, 1024L);
    set(CURLOPT_WRITEFUNCTION, &writeBody);
    set(CURLOPT_WRITEDATA, &sink);
    set(CURLOPT_HEADERFUNCTION, &readHeader);
    set(CURLOPT_HEADERDATA, &sink);
    if (request.keepGoing) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &progress);
        set(CURLOPT_XFERINFODATA, &request);
    }
    if (rc != CURLE_OK) {
        fail(HttpStep::OpenRequest, rc);
    } else {
        rc = curl_easy_perform(curl);
        long status = 0;
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
        result.status = static_cast<int>(status);
        result.code = static_cast<int>(rc);
        result.retryAfter = sink.retryAfter;
        // Once the head is in, a broken body only ends the reply early.
        if (rc != CURLE_OK && !sink.stopped && (status == 0 || !sink.headDone)) result.failedStep = stepOf(rc, curl);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

namespace {
std::atomic<bool> jobsWait{false};
// The threads of jobs still running, and whether the kit is ending.
std::mutex runningMutex;
std::condition_variable runningOver;
int running = 0;
std::atomic<bool> ending{false};
}

struct HttpJob::Shared {
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
    std::atomic<bool> abandoned{false};
    HttpResult result;
    std::string body;
    bool cut = false;
};

HttpJob::HttpJob(const HttpRequest& request, std::size_t maxBytes) : shared_(std::make_shared<Shared>()) {
    std::shared_ptr<Shared> shared = shared_;
    HttpRequest asked = request;
    asked.keepGoing = [shared] { return !shared->abandoned && !ending; };
    {
        std::lock_guard<std::mutex> lock(runningMutex);
        ++running;
    }
    std::thread([shared, asked, maxBytes] {
        std::string body;
        bool cut = false;
        HttpResult result = httpExchange(asked, [&](const char* data, std::size_t size) {
            if (shared->abandoned || ending) return false;
            if (body.size() + size > maxBytes) {
                body.append(data, maxBytes - body.size());
                cut = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->result = result;
            shared->body = std::move(body);
            shared->cut = cut;
            shared->done = true;
            shared->over.notify_all();
        }
        std::lock_guard<std::mutex> lock(runningMutex);
        if (--running == 0) runningOver.notify_all();
    }).detach();
}

HttpJob::~HttpJob() { shared_->abandoned = true; }

bool HttpJob::finished() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    if (jobsWait) shared_->over.wait(lock, [this] { return shared_->done; });
    return shared_->done;
}

// Read only after finished() said so: the thread writes them no more.
const HttpResult& HttpJob::result() const { return shared_->result; }
const std::string& HttpJob::body() const { return shared_->body; }
bool HttpJob::cut() const { return shared_->cut; }

void setHttpJobsWait(bool wait) { jobsWait = wait; }

void endHttpJobs() {
    ending = true;
    std::unique_lock<std::mutex> lock(runningMutex);
    runningOver.wait(lock, [] { return running == 0; });
    ending = false;
}

}  // namespace kit
