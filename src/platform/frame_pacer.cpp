#include "platform/frame_pacer.h"

#include <time.h>

namespace kit {

void FramePacer::start(std::uint64_t ticksPerSecond) {
    ticksPerSecond_ = ticksPerSecond > 0 ? ticksPerSecond : 1;
    carry_ = 0;
    due_ = clock_.now();
    advance();
}

void FramePacer::wait() {
    std::uint64_t now = clock_.now();
    if (now < due_) {
        // Woken early (a signal) the loop sleeps again; woken late it spins
        // no more.
        while (now < due_ && due_ - now > spinTicks()) {
            clock_.sleep(due_ - now - spinTicks());
            now = clock_.now();
        }
        while (now < due_) now = clock_.now();
    } else if (now - due_ > ticksPerSecond_ / 4) {
        due_ = now;  // far behind (a stall): do not race to catch up
        carry_ = 0;
    }
    advance();
}

void FramePacer::advance() {
    due_ += ticksPerSecond_ / fps_;
    carry_ += ticksPerSecond_ % fps_;
    if (carry_ >= static_cast<std::uint64_t>(fps_)) {
        carry_ -= fps_;
        ++due_;
    }
}

std::uint64_t MonotonicClock::now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * TICKS_PER_SECOND + static_cast<std::uint64_t>(t.tv_nsec);
}

void MonotonicClock::sleep(std::uint64_t ticks) {
    timespec t{static_cast<time_t>(ticks / TICKS_PER_SECOND), static_cast<long>(ticks % TICKS_PER_SECOND)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &t, nullptr);
}

}  // namespace kit
