// The ranking's HTTP form client: one blocking form request per call, the
// reply handed back whole as a zero-terminated text.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

constexpr int HTTP_FIXED_SIZE = 102400;  // the fixed reply buffer, terminator included
constexpr int HTTP_CHUNK_SIZE = 1024;    // largest piece read at a time
constexpr int HTTP_CHUNK_PAUSE_MS = 100;  // the fixed variant rests after each piece
extern const char* const HTTP_USER_AGENT;
extern const char* const HTTP_FORM_CONTENT_TYPE;

struct FreeReplyBlock {
    void operator()(char* p) const { std::free(p); }
};
// The growing variant's block: reply bytes, then at least one zero byte.
using ReplyBlock = std::unique_ptr<char, FreeReplyBlock>;

// Both send verb, path and body to host:port (port 0: 443 when secure, else
// 80) with the content-type header for the verb "POST" only. On success the
// HTTP status goes to *status (0 when the server sent none) and the reply
// is returned; on failure the step's message is printed, *status is left
// alone and null is returned. An HTTP error status is not a failure.
//
// Fixed: a zero-filled buffer of HTTP_FIXED_SIZE bytes; a longer reply is
// cut so that the last byte stays zero.
std::unique_ptr<char[]> httpRequestFixed(int* status, const char* host, const char* path, const char* verb,
                                         const char* body, int secure, unsigned short port);
// Growing: a block that always holds the bytes received and at least 1025
// zero bytes more. It grows to at most HTTP_GROWING_MAX bytes of reply: a
// server that never stops sending must not fill the memory. A longer reply
// is cut there, and *cut (when given) says so. *retryAfter (when given)
// gets the seconds the reply's Retry-After asks to wait, or -1.
constexpr std::size_t HTTP_GROWING_MAX = 64 * 1024;
ReplyBlock httpRequestGrowing(int* status, const char* host, const char* path, const char* verb, const char* body,
                              int secure, unsigned short port, bool* cut = nullptr, long long* retryAfter = nullptr);

// printf to standard output (the client's failure messages go here).
void debugPrint(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
