/*
 * Forks velmora-rankd with --port 0 and the given store, sends the child's standard output into a
 * pipe, and takes the port from the first line the child prints. The destructor sends SIGTERM and
 * waits, so each object reaps its own child. postForm wraps the game's HTTP client, and fileBytes
 * reads a whole file.
 */
#include "rank_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "net/http_client.h"

RankServer::RankServer(const std::filesystem::path& db) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeFd[1], 1);
        close(pipeFd[0]);
        close(pipeFd[1]);
        std::string bin = std::string(GAME_DIR) + "/velmora-rankd";
        execl(bin.c_str(), bin.c_str(), "--port", "0", "--db", db.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFd[1]);
    // "listening on 127.0.0.1:PORT"
    std::string line;
    char c;
    while (read(pipeFd[0], &c, 1) == 1 && c != '\n') line += c;
    close(pipeFd[0]);
    std::size_t colon = line.rfind(':');
    // The port stays 0 unless the line begins with "listening on " and holds a colon; a child
    // whose exec fails exits with 127, which closes the pipe and leaves the line empty.
    if (line.rfind("listening on ", 0) == 0 && colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
}

RankServer::~RankServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string postForm(int port, const char* path, const std::string& body, int* status) {
    *status = 0;
    auto reply = httpRequestGrowing(status, "127.0.0.1", path, "POST", body.c_str(), 0,
                                    static_cast<unsigned short>(port));
    return reply ? std::string(reply.get()) : std::string();
}

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
