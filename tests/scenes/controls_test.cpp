// The CONTROLS screen frame by frame: a key pressed while a line waits is
// bound (and says where it came from), F1 is never taken, reset puts every
// button back, and Escape leaves whatever the bindings are.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/key_bindings.h"
#include "frame/language.h"
#include "frame/settings.h"
#include "menu_harness.h"
#include "scenes/controls.h"
#include "scenes/option.h"
#include "platform/headless.h"
#include "support/headless_kit.h"
#include "support/wrapped_backend.h"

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
        kit::setMenuKeys(true);  // as the frame does on this screen
    }
    void TearDown() override {
        settings::reset();
        kit::setBindings(kit::defaultBindings());
        kit::setMenuKeys(false);
        language::setEnglishForTests(false);
        optionBackFromControls = false;
    }
    menu_test::WorkDir dir;
};

// The presses that give each line in turn its key: down to the line, Return
// (which always opens a line here), then the key.
std::string bindScript(const std::vector<std::pair<int, const char*>>& binds) {
    std::ostringstream s;
    long long f = 2;
    int cursor = 0;
    auto press = [&](const char* key) {
        s << f << ' ' << key << '\n' << f + 1 << " -\n";
        f += 2;
    };
    for (const auto& [line, key] : binds) {
        for (; cursor != line; cursor = (cursor + 1) % CONTROLS_LINES) press("down");
        press("return");
        press(key);
    }
    return s.str();
}

int framesOf(const std::vector<std::pair<int, const char*>>& binds) {
    int n = 4;
    int cursor = 0;
    for (const auto& [line, key] : binds) {
        n += 2 * ((line - cursor + CONTROLS_LINES) % CONTROLS_LINES) + 4;
        cursor = line;
    }
    return n;
}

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
    EXPECT_EQ(controls.message(), (std::vector<std::string>{"Xをボタン2からボタン1に移しました",
                                                           "Enter、テンキーEnter、スペースはボタン1から外れました（キーは2つまで）"}));
    EXPECT_EQ(kit::bindings()[kit::BIND_BUTTON1], (kit::Binding{{code("x"), code("z")}, {code("pad_a")}}));
    EXPECT_EQ(kit::bindings()[kit::BIND_BUTTON2], (kit::Binding{{code("escape")}, {code("pad_b")}}));
    const settings::File saved = settings::File::parse(dir.read("settings.ini"));
    EXPECT_EQ(saved.get("bind_button1"), "x, z, pad_a");
    EXPECT_EQ(saved.get("bind_button2"), "escape, pad_b");
    EXPECT_EQ(sceneChange, 0);
}

