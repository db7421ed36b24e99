/*
 * Checks the logo scene: its jingle starts at a volume scaled from bgmVolume, and it hands over to
 * the story scene after a fixed number of frames, whatever keys are held.
 */
#include <gtest/gtest.h>

#include "frame/progress.h"
#include "frame/scene.h"
#include "scenes/logo.h"
#include "support/headless_kit.h"
#include "support/temp_game.h"
#include "support/work_dir.h"

namespace {

using testing_support::HeadlessKit;

TEST(Logo, JinglePlaysAtTheMusicVolume) {
    testing_support::TempGame game;
    {
        testing_support::ScopedChdir here(game.dir());
        HeadlessKit k;
        CsceneLogo logo;
        // The pairs map settings 0..100 onto 0..255, with 50 giving 127, half of 255 rounded down.
        for (auto [setting, expected] : {std::pair{50, 127}, {0, 0}, {100, 255}}) {
            bgmVolume = setting;
            logo.enter();
            ASSERT_GE(kit::soundVolume(logo.sceneSound), 0) << "data/wav/logo.wav did not load";
            EXPECT_EQ(kit::soundVolume(logo.sceneSound), expected) << "setting " << setting;
            EXPECT_TRUE(kit::isSoundPlaying(logo.sceneSound));
        }
    }
}

TEST(Logo, ShowsOneHundredTwentyFramesIgnoringKeysThenTheStory) {
    HeadlessKit k("0 z+x+c+up\n");
    CsceneLogo logo;
    sceneNo = SCENE_LOGO;
    sceneChange = 0;
    int frames = 0;
    // The 500-frame cap makes a logo that never changes scene fail instead of hanging.
    while (sceneChange == 0 && frames < 500) {
        logo.update();
        kit::flip();
        ++frames;
    }
    EXPECT_EQ(frames, 120);
    EXPECT_EQ(sceneNo, SCENE_ADV);
}

}  // namespace
