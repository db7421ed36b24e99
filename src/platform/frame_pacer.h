// Holds the frame loop to a fixed rate: exactly that many frames a second on
// average, whatever the monitor's refresh rate. Between frames the thread
// sleeps until shortly before the next one is due and reads the clock in a
// loop only for the last fraction of a millisecond, which a sleep's wake-up
// could overshoot.
#pragma once

#include <cstdint>

namespace kit {

class FramePacer {
public:
    // A counter of ticksPerSecond, and a sleep that may wake early (a signal)
    // or late (the scheduler).
    struct Clock {
        virtual ~Clock() = default;
        virtual std::uint64_t now() = 0;
        virtual void sleep(std::uint64_t ticks) = 0;
    };

    explicit FramePacer(Clock& clock, int framesPerSecond = 60) : clock_(clock), fps_(framesPerSecond) {}

    // The first frame is due one period from now.
    void start(std::uint64_t ticksPerSecond);
    // Returns once the next frame is due (at once if it is already late).
    void wait();

    // When the next frame is due, in the clock's ticks.
    std::uint64_t due() const { return due_; }
    // How long before a frame is due the sleep ends and the spin begins.
    std::uint64_t spinTicks() const { return ticksPerSecond_ / 5000; }

private:
    void advance();

    Clock& clock_;
    int fps_;
    std::uint64_t ticksPerSecond_ = 1;
    std::uint64_t due_ = 0;
    // The period's fraction of a tick, in 1/fps_ ticks: carried so the
    // average rate is exact whatever the counter's frequency.
    std::uint64_t carry_ = 0;
};

// The machine's monotonic clock in nanoseconds, sleeping with
// clock_nanosleep.
class MonotonicClock final : public FramePacer::Clock {
public:
    static constexpr std::uint64_t TICKS_PER_SECOND = 1'000'000'000;
    std::uint64_t now() override;
    void sleep(std::uint64_t ticks) override;
};

}  // namespace kit
