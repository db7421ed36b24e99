// The story scene with the kit: which story plays, what follows it, the
// keys, and the script file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/progress.h"
#include "frame/settings.h"
#include "frame/scene.h"
#include "platform/headless.h"
#include "story/adv.h"
#include "support/headless_kit.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HeadlessKit;

// A private working folder with its own data/txt, so the scene reads the
// scripts the test writes.
class AdvScene : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "data" / "txt");
        clearProgress();
        resetProgress();
        sceneNo = SCENE_ADV;
        sceneChange = 0;
    }
    // Writes a script in UTF-8 lines, stored as Shift_JIS with CR LF.
    void script(const std::string& name, std::initializer_list<const char*> lines) {
        std::ofstream out(dir_.path() / "data" / "txt" / name, std::ios::binary);
        for (const char* l : lines) out << kit::utf8ToSjis(l) << "\r\n";
    }
    // Runs one frame of the scene as the frame loop would.
    static void frame(CsceneAdv& adv) {
        adv.update();
        if (sceneChange == 0) adv.draw();
        kit::flip();
    }
    testing_support::WorkDir dir_{"velmora-adv"};
};

TEST_F(AdvScene, EachStoryReadsItsScriptAndHandsOverToItsScene) {
    const struct {
        int advNo;
        const char* file;
        int next;
    } cases[] = {
        {0, "opening.txt", SCENE_TITLE},       {1, "ending.txt", SCENE_TITLE},
        {2, "item1.txt", SCENE_STAGE_SELECT},  {3, "item2.txt", SCENE_STAGE_SELECT},
        {4, "item3.txt", SCENE_STAGE_SELECT},  {5, "ending_true.txt", SCENE_TITLE},
        {7, "item4.txt", SCENE_STAGE_SELECT},
    };
    for (const auto& c : cases) script(c.file, {"ab", ""});
    for (const auto& c : cases) {
        HeadlessKit k;
        CsceneAdv adv;
        advNo = c.advNo;
        sceneChange = 0;
        adv.enter();
        int frames = 0;
        while (sceneChange == 0 && frames < 1000) {
            frame(adv);
            ++frames;
        }
        EXPECT_EQ(sceneNo, c.next) << c.file;
        // One page of one step: 8 frames of typing, the 120-frame pause
        // counting the last typing frame, then the end is seen.
        EXPECT_EQ(frames, 8 + PAGE_WAIT_FRAMES - 1 + 1) << c.file;
    }
}

TEST_F(AdvScene, AMissingScriptOrUnknownStoryEndsInTheFirstFrame) {
    const struct {
        int advNo;
        int next;
    } cases[] = {{0, SCENE_TITLE}, {1, SCENE_TITLE}, {3, SCENE_STAGE_SELECT}, {6, SCENE_TITLE}, {7, SCENE_STAGE_SELECT}};
    for (const auto& c : cases) {
        HeadlessKit k;
        CsceneAdv adv;
        advNo = c.advNo;
        sceneChange = 0;
        adv.enter();
        adv.update();
        EXPECT_EQ(sceneChange, 1) << "story " << c.advNo;
        EXPECT_EQ(sceneNo, c.next) << "story " << c.advNo;
    }
}

TEST_F(AdvScene, ZHeldFromTheStartSkipsTheOpeningInTheSeventhFrame) {
    script("opening.txt", {"あいうえお", ""});
    HeadlessKit k("0 z\n");
    CsceneAdv adv;
    advNo = 0;
    adv.enter();
    int frames = 0;
    while (sceneChange == 0 && frames < 100) {
        frame(adv);
        ++frames;
    }
    EXPECT_EQ(frames, 7);
    EXPECT_EQ(sceneNo, SCENE_TITLE);
}

TEST_F(AdvScene, ZDuringAnEndingChangesNothing) {
    script("ending.txt", {"あいうえおかきくけこさしすせそたちつてと", "", "かきく", ""});
    // Z pressed in frame 10 and again in frame 20.
    HeadlessKit k("10 z\n11 -\n20 z\n21 -\n");
    CsceneAdv adv;
    advNo = 1;
    adv.enter();
    int ticksBefore = 0;
    for (int f = 0; f < 30; ++f) {
        if (f == 10 || f == 20) ticksBefore = adv.script().lineTicks[0];
        frame(adv);
        if (f == 10 || f == 20) {
            EXPECT_EQ(adv.script().lineTicks[0], ticksBefore) << "the frame of the press ends early";
        }
        EXPECT_EQ(sceneChange, 0);
    }
    // Two frames lost to the presses, nothing else.
    EXPECT_EQ(adv.script().lineTicks[0], 28);
}

