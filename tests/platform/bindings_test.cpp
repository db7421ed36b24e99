// The bindings table: the defaults give the word the game always read,
// binding values parse or are refused, rebinding moves keys between buttons
// within the two-key limit, and a headless run reads its keys through the
// table like a window does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/kit.h"
#include "support/headless_kit.h"

namespace {

using kit::Binding;
using kit::Bindings;

int code(const char* name) {
    const int c = kit::inputByName(name);
    EXPECT_NE(c, kit::NO_INPUT) << name;
    return c;
}

std::uint32_t wordFor(const Bindings& t, const std::vector<int>& held) {
    return kit::boundWord(t, [&](int c) { return std::find(held.begin(), held.end(), c) != held.end(); });
}

class BindingsTable : public ::testing::Test {
protected:
    void TearDown() override { kit::setBindings(kit::defaultBindings()); }
};

TEST_F(BindingsTable, DefaultsGiveTheWordOfEveryKeyAndPadButtonAsBefore) {
    // Every key and pad button the game ever answered to, with its bits.
    const struct {
        const char* name;
        std::uint32_t bits;
    } known[] = {
        {"down", kit::IN_DOWN},         {"left", kit::IN_LEFT},           {"right", kit::IN_RIGHT},
        {"up", kit::IN_UP},             {"z", kit::IN_BUTTON1},           {"return", kit::IN_BUTTON1},
        {"kp_enter", kit::IN_BUTTON1},  {"space", kit::IN_BUTTON1},       {"x", kit::IN_BUTTON2},
        {"escape", kit::IN_BUTTON2},    {"c", kit::IN_BUTTON3},           {"a", 1u << 7},
        {"s", 1u << 8},                 {"q", 1u << 9},                   {"w", 1u << 10},
        {"d", 1u << 11},                {"e", 1u << 12},                  {"r", 1u << 13},
        {"v", 1u << 14},                {"tab", kit::IN_WATCH},           {"pad_dpad_down", kit::IN_DOWN},
        {"pad_dpad_left", kit::IN_LEFT}, {"pad_dpad_right", kit::IN_RIGHT}, {"pad_dpad_up", kit::IN_UP},
        {"pad_a", kit::IN_BUTTON1},     {"pad_b", kit::IN_BUTTON2},       {"pad_x", kit::IN_BUTTON3},
        {"pad_y", kit::IN_BUTTON3},     {"pad_leftshoulder", 1u << 7},    {"pad_rightshoulder", 1u << 8},
        {"pad_back", 1u << 9},          {"pad_start", 1u << 10},          {"pad_leftstick", 1u << 11},
        {"pad_rightstick", 1u << 12},
    };
    const Bindings defaults = kit::defaultBindings();
    std::vector<int> listed;
    for (const auto& k : known) {
        listed.push_back(code(k.name));
        EXPECT_EQ(wordFor(defaults, {code(k.name)}), k.bits) << k.name;
    }
    // Any other input of the key set sets nothing.
    for (int c = 0; c < kit::PAD_INPUT_BASE + 64; ++c) {
        const std::string name = kit::inputName(c);
        if (name.empty() || std::find(listed.begin(), listed.end(), c) != listed.end()) continue;
        EXPECT_EQ(wordFor(defaults, {c}), 0u) << name;
        EXPECT_EQ(kit::inputByName(name), c) << "names and codes go both ways";
    }
    EXPECT_EQ(wordFor(defaults, {code("z"), code("left"), code("tab")}),
              kit::IN_BUTTON1 | kit::IN_LEFT | kit::IN_WATCH);
    EXPECT_EQ(kit::inputByName("f1"), kit::NO_INPUT) << "F1 is the window switch, never bound";
}

TEST_F(BindingsTable, BindingValuesParseOrAreRefused) {
    const struct {
        const char* text;
        bool good;
        std::vector<const char*> keys, pads;
    } cases[] = {
        {"a", true, {"a"}, {}},
        {"a, space", true, {"a", "space"}, {}},
        {" A ,Space , PAD_START ", true, {"a", "space"}, {"pad_start"}},
        {"pad_a", true, {}, {"pad_a"}},
        {"kp_enter,pad_dpad_up", true, {"kp_enter"}, {"pad_dpad_up"}},
        {"none", true, {}, {}},
        {"", false},
        {"a,,b", false},
        {"a, b, c", false},           // three keys
        {"pad_a, pad_b", false},      // two pad buttons
        {"a, a", false},              // the same key twice
        {"f1", false},                // the window switch
        {"button1", false},
        {"a; b", false},
        {"ä", false},
    };
    for (const auto& c : cases) {
        Binding b{{code("q")}, {}};
        EXPECT_EQ(kit::parseBinding(c.text, b), c.good) << '"' << c.text << '"';
        if (!c.good) {
            EXPECT_EQ(b, (Binding{{code("q")}, {}})) << "a refused value changes nothing: " << c.text;
            continue;
        }
        Binding expected;
        for (const char* k : c.keys) expected.keys.push_back(code(k));
        for (const char* p : c.pads) expected.pads.push_back(code(p));
        EXPECT_EQ(b, expected) << c.text;
        Binding again;
        ASSERT_TRUE(kit::parseBinding(kit::bindingText(b), again)) << kit::bindingText(b);
        EXPECT_EQ(again, b) << "written and read back: " << kit::bindingText(b);
    }
}

TEST_F(BindingsTable, BindingMovesKeysBetweenButtonsWithinTwoKeysAndOnePadButton) {
    const struct {
        const char* what;
        std::vector<std::pair<int, const char*>> binds;  // (button, input) in turn
        int lastMovedFrom;
        int button;
        std::vector<const char*> keys, pads;
    } cases[] = {
        {"a new key goes first; the defaults' others drop to two", {{kit::BIND_BUTTON1, "a"}}, -1, kit::BIND_BUTTON1,
         {"a", "z"}, {"pad_a"}},
        {"a third key pushes out the older", {{kit::BIND_BUTTON1, "a"}, {kit::BIND_BUTTON1, "s"}}, -1,
         kit::BIND_BUTTON1, {"s", "a"}, {"pad_a"}},
        {"a key of its own again only moves to the front", {{kit::BIND_BUTTON1, "a"}, {kit::BIND_BUTTON1, "z"}}, -1,
         kit::BIND_BUTTON1, {"z", "a"}, {"pad_a"}},
        {"a key of another button moves", {{kit::BIND_BUTTON1, "x"}}, kit::BIND_BUTTON2, kit::BIND_BUTTON2,
         {"escape"}, {"pad_b"}},
        {"the button it moved to has it", {{kit::BIND_BUTTON1, "x"}}, kit::BIND_BUTTON2, kit::BIND_BUTTON1,
         {"x", "z"}, {"pad_a"}},
        {"the last key of a button leaves it without keys", {{kit::BIND_WATCH, "c"}}, kit::BIND_BUTTON3,
         kit::BIND_BUTTON3, {}, {"pad_x"}},
        {"a pad button replaces the pad buttons", {{kit::BIND_BUTTON3, "pad_start"}}, -1, kit::BIND_BUTTON3, {"c"},
         {"pad_start"}},
        {"a pad button moves too", {{kit::BIND_BUTTON2, "pad_a"}}, kit::BIND_BUTTON1, kit::BIND_BUTTON1,
         {"z", "return"}, {}},
        {"an extra key can be bound", {{kit::BIND_UP, "w"}}, -1, kit::BIND_UP, {"w", "up"}, {"pad_dpad_up"}},
    };
    for (const auto& c : cases) {
        Bindings t = kit::defaultBindings();
        int moved = -2;
        for (const auto& [button, name] : c.binds) moved = kit::bindInput(t, button, code(name));
        EXPECT_EQ(moved, c.lastMovedFrom) << c.what;
        Binding expected;
        for (const char* k : c.keys) expected.keys.push_back(code(k));
        for (const char* p : c.pads) expected.pads.push_back(code(p));
        EXPECT_EQ(t[c.button], expected) << c.what << ": " << kit::bindingText(t[c.button]);
        const Bindings defaults = kit::defaultBindings();
        for (int i = 0; i < kit::BIND_COUNT; ++i) {
            Binding back;
            if (t[i] != defaults[i]) {
                EXPECT_TRUE(kit::parseBinding(kit::bindingText(t[i]), back))
                    << c.what << ": a changed button can be written as a setting: " << kit::bindingText(t[i]);
            }
            // No input belongs to two buttons.
            for (const auto* list : {&t[i].keys, &t[i].pads})
                for (int in : *list)
                    EXPECT_EQ(wordFor(t, {in}) & (0x7Fu | kit::IN_WATCH), kit::boundButtonBit(i))
                        << c.what << ": " << kit::inputName(in) << " sets more than its button";
        }
    }
    Bindings t = kit::defaultBindings();
    EXPECT_EQ(kit::bindInput(t, kit::BIND_COUNT, code("a")), -1);
    EXPECT_EQ(kit::bindInput(t, kit::BIND_LEFT, 9999), -1);
    EXPECT_EQ(t, kit::defaultBindings()) << "nothing bound to no button or no input";
}

TEST_F(BindingsTable, ScriptKeysGoThroughTheBindingsOfTheRunAndButtonNamesDoNot) {
    std::vector<kit::InputStep> steps;
    std::string error;
    ASSERT_TRUE(kit::parseInputScript("0 a\n1 z\n2 button:1\n3 space+button:2\n4 -\n5 pad_a\n", steps, error))
        << error;
    // The words as the defaults read them, for tools that read scripts.
    EXPECT_EQ(steps[0].word, 1u << 7);
    EXPECT_EQ(steps[1].word, kit::IN_BUTTON1);
    EXPECT_EQ(steps[3].word, kit::IN_BUTTON1 | kit::IN_BUTTON2);
    EXPECT_EQ(steps[5].word, kit::IN_BUTTON1);
    for (const char* bad : {"0 f13\n", "0 a+bogus\n", "0 button:4\n"})
        EXPECT_FALSE(kit::parseInputScript(bad, steps, error)) << bad;

    Bindings t = kit::defaultBindings();
    kit::bindInput(t, kit::BIND_BUTTON1, code("a"));
    kit::bindInput(t, kit::BIND_BUTTON1, code("space"));  // z is no longer button 1
    kit::bindInput(t, kit::BIND_BUTTON2, code("pad_a"));
    kit::setBindings(t);
    testing_support::HeadlessKit k("0 a\n1 z\n2 button:1\n3 space+button:2\n4 -\n5 pad_a\n6 escape+x\n");
    const std::uint32_t expected[] = {kit::IN_BUTTON1 | (1u << 7), 0, kit::IN_BUTTON1, kit::IN_BUTTON1 | kit::IN_BUTTON2,
                                      0, kit::IN_BUTTON2, kit::IN_BUTTON2};
    int pressed[7];
    bool escapeDown[7];
    for (int f = 0; f < 7; ++f) {
        EXPECT_EQ(kit::getJoypadInputState(), expected[f]) << "frame " << f;
        pressed[f] = kit::takePressedInput();
        escapeDown[f] = kit::isInputDown(code("escape"));
        k.nextFrame();
    }
    EXPECT_EQ(pressed[0], code("a"));
    EXPECT_EQ(pressed[1], code("z"));
    EXPECT_EQ(pressed[2], kit::NO_INPUT) << "a button's name is no key";
    EXPECT_EQ(pressed[3], code("space"));
    EXPECT_EQ(pressed[4], kit::NO_INPUT);
    EXPECT_EQ(pressed[5], code("pad_a"));
    EXPECT_EQ(pressed[6], code("escape"));
    EXPECT_FALSE(escapeDown[5]);
    EXPECT_TRUE(escapeDown[6]) << "read directly, whatever it is bound to";
}

TEST(KeySet, TypingKeysAreTheOnesThatWriteACharacter) {
    for (const char* name : {"a", "z", "0", "9", "space", "minus", "slash", "kp_1", "kp_period", "kp_plus"})
        EXPECT_TRUE(kit::inputTypesText(code(name))) << name;
    for (const char* name : {"return", "kp_enter", "escape", "tab", "backspace", "left", "lshift", "f2", "pad_a"})
        EXPECT_FALSE(kit::inputTypesText(code(name))) << name;
}

}  // namespace
