// The CONTROLS screen frame by frame: a key pressed while a line waits is
// bound (and says where it came from), F1 is never taken, reset puts every
// button back, and Escape leaves whatever the bindings are.
#include <gtest/gtest.h>

#include <string>

#include "frame/key_bindings.h"
#include "frame/settings.h"
#include "menu_harness.h"
#include "scenes/controls.h"
#include "scenes/option.h"
#include "support/headless_kit.h"

namespace {

using menu_test::presses;
using menu_test::runFrames;
using testing_support::HeadlessKit;

int code(const char* name) { return kit::inputByName(name); }

class ControlsScreen : public ::testing::Test {
protected:
    void SetUp() override {
        menu_test::freshGame();
        settings::reset();
        kit::setBindings(kit::defaultBindings());
        optionBackFromControls = false;
    }
    void TearDown() override {
        settings::reset();
        kit::setBindings(kit::defaultBindings());
    }
    menu_test::WorkDir dir;
};

TEST_F(ControlsScreen, AKeyOfAnotherButtonMovesAndTheScreenSaysSo_F1IsNeverTaken) {
    // Down four times to button 1, Z, then F1 (not taken) and X. The first
    // frame is the one the screen was opened in: its keys are not presses.
    HeadlessKit k("0 z\n1 -\n" + presses(2, {"down", "down", "down", "down", "z", "f1", "x"}));
    CsceneControls controls;
    controls.enter();
    runFrames(controls, 13);
    EXPECT_EQ(controls.cursor(), kit::BIND_BUTTON1);
    EXPECT_TRUE(controls.waiting()) << "F1 stays the window switch";
    runFrames(controls, 2);
    EXPECT_FALSE(controls.waiting());
    EXPECT_EQ(controls.message(), "X MOVED FROM BUTTON 2  BACK");
    EXPECT_EQ(kit::bindings()[kit::BIND_BUTTON1], (kit::Binding{{code("x"), code("z")}, {code("pad_a")}}));
    EXPECT_EQ(kit::bindings()[kit::BIND_BUTTON2], (kit::Binding{{code("escape")}, {code("pad_b")}}));
    const settings::File saved = settings::File::parse(dir.read("settings.ini"));
    EXPECT_EQ(saved.get("bind_button1"), "x, z, pad_a");
    EXPECT_EQ(saved.get("bind_button2"), "escape, pad_b");
    EXPECT_EQ(sceneChange, 0);
}

TEST_F(ControlsScreen, ResetPutsEveryButtonBackAndDropsTheirLines) {
    dir.write("settings.ini", "# mine\nbind_button1 = a\nbind_down = s\nlanguage = English\n");
    settings::load();
    applyBindingSettings();
    // Up from the first line wraps to the reset line; A is button 1 here.
    HeadlessKit k(presses(2, {"up", "a"}));
    CsceneControls controls;
    controls.enter();
    runFrames(controls, 6);
    EXPECT_EQ(controls.cursor(), CONTROLS_RESET_LINE);
    EXPECT_FALSE(controls.waiting());
    EXPECT_EQ(kit::bindings(), kit::defaultBindings());
    EXPECT_EQ(dir.read("settings.ini"), "# mine\nlanguage = English\n");
}

TEST_F(ControlsScreen, EscapeLeavesEvenWhileWaitingAndWithEveryButtonBoundAway) {
    // Nothing where it was: no arrows, no Z, X or Escape on any button.
    kit::Bindings away;
    const char* const keys[kit::BIND_COUNT] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    for (int b = 0; b < kit::BIND_COUNT; ++b) away[b] = {{code(keys[b])}, {}};
    kit::setBindings(away);
    for (const bool waitFirst : {false, true}) {
        SCOPED_TRACE(waitFirst ? "waiting for a key" : "on the first line");
        menu_test::freshGame();
        optionBackFromControls = false;
        HeadlessKit k(waitFirst ? presses(2, {"5", "escape"}) : presses(2, {"z", "x", "escape"}));
        CsceneControls controls;
        controls.enter();
        runFrames(controls, 4);
        EXPECT_EQ(controls.waiting(), waitFirst);
        runFrames(controls, 6);
        EXPECT_EQ(sceneChange, 1);
        EXPECT_EQ(sceneNo, SCENE_OPTION);
        EXPECT_TRUE(optionBackFromControls);
        EXPECT_EQ(kit::bindings(), away) << "Escape binds nothing";
    }
}

}  // namespace
