#include <gtest/gtest.h>

#include <cstdint>

#include "platform/frame_pacer.h"

namespace {

using kit::FramePacer;

// A clock in the test's hands: every read costs `readCost` ticks (so a spin
// ends), every sleep lasts what was asked times `sleepShare` plus `overshoot`
// (a late or an interrupted wake-up). Counts the ticks spent awake in wait().
struct FakeClock final : FramePacer::Clock {
    std::uint64_t t = 1'000'000;
    std::uint64_t readCost = 1;
    std::uint64_t overshoot = 0;
    double sleepShare = 1.0;
    std::uint64_t awake = 0;
    std::uint64_t reads = 0;
    int sleeps = 0;

    std::uint64_t now() override {
        ++reads;
        awake += readCost;
        return t += readCost;
    }
    void sleep(std::uint64_t ticks) override {
        ++sleeps;
        t += static_cast<std::uint64_t>(static_cast<double>(ticks) * sleepShare) + overshoot;
    }
    void work(std::uint64_t ticks) { t += ticks; }
};

// Frame k after start() is due at start + floor(k * tps / 60): over any
// number of seconds the count is exact, whatever the counter's frequency.
TEST(FramePacer, KeepsExactlySixtyFramesASecondOnAnyCounter) {
    for (std::uint64_t tps : {1'000'000'000ull, 1'000'000ull, 3'579'545ull, 24'000'000ull}) {
        FakeClock clock;
        clock.readCost = tps / 1'000'000 + 1;
        FramePacer pacer(clock);
        pacer.start(tps);
        const std::uint64_t origin = clock.t;
        for (std::uint64_t k = 1; k <= 60 * 100; ++k) {
            clock.work(tps / 200);  // 5 ms of game per frame
            std::uint64_t due = origin + k * tps / 60;
            pacer.wait();
            ASSERT_GE(clock.t, due) << "frame " << k << " at " << tps << " ticks a second came early";
            ASSERT_LE(clock.t, due + 2 * clock.readCost) << "frame " << k << " at " << tps << " came late";
        }
        EXPECT_EQ(pacer.due(), origin + 6001 * tps / 60) << tps;
    }
}

// The thread sleeps through all but the last fraction of a millisecond, even
// when a sleep wakes early (a signal) or late.
TEST(FramePacer, SpinsOnlyTheLastFractionOfAMillisecond) {
    struct Case {
        const char* what;
        double sleepShare;
        std::uint64_t overshoot;
    };
    const Case cases[] = {
        {"exact sleeps", 1.0, 0},
        {"late wake-ups (80 us)", 1.0, 80'000},
        {"late past the due time (400 us)", 1.0, 400'000},
        {"interrupted sleeps (a third of the time)", 1.0 / 3, 0},
    };
    const std::uint64_t tps = 1'000'000'000;
    for (const Case& c : cases) {
        FakeClock clock;
        clock.readCost = 1'000;  // 1 us a read
        clock.sleepShare = c.sleepShare;
        clock.overshoot = c.overshoot;
        FramePacer pacer(clock);
        pacer.start(tps);
        ASSERT_EQ(pacer.spinTicks(), 200'000u);
        for (int k = 0; k < 600; ++k) {
            clock.work(3'000'000);
            clock.awake = 0;
            int sleeps = clock.sleeps;
            std::uint64_t due = pacer.due();
            pacer.wait();
            ASSERT_GE(clock.t, due) << c.what;
            // The spin, plus one read of the clock after each sleep.
            std::uint64_t reads = clock.sleeps - sleeps + 2;
            ASSERT_LE(clock.awake, pacer.spinTicks() + reads * clock.readCost)
                << c.what << ": frame " << k << " spun " << clock.awake / 1000 << " us";
        }
    }
}

TEST(FramePacer, CatchesUpAShortDelayButNotAStall) {
    const std::uint64_t tps = 1'000'000'000;
    FakeClock clock;
    FramePacer pacer(clock);
    pacer.start(tps);
    const std::uint64_t origin = clock.t;

    // 40 ms late on frame 1: frames 2 and 3 follow at once, then the frames
    // are back on their first schedule.
    clock.work(tps / 60 + 40'000'000);
    pacer.wait();
    int sleeps = clock.sleeps;
    pacer.wait();
    pacer.wait();
    EXPECT_EQ(clock.sleeps, sleeps) << "frames due in the past are not waited for";
    pacer.wait();
    EXPECT_GT(clock.sleeps, sleeps);
    EXPECT_GE(clock.t, origin + 4 * tps / 60);
    EXPECT_EQ(pacer.due(), origin + 5 * tps / 60);

    // A stall of a second: the next frame comes at once and the one after a
    // whole period later, never a burst of the 60 missed ones.
    clock.work(tps);
    pacer.wait();
    const std::uint64_t resumed = clock.t;
    sleeps = clock.sleeps;
    pacer.wait();
    EXPECT_GT(clock.sleeps, sleeps) << "the frame after a stall waits its period";
    EXPECT_GE(clock.t, resumed + tps / 60 - 10);
    EXPECT_LT(clock.t, resumed + tps / 60 + 10);
}

}  // namespace
