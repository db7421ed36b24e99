// velmora-rankd started by a test on a free loopback port, and a way to
// post forms to it with the game's own client.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

// Runs GAME_DIR/velmora-rankd with --port 0 and the given store; stopped
// when the object goes. port() is 0 when it did not start.
class RankServer {
public:
    explicit RankServer(const std::filesystem::path& db);
    ~RankServer();
    RankServer(const RankServer&) = delete;
    RankServer& operator=(const RankServer&) = delete;
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// POSTs body to path on 127.0.0.1:port; the reply, or "" when none came.
std::string postForm(int port, const char* path, const std::string& body, int* status);

// The whole content of a file, bytes as they are.
std::string fileBytes(const std::filesystem::path& path);