// No step leaves a direction or button 1 or 2 without a key: the keys swap,
// or the step is refused with a word on the screen; every key that moves is
// named, by a name a player reads, in the language shown.
TEST_F(ControlsScreen, NoStepLocksThePlayerOutAndEveryMovedKeyIsNamed) {
    const int L = kit::BIND_LEFT, R = kit::BIND_RIGHT, U = kit::BIND_UP, B1 = kit::BIND_BUTTON1,
              B3 = kit::BIND_BUTTON3, W = kit::BIND_WATCH;
    const struct {
        const char* what;
        bool english;
        std::vector<std::pair<int, const char*>> binds;
        std::vector<std::string> message;  // after the last step
        const char* button1;               // its setting after it, nullptr: no line (the defaults)
    } cases[] = {
        {"Right to LEFT", true, {{L, "right"}},
         {"Right arrow: moved from RIGHT to LEFT", "Left arrow: moved from LEFT to RIGHT, which needs a key"}, nullptr},
        {"Right to LEFT, in Japanese", false, {{L, "right"}},
         {"→キーを右から左に移しました", "←キーを左から右に移しました（右にはキーが要ります）"}, nullptr},
        {"Return, Keypad Enter and Space away, then Z to WATCH: Tab comes to button 1", true,
         {{L, "return"}, {R, "kp_enter"}, {U, "space"}, {W, "z"}},
         {"Z: moved from BUTTON 1 to WATCH", "Tab: moved from WATCH to BUTTON 1, which needs a key"}, "tab, pad_a"},
        {"the same with WATCH keyless: refused", true,
         {{B3, "tab"}, {L, "return"}, {R, "kp_enter"}, {U, "space"}, {W, "z"}},
         {"Not changed: Z is the only key of BUTTON 1", "Give BUTTON 1 another key first"}, "z, pad_a"},
        {"the same, in Japanese", false, {{B3, "tab"}, {L, "return"}, {R, "kp_enter"}, {U, "space"}, {W, "z"}},
         {"変更していません：Zはボタン1のただ一つのキーです", "先にボタン1に別のキーを設定してください"}, "z, pad_a"},
        {"Return away: button 1 keeps its three other keys", true, {{L, "return"}},
         {"Enter: moved from BUTTON 1 to LEFT"}, "z, kp_enter, space, pad_a"},
        {"a new key on button 1", true, {{B1, "a"}},
         {"A: now on BUTTON 1", "Enter, Keypad Enter and Space: no longer on BUTTON 1 (two keys at most)"},
         "a, z, pad_a"},
        {"a pad button on button 3", true, {{B3, "pad_dpad_left"}},
         {"D-pad left: moved from LEFT to BUTTON 3", "Pad X and Pad Y: no longer on BUTTON 3 (one pad button at most)"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        menu_test::freshGame();
        settings::reset();
        kit::setBindings(kit::defaultBindings());
        std::filesystem::remove("settings.ini");
        language::setEnglishForTests(c.english);
        HeadlessKit k(bindScript(c.binds));
        CsceneControls controls;
        controls.enter();
        runFrames(controls, framesOf(c.binds));
        EXPECT_FALSE(controls.waiting());
        EXPECT_EQ(controls.message(), c.message);
        EXPECT_EQ(sceneChange, 0);
        for (int b = kit::BIND_LEFT; b <= kit::BIND_BUTTON2; ++b)
            EXPECT_FALSE(kit::bindings()[b].keys.empty()) << CsceneControls::buttonName(b) << " has a key";
        const settings::File saved = settings::File::parse(dir.read("settings.ini"));
        EXPECT_EQ(saved.get("bind_button1"), c.button1 ? std::optional<std::string>(c.button1) : std::nullopt);
    }
}

// Escape leaves CONTROLS whichever way the machine reports it, even while
// a line waits for its key: held down (with another key reported as the
// frame's press), or tapped within one frame (reported as the press, no
// longer down when read).
TEST_F(ControlsScreen, EscapeLeavesWhetherSeenHeldOrAsATap) {
    struct Tap final : testing_support::WrappedBackend {
        Tap(std::unique_ptr<kit::Backend> inner, long long frame) : WrappedBackend(std::move(inner)), at(frame) {}
        long long at;
        int takePressed() override {
            const int p = WrappedBackend::takePressed();
            return kit::headlessFrame() == at ? code("escape") : p;
        }
    };
    for (const bool tap : {false, true}) {
        SCOPED_TRACE(tap ? "a tap" : "held beside A");
        menu_test::freshGame();
        optionBackFromControls = false;
        HeadlessKit k(presses(6, {"return", tap ? "-" : "a+escape"}));
        if (tap) testing_support::WrappedBackend::wrapKitBackend<Tap>(8);
        CsceneControls controls;
        controls.enter();
        EXPECT_EQ(runFrames(controls, 8), 8);
        EXPECT_TRUE(controls.waiting());
        EXPECT_EQ(sceneChange, 0);
        runFrames(controls, 2);
        EXPECT_EQ(sceneChange, 1);
        EXPECT_EQ(sceneNo, SCENE_OPTION);
        EXPECT_TRUE(optionBackFromControls);
        EXPECT_EQ(kit::bindings(), kit::defaultBindings()) << "Escape binds nothing";
    }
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
    const char* const keys[kit::BIND_COUNT] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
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
