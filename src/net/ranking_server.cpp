#include "net/ranking_server.h"

#ifndef RANKING_HOST
#define RANKING_HOST "localhost"
#endif
#ifndef RANKING_PORT
#define RANKING_PORT 0
#endif

namespace {
std::string& hostSetting() {
    static std::string h = RANKING_HOST;
    return h;
}
int& portSetting() {
    static int p = RANKING_PORT;
    return p;
}
}  // namespace

void setRankingServer(const std::string& host, int port) {
    hostSetting() = host;
    portSetting() = port;
}

std::string rankingHost() { return hostSetting(); }

int rankingPort() { return portSetting(); }
