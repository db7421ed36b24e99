// The bindings as settings: each button read from its own line (its
// defaults when the line is missing or bad), written back only where it
// differs from the defaults, and the key names the game's texts show.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "frame/key_bindings.h"
#include "frame/language.h"
#include "frame/settings.h"
#include "support/work_dir.h"

namespace fs = std::filesystem;

namespace {

// Maps a raw input name such as "pad_start" to its code, the form that Binding, boundWord and
// keyName use.
int code(const char* name) { return kit::inputByName(name); }

class KeyBindings : public ::testing::Test {
protected:
    void SetUp() override { settings::reset(); }
    // kit keeps the bindings beyond a test, so they go back to the defaults here. Otherwise a
    // rebound table would carry into the next test.
    void TearDown() override {
        settings::reset();
        kit::setBindings(kit::defaultBindings());
    }
    testing_support::WorkDir dir_{"velmora-bindings"};
};

TEST_F(KeyBindings, EachButtonFromItsLineElseItsDefaultsWithOneLogLine) {
    // Each bind_ line is parsed on its own. Keyboard names fill a Binding's first list and pad_
    // names its second, "none" empties it, and a refused line leaves that button at its defaults.
    dir_.write("settings.ini",
               "# my keys\n"
               "bind_button1 = a, space, pad_start\n"
               "bind_left = j\n"
               "bind_right = k, l, m\n"  // three keys: refused
               "bind_up = pad_y\n"
               "bind_watch = none\n"
               "bind_button3 = f1\n");  // the window switch: refused
    ASSERT_TRUE(settings::load());
    applyBindingSettings();
    const kit::Bindings defaults = kit::defaultBindings();
    const kit::Bindings& t = kit::bindings();
    EXPECT_EQ(t[kit::BIND_BUTTON1], (kit::Binding{{code("a"), code("space")}, {code("pad_start")}}));
    EXPECT_EQ(t[kit::BIND_LEFT], (kit::Binding{{code("j")}, {}}));
    EXPECT_EQ(t[kit::BIND_UP], (kit::Binding{{}, {code("pad_y")}}));
    EXPECT_EQ(t[kit::BIND_WATCH], kit::Binding{});
    // Right (three keys) and button 3 (f1) were refused, and down and button 2 had no line.
    for (int b : {kit::BIND_RIGHT, kit::BIND_BUTTON3, kit::BIND_DOWN, kit::BIND_BUTTON2})
        EXPECT_EQ(t[b], defaults[b]) << bindingSettingKey(b);
    const std::string log = dir_.read("log.txt");
    // There is one log line per refused setting, quoting it as written.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_NE(log.find("bind_right = k, l, m"), std::string::npos) << log;
    EXPECT_NE(log.find("bind_button3 = f1"), std::string::npos) << log;
    applyBindingSettings();
    EXPECT_EQ(dir_.read("log.txt"), log) << "a bad value is logged once";

    // The input word follows: A jumps, Z no longer does.
    auto word = [&](const char* name) {
        return kit::boundWord(kit::bindings(), [&](int c) { return c == code(name); });
    };
    EXPECT_EQ(word("a") & kit::IN_BUTTON1, kit::IN_BUTTON1);
    EXPECT_EQ(word("z"), 0u);
    EXPECT_EQ(word("tab"), 0u);
}

TEST_F(KeyBindings, SavingWritesTheChangedButtonsAndDropsTheOnesBackAtTheirDefaults) {
    dir_.write("settings.ini", "# keep me\nbind_left = j\nlanguage = English\n");
    ASSERT_TRUE(settings::load());
    applyBindingSettings();
    kit::Bindings t = kit::bindings();
    // x goes first in button 1's keys and is taken off button 2, which held it.
    kit::bindInput(t, kit::BIND_BUTTON1, code("x"));  // moves from button 2
    // Left is set back to its defaults, so its line must leave the file.
    t[kit::BIND_LEFT] = kit::defaultBindings()[kit::BIND_LEFT];
    ASSERT_TRUE(saveBindings(t));
    EXPECT_EQ(kit::bindings(), t) << "in use at once";
    // The other lines keep their place and text, the changed buttons are appended, and bind_left
    // is gone.
    EXPECT_EQ(dir_.read("settings.ini"),
              "# keep me\nlanguage = English\nbind_button1 = x, z, pad_a\nbind_button2 = escape, pad_b\n");

    // Read back, the same table.
    settings::load();
    kit::setBindings(kit::defaultBindings());
    applyBindingSettings();
    EXPECT_EQ(kit::bindings(), t);

    // Nothing changed: the file is not written.
    fs::remove("settings.ini");
    // t is already in use, so nothing is written and the call still returns true.
    EXPECT_TRUE(saveBindings(t));
    EXPECT_FALSE(fs::exists("settings.ini"));
    EXPECT_TRUE(saveBindings(kit::defaultBindings()));
    // The file was removed, yet its other lines come back, so they come from what settings::load
    // read. With every button at its defaults, no bind_ line is written.
    EXPECT_EQ(dir_.read("settings.ini"), "# keep me\nlanguage = English\n");
}

TEST_F(KeyBindings, KeysHaveNamesAPlayerReadsInBothLanguages) {
    const struct {
        const char* input;
        const char* english;
        const char* japanese;
    } cases[] = {
        {"pad_dpad_left", "D-pad left", "十字キー左"},
        {"kp_enter", "Keypad Enter", "テンキーEnter"},
        {"kp_7", "Keypad 7", "テンキー7"},
        {"return", "Enter", "Enter"},
        {"right", "Right arrow", "→キー"},
        {"lshift", "Left Shift", "左Shift"},
        {"pad_a", "Pad A", "パッドA"},
        {"comma", "Comma", "カンマ"},
        {"z", "Z", "Z"},
        {"7", "7", "7"},
        {"f12", "F12", "F12"},
    };
    // The language switch is global, so both languages run over the same inputs and the switch is
    // reset to Japanese after.
    for (const bool english : {true, false}) {
        language::setEnglishForTests(english);
        for (const auto& c : cases) EXPECT_EQ(keyName(code(c.input)), english ? c.english : c.japanese) << c.input;
        // No input of the key set is shown by its raw name.
        for (int in = 0; in < kit::PAD_INPUT_BASE + 64; ++in) {
            const std::string raw = kit::inputName(in);
            if (raw.empty()) continue;
            const std::string name = keyName(in);
            EXPECT_FALSE(name.empty()) << raw;
            // Raw names use underscores, as in pad_dpad_left. An underscore in a shown name means
            // the raw text leaked through.
            EXPECT_EQ(name.find('_'), std::string::npos) << raw << " shows as " << name;
        }
    }
    language::setEnglishForTests(false);
    EXPECT_EQ(keyName(kit::NO_INPUT), "");
}

TEST_F(KeyBindings, TextsNameTheBoundKeys) {
    const struct {
        const char* text;
        const char* withDefaults;
        const char* rebound;  // button 1 on a, 2 on pad_b only, 3 on lshift, watch on f2, board on n
    } cases[] = {
        {"Z:ジャンプ", "Z:ジャンプ", "A:ジャンプ"},
        {"X:キャンセル", "X:キャンセル", "PAD_B:キャンセル"},
        {"C:自爆", "C:自爆", "LSHIFT:自爆"},
        {"Cﾎﾞﾀﾝ:ｷｬﾗｸﾀｰｽｷﾝの変更", "Cﾎﾞﾀﾝ:ｷｬﾗｸﾀｰｽｷﾝの変更", "LSHIFTﾎﾞﾀﾝ:ｷｬﾗｸﾀｰｽｷﾝの変更"},
        {"Z: Jump", "Z: Jump", "A: Jump"},
        {"TAB:ベストを見る", "TAB:ベストを見る", "F2:ベストを見る"},
        {"B: world times", "B: world times", "N: world times"},
        {"Zone", "Zone", "Zone"},  // a word, not a key
        {"Blocks", "Blocks", "Blocks"},
        {"左右：移動", "左右：移動", "左右：移動"},
        {"", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(withBoundKeys(c.text), c.withDefaults) << c.text;
    // The defaults give button 1 the Return key, which shows as ENTER.
    EXPECT_EQ(decideKeyName(), "ENTER");
    kit::Bindings t = kit::defaultBindings();
    kit::bindInput(t, kit::BIND_BUTTON1, kit::inputByName("lctrl"));  // lctrl, z
    kit::setBindings(t);
    // Return is no longer among button 1's keys, so its first key is shown, upper-cased.
    EXPECT_EQ(decideKeyName(), "LCTRL");
    kit::bindInput(t, kit::BIND_BUTTON1, kit::inputByName("return"));  // return, lctrl
    kit::setBindings(t);
    EXPECT_EQ(decideKeyName(), "ENTER") << "Return is one of button 1's keys again";
    t[kit::BIND_BUTTON1] = {{code("a")}, {}};
    t[kit::BIND_BUTTON2] = {{}, {code("pad_b")}};
    t[kit::BIND_BUTTON3] = {{code("lshift"), code("c")}, {}};
    t[kit::BIND_WATCH] = {{code("f2")}, {}};
    t[kit::BIND_BOARD] = {{code("n")}, {}};
    kit::setBindings(t);
    // A key name before a colon or ﾎﾞﾀﾝ becomes the first key of its button, upper-cased, or its
    // pad name when the button has only pad inputs. Words such as Zone and 左右 are left alone.
    for (const auto& c : cases) EXPECT_EQ(withBoundKeys(c.text), c.rebound) << c.text;
    t[kit::BIND_BUTTON2] = {};
    kit::setBindings(t);
    // A button with no inputs and an index past the last button both label as "-".
    EXPECT_EQ(keyLabel(kit::BIND_BUTTON2), "-");
    EXPECT_EQ(keyLabel(kit::BIND_COUNT), "-");
}

}  // namespace
