// velmora-rankd's log: the access log (one line per request) on standard
// output and messages on standard error, written by a thread of their own
// so that a slow reader of the log never stalls a request. When the reader
// falls far behind, lines are dropped and counted rather than held.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace rankd {

class Log {
public:
    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void access(std::string line) { push(1, std::move(line)); }
    void error(std::string line) { push(2, std::move(line)); }
    // Writes what is queued, then stops the writer.
    void stop();

    // Bytes outside printable ASCII and the double quote as \xHH, so
    // that no request can forge or break a line.
    static std::string clean(const std::string& s);

private:
    void push(int fd, std::string line);
    void write();

    static constexpr std::size_t QUEUE_MAX = 10000;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::pair<int, std::string>> lines_;
    std::size_t dropped_ = 0;
    bool stopping_ = false;
    bool done_ = false;
    std::condition_variable finished_;
    std::thread writer_;
};

}  // namespace rankd
