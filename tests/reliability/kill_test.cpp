// Kill-safe saves: a child process writes a file over and over, alternating
// two different contents, and is killed with SIGKILL at random moments.
// After every kill the file must hold one of the two contents, byte for
// byte: never a cut-off or mixed file, never nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rules/number_reader.h"
#include "frame/progress.h"
#include "platform/kit.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int KILLS = 300;

Bytes readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

class KillTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "data2" / "st");
        kit::setFileRoots(dir.string(), dir.string());
    }
    void TearDown() override { kit::setFileRoots("", ""); }

    // Starts a child that runs step(i) for i = 0, 1, 2, ... until it is
    // killed, and kills it at a random moment after its first step; then
    // checks the file. Returns how often each content was found.
    void killLoop(const std::function<void(long long)>& step, const fs::path& file, const Bytes& a, const Bytes& b) {
        std::random_device rd;
        const unsigned seed = rd();
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Kills land anywhere from the start of a write to a few writes later.
        std::uniform_int_distribution<int> delayUs(0, 3000);
        int foundA = 0, foundB = 0;
        for (int k = 0; k < KILLS; ++k) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // The child: never outlives the test, never returns into it.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::close(ready[0]);
                for (long long i = 0;; ++i) {
                    step(i);
                    if (i == 0) {
                        char c = 1;
                        (void)!::write(ready[1], &c, 1);
                        ::close(ready[1]);
                    }
                }
            }
            ::close(ready[1]);
            char c = 0;
            ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the child did not write once";
            ::close(ready[0]);
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
            ::kill(pid, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

            const Bytes got = readBytes(file);
            if (got == a) ++foundA;
            else if (got == b) ++foundB;
            else FAIL() << "after kill " << k << " the file holds " << got.size() << " bytes of neither content";
        }
        // How the kills fell, for the log; both counts depend on timing.
        std::printf("kills: %d, old/new content A %d times, B %d times\n", KILLS, foundA, foundB);
    }

    // In memory when the machine has it: the flush to disk protects
    // against power loss, not kills, and only slows the loop down.
    testing_support::TempDir tempDir{"velmora-kill", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : ""};
    const fs::path dir = tempDir.path();
};

// Two records that differ in every part of the file.
Bytes recordOf(int variant) {
    clearProgress();
    resetProgress();
    if (variant == 1) {
        playTime = 123456;
        totalRetry = 77;
        for (int i = 0; i < STAGE_MAX; ++i) {
            stageScore[i] = 1000 * i;
            stageState[i] = STAGE_CLEARED;
            stageMinRetry[i] = i;
            netStageMinRetry[i] = 100 + i;
        }
        bgmVolume = 85;
        std::snprintf(netId, sizeof netId, "runner-%d", 42);
        std::snprintf(netPassword, sizeof netPassword, "pw");
        netTotalRetry = 9;
    }
    return progressToBytes();
}

TEST_F(KillTest, SaveFileIsAlwaysTheOldOrTheNewRecord) {
    const Bytes a = recordOf(0);
    const Bytes b = recordOf(1);
    ASSERT_NE(a, b);
    ASSERT_EQ(a.size(), PROGRESS_FILE_SIZE);
    // The file exists with record A before the first save of each child.
    const fs::path file = dir / PROGRESS_FILE;
    {
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(a.data()), a.size());
    }
    killLoop(
        [&](long long i) {
            // The record in memory alternates; saveProgress writes it.
            progressFromBytes(i % 2 == 0 ? b.data() : a.data(), PROGRESS_FILE_SIZE);
            saveProgress();
        },
        file, a, b);

    // What is left loads as one of the two records.
    clearProgress();
    loadProgress();
    const Bytes loaded = progressToBytes();
    EXPECT_TRUE(loaded == a || loaded == b);
}

TEST_F(KillTest, StageCacheIsAlwaysTheOldOrTheNewCache) {
    // Two map texts of different lengths, so a cut or mixed file shows.
    std::string mapA = "38 387 20 15 5000\r\n";
    for (int r = 0; r < 15; ++r) mapA += "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1\r\n";
    std::string mapB = "64 64 40 15 7000\r\n";
    for (int r = 0; r < 15; ++r) mapB += "2,2,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,3,3,3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,2\r\n";
    // As the game writes a cache copy.
    auto scrambled = [](const std::string& text) {
        std::string s = text;
        scrambleStageBytes(s);
        kit::writeFileAtomic("data2/st/_stage0.ddv", s.data(), s.size());
        return Bytes(s.begin(), s.end());
    };
    const Bytes b = scrambled(mapB);
    const Bytes a = scrambled(mapA);  // the file now holds A
    const fs::path file = dir / "data2" / "st" / "_stage0.ddv";
    ASSERT_EQ(readBytes(file), a);

    killLoop(
        [&](long long i) { scrambled(i % 2 == 0 ? mapB : mapA); },
        file, a, b);

    // And the cache left behind reads back as one of the two maps.
    const Bytes left = readBytes(file);
    std::string text(left.begin(), left.end());
    unscrambleStageBytes(text);
    EXPECT_TRUE(text == mapA || text == mapB);
}

}  // namespace
