// One blocking HTTP exchange, in the game's terms. The ranking client builds
// on it; nothing here knows about the ranking.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace kit {

// The step of a request that failed, named after the game's own message
// table (each failure is reported against the closest of its steps).
enum class HttpStep {
    None,          // no failure
    Open,          // the client could not be set up
    Connect,       // host or port unusable
    OpenRequest,   // the request could not be formed
    AddHeaders,    // the header list could not be built
    Send,          // no connection (resolve, connect, TLS)
    Write,         // the body could not be sent
    End,           // the server gave no usable reply head
};

struct HttpRequest {
    std::string verb = "POST";
    std::string host;
    int port = 80;
    std::string path = "/";
    std::string body;  // sent as is; its length is the content length
    std::string userAgent;
    std::string contentType;  // empty: no content-type header at all
    bool secure = false;      // HTTPS with the certificate and host name checked
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 20000;
    std::size_t maxChunk = 1024;  // the reply comes to onChunk in pieces no longer than this
    // Asked about once a second while the exchange waits (and with every
    // piece): false ends it at once, as a stopped transfer.
    std::function<bool()> keepGoing;
};

struct HttpResult {
    HttpStep failedStep = HttpStep::None;
    int code = 0;    // the transport's own error code (0: none)
    int status = 0;  // HTTP status, 0 when the server's head never came
    // Seconds the reply's Retry-After header asks the client to wait
    // (either form: seconds or a date), -1 when it has none.
    long long retryAfter = -1;
};

// A Retry-After value as seconds from now (a date in the past is 0); -1
// when it is neither a number of seconds nor an HTTP date. now is seconds
// since 1970.
long long retryAfterSeconds(const std::string& value, long long now);

// Called with each piece of the reply body in order. Returning false stops
// the transfer; what came so far counts as the reply.
using HttpChunkFn = std::function<bool(const char* data, std::size_t size)>;

// Runs one request to the end. A failure after the reply head arrived (a
// broken or stopped body) is not a failed step: the status is set and the
// body so far has been delivered.
HttpResult httpExchange(const HttpRequest& request, const HttpChunkFn& onChunk);

// One exchange on a thread of its own, so that the frame loop never waits
// for the network: the scene asks each frame whether it is over. The reply
// is kept whole up to maxBytes; more is cut, and cut() says so.
class HttpJob {
public:
    HttpJob(const HttpRequest& request, std::size_t maxBytes);
    // A job still talking is let go: its thread ends on the request's own
    // timeouts and drops what comes.
    ~HttpJob();
    HttpJob(const HttpJob&) = delete;
    HttpJob& operator=(const HttpJob&) = delete;

    // Whether the exchange is over (see setHttpJobsWait).
    bool finished();
    // After finished(): how it went, and the reply's bytes.
    const HttpResult& result() const;
    const std::string& body() const;
    bool cut() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// When set, finished() waits for the end of the exchange: the headless
// backend's runs see a reply on the same frame however fast the server
// is. The window never waits.
void setHttpJobsWait(bool wait);
namespace detail {
// Host names and paths go into a URL: anything that could change which
// server or which resource is asked for is refused, never passed on.
bool hostIsPlain(const std::string& host);
bool pathIsPlain(const std::string& path);
bool verbIsToken(const std::string& verb);
}  // namespace detail

// Lets every job still talking go and waits for their threads to end (a
// second or so): no thread of the kit outlives it.
void endHttpJobs();

}  // namespace kit
