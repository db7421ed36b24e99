/*
 * Runs an HTTP server on libmicrohttpd that judges each request at its headers, refusing it before
 * any body is read, and hands whole requests to route handlers as shared Exchange objects. Per
 * request the library calls started, then access several times (headers only, then each body
 * piece, then once with the request whole), then completed; notifyConnection brackets these per
 * TCP connection. Each connection's ConnState sits in a set under connLock, which a watchdog
 * thread scans to shut sockets whose request missed its deadline. An answer comes at once or later
 * from another thread through Exchange::respond, which resumes the suspended connection; the
 * exchange's lock_ orders that against the event loop.
 */
#include "http.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <thread>
#include <unordered_set>

namespace rankd {

namespace {

using Clock = std::chrono::steady_clock;

// Header names compare without regard to case, for both stored request headers and the names
// scanned from the library.
bool sameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Keeps letters, digits and -_.~ and writes every other byte as %XX in uppercase hex; for example
// "a b&" becomes "a%20b%26".
std::string percentEncode(const char* s) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (; *s; ++s) {
        // Taken as unsigned so a high byte such as 0xE9 indexes HEX as 14 and 9, giving "%E9",
        // never a negative index.
        const unsigned char c = static_cast<unsigned char>(*s);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// What the layer keeps per TCP connection: the descriptor and the deadline
// of the request now arriving on it.
struct ConnState {
    // Stays -1 when the library reports no descriptor, and the watchdog skips such a connection.
    int fd = -1;
    // Numeric client address, or "?" when unknown; copied into each request's peer and into the
    // watchdog's log lines.
    std::string peer;
    Clock::time_point deadline;
    // Cleared while a handler holds the request and set again when the request completes, so only
    // the arriving request is timed.
    bool armed = true;
    // Set once the socket has been shut, so each connection is shut and logged at most once.
    bool cut = false;
};

// What the layer keeps per request.
struct RequestState {
    // Shared with the handler, which may keep it after completed() deletes this state.
    std::shared_ptr<Exchange> exchange;
    bool begun = false;  // the headers are in and were judged
    const Handler* handler = nullptr;
    bool refused = false;   // answered before the body
    bool tooLarge = false;  // a chunked body passed the cap
    // Running total of body bytes received, checked against bodyMax, the route's cap or else the
    // default.
    std::size_t bodyBytes = 0;
    std::size_t bodyMax = 0;
};

// Formats an IPv4 or IPv6 socket address as numeric text; a null pointer or any other family
// yields "?".
std::string numericAddress(const sockaddr* sa) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (!sa) return text;
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    return text;
}

}  // namespace

// Statuses not listed get the generic phrase "Error".
const char* statusText(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// Scans in arrival order, so a repeated header yields its first value.
std::string Request::header(const char* name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return v;
    return {};
}

struct HttpServer::Impl {
    struct Route {
        std::string path;
        bool prefix;
        std::vector<std::string> methods;
        Handler handler;
        // 0 makes begin fall back to limits.bodyMax.
        std::size_t bodyMax;
    };

    HttpServer* owner = nullptr;
    HttpLimits limits;
    std::vector<Route> routes;
    // Null before start() and after stop().
    MHD_Daemon* daemon = nullptr;

    // Guards conns and each ConnState's deadline, armed and cut; open is atomic so connections()
    // reads it without the lock.
    std::mutex connLock;
    std::unordered_set<ConnState*> conns;
    std::atomic<unsigned> open{0};

    std::thread watchdog;
    std::mutex stopLock;
    std::condition_variable stopCv;
    // Guarded by stopLock; the watchdog waits on stopCv for it.
    bool stopping = false;

    void log(const std::string& line) {
        if (owner->errorLog_) owner->errorLog_(line);
    }

    // Closes connections whose request is late. shutdown() wakes the
    // event loop, which then closes the connection itself; the descriptor
    // stays valid meanwhile because a closed connection leaves the set
    // (under the same lock) before libmicrohttpd closes it.
    void watch() {
        // stopLock is held through each round except while waiting, so stop() setting stopping
        // waits for a round in progress to end.
        std::unique_lock<std::mutex> g(stopLock);
        while (!stopping) {
            // Wakes every 200 ms or on stop's notify, so a late request is cut at most about 200
            // ms after its deadline.
            stopCv.wait_for(g, std::chrono::milliseconds(200));
            Clock::time_point now = Clock::now();
            std::vector<std::string> cut;
            {
                std::lock_guard<std::mutex> c(connLock);
                for (ConnState* s : conns) {
                    if (s->armed && !s->cut && now >= s->deadline && s->fd >= 0) {
                        s->cut = true;
                        ::shutdown(s->fd, SHUT_RDWR);
                        cut.push_back(s->peer);
                    }
                }
            }
            // One line per address and round, not per connection.
            std::sort(cut.begin(), cut.end());
            // For example peers {b, a, b} sort to {a, b, b} and unique leaves {a, b}: two log
            // lines this round.
            cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
            // Logged after connLock is released, so a slow error log does not hold up connections
            // opening or closing.
            for (const std::string& peer : cut)
                log("closed connections from " + peer + " whose request was not whole within " +
                    std::to_string(limits.requestSeconds) + " s");
        }
    }

    // STARTED creates the connection's state; every other code is treated as the close.
    static void notifyConnection(void* cls, MHD_Connection* connection, void** socketContext,
                                 MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            // Owned through socketContext until the close notification deletes it.
            auto* s = new ConnState;
            const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            const MHD_ConnectionInfo* addr = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            s->fd = fd ? fd->connect_fd : -1;
            s->peer = numericAddress(addr ? addr->client_addr : nullptr);
            // The first request's deadline counts from accept.
            s->deadline = Clock::now() + std::chrono::seconds(self->limits.requestSeconds);
            *socketContext = s;
            // Inserted only after its fields are set, so the watchdog never reads a half-filled
            // state.
            std::lock_guard<std::mutex> g(self->connLock);
            self->conns.insert(s);
            ++self->open;
        } else {
            auto* s = static_cast<ConnState*>(*socketContext);
            if (!s) return;
            {
                std::lock_guard<std::mutex> g(self->connLock);
                // Removed from the set under connLock before deletion, so the watchdog never
                // reaches a freed state or a closed descriptor.
                self->conns.erase(s);
                --self->open;
            }
            delete s;
            *socketContext = nullptr;
        }
    }

    // Reads back the ConnState that notifyConnection stored; null when the library gives no info.
    static ConnState* connState(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<ConnState*>(info->socket_context) : nullptr;
    }

    // Switching on restarts the countdown from now, giving the next request on the connection a
    // full requestSeconds.
    void arm(MHD_Connection* connection, bool on) {
        ConnState* s = connState(connection);
        if (!s) return;
        std::lock_guard<std::mutex> g(connLock);
        s->armed = on;
        if (on) s->deadline = Clock::now() + std::chrono::seconds(limits.requestSeconds);
    }

    // Null when dup or response creation fails.
    static MHD_Response* bodyOf(const Response& r) {
        // MUST_COPY makes the library copy the bytes, so r may be destroyed once queued.
        if (!r.file)
            return MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
        // libmicrohttpd closes the descriptor it is given; the file keeps its own.
        const int fd = dup(r.file->fd());
        if (fd < 0) return nullptr;
        MHD_Response* response = MHD_create_response_from_fd64(r.file->size(), fd);
        // Without a response the duplicate is owned by no one, so it is closed here.
        if (!response) close(fd);
        return response;
    }

    // Destroying after queueing drops only this reference; queued_ records success so access never
    // queues the same answer twice.
    static MHD_Result queue(MHD_Connection* connection, Exchange& ex, const Response& r) {
        MHD_Response* response = bodyOf(r);
        // MHD_NO makes the library close the connection.
        if (!response) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
        for (const auto& [k, v] : r.headers) MHD_add_response_header(response, k.c_str(), v.c_str());
        MHD_Result ok = MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
        MHD_destroy_response(response);
        ex.queued_ = ok == MHD_YES;
        return ok;
    }

    // A refusal before the body: the answer goes out and the connection
    // closes, whatever the client still meant to send.
    static MHD_Result refuse(MHD_Connection* connection, RequestState& rs, int status, const char* extraName = nullptr,
                             const std::string& extraValue = {}) {
        // The body is the reason phrase and a newline, e.g. 404 gives "Not Found\n"; answered_
        // makes any later respond() a no-op and lets the access log show this status.
        Response r;
        r.status = status;
        r.body = std::string(statusText(status)) + "\n";
        r.headers.emplace_back("Connection", "close");
        if (extraName) r.headers.emplace_back(extraName, extraValue);
        // Makes access discard every body piece that still arrives.
        rs.refused = true;
        {
            std::lock_guard<std::mutex> g(rs.exchange->lock_);
            rs.exchange->answered_ = true;
            rs.exchange->response_ = r;
        }
        return queue(connection, *rs.exchange, r);
    }

    // Filled by scanHeader over the request's headers, then judged by begin.
    struct HeaderScan {
        int count = 0;
        int contentLengths = 0;
        bool nul = false;
        bool transferEncoding = false;
        // Stays true only if each Transfer-Encoding value is exactly "chunked"; "gzip, chunked"
        // clears it.
        bool chunkedOnly = true;
        bool encoded = false;
        unsigned long long contentLength = 0;
        // Set when any Content-Length is empty, not all digits, or beyond unsigned long long.
        bool lengthBad = false;
        std::vector<std::pair<std::string, std::string>>* out = nullptr;
    };

    static MHD_Result scanHeader(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value,
                                 size_t valueSize) {
        auto* scan = static_cast<HeaderScan*>(cls);
        ++scan->count;
        // Iteration stops here, so headers past the 1001st are neither counted nor stored.
        if (scan->count > 1000) return MHD_NO;  // counted enough to refuse
        // Lengths come with each name and value, so an embedded NUL is seen even though C strings
        // would end at it.
        if ((key && std::memchr(key, 0, keySize)) || (value && std::memchr(value, 0, valueSize))) scan->nul = true;
        std::string k(key ? key : "", key ? keySize : 0), v(value ? value : "", value ? valueSize : 0);
        if (sameName(k, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
            ++scan->contentLengths;
            char* end = nullptr;
            errno = 0;
            scan->contentLength = std::strtoull(v.c_str(), &end, 10);
            // strtoull would accept leading spaces or a sign, e.g. "-1" wrapping to a huge value,
            // so the digit check marks such values bad.
            if (v.empty() || *end || errno || v.find_first_not_of("0123456789") != std::string::npos)
                scan->lengthBad = true;
        } else if (sameName(k, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
            scan->transferEncoding = true;
            if (strcasecmp(v.c_str(), "chunked") != 0) scan->chunkedOnly = false;
        } else if (sameName(k, MHD_HTTP_HEADER_CONTENT_ENCODING)) {
            // "identity" is the only encoding allowed through; any other leads to 415.
            if (strcasecmp(v.c_str(), "identity") != 0) scan->encoded = true;
        }
        if (scan->out) scan->out->emplace_back(std::move(k), std::move(v));
        return MHD_YES;
    }

    // The client's address as the proxy put it last in X-Forwarded-For;
    // the proxy's own when there is none that parses.
    static std::string forwardedFor(const Request& request) {
        std::string list;
        // With several X-Forwarded-For headers the last one is used.
        for (const auto& [k, v] : request.headers)
            if (sameName(k, "X-Forwarded-For")) list = v;
        std::size_t comma = list.rfind(',');
        std::string last = comma == std::string::npos ? list : list.substr(comma + 1);
        std::size_t a = last.find_first_not_of(" \t"), b = last.find_last_not_of(" \t");
        last = a == std::string::npos ? "" : last.substr(a, b - a + 1);
        unsigned char probe[16];
        // Only a bare address literal passes, so an entry with a port or other text falls back to
        // request.peer.
        if (inet_pton(AF_INET, last.c_str(), probe) == 1 || inet_pton(AF_INET6, last.c_str(), probe) == 1) return last;
        return request.peer;
    }

    // First match in registration order wins, so an earlier prefix route shadows a later exact
    // one.
    const Route* find(const std::string& path) const {
        for (const Route& r : routes) {
            if (r.prefix ? path.compare(0, r.path.size(), r.path) == 0 : path == r.path) return &r;
        }
        return nullptr;
    }

    // First call of a request: its headers are in, its body is not.
    MHD_Result begin(MHD_Connection* connection, const char* url, const char* method, RequestState& rs) {
        Exchange& ex = *rs.exchange;
        // Lets a later respond() find and resume this connection.
        ex.connection_ = connection;
        ex.start_ = Clock::now();
        ex.request.method = method ? method : "";
        ex.request.path = url ? url : "";
        ConnState* cs = connState(connection);
        ex.request.peer = cs ? cs->peer : "?";

        HeaderScan scan;
        scan.out = &ex.request.headers;
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, scanHeader, &scan);
        // Replaced before any check, so refusals and the access log show the forwarded address;
        // the match is on the exact numeric text.
        if (!limits.trustedProxy.empty() && ex.request.peer == limits.trustedProxy) ex.request.peer = forwardedFor(ex.request);
        const MHD_ConnectionInfo* size = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        // The checks' order picks the status when several apply: 431, then 400, 501, 415, 413,
        // 404, 405.
        if (scan.count > limits.headersMax || (size && size->header_size > limits.headerBytesMax))
            return refuse(connection, rs, 431);
        if (scan.nul || scan.contentLengths > 1 || (scan.contentLengths && scan.transferEncoding) || scan.lengthBad)
            return refuse(connection, rs, 400);
        if (scan.transferEncoding && !scan.chunkedOnly) return refuse(connection, rs, 501);
        if (scan.encoded) return refuse(connection, rs, 415);

        std::string& path = ex.request.path;
        std::size_t q = path.find('?');
        // The query is cut from path; its arguments are read from the library only at dispatch.
        if (q != std::string::npos) path.erase(q);
        const Route* route = find(path);
        // With a route cap of 0 and limits.bodyMax 8192 the cap is 8192.
        rs.bodyMax = route && route->bodyMax ? route->bodyMax : limits.bodyMax;
        // An announced length over the cap is refused before the route is checked, so even an
        // unknown path gets 413.
        if (scan.contentLengths && scan.contentLength > rs.bodyMax) return refuse(connection, rs, 413);
        if (!route) return refuse(connection, rs, 404);
        // Methods compare exactly, with case.
        bool allowed = std::find(route->methods.begin(), route->methods.end(), ex.request.method) != route->methods.end();
        if (!allowed) {
            std::string allow;
            // For methods {"GET", "POST"} the Allow value is "GET, POST".
            for (const std::string& m : route->methods) allow += (allow.empty() ? "" : ", ") + m;
            return refuse(connection, rs, 405, "Allow", allow);
        }
        // Points into routes, so routes are registered before start() and the vector is not
        // resized while serving.
        rs.handler = &route->handler;
        // Returning with nothing queued lets the library go on reading the body.
        return MHD_YES;
    }

    // Called with the request line's target before it is decoded: the
    // request's state starts here, holding the path as sent.
    static void* started(void*, const char* uri, MHD_Connection*) {
        // The returned pointer becomes the request's *conCls, used by access and deleted by
        // completed.
        auto* rs = new RequestState;
        rs->exchange = std::make_shared<Exchange>();
        std::string& raw = rs->exchange->request.rawPath;
        raw = uri ? uri : "";
        const std::size_t q = raw.find('?');
        if (q != std::string::npos) raw.erase(q);
        return rs;
    }

    // The state in *conCls carries progress between the library's calls for one request.
    static MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char* uploadData, size_t* uploadSize, void** conCls) {
        auto* self = static_cast<Impl*>(cls);
        auto* rs = static_cast<RequestState*>(*conCls);
        // Creates the state here when started has not run.
        if (!rs) {
            rs = static_cast<RequestState*>(started(nullptr, url, connection));
            *conCls = rs;
        }
        if (!rs->begun) {
            rs->begun = true;
            return self->begin(connection, url, method, *rs);
        }
        if (rs->refused) {
            *uploadSize = 0;  // answered already; nothing more is kept
            return MHD_YES;
        }
        if (*uploadSize > 0) {
            // With a cap of 8192, pieces of 5000 and 4000 sum to 9000, so the second is refused
            // and never appended.
            rs->bodyBytes += *uploadSize;
            if (rs->bodyBytes > rs->bodyMax) {
                // A chunked body past the cap: no answer can be queued in
                // the middle of a body, so the connection is closed.
                rs->tooLarge = true;
                std::lock_guard<std::mutex> g(rs->exchange->lock_);
                rs->exchange->response_.status = 413;
                rs->exchange->answered_ = true;
                // MHD_NO closes the connection; tooLarge lets completed still log the 413.
                return MHD_NO;
            }
            rs->exchange->request.body.append(uploadData, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }

        // The whole request is in.
        Exchange& ex = *rs->exchange;
        // access runs again after a resume, and this flag keeps the handler from being called a
        // second time.
        if (!ex.dispatched_) {
            ex.dispatched_ = true;
            // A handler's slow answer is not cut by the watchdog; completed re-arms the deadline.
            self->arm(connection, false);
            // Query arguments of a GET (the pages' links).
            MHD_get_connection_values(
                connection, MHD_GET_ARGUMENT_KIND,
                [](void* c, MHD_ValueKind, const char* k, const char* v) -> MHD_Result {
                    // Encoded again, so that a value holding '&' or '='
                    // reads back whole.
                    auto* q = static_cast<std::string*>(c);
                    // Arguments a="x&y" and b="" give "a=x%26y&b=".
                    if (!q->empty()) *q += '&';
                    *q += percentEncode(k ? k : "");
                    *q += '=';
                    *q += percentEncode(v ? v : "");
                    return MHD_YES;
                },
                &ex.request.query);
            (*rs->handler)(rs->exchange);
        }
        // Held so a worker's respond() cannot fall between the answered_ check and the suspend.
        std::lock_guard<std::mutex> g(ex.lock_);
        if (ex.answered_) {
            if (ex.queued_) return MHD_YES;
            // Queues an answer given during the handler call, or one given later and picked up
            // after the resume.
            return queue(connection, ex, ex.response_);
        }
        // Answered later from another thread, which resumes the connection.
        MHD_suspend_connection(connection);
        // respond() resumes only when this is set; the library then calls access again, which
        // queues response_.
        ex.suspended_ = true;
        return MHD_YES;
    }

    // Runs once per request however it ended; a request refused or cut still has its state deleted
    // here.
    static void completed(void* cls, MHD_Connection* connection, void** conCls, MHD_RequestTerminationCode code) {
        auto* self = static_cast<Impl*>(cls);
        auto* rs = static_cast<RequestState*>(*conCls);
        if (!rs) return;
        *conCls = nullptr;
        if (!rs->begun) {
            // Ended before its headers were whole: nothing was asked.
            delete rs;
            return;
        }
        Exchange& ex = *rs->exchange;
        if (self->owner->accessLog_) {
            AccessRecord rec;
            rec.peer = ex.request.peer;
            rec.method = ex.request.method;
            rec.path = ex.request.path;
            {
                std::lock_guard<std::mutex> g(ex.lock_);
                rec.status = ex.answered_ ? ex.response_.status : 0;
                // Status 0 when unanswered, or when the request ended abnormally before its answer
                // was queued, e.g. a client leaving while a worker still runs; a cut chunked body
                // keeps its 413.
                if (code != MHD_REQUEST_TERMINATED_COMPLETED_OK && !ex.queued_ && !rs->tooLarge) rec.status = 0;
                // The size of the answer, whether or not all of it was sent.
                rec.bytes = ex.response_.bytes();
            }
            rec.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - ex.start_).count();
            self->owner->accessLog_(rec);
        }
        {
            // A late answer from a worker must not touch this connection.
            std::lock_guard<std::mutex> g(ex.lock_);
            ex.connection_ = nullptr;
            // A respond() arriving later returns on answered_, so it neither replaces the logged
            // answer nor resumes a finished connection.
            ex.answered_ = true;
        }
        // The exchange itself lives on while any handler still holds its shared_ptr.
        delete rs;
        // The next request on a kept-alive connection gets its own deadline.
        self->arm(connection, true);
    }

    // Longer messages are cut to 511 characters, trailing line ends are stripped, and each line is
    // prefixed "http: ".
    static void logger(void* cls, const char* fmt, va_list ap) {
        auto* self = static_cast<Impl*>(cls);
        char line[512];
        std::vsnprintf(line, sizeof line, fmt, ap);
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        self->log("http: " + s);
    }
};

// Closes only its own descriptor; the library is handed a duplicate in bodyOf.
FileBody::~FileBody() {
    if (fd_ >= 0) close(fd_);
}

// The first call wins and later ones are dropped. Resumes only if access already suspended;
// otherwise access finds answered_ and queues the answer itself.
void Exchange::respond(Response r) {
    std::lock_guard<std::mutex> g(lock_);
    if (answered_) return;
    answered_ = true;
    response_ = std::move(r);
    if (suspended_ && connection_) {
        suspended_ = false;
        MHD_resume_connection(connection_);
    }
}

HttpServer::HttpServer(HttpLimits limits) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->limits = limits;
}

