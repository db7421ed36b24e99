/*
 * Drives the options scene frame by frame with scripted key presses on the headless kit and checks
 * the globals it changes: the two volumes moving in steps of five within 0 to 100, a window line
 * that only raises a request for the frame loop, the story-skip toggle, cursor wrap, and the save
 * on button two. It also covers the language and look lines, which write settings.ini at once and
 * never touch the progress file. Keys given in one presses() call land two frames apart, and the
 * frame counts here assume that. lineText is static and reads only the globals and the current
 * language, so it is checked without entering the scene.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "menu_harness.h"
#include "frame/language.h"
#include "frame/settings.h"
#include "scenes/option.h"
#include "support/headless_kit.h"

namespace {

using menu_test::presses;
using menu_test::runFrames;
using menu_test::savedInt;
using testing_support::HeadlessKit;

// Byte offsets into the progress file at which savedInt reads the music volume, the effects volume
// and the story-skip flag, four bytes apart.
constexpr std::size_t BGM_AT = 1464;
constexpr std::size_t SE_AT = 1468;
constexpr std::size_t ADV_CUT_AT = 1472;

// Each test starts from freshGame, which leaves both volumes at 50, as the first test's
// other-volume check relies on; dir is the working folder whose settings.ini the language and look
// tests write and read back.
class Option : public ::testing::Test {
protected:
    void SetUp() override { menu_test::freshGame(); }
    menu_test::WorkDir dir;
};

TEST_F(Option, VolumesMoveInStepsOfFiveWithinZeroToHundred) {
    const struct {
        int line;  // 1 music, 2 effects
        int start;
        const char* key;
        int presses;
        int expected;
    } cases[] = {
        {1, 100, "right", 1, 100}, {1, 0, "left", 1, 0},    {1, 50, "right", 1, 55}, {1, 50, "left", 1, 45},
        {1, 90, "right", 3, 100},  {1, 10, "left", 3, 0},   {2, 100, "right", 1, 100}, {2, 0, "left", 1, 0},
        {2, 5, "left", 1, 0},      {2, 95, "right", 1, 100}, {2, 50, "left", 2, 40},
    };
    // Each case resets the game, so a volume left by one case cannot carry into the next.
    for (const auto& c : cases) {
        menu_test::freshGame();
        // volume binds to the global under test and other to the one that must not move.
        int& volume = c.line == 1 ? bgmVolume : seVolume;
        int& other = c.line == 1 ? seVolume : bgmVolume;
        volume = c.start;
        // One down at frame 0 reaches the music line, two reach the effects line.
        std::string script = presses(0, c.line == 1 ? std::initializer_list<const char*>{"down"}
                                                     : std::initializer_list<const char*>{"down", "down"});
        // The repeated key starts at frame 10, two frames apart. Worked case: music at 90 with
        // three rights goes to 95, then 100, then stays at 100.
        for (int i = 0; i < c.presses; ++i) script += presses(10 + 2 * i, {c.key});
        HeadlessKit k(script);
        CsceneOption option;
        option.enter();
        // Thirty frames outlast the last press, which falls at frame 14 for three presses.
        runFrames(option, 30);
        EXPECT_EQ(option.cursor(), c.line);
        EXPECT_EQ(volume, c.expected) << "line " << c.line << " from " << c.start << " " << c.key;
        EXPECT_EQ(other, 50) << "the other volume stays";
    }
}

TEST_F(Option, WindowLineAsksTheFrameForASwitchAndStoryLineToggles) {
    for (const char* key : {"left", "right"}) {
        menu_test::freshGame();
        // The key at frame 0 hits the window line. From frame 4, four ups move the cursor 0, 6, 5,
        // 4, 3, and the key at frame 12 lands on the story line; one more at frame 14 toggles it
        // back.
        HeadlessKit k(presses(0, {key}) + presses(4, {"up", "up", "up", "up", key}) + presses(14, {key}));
        CsceneOption option;
        option.enter();
        // One frame takes only the press at frame 0.
        runFrames(option, 1);
        EXPECT_EQ(windowToggleRequest, 1) << key;
        EXPECT_EQ(windowMode, 0) << "the frame loop switches, not the options";
        // Cleared so that the last check shows the later presses raised no new request.
        windowToggleRequest = 0;
        // Frames 1 to 12 take the four ups and the key at frame 12.
        runFrames(option, 12);
        EXPECT_EQ(option.cursor(), 3) << "up from the first line wraps to the last, three more to the story line";
        EXPECT_EQ(advCut, 1) << key;
        // Frames 13 to 16 take the press at frame 14.
        runFrames(option, 4);
        EXPECT_EQ(advCut, 0) << key;
        EXPECT_EQ(windowToggleRequest, 0);
    }
}

TEST_F(Option, CursorWrapsBothWaysAndZAndCDoNothing) {
    // Up at frame 0, down at 2, then Z at 4 and C at 6.
    HeadlessKit k(presses(0, {"up", "down", "z", "c"}));
    CsceneOption option;
    option.enter();
    // Two frames take only the up, which wraps to the last line.
    runFrames(option, 2);
    EXPECT_EQ(option.cursor(), OPTION_LINES - 1);
    runFrames(option, 10);
    EXPECT_EQ(option.cursor(), 0);
    EXPECT_EQ(sceneChange, 0);
    // enter() starts the cursor on the first line.
    option.enter();
    EXPECT_EQ(option.cursor(), 0);
}

TEST_F(Option, ButtonTwoSavesEvenUnchangedAndReturnsToTheTitle) {
    bgmVolume = 35;
    seVolume = 70;
    advCut = 1;
    HeadlessKit k(presses(0, {"x"}));
    CsceneOption option;
    option.enter();
    // The save file is removed after enter, so the values read back must have been written by the
    // press.
    std::remove(PROGRESS_FILE);
    runFrames(option, 5);
    EXPECT_EQ(sceneChange, 1);
    EXPECT_EQ(sceneNo, SCENE_TITLE);
    // The values match what was set even though nothing was changed on the screen.
    EXPECT_EQ(savedInt(BGM_AT), 35);
    EXPECT_EQ(savedInt(SE_AT), 70);
    EXPECT_EQ(savedInt(ADV_CUT_AT), 1);
}

TEST_F(Option, LineTexts) {
    const struct {
        int line;
        int windowMode, bgm, se, advCut;
        const char* text;
    } cases[] = {
        {0, 0, 50, 50, 0, "WINDOW"},      {0, 1, 50, 50, 0, "FULLSCREEN"}, {1, 0, 5, 50, 0, "BGM   5"},
        {1, 0, 100, 50, 0, "BGM 100"},    {2, 0, 50, 0, 0, "SE    0"},     {2, 0, 50, 45, 0, "SE   45"},
        {3, 0, 50, 50, 0, "ストーリー省略 OFF"}, {3, 0, 50, 50, 1, "ストーリー省略 ON"},  {4, 0, 50, 50, 0, "キー設定"},
        {5, 0, 50, 50, 0, "言語 LANGUAGE  日本語"}, {6, 0, 50, 50, 0, "見た目  クラシック"},
    };
    for (const auto& c : cases) {
        windowMode = c.windowMode;
        bgmVolume = c.bgm;
        seVolume = c.se;
        advCut = c.advCut;
        char buf[256];
        // The line is built from the globals set above. Numbers sit right-aligned in three places
        // after a four-place label, so 5 gives "BGM   5" and 0 gives "SE    0".
        CsceneOption::lineText(c.line, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST_F(Option, LanguageTogglesAndIsSavedAtOnceControlsOpensItsScreen) {
    settings::reset();
    // The file already holds a comment and a binding; each toggle must keep both and write only
    // the language line after them.
    dir.write("settings.ini", "# mine\nbind_left = j\n");
    ASSERT_TRUE(settings::load());
    CsceneOption option;
    {
        // Up twice: the language line; left, right and Z each toggle it.
        HeadlessKit k(presses(0, {"up", "up", "left", "right", "z"}));
        // Ups at frames 0 and 2 reach the language line; the toggles follow at 4, 6 and 8.
        option.enter();
        runFrames(option, 3);
        ASSERT_EQ(option.cursor(), OPTION_LANGUAGE_LINE);
        const char* const expected[] = {"English", "Japanese", "English"};
        for (const char* chosen : expected) {
            // Two frames take each toggle: Japanese by default, then English, Japanese and English
            // again, with a single language line kept in the file.
            runFrames(option, 2);
            EXPECT_EQ(dir.read("settings.ini"), std::string("# mine\nbind_left = j\nlanguage = ") + chosen + "\n");
            char buf[256];
            language::refresh();  // as the frame loop does
            CsceneOption::lineText(OPTION_LANGUAGE_LINE, buf, sizeof buf);
            EXPECT_STREQ(buf, std::string(chosen) == "English" ? "LANGUAGE  English" : "言語 LANGUAGE  日本語");
            CsceneOption::lineText(OPTION_CONTROLS_LINE, buf, sizeof buf);
            EXPECT_STREQ(buf, std::string(chosen) == "English" ? "CONTROLS" : "キー設定");
        }
        EXPECT_EQ(sceneChange, 0);
        EXPECT_FALSE(std::filesystem::exists(PROGRESS_FILE)) << "the language is no part of the save file";
    }
    // Settings and language go back to the Japanese default before the CONTROLS part.
    settings::reset();
    language::setEnglishForTests(false);

    // Up three times: CONTROLS; Z opens its screen.
    menu_test::freshGame();
    HeadlessKit k(presses(0, {"up", "up", "up", "z"}));
    option.enter();
    // Z at frame 6 on the controls line asks for the controls scene, and the cursor stays on that
    // line.
    runFrames(option, 10);
    EXPECT_EQ(sceneChange, 1);
    EXPECT_EQ(sceneNo, SCENE_CONTROLS);
    EXPECT_EQ(option.cursor(), OPTION_CONTROLS_LINE);
}

TEST_F(Option, LookTogglesIsSavedAtOnceAndTakesTheTitleMusicWithIt) {
    settings::reset();
    // An English setting, so the look line reads in English.
    dir.write("settings.ini", "# mine\nlanguage = English\n");
    // An empty file at the music path, so that the finished look has a title track to start.
    dir.write("data/wav/title.mp3", "");
    ASSERT_TRUE(settings::load());
    language::refresh();
    // Up: the look line; left, right and Z each toggle it.
    HeadlessKit k(presses(0, {"up", "left", "right", "z"}));
    CsceneOption option;
    option.enter();
    // Frame 0 takes the up onto the look line.
    runFrames(option, 1);
    ASSERT_EQ(option.cursor(), OPTION_LOOK_LINE);
    char buf[256];
    CsceneOption::lineText(OPTION_LOOK_LINE, buf, sizeof buf);
    EXPECT_STREQ(buf, "LOOK  CLASSIC") << "no setting: the classic look";
    const struct {
        const char* value;
        const char* text;
        const char* music;
    } steps[] = {
        {"finished", "LOOK  FINISHED", "data/wav/title.mp3"},
        {"classic", "LOOK  CLASSIC", ""},
        {"finished", "LOOK  FINISHED", "data/wav/title.mp3"},
    };
    for (const auto& step : steps) {
        // Toggles at frames 2, 4 and 6 give finished, classic, finished; the title music starts
        // and stops along with the look.
        runFrames(option, 2);
        EXPECT_EQ(dir.read("settings.ini"), std::string("# mine\nlanguage = English\nlook = ") + step.value + "\n");
        CsceneOption::lineText(OPTION_LOOK_LINE, buf, sizeof buf);
        EXPECT_STREQ(buf, step.text);
        EXPECT_EQ(kit::currentMusic(), step.music) << step.value;
    }
    EXPECT_EQ(sceneChange, 0);
    EXPECT_FALSE(std::filesystem::exists(PROGRESS_FILE)) << "the look is no part of the save file";
    settings::reset();
    language::setEnglishForTests(false);
    // Stops the music that the last toggle left playing.
    kit::stopMusic();
}

TEST_F(Option, BackFromControlsOnTheirLineAndTheKeyStillHeldIsNoPress) {
    // Escape, button 2 by default, is still held as the controls hand back.
    HeadlessKit k("0 escape\n3 -\n" + presses(5, {"x"}));
    CsceneOption option;
    // Set as the controls scene leaves it; enter() reads the flag, clears it and starts on the
    // controls line.
    optionBackFromControls = true;
    option.enter();
    EXPECT_FALSE(optionBackFromControls);
    EXPECT_EQ(option.cursor(), OPTION_CONTROLS_LINE);
    // Four frames with Escape already held at entry: it counts as no press, so the scene is not
    // left.
    runFrames(option, 4);
    EXPECT_EQ(sceneChange, 0) << "the held Escape did not leave the options";
    // The x at frame 5 is a fresh press and returns to the title.
    runFrames(option, 2);
    EXPECT_EQ(sceneNo, SCENE_TITLE);
    option.enter();
    EXPECT_EQ(option.cursor(), 0) << "from the title, the first line as always";
}

}  // namespace
