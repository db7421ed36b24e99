// What every machine's HTTP client checks before a request leaves: the
// parts of its URL (http.cpp with curl, http_web.cpp with the browser's fetch).
#include "platform/http.h"

namespace kit::detail {

// Host names and paths go into a URL: anything that could change which
// server or which resource is asked for is refused, never passed on.
bool hostIsPlain(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (unsigned char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_' || c == ':';
        if (!ok) return false;
    }
    return true;
}

bool pathIsPlain(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (unsigned char c : path)
        if (c <= 0x20 || c >= 0x7F || c == '#') return false;
    return true;
}

bool verbIsToken(const std::string& verb) {
    if (verb.empty()) return false;
    for (unsigned char c : verb)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace kit::detail
