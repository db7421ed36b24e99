// The real headless game on a stage of our own: walk to the goal, wait for
// the clear panel, and come out on the stage select.
#include <gtest/gtest.h>

#include "action_fixture.h"
#include "support/run_program.h"

namespace {

using testing_support::RunResult;

class ScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_symlink(fs::path(GAME_DIR) / "data", dir.path() / "data");
        // Stage 0: a floor, a 500-point item on the way and a goal that
        // opens stage 1.
        writeTable(0, {plainBlock(1), goalBlock(2, 1), itemBlock(3, 500)});
        Grid g(20, 15);
        g.floor(14, 1);
        g.at(5, 13) = 3;
        g.at(10, 13) = 2;
        writeStage(0, g, 32, 400, 5000);
    }
    RunResult play(const std::string& script, int frames) {
        writeText(dir.path() / "input.txt", script);
        return testing_support::runHeadless(dir.path(),
                                            {"--stage", "0", "--frames", std::to_string(frames), "--input", "input.txt"});
    }
    TempGameDir dir;
};

TEST_F(ScenarioTest, WalkingToTheGoalClearsAndLeadsToTheStageSelect) {
    const RunResult r = play("# walk right through the start panel to the goal\n0 right\n300 -\n520 z\n530 -\n", 600);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("frames=600 scene=3"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir.path() / "data2/st/_stage0.ddv"));
    // Entering the stage select saved the clear.
    const std::string bytes = readText(dir.path() / "HiScore.dat");
    ASSERT_EQ(bytes.size(), 2514u) << "no save after the stage select was entered";
    auto field = [&](std::size_t offset) {
        return static_cast<int>(static_cast<unsigned char>(bytes[offset]) |
                                static_cast<unsigned char>(bytes[offset + 1]) << 8);
    };
    EXPECT_EQ(field(252), 3) << "stage 0 cleared";
    EXPECT_EQ(field(252 + 4), 1) << "stage 1 opened";
    EXPECT_GT(field(12), 5000) << "the item was taken";
}

TEST_F(ScenarioTest, ButtonOneTooEarlyOnTheClearPanelStaysOnTheStage) {
    const RunResult r = play("0 right\n300 -\n330 z\n340 -\n", 600);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("frames=600 scene=2"), std::string::npos) << r.out;
}

TEST_F(ScenarioTest, SelfDestructThenStageSelectFromTheRetryPanel) {
    // Die, wait for the panel, move the choice to the stage select, confirm.
    const RunResult r = play("0 -\n100 c\n101 -\n200 left\n201 -\n220 z\n221 -\n", 300);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("frames=300 scene=3"), std::string::npos) << r.out;
}

}  // namespace
