// velmora-rankd's HTTP layer, on GNU libmicrohttpd: one event loop per
// thread, and bounds on everything a client can make the server hold.
//
// A request is refused before its body is read when its headers are too
// many or too large, hold a NUL, frame the body twice (two Content-Length
// headers, or one beside Transfer-Encoding), announce a body over the cap,
// or ask for a Content-Encoding (none is ever decoded). A chunked body is
// cut the moment it passes the cap. Every request must arrive whole,
// headers and body, within a deadline from its first byte; a connection
// that has not finished by then is closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace rankd {

struct HttpLimits {
    std::size_t bodyMax = 8192;
    std::size_t headerBytesMax = 8192;  // request line and header lines
    int headersMax = 64;
    unsigned connectionsMax = 1000;
    unsigned perAddressMax = 32;  // 0: no limit
    unsigned backlog = 511;
    // The whole request, headers and body: with the caps above, a client
    // slower than about 1.6 KB a second cannot finish a full one.
    int requestSeconds = 10;
    int idleSeconds = 5;  // silence while reading or writing
    unsigned threads = 1;
    // A reverse proxy in front: requests from this numeric address carry
    // the client's address as the last entry of X-Forwarded-For, and that
    // is the address the service sees (limits, log). Empty: none.
    std::string trustedProxy;
};

struct Request {
    std::string method;
    std::string path;  // without the query
    // The path as sent, escapes and all: for handlers that decode names
    // themselves (a %00 cuts path short, and %2F in path is a '/').
    std::string rawPath;
    std::string query;  // name=value&..., each percent-encoded
    std::string body;
    std::string peer;  // numeric address of the client
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(const char* name) const;  // first of that name, "" if none
};

// An open file sent as a body, straight from the descriptor.
class FileBody {
public:
    FileBody(int fd, unsigned long long size) : fd_(fd), size_(size) {}
    ~FileBody();
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;
    int fd() const { return fd_; }
    unsigned long long size() const { return size_; }

private:
    int fd_;
    unsigned long long size_;
};

struct Response {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the body is this file's bytes instead of body.
    std::shared_ptr<const FileBody> file;
    std::size_t bytes() const { return file ? static_cast<std::size_t>(file->size()) : body.size(); }
};

// One request in flight. The handler answers it with respond(), at once or
// later from another thread; exactly one answer counts.
class Exchange {
public:
    Request request;
    void respond(Response r);

private:
    friend class HttpServer;
    std::mutex lock_;
    bool answered_ = false;
    bool suspended_ = false;
    bool dispatched_ = false;
    bool queued_ = false;
    Response response_;
    MHD_Connection* connection_ = nullptr;
    std::chrono::steady_clock::time_point start_;
};

using Handler = std::function<void(const std::shared_ptr<Exchange>&)>;

// One access-log line per answered request.
struct AccessRecord {
    std::string peer, method, path;
    int status = 0;
    std::size_t bytes = 0;
    double milliseconds = 0;
};

class HttpServer {
public:
    explicit HttpServer(HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Paths match exactly, or as a prefix when they end in '*'. Methods
    // outside the list get 405, unknown paths 404, before any body is read.
    // bodyMax: this route's cap on a body (0: the limits' bodyMax).
    void route(std::string path, std::vector<std::string> methods, Handler handler, std::size_t bodyMax = 0);
    void onAccess(std::function<void(const AccessRecord&)> log) { accessLog_ = std::move(log); }
    void onError(std::function<void(const std::string&)> log) { errorLog_ = std::move(log); }

    // Listens on a numeric IPv4 or IPv6 address; port 0 picks a free one.
    // Returns the port, or -1 (error says why).
    int start(const std::string& address, int port, std::string& error);
    // Stops accepting connections; those open are finished by stop().
    void quiesce();
    void stop();

    unsigned connections() const;

    // Callbacks of libmicrohttpd; public only for its C interface.
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::function<void(const AccessRecord&)> accessLog_;
    std::function<void(const std::string&)> errorLog_;
};

// The reason phrase of a status, for plain error bodies.
const char* statusText(int status);

}  // namespace rankd