TEST_F(AdvScene, TypingPlaysTheChosenSoundAtTheSettingsVolume) {
    // The scene takes its two sounds from the game folder; make them.
    fs::create_directories("data/wav");
    std::ofstream("data/wav/shoot15.wav") << "x";
    std::ofstream("data/wav/shoot16.wav") << "x";
    script("item1.txt", {"<SE_SET_1>", "あい", ""});
    HeadlessKit k;
    CsceneAdv adv;
    seVolume = 40;
    advNo = 2;
    adv.enter();
    const CadvScript& s = adv.script();
    EXPECT_EQ(kit::soundVolume(s.typingSe[0]), 40 * 255 / 100);
    EXPECT_EQ(kit::soundVolume(s.typingSe[1]), 40 * 255 / 100);
    EXPECT_EQ(s.currentTypingSe, s.typingSe[0]);
    frame(adv);
    EXPECT_EQ(s.currentTypingSe, s.typingSe[1]);
    EXPECT_NE(s.typingSe[0], s.typingSe[1]);
}

TEST_F(AdvScene, TheScriptIsClosedOnLeaveAndOpenedAfreshOnEnter) {
    script("opening.txt", {"一", "", "二", ""});
    HeadlessKit k;
    CsceneAdv adv;
    advNo = 0;
    adv.enter();
    int first = adv.scriptFile();
    EXPECT_EQ(kit::fileEof(first), 0);
    for (int f = 0; f < 200; ++f) frame(adv);
    adv.leave();
    EXPECT_EQ(kit::fileEof(first), -1) << "closed";
    adv.enter();
    frame(adv);
    EXPECT_STREQ(adv.script().pageLine[0], kit::utf8ToSjis("一").c_str()) << "the story starts again";
}

TEST_F(AdvScene, PortraitsStayAfterTheImagesAreLoadedAgain) {
    fs::create_directories("data/img");
    std::uint32_t px[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    for (const char* f : {"adv_nagisa.png", "adv_ilse.png"}) kit::savePng(std::string("data/img/") + f, px, 2, 2);
    script("opening.txt", {"<IMAGE_PLACE_0>", "【ナギサ・怒り】", "<IMAGE_PLACE_1>", "【イルゼ・通常】", "あ", ""});
    HeadlessKit k;
    CsceneAdv adv;
    adv.loadGraphics();
    advNo = 0;
    adv.enter();
    frame(adv);
    int before0 = adv.script().placeImage[0];
    ASSERT_NE(before0, -1);
    kit::setWindowMode(0);  // releases every image, as a mode switch does
    adv.loadGraphics();
    const CadvScript& s = adv.script();
    EXPECT_NE(s.placeImage[0], -1);
    EXPECT_EQ(s.placeImage[0], s.portraitImage[PORTRAIT_NAGISA_2]);
    EXPECT_EQ(s.placeImage[1], s.portraitImage[PORTRAIT_ILSE]);
    int w = 0, h = 0;
    EXPECT_TRUE(kit::getImageSize(s.placeImage[0], &w, &h));
}

TEST_F(AdvScene, InTheFinishedLookAQuietPortraitIsDarkenedButSolidAndTheWindowTooOverAnyBackdrop) {
    fs::create_directories("data/img");
    const std::uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    for (const char* f : {"adv_nagisa.png", "adv_ilse.png"}) kit::savePng(std::string("data/img/") + f, red, 2, 2);
    // Nagisa at place 0 is quiet, Ilse at place 1 speaks.
    script("opening.txt", {"<IMAGE_PLACE_0>", "【ナギサ・通常】", "<IMAGE_PLACE_1>", "【イルゼ・通常】", "あ", ""});
    settings::current() = settings::File::parse("look = finished\n");
    struct Seen {
        std::uint32_t quiet, speaker, window;
    };
    auto seen = [&](std::uint32_t backdrop) {
        std::vector<std::uint32_t> plain(640 * 480, backdrop);
        kit::savePng("data/img/advbg_opening.png", plain.data(), 640, 480);
        kit::HeadlessOptions o;
        o.drawAll = true;
        o.printUrls = false;
        kit::selectHeadlessBackend(o);
        kit::init();
        Seen s{};
        {
            CsceneAdv adv;
            adv.loadGraphics();
            advNo = 0;
            adv.enter();
            frame(adv);
            const std::uint32_t* px = kit::screenPixels();
            s = {px[40 * 640 + 40] & 0xFFFFFF, px[40 * 640 + 408] & 0xFFFFFF, px[400 * 640 + 300] & 0xFFFFFF};
        }
        kit::end();
        return s;
    };
    const Seen overWhite = seen(0xFFFFFFFF), overBlack = seen(0xFF000000);
    settings::reset();
    EXPECT_EQ(overWhite.speaker, 0xFF0000u);
    // The backdrop does not show through the quiet portrait or the window.
    EXPECT_EQ(overWhite.quiet, overBlack.quiet);
    EXPECT_EQ(overWhite.window, overBlack.window);
    // Darker than the speaker, yet still its own colour, not the backdrop's.
    const int quietRed = static_cast<int>(overWhite.quiet >> 16);
    EXPECT_LT(quietRed, 0xFF);
    EXPECT_GT(quietRed, 0x80);
    EXPECT_GT(quietRed, static_cast<int>(overWhite.quiet & 0xFF) * 3);
}

}  // namespace
