// Helper programs (the browser) are started and never waited for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(SpawnDetached, ReturnsWhileTheProgramStillRuns) {
    testing_support::WorkDir dir("velmora-spawn");
    ASSERT_EQ(::mkfifo("gate", 0600), 0);
    // The program waits at the gate until the test opens it: had the call
    // waited for the program, it would never return.
    ASSERT_TRUE(kit::spawnDetached({"sh", "-c", "read line < gate; echo \"$line\" > out; cat > stdin"}));
    EXPECT_FALSE(fs::exists("out"));
    std::ofstream("gate") << "through\n";
    for (int i = 0; i < 200 && !(fs::exists("stdin") && fs::exists("out")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kit::reapChildren();
    std::string line;
    std::ifstream("out") >> line;
    EXPECT_EQ(line, "through");
    EXPECT_TRUE(fs::exists("stdin")) << "its input is /dev/null, not the game's terminal";
}

TEST(SpawnDetached, AProgramThatIsNotThereIsNotStarted) {
    EXPECT_FALSE(kit::spawnDetached({"velmora-no-such-program-here"}));
    EXPECT_FALSE(kit::spawnDetached({}));
}

}  // namespace
