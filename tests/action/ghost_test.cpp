// The ghost is the rules alone replaying a kept run: it plays with the
// floats of the run, whatever the live world has.
#include <gtest/gtest.h>

#include "action/run_tracker.h"
#include "rules/rules_fixture.h"

namespace {

using namespace rules_test;

TEST(Ghost, PlaysWithTheFloatsOfItsRun) {
    fixtureStages().clear();
    writeTable(0, {plainBlock(1), goalBlock(2)});
    Grid g(20, 15);
    g.floor(14, 1);
    g.at(12, 13) = 2;
    writeStage(0, g, 32, 300, 5000);
    ActionWorld live;
    live.beginRun(fixtureStage(0), 0);
    runs::Run run;
    run.stage = 0;
    run.floats = 3;
    run.words.assign(200, 0);
    for (std::size_t f = START_PANEL_FRAMES; f < run.words.size(); ++f)
        run.words[f] = f % 6 == 0 ? IN_BUTTON1 : 0;
    Ghost ghost;
    ghost.start(live, run);
    EXPECT_EQ(ghost.world().run.floatsAllowed, 3);
    EXPECT_EQ(live.run.floatsAllowed, 0);
    // Started in the air, it floats on the run's presses.
    int floated = 0;
    for (int f = 0; f < 200 && ghost.running(); ++f) {
        ghost.step();
        floated = std::max(floated, ghost.chara().floatsUsed);
    }
    EXPECT_GT(floated, 0);
}

}  // namespace
