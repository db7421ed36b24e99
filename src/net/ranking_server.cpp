/*
 * Picks the ranking server. A host set by setRankingServer wins; otherwise the ranking_server
 * setting is parsed by parseServerAddress; otherwise the build macros are used.
 */
#include "net/ranking_server.h"

#include <cerrno>
#include <cstdlib>

#include "frame/settings.h"

#ifndef RANKING_HOST
#define RANKING_HOST "localhost"
#endif
#ifndef RANKING_PORT
#define RANKING_PORT 0
#endif

namespace {

struct Server {
    std::string host;
    int port = 0;
};

// Set by setRankingServer; empty host while nothing was.
Server& replaced() {
    static Server s;
    return s;
}

Server current() {
    if (!replaced().host.empty()) return replaced();
    Server s;
    const std::string build = RANKING_PORT == 0 ? std::string(RANKING_HOST)
                                                : std::string(RANKING_HOST) + ":" + std::to_string(RANKING_PORT);
    // The checker writes the parsed host and port into s, which is returned only when getChecked
    // reports success. The build text is the default.
    auto v = settings::getChecked(
        "ranking_server", [&](const std::string& text) { return parseServerAddress(text, s.host, s.port); }, build);
    if (v) return s;
    return Server{RANKING_HOST, RANKING_PORT};
}

}  // namespace

bool parseServerAddress(const std::string& text, std::string& host, int& port) {
    std::string h = text;
    int p = 0;
    std::size_t colon = h.rfind(':');
    // A port is split off only when the text holds exactly one colon. "h:8080" gives host h and
    // port 8080, while "::1" stays a whole host with port 0.
    if (colon != std::string::npos && h.find(':') == colon) {
        const char* digits = h.c_str() + colon + 1;
        char* end = nullptr;
        // errno is cleared so that an out-of-range strtoll can be told apart from an earlier
        // error. An empty port or trailing characters are refused.
        errno = 0;
        long long n = std::strtoll(digits, &end, 10);
        if (*digits == 0 || *end != 0 || errno != 0 || n <= 0 || n > 65535) return false;
        p = static_cast<int>(n);
        h.resize(colon);
    }
    if (h.empty() || h.find_first_of(" \t/") != std::string::npos) return false;
    host = h;
    port = p;
    return true;
}

void setRankingServer(const std::string& host, int port) { replaced() = Server{host, port}; }

std::string rankingHost() { return current().host; }

int rankingPort() { return current().port; }
