// Where the ranking server is: a setting of the game's build, which the
// headless runner's --ranking-host may replace.
#pragma once

#include <string>

// Replaces the build setting. Port 0 means 80.
void setRankingServer(const std::string& host, int port);
// The build setting (RANKING_HOST, RANKING_PORT) unless replaced.
std::string rankingHost();
int rankingPort();
