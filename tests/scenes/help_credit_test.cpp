/*
 * Unit checks on the help and credit scenes, each driven by a headless kit that replays a key
 * script while runFrames steps update and draw until a scene change. A shared template tries one
 * table of scripts on both scenes for the entry guard and the way back to the title. The other
 * tests check help's page turning and its reset on entry, that every help and credit line fits the
 * screen at font size 16, and the text of chosen credit lines. The fixture's SetUp clears progress
 * and pending requests before each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "menu_harness.h"
#include "scenes/credit.h"
#include "scenes/help.h"
#include "support/headless_kit.h"

namespace {

using menu_test::presses;
using menu_test::runFrames;
using testing_support::HeadlessKit;

class HelpCredit : public ::testing::Test {
protected:
    // freshGame zeroes sceneChange, which runFrames stops on, so a change left over from another
    // test cannot end a run at once.
    void SetUp() override { menu_test::freshGame(); }
    menu_test::WorkDir dir;
};

// Both screens: the press that opened them (still held, or pressed again
// within the first four updates) never closes them; a later Z or X does.
template <class Scene>
void checkEntryGuardAndLeaving(const char* name) {
    const struct {
        const char* what;
        std::string script;
        int leavesAt;  // frames run when the scene changes, 0: stays
    } cases[] = {
        {"Z held from the opening frame", "0 z\n", 0},
        {"X held from the opening frame", "0 x\n", 0},
        {"Z pressed again in the guard", presses(0, {"z", "z"}), 0},
        {"X after the guard", presses(6, {"x"}), 7},
        {"Z after the guard", presses(6, {"z"}), 7},
        {"Z released and pressed again", "0 z\n2 -\n8 z\n", 9},
        {"other keys", presses(6, {"c", "up", "down"}), 0},
    };
    // Each case gets its own kit and scene. With presses(6, {"x"}) the key is down in frame 6, so
    // the seventh update sets sceneChange and runFrames returns 7.
    for (const auto& c : cases) {
        HeadlessKit k(c.script);
        Scene scene;
        // Its table from an earlier visit: Z was up then.
        scene.enter();
        // Cleared after enter, since runFrames stops on any nonzero value and the check below
        // expects exactly 1.
        sceneChange = 0;
        int ran = runFrames(scene, 30);
        if (c.leavesAt == 0) {
            EXPECT_EQ(sceneChange, 0) << name << ": " << c.what;
        } else {
            EXPECT_EQ(sceneChange, 1) << name << ": " << c.what;
            EXPECT_EQ(sceneNo, SCENE_TITLE) << name << ": " << c.what;
            EXPECT_EQ(ran, c.leavesAt) << name << ": " << c.what;
        }
    }
}

TEST_F(HelpCredit, TheOpeningPressNeverClosesAndZOrXLeave) {
    checkEntryGuardAndLeaving<CsceneHelp>("help");
    checkEntryGuardAndLeaving<CsceneCredit>("credits");
}

TEST_F(HelpCredit, HelpPagesTurnWithLeftAndRight) {
    const struct {
        std::string script;
        int page;
    } cases[] = {
        {presses(5, {"right"}), 1},
        {presses(5, {"right", "right"}), 2},
        {presses(5, {"left"}), 2},  // back from the first page: the last
        {presses(5, {"right", "left"}), 0},
        {presses(5, {"right", "right", "left"}), 1},
        {presses(5, {"right", "right", "right"}), 0},
        {"5 left+right\n6 -\n", 0},  // both in one frame: back and on again
    };
    // The three pages wrap both ways: three rights from page 0 come back to 0, and one left goes
    // to 2.
    for (const auto& c : cases) {
        HeadlessKit k(c.script);
        CsceneHelp help;
        help.enter();
        runFrames(help, 20);
        EXPECT_EQ(help.helpPage, c.page) << c.script;
        EXPECT_EQ(sceneChange, 0);
    }
}

TEST_F(HelpCredit, HelpLeavesFromThePageTwoAndOpensOnPageOneAgain) {
    // The script presses right at frame 5 and X at frame 7, so X leaves while help shows index 1.
    HeadlessKit k(presses(5, {"right", "x"}));
    CsceneHelp help;
    help.enter();
    runFrames(help, 20);
    EXPECT_EQ(help.helpPage, 1);
    EXPECT_EQ(sceneNo, SCENE_TITLE);
    // A second enter on the same object must reset the page even though it was left at 1.
    help.enter();
    EXPECT_EQ(help.helpPage, 0);
}

TEST_F(HelpCredit, EveryTextStaysInsideTheScreen) {
    HeadlessKit k;
    kit::setFontSize(16);
    // With no font every width would be 0 and the bounds checks would pass without testing
    // anything, so the run stops here.
    ASSERT_GT(kit::getStringWidth("あ"), 0) << "no font";
    auto inside = [](int x, int y, const char* text) {
        EXPECT_LE(x + kit::getStringWidth(text), kit::SCREEN_W) << text;
        // The bottom check takes the line's height to be the font size of 16 set above.
        EXPECT_LE(y + 16, kit::SCREEN_H) << text;
    };
    for (int i = 0; i < HELP_PAGE1_COUNT; ++i) inside(HELP_PAGE1[i].x, HELP_PAGE1[i].y, HELP_PAGE1[i].text);
    for (int i = 0; i < HELP_PAGE2_COUNT; ++i) inside(HELP_PAGE2[i].x, HELP_PAGE2[i].y, HELP_PAGE2[i].text);
    for (int i = 0; i < HELP_PAGE3_COUNT; ++i) inside(HELP_PAGE3[i].x, HELP_PAGE3[i].y, HELP_PAGE3[i].text);
    for (const CreditLine& l : CREDIT_LINES) inside(l.x, l.y, l.text);
}

TEST_F(HelpCredit, CreditsNameTheTeamForEachRoleAndTheWorksWeBuildOn) {
    // The line under each of the four headings.
    for (int i : {1, 3, 8, 13}) EXPECT_STREQ(CREDIT_LINES[i].text, "the Velmora team") << "entry " << i + 1;
    std::string notice = std::string(CREDIT_LINES[14].text) + " " + CREDIT_LINES[15].text;
    for (const char* work : {"IPAGothic", "IPA Font License", "SDL2", "SDL2_image", "SDL2_mixer", "SDL2_ttf", "zlib",
                             "libcurl", "curl License", "libpng", "LAME", "LGPL"})
        EXPECT_NE(notice.find(work), std::string::npos) << work;
}

}  // namespace
