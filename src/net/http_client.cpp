/*
 * Runs one blocking HTTP form request through kit::httpExchange and gathers the reply into a
 * zero-terminated buffer, in one of two ways. makeRequest fills the platform request from the
 * C-style arguments. httpExchange hands the reply to a callback piece by piece, and reportFailure
 * turns a failed step into a printed message and a null result. httpRequestFixed copies into one
 * zeroed buffer of fixed size and pauses after each piece. httpRequestGrowing grows a calloc'd
 * block up to HTTP_GROWING_MAX, and also reports a cut and the Retry-After wait.
 */
#include "net/http_client.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/http.h"
#include "platform/kit.h"

const char* const HTTP_USER_AGENT = "JOV SampleAgent";
const char* const HTTP_FORM_CONTENT_TYPE = "application/x-www-form-urlencoded";

// Flushes after each message so that it appears at once, even when standard output is buffered.
void debugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

namespace {

// Null strings become empty ones, so a caller may pass null for an absent body. Port 0 picks the
// scheme's default: secure with port 0 gives 443, plain gives 80, and any other port is kept as
// given.
kit::HttpRequest makeRequest(const char* host, const char* path, const char* verb, const char* body, int secure,
                             unsigned short port) {
    kit::HttpRequest r;
    r.host = host ? host : "";
    r.path = path ? path : "";
    r.verb = verb ? verb : "";
    r.body = body ? body : "";
    r.secure = secure != 0;
    r.port = port != 0 ? port : (secure != 0 ? 443 : 80);
    r.userAgent = HTTP_USER_AGENT;
    // Exactly "POST": any other spelling gets no content type.
    if (r.verb == "POST") r.contentType = HTTP_FORM_CONTENT_TYPE;
    // The callbacks below count on this: each call hands over at most HTTP_CHUNK_SIZE bytes.
    r.maxChunk = HTTP_CHUNK_SIZE;
    return r;
}

// Prints the message of the failed step; true when the request failed.
bool reportFailure(const kit::HttpResult& result) {
    const char* name = nullptr;
    switch (result.failedStep) {
        case kit::HttpStep::None: return false;
        case kit::HttpStep::Open: name = "InternetOpen"; break;
        case kit::HttpStep::Connect: name = "InternetConnect"; break;
        case kit::HttpStep::OpenRequest: name = "HttpOpenRequest"; break;
        case kit::HttpStep::AddHeaders: name = "HttpAddRequestHeaders"; break;
        case kit::HttpStep::Send: name = "HttpSendRequestEx"; break;
        case kit::HttpStep::Write: name = "InternetWriteFile"; break;
        case kit::HttpStep::End: name = "HttpEndRequest"; break;
    }
    // Every failed step prints its name and result.code here, and only HttpStep::None returns
    // false. So a caller returns null exactly when something was printed.
    debugPrint("Error on %s %d\n", name, result.code);
    return true;
}

}  // namespace

std::unique_ptr<char[]> httpRequestFixed(int* status, const char* host, const char* path, const char* verb,
                                         const char* body, int secure, unsigned short port) {
    // The () zero-fills the whole buffer, so the reply is terminated wherever it stops without a
    // terminator ever being written.
    std::unique_ptr<char[]> buffer(new char[HTTP_FIXED_SIZE]());
    std::size_t total = 0;
    const std::size_t room = HTTP_FIXED_SIZE - 1;  // the last byte is the terminator
    kit::HttpResult result = kit::httpExchange(makeRequest(host, path, verb, body, secure, port),
                                               [&](const char* data, std::size_t n) {
                                                   // room - total cannot go below zero, because total
                                                   // only grows by take, which is at most room - total.
                                                   // Example: with room 102399, total 102000 and a
                                                   // piece of 1024 bytes, take is 399, the rest is
                                                   // dropped and the exchange stops.
                                                   std::size_t take = std::min(n, room - total);
                                                   std::memcpy(buffer.get() + total, data, take);
                                                   total += take;
                                                   if (take < n) return false;  // full: the rest is cut
                                                   // The pause follows only a piece that fitted whole;
                                                   // a cut piece returns before it.
                                                   kit::sleepMs(HTTP_CHUNK_PAUSE_MS);
                                                   return true;
                                               });
    // On failure the buffer is freed on return and *status is left as it was.
    if (reportFailure(result)) return nullptr;
    if (status) *status = result.status;
    return buffer;
}

ReplyBlock httpRequestGrowing(int* status, const char* host, const char* path, const char* verb, const char* body,
                              int secure, unsigned short port, bool* cut, long long* retryAfter) {
    // One chunk plus a terminator. After each piece the block keeps at least this much zeroed
    // room, so the next piece can be copied in without a size check and a zero still follows it.
    const std::size_t spare = HTTP_CHUNK_SIZE + 1;
    std::size_t capacity = spare;
    // calloc starts the block all zero. realloc below does not zero new memory, so the memset
    // after it zeroes the new part. The deleter calls free, which matches both calloc and realloc.
    ReplyBlock block(static_cast<char*>(std::calloc(capacity, 1)));
    if (!block) return nullptr;
    std::size_t total = 0;
    bool resizeFailed = false;
    bool full = false;
    kit::HttpResult result = kit::httpExchange(makeRequest(host, path, verb, body, secure, port),
                                               [&](const char* data, std::size_t n) {
                                                   // n never exceeds a chunk, so it fits in the spare room.
                                                   const std::size_t take = std::min(n, HTTP_GROWING_MAX - total);
                                                   std::memcpy(block.get() + total, data, take);
                                                   total += take;
                                                   if (take < n) {  // at the cap: the rest is not read
                                                       full = true;
                                                       return false;
                                                   }
                                                   // Room remains for one more full piece and its
                                                   // terminator, so nothing grows. Example: after a
                                                   // first piece of 1024 bytes into 1025, total + spare
                                                   // is 2049 > 1025, so the block grows to max(2049,
                                                   // 2050) = 2050.
                                                   if (total + spare <= capacity) return true;
                                                   // The room at least doubles: growing by one chunk at a
                                                   // time copies a long reply over and over.
                                                   std::size_t grownSize = std::max(total + spare, capacity * 2);
                                                   // realloc may move the block. block still owns the
                                                   // old pointer until realloc succeeds, so on failure
                                                   // the old memory is freed by block's deleter on
                                                   // return.
                                                   char* grown = static_cast<char*>(std::realloc(block.get(), grownSize));
                                                   if (!grown) {
                                                       resizeFailed = true;
                                                       return false;
                                                   }
                                                   (void)block.release();
                                                   block.reset(grown);
                                                   // Only bytes past the old capacity are new; zeroing
                                                   // them keeps zeros after the reply.
                                                   std::memset(grown + capacity, 0, grownSize - capacity);
                                                   capacity = grownSize;
                                                   return true;
                                               });
    if (reportFailure(result)) return nullptr;
    // A failed growth gives null and leaves *status, *cut and *retryAfter alone, as a failed
    // request does.
    if (resizeFailed) return nullptr;
    if (status) *status = result.status;
    // cut reports only the HTTP_GROWING_MAX cap; a reply stopped by a failed resize never reaches
    // here.
    if (cut) *cut = full;
    if (retryAfter) *retryAfter = result.retryAfter;
    return block;
}
