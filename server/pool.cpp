/*
 * A fixed set of worker threads takes jobs from one deque under one mutex. submit refuses a job
 * when the queue already holds as many jobs as the workers would need waitSeconds to finish at the
 * current time per job, and gives the seconds to wait. Each worker times its jobs and updates
 * jobSeconds_, which moves that cap. stop lets the workers empty the queue before joining them.
 */
#include "pool.h"

#include <algorithm>
#include <cmath>

namespace rankd {

WorkPool::WorkPool(unsigned threads, double waitSeconds, double jobSeconds)
    : waitSeconds_(waitSeconds), jobSeconds_(jobSeconds > 0 ? jobSeconds : 0.1) {
    threads = std::max(1u, threads);
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool() { stop(); }

// Cap = waitSeconds × workers / job time, at least one job per worker and at most a million: 4
// workers, 3 s and 0.25 s per job give 48.
std::size_t WorkPool::waitingMaxLocked() const {
    std::size_t threads = std::max<std::size_t>(1, workers_.size());
    double n = waitSeconds_ * static_cast<double>(threads) / jobSeconds_;
    return std::max<std::size_t>(threads, static_cast<std::size_t>(std::min(n, 1e6)));
}

std::size_t WorkPool::waitingMax() const {
    std::lock_guard<std::mutex> g(lock_);
    return waitingMaxLocked();
}

std::size_t WorkPool::waiting() const {
    std::lock_guard<std::mutex> g(lock_);
    return jobs_.size();
}

double WorkPool::jobSeconds() const {
    std::lock_guard<std::mutex> g(lock_);
    return jobSeconds_;
}

bool WorkPool::submit(std::function<void()> job, int& retryAfter) {
    std::lock_guard<std::mutex> g(lock_);
    // Once stop has begun, every new job is refused.
    if (stopping_ || jobs_.size() >= waitingMaxLocked()) {
        // Long enough for the queue ahead to drain.
        double drain = static_cast<double>(jobs_.size()) * jobSeconds_ /
                       static_cast<double>(std::max<std::size_t>(1, workers_.size()));
        // At least one second: 48 queued jobs at 0.25 s on 4 workers give ceil(3) = 3.
        retryAfter = std::max(1, static_cast<int>(std::ceil(drain)));
        return false;
    }
    jobs_.push_back(std::move(job));
    ready_.notify_one();
    return true;
}

void WorkPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> g(lock_);
            // Returns only when stopping and the queue is empty, so jobs queued before stop still
            // run.
            ready_.wait(g, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        auto start = std::chrono::steady_clock::now();
        job();
        // The job runs outside the lock, so other workers and submit are not held up by it.
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::lock_guard<std::mutex> g(lock_);
        // The first job's time replaces the guess; then a moving average
        // that follows a machine growing busier within a few jobs, without
        // jumping at one odd job.
        jobSeconds_ = std::max(0.001, timed_ ? 0.75 * jobSeconds_ + 0.25 * took : took);
        timed_ = true;
    }
}

void WorkPool::stop() {
    {
        std::lock_guard<std::mutex> g(lock_);
        // A second stop, such as the destructor's after an explicit one, finds no workers and
        // returns.
        if (stopping_ && workers_.empty()) return;
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
}

}  // namespace rankd