// Stopping first ends the watchdog thread and the daemon before the members they use are
// destroyed.
HttpServer::~HttpServer() { stop(); }

void HttpServer::route(std::string path, std::vector<std::string> methods, Handler handler, std::size_t bodyMax) {
    bool prefix = !path.empty() && path.back() == '*';
    if (prefix) path.pop_back();
    impl_->routes.push_back({std::move(path), prefix, std::move(methods), std::move(handler), bodyMax});
}

// "::1" selects IPv6 and adds MHD_USE_IPv6; a name such as "localhost" returns -1.
int HttpServer::start(const std::string& address, int port, std::string& error) {
    sockaddr_storage ss{};
    // Suspend and resume are needed for answers given from other threads.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        flags |= MHD_USE_IPv6;
    } else {
        error = "not a numeric address";
        return -1;
    }
    const HttpLimits& l = impl_->limits;
    // The per-connection pool holds the request line, the headers and the
    // read buffer: twice the header cap leaves room for reading the body.
    std::size_t pool = std::max<std::size_t>(2 * l.headerBytesMax + 4096, 16384);
    // With headerBytesMax 8192 the pool is 20480 bytes; with 4096 it would be 12288, raised to the
    // 16384 floor.
    MHD_OptionItem options[] = {
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Impl::logger), impl_.get()},
        {MHD_OPTION_SOCK_ADDR, 0, &ss},
        {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, l.connectionsMax, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, l.perAddressMax, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(l.idleSeconds), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(pool), nullptr},
        {MHD_OPTION_LISTEN_BACKLOG_SIZE, l.backlog, nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::notifyConnection), impl_.get()},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::completed), impl_.get()},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Impl::started), impl_.get()},
        // One event loop unless more are asked for.
        {l.threads > 1 ? MHD_OPTION_THREAD_POOL_SIZE : MHD_OPTION_END, l.threads, nullptr},
        {MHD_OPTION_END, 0, nullptr},
    };
    // Every callback receives impl_ as its context pointer.
    impl_->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::access, impl_.get(), MHD_OPTION_ARRAY,
                                     options, MHD_OPTION_END);
    if (!impl_->daemon) {
        // When errno is 0, EADDRINUSE is reported as the reason.
        error = std::strerror(errno ? errno : EADDRINUSE);
        return -1;
    }
    // With port 0 the port actually bound is read back from the listening socket; if that fails
    // the requested port is returned.
    int bound = port;
    if (const MHD_DaemonInfo* info = MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_LISTEN_FD)) {
        sockaddr_storage got{};
        socklen_t len = sizeof got;
        if (getsockname(info->listen_fd, reinterpret_cast<sockaddr*>(&got), &len) == 0)
            bound = ntohs(got.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&got)->sin6_port
                                                    : reinterpret_cast<sockaddr_in*>(&got)->sin_port);
    }
    // Started only once the daemon runs, so a failed start leaves no thread to join.
    impl_->watchdog = std::thread([this] { impl_->watch(); });
    return bound;
}

// The library hands back the listening socket once quiesced, and closing it stops new connections
// from queueing in the backlog.
void HttpServer::quiesce() {
    if (impl_->daemon) {
        MHD_socket fd = MHD_quiesce_daemon(impl_->daemon);
        if (fd != MHD_INVALID_SOCKET) close(fd);
    }
}

// Can run more than once: the join and the daemon stop are skipped once done. The watchdog ends
// first, then stopping the daemon closes every connection through completed and notifyConnection.
void HttpServer::stop() {
    {
        std::lock_guard<std::mutex> g(impl_->stopLock);
        impl_->stopping = true;
    }
    impl_->stopCv.notify_all();
    if (impl_->watchdog.joinable()) impl_->watchdog.join();
    if (impl_->daemon) {
        MHD_stop_daemon(impl_->daemon);
        impl_->daemon = nullptr;
    }
}

// Counted up and down in notifyConnection.
unsigned HttpServer::connections() const { return impl_->open.load(); }

}  // namespace rankd
