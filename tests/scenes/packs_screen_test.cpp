// The packs screen opens without playing a proof: every proof not played
// before waits for the checker's thread, the screen fills in its verdict
// as it comes, and a verdict once found is not played again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "menu_harness.h"
#include "packs/pack_fixture.h"
#include "scenes/packs_screen.h"
#include "support/headless_kit.h"

namespace {

using testing_support::HeadlessKit;

TEST(PacksScreen, OpensAtOnceAndFillsInTheProofsAsTheyArePlayed) {
    HeadlessKit k;
    menu_test::freshGame();
    pack_test::PlayerFolder folder;
    packs::Pack p = pack_test::makePack(folder, "castle", {0, 1, 2});
    // Stage 3's proof waits on the start panel past ten minutes.
    folder.writeStage(p.dir, 3);
    runs::Run slow = pack_test::walkingRun(packs::readPackStage(p, 3));
    slow.words.insert(slow.words.begin() + START_PANEL_FRAMES, static_cast<std::size_t>(packs::PROOF_FRAMES_MAX), 0);
    folder.write("packs/castle/proof/stage3.txt", runs::formatRun(slow));

    {
        CscenePacks screen;
        screen.enter();
        ASSERT_EQ(screen.packRows().size(), 1u);
        EXPECT_EQ(screen.packRows()[0].stages, 4);
        EXPECT_EQ(screen.packRows()[0].checking, 4) << "a proof was played before the screen opened";
        EXPECT_EQ(screen.packRows()[0].proven, 0);
        EXPECT_EQ(screen.proofsToCheck(), 4u);
        int frames = 0;
        while (screen.proofsToCheck() > 0 && frames < 5000) {
            screen.update();
            kit::flip();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++frames;
        }
        EXPECT_EQ(screen.proofsToCheck(), 0u);
        EXPECT_EQ(screen.packRows()[0].checking, 0);
        EXPECT_EQ(screen.packRows()[0].proven, 3) << "stage 3's proof is too long to count";
    }
    // Opened again: every verdict is known at once.
    CscenePacks again;
    again.enter();
    EXPECT_EQ(again.packRows()[0].checking, 0);
    EXPECT_EQ(again.packRows()[0].proven, 3);
    EXPECT_EQ(again.proofsToCheck(), 0u);
}

}  // namespace
