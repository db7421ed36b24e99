// A loopback HTTP server that misbehaves on purpose, for the client and the
// ranking scenes: it never answers, drips its reply, floods, breaks off or
// answers with an error page. One thread per connection; stopping it ends
// every connection at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class Misbehaviour {
    Reply,       // status and body at once (an error page, a huge count, ...)
    NeverAnswer, // reads the request and keeps the connection open, silent
    Drip,        // the whole reply, head included, one byte a second
    Flood,       // status 200 and a body of floodBytes
    Endless,     // status 200 and a body with no length that never ends
    CutHead,     // part of the status line, then the connection closes
    CutAfterStatus,  // the status line and one header line, then it closes
    CutBody,     // a head announcing more body than is sent, then it closes
    Hangup,      // reads the request and closes the connection without a word
};

struct HostileReply {
    Misbehaviour mode = Misbehaviour::Reply;
    int status = 200;
    std::string body;
    std::size_t floodBytes = 10 * 1024 * 1024;
    // Only for this path (empty: any).
    std::string path;
    // Header lines added to a Reply, each ending in "\r\n".
    std::string headers;
};

class HostileServer {
public:
    HostileServer();
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    int port() const { return port_; }
    // Used for every request whose path matches, the last match winning.
    void on(const HostileReply& reply);
    int requestCount() const { return requests_.load(); }
    std::vector<std::string> paths();
    // Every request as it came, head and body.
    std::vector<std::string> requests();
    // Body bytes the flood managed to hand to the connection.
    std::size_t floodSent() const { return floodSent_.load(); }

private:
    void acceptLoop();
    void serve(int fd);
    bool sendAll(int fd, const char* data, std::size_t n);
    bool pause(int ms);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<std::size_t> floodSent_{0};
    std::mutex mutex_;
    std::vector<HostileReply> replies_;
    std::vector<std::string> paths_;
    std::vector<std::string> requestTexts_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// The body of an HTTP reply with this status and body, as a server sends it.
std::string httpReply(int status, const std::string& body, const std::string& headers = "");
