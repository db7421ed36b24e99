// A tiny HTTP server on 127.0.0.1 for the client tests: answers each
// connection with the next scripted reply and keeps what it was sent.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ScriptedReply {
    int status = 200;
    std::string body;
    // Sent in pieces of these sizes with a pause between them (the rest, if
    // any, in one piece). Empty: all at once.
    std::vector<std::size_t> pieces;
    // Close the connection without any answer.
    bool silent = false;
    // Only for this path (empty: any request).
    std::string path;
};

struct ReceivedRequest {
    std::string head;  // request line and headers, CR LF kept
    std::string body;
    std::string verb;
    std::string path;
    // The value of a header (name matched without case), or "" with found false.
    std::string header(const std::string& name, bool* found = nullptr) const;
};

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    int port() const { return port_; }
    void push(const ScriptedReply& reply);
    // Replies for a path, used over and over (after the queued ones).
    void always(const ScriptedReply& reply);
    std::vector<ReceivedRequest> requests();
    int requestCount();

private:
    void run();
    void serve(int fd);
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::deque<ScriptedReply> queue_;
    std::vector<ScriptedReply> always_;
    std::vector<ReceivedRequest> received_;
    std::thread thread_;
};

// A loopback port that nothing listens on (bound, then closed).
int closedPort();
