// Where the ranking server is: the setting ranking_server of settings.ini
// when there is one, else the game's build setting. The headless runner's
// --ranking-host wins over both.
#pragma once

#include <string>

// "host[:port]" (a host holding more than one ':' is an IPv6 address
// without a port). False for an empty host or a port outside 1..65535.
// Port 0 means none was given.
bool parseServerAddress(const std::string& text, std::string& host, int& port);
// Replaces the settings and the build setting. Port 0 means 80.
void setRankingServer(const std::string& host, int port);
// The server in use now.
std::string rankingHost();
int rankingPort();
