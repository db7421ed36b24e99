// A small HTTP server on 127.0.0.1 for the client and scene tests: answers
// each request with the next scripted reply and keeps what it was sent.
// Replies that break the protocol come from the hostile server in
// tests/reliability.
#pragma once

#include <httplib.h>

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
    // Only for this path (empty: any request).
    std::string path;
};

struct ReceivedRequest {
    std::string verb;
    std::string path;
    std::string body;
    httplib::Headers headers;
    std::string target;  // the path with its query, as sent
    // A multipart form's fields as httplib read them (its body is then empty).
    httplib::MultipartFormDataMap files;
    // The value of a header (name matched without case), or "" with found false.
    std::string header(const std::string& name, bool* found = nullptr) const;
};

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    void push(const ScriptedReply& reply);
    // Replies for a path, used over and over (after the queued ones).
    void always(const ScriptedReply& reply);
    std::vector<ReceivedRequest> requests();
    int requestCount();

private:
    void answer(const httplib::Request& req, httplib::Response& res);

    httplib::Server server_;
    int port_ = 0;
    std::mutex mutex_;
    std::deque<ScriptedReply> queue_;
    std::vector<ScriptedReply> always_;
    std::vector<ReceivedRequest> received_;
    std::thread thread_;
};

// A loopback port that nothing listens on (bound, then closed).
int closedPort();
