/*
 * Buffers log lines in a bounded queue under one mutex and writes them from one thread started at
 * construction, so push only appends and signals. The writer takes one line at a time, first
 * reporting any drop count on standard error, and empties the queue before it ends. stop flags
 * stopping_, then waits up to two seconds for that before joining or detaching the thread.
 */
#include "log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace rankd {

// writer_ is the last member, so the mutex, queue and flags the thread reads already exist when it
// starts.
Log::Log() : writer_([this] { write(); }) {}

// A second stop, as after main's own call, finds the thread no longer joinable and returns at
// once.
Log::~Log() { stop(); }

void Log::push(int fd, std::string line) {
    std::lock_guard<std::mutex> g(lock_);
    // Lines pushed after stop are discarded without being counted as dropped.
    if (stopping_) return;
    if (lines_.size() >= QUEUE_MAX) {
        ++dropped_;
        return;
    }
    line += '\n';
    lines_.emplace_back(fd, std::move(line));
    ready_.notify_one();
}

// Example: a newline becomes \x0a and a quote \x22; the backslash is escaped too, so a client's
// literal \x cannot pose as an escape.
std::string Log::clean(const std::string& s) {
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

void Log::write() {
    for (;;) {
        std::pair<int, std::string> line;
        std::size_t dropped = 0;
        {
            std::unique_lock<std::mutex> g(lock_);
            ready_.wait(g, [this] { return stopping_ || !lines_.empty(); });
            // Woken with an empty queue only when stopping, so every queued line is written before
            // the thread ends.
            if (lines_.empty()) {
                done_ = true;
                finished_.notify_all();
                return;
            }
            line = std::move(lines_.front());
            lines_.pop_front();
            // Takes the drop count and resets it under the lock, so each drop is reported once.
            std::swap(dropped, dropped_);
        }
        if (dropped) {
            std::string note = "velmora-rankd: " + std::to_string(dropped) + " log lines dropped\n";
            (void)!::write(2, note.data(), note.size());
        }
        // A closed or full reader loses the line, never the server.
        const char* p = line.second.data();
        std::size_t left = line.second.size();
        while (left > 0) {
            ssize_t n = ::write(line.first, p, left);
            if (n < 0 && errno == EINTR) continue;
            // Zero, or an error other than EINTR, gives up on the rest of this line.
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
}

void Log::stop() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    ready_.notify_all();
    if (!writer_.joinable()) return;
    // A reader that never reads would block the last write for ever: give
    // it two seconds, then leave the writer to the end of the process.
    std::unique_lock<std::mutex> g(lock_);
    if (finished_.wait_for(g, std::chrono::seconds(2), [this] { return done_; })) {
        g.unlock();
        writer_.join();
    } else {
        writer_.detach();
    }
}

}  // namespace rankd
