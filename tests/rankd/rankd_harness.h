// velmora-rankd as the tests run it: the real program on a free loopback
// port with its logs in files, raw TCP connections from any loopback
// address (so that tests can play many clients without meeting the
// per-address limit), and plain HTTP/1.1 exchanges over them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace rankd_test {

class Rankd {
public:
    // Starts GAME_DIR/velmora-rankd --port 0 with args in dir; standard
    // output (the access log) goes to dir/access.log, standard error to
    // dir/error.log. port() is 0 when it did not start. Registrations and
    // uploads are not limited unless args give their limits.
    Rankd(const std::filesystem::path& dir, const std::vector<std::string>& args);
    ~Rankd();
    Rankd(const Rankd&) = delete;
    Rankd& operator=(const Rankd&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Sends sig and waits for the process to end; its exit status.
    int stop(int sig);
    std::string accessLog() const;
    std::string errorLog() const;
    // Peak and present resident memory in KiB (VmHWM, VmRSS).
    long peakKb() const { return statusKb("VmHWM:"); }
    // Starts the peak anew from the present (after start-up, which hashes
    // once, to know how long a hash takes).
    bool resetPeak() const;
    long residentKb() const { return statusKb("VmRSS:"); }

private:
    long statusKb(const char* key) const;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// One TCP connection to 127.0.0.1:port, made from the loopback address
// from (any of 127.0.0.0/8).
class Conn {
public:
    Conn(int port, const char* from = "127.0.0.1");
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // False when the peer refused the bytes (reset or closed).
    bool send(const std::string& bytes);
    // Everything until the peer closes, or until timeoutMs pass.
    std::string readAll(int timeoutMs);
    // One HTTP reply (headers and Content-Length body), or what came
    // before timeoutMs passed.
    std::string readReply(int timeoutMs);
    // True when the peer has closed (or reset) the connection within
    // timeoutMs; bytes that arrive meanwhile are read and dropped.
    bool closedWithin(int timeoutMs);

private:
    int fd_ = -1;
    std::string pending_;
};

struct Reply {
    int status = 0;  // 0: no reply
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};
// The first reply in raw; rest gets what follows it.
Reply parseReply(const std::string& raw, std::string* rest = nullptr);

// A request in plain bytes: Content-Length set, connection closed after.
std::string request(const std::string& method, const std::string& path, const std::string& body = "",
                    const std::string& extraHeaders = "");
// Sends raw on a fresh connection from from and reads the reply.
Reply roundTrip(int port, const std::string& raw, const char* from = "127.0.0.1", int timeoutMs = 15000);
Reply post(int port, const std::string& path, const std::string& body, const char* from = "127.0.0.1");
// The same, sent again after Retry-After while the server answers 503
// (for tests whose clients come together; 60 s at most).
Reply postPatiently(int port, const std::string& path, const std::string& body, const char* from = "127.0.0.1");

// A game folder for velmora-headless in dir/game: the built content
// without the story scripts (so the opening hands over to the title at
// once), a save file of its own.
class GameFolder {
public:
    explicit GameFolder(const std::filesystem::path& dir);
    const std::filesystem::path& path() const { return game_; }
    // A save holding score on stage 0 (and as the total), plays on stage 0.
    void writeSave(int score, int plays) const;
    std::string save() const;
    struct Outcome {
        int exitCode = -1;
        std::string out;
    };
    // Runs velmora-headless there with the input script and arguments.
    Outcome run(const std::string& inputScript, const std::vector<std::string>& args) const;
    // The input script that goes from the title to the account scene,
    // types the ID and the password, uploads (in frame 191), confirms and
    // returns to the title; frames to run it: 210.
    static std::string accountAndUpload();

private:
    std::filesystem::path game_;
};

// Forms of the game.
std::string registration(const std::string& id, const std::string& password);
// An upload with score, plays and deaths on stage 0 and the same totals.
std::string uploadForm(const std::string& id, const std::string& password, int score, int plays = 1,
                       int playTime = 10, int totalRetry = 1);
std::string percentEncode(const std::string& bytes);
// The numbers of an upload reply, empty when it is no list of numbers.
std::vector<long long> numbers(const std::string& reply);

}  // namespace rankd_test
