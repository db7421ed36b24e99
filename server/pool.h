// The workers that hash passwords (and do the store work that follows a
// hash). As many as there are cores, so hashes never queue for a lock and
// never crowd each other out; a job that would wait longer than a few
// seconds is refused at once, with a time to come back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rankd {

class WorkPool {
public:
    // threads workers; a job is refused when the jobs before it would keep
    // the workers busy for more than waitSeconds. jobSeconds is the first
    // guess of one job's time: the first job to finish replaces it, those
    // after refine it.
    WorkPool(unsigned threads, double waitSeconds, double jobSeconds);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Queues a job, or returns false and the seconds after which to try
    // again.
    bool submit(std::function<void()> job, int& retryAfter);
    // Waits for the queued jobs, then stops the workers.
    void stop();

    unsigned threads() const { return static_cast<unsigned>(workers_.size()); }
    std::size_t waiting() const;
    // How many jobs may wait, with the current estimate of a job's time.
    std::size_t waitingMax() const;
    double jobSeconds() const;

private:
    void work();
    std::size_t waitingMaxLocked() const;

    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    double waitSeconds_;
    double jobSeconds_;
    bool timed_ = false;  // a job has finished: jobSeconds_ is measured
    bool stopping_ = false;
};

}  // namespace rankd
