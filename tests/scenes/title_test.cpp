#include <gtest/gtest.h>

#include "frame/scene.h"
#include "frame/settings.h"
#include "look/look.h"
#include "menu_harness.h"
#include "scenes/title.h"
#include "support/headless_kit.h"

namespace {

using testing_support::HeadlessKit;

// Enters the title and runs its updates, one per frame, until a scene
// change or the given number of frames.
int runTitle(CsceneTitle& title, int frames) {
    sceneNo = SCENE_TITLE;
    sceneChange = 0;
    quitRequest = 0;
    title.enter();
    int ran = 0;
    while (ran < frames && sceneChange == 0 && quitRequest == 0) {
        title.update();
        kit::flip();
        ++ran;
    }
    return ran;
}

TEST(Title, UpOnTheFirstItemSelectsExitAndExitQuits) {
    HeadlessKit k("5 up\n6 -\n10 z\n");
    CsceneTitle title;
    int ran = runTitle(title, 100);
    EXPECT_EQ(title.cursor(), CsceneTitle::ITEM_COUNT - 1);
    EXPECT_EQ(quitRequest, 1);
    EXPECT_EQ(ran, 11);
    EXPECT_EQ(sceneChange, 0);
}

TEST(Title, ItemsLeadToTheirScenes) {
    const int expected[] = {SCENE_STAGE_SELECT, SCENE_OPTION,      SCENE_HELP, SCENE_CREDIT,
                            SCENE_NET_RANKING,  SCENE_NET,         SCENE_PACKS, SCENE_EDITOR};
    for (int item = 0; item < 8; ++item) {
        // Move down item times (a key every 6 frames, each released), then Z.
        std::string script;
        int f = 5;
        for (int i = 0; i < item; ++i, f += 6) script += std::to_string(f) + " down\n" + std::to_string(f + 1) + " -\n";
        script += std::to_string(f) + " z\n";
        HeadlessKit k(script);
        CsceneTitle title;
        runTitle(title, 200);
        EXPECT_EQ(title.cursor(), item);
        EXPECT_EQ(sceneChange, 1) << "item " << item;
        EXPECT_EQ(sceneNo, expected[item]) << "item " << item;
    }
}

TEST(Title, PressesInTheFirstFourUpdatesAreIgnoredAndHoldingDoesNotRepeat) {
    // Down held from the first update: its edge falls in the guard and is
    // consumed; holding it on never moves the cursor.
    HeadlessKit k("0 down\n");
    CsceneTitle title;
    runTitle(title, 50);
    EXPECT_EQ(title.cursor(), 0);
}

TEST(Title, UpWinsOverDownInTheSameFrame) {
    HeadlessKit k("6 up+down\n7 -\n");
    CsceneTitle title;
    runTitle(title, 20);
    EXPECT_EQ(title.cursor(), CsceneTitle::ITEM_COUNT - 1);
}

TEST(Title, SixHundredIdleFramesReplayTheOpening) {
    HeadlessKit k;
    CsceneTitle title;
    advNo = 3;
    int ran = runTitle(title, 1000);
    EXPECT_EQ(ran, 600);
    EXPECT_EQ(sceneNo, SCENE_ADV);
    EXPECT_EQ(advNo, 0);
}

TEST(Title, AHandledPressRestartsTheIdleCount) {
    // The press at update 599 (frame 598) resets the counter.
    HeadlessKit k("598 down\n599 -\n");
    CsceneTitle title;
    int ran = runTitle(title, 2000);
    EXPECT_EQ(ran, 599 + 600);
    EXPECT_EQ(title.cursor(), 1);
}

TEST(Title, ButtonsTwoAndThreeDoNothing) {
    HeadlessKit k("6 x\n7 -\n13 c\n14 -\n");
    CsceneTitle title;
    int ran = runTitle(title, 100);
    EXPECT_EQ(ran, 100);
    EXPECT_EQ(title.cursor(), 0);
    EXPECT_EQ(sceneChange, 0);
}

}  // namespace

namespace {

// The title's music plays in the finished look only, goes on into the
// menus reached from the title and stops for the map and the stories.
TEST(Title, MusicInTheFinishedLookOnlyKeptForTheMenusStoppedForTheMapAndStories) {
    menu_test::WorkDir dir;
    dir.write("data/wav/title.mp3", "");
    const struct {
        const char* settings;
        int next;
        const char* playing;  // on the title
        const char* after;    // once left for next
    } cases[] = {
        {"", SCENE_OPTION, "", ""},
        {"look = classic\n", SCENE_HELP, "", ""},
        {"look = finished\n", SCENE_OPTION, look::TITLE_MUSIC, look::TITLE_MUSIC},
        {"look = finished\n", SCENE_CREDIT, look::TITLE_MUSIC, look::TITLE_MUSIC},
        {"look = finished\n", SCENE_STAGE_SELECT, look::TITLE_MUSIC, ""},
        {"look = finished\n", SCENE_ADV, look::TITLE_MUSIC, ""},
    };
    for (const auto& c : cases) {
        settings::current() = settings::File::parse(c.settings);
        HeadlessKit k;
        CsceneTitle title;
        runTitle(title, 1);
        EXPECT_EQ(kit::currentMusic(), c.playing) << c.settings << " " << c.next;
        sceneNo = c.next;
        title.leave();
        EXPECT_EQ(kit::currentMusic(), c.after) << c.settings << " " << c.next;
        kit::stopMusic();
    }
    settings::current() = settings::File::parse("");
}

}  // namespace
