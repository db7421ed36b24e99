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

// Maps an input's name to its code and flags names the key set does not know; the result is
// returned whatever it is.
int code(const char* name) {
    const int c = kit::inputByName(name);
    EXPECT_NE(c, kit::NO_INPUT) << name;
    return c;
}

// Builds the word that the table gives for the inputs in held. For example, {z, left} gives
// IN_BUTTON1 | IN_LEFT under the defaults.
std::uint32_t wordFor(const Bindings& t, const std::vector<int>& held) {
    return kit::boundWord(t, [&](int c) { return std::find(held.begin(), held.end(), c) != held.end(); });
}

class BindingsTable : public ::testing::Test {
protected:
    // The menu-keys mode and the bindings table are shared state, so each test restores them,
    // leaving the next test to start from the defaults.
    void TearDown() override {
        kit::setMenuKeys(false);
        kit::setBindings(kit::defaultBindings());
    }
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
        {"v", 1u << 14},                {"tab", kit::IN_WATCH},           {"b", kit::IN_BOARD},           {"pad_dpad_down", kit::IN_DOWN},
        {"pad_dpad_left", kit::IN_LEFT}, {"pad_dpad_right", kit::IN_RIGHT}, {"pad_dpad_up", kit::IN_UP},
        {"pad_a", kit::IN_BUTTON1},     {"pad_b", kit::IN_BUTTON2},       {"pad_x", kit::IN_BUTTON3},
        {"pad_y", kit::IN_BUTTON3},     {"pad_leftshoulder", 1u << 7},    {"pad_rightshoulder", 1u << 8},
        {"pad_back", 1u << 9},          {"pad_start", 1u << 10},          {"pad_leftstick", 1u << 11},
        {"pad_rightstick", 1u << 12},
    };
    // Each listed input must give exactly its bits when held alone; the codes are kept for the
    // scan below.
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
        // Every named code reads back to the same code from its name.
        EXPECT_EQ(kit::inputByName(name), c) << "names and codes go both ways";
    }
    // Inputs held together give the OR of their bits.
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
        // The binding starts as q, so a refused parse can be seen to leave it untouched.
        Binding b{{code("q")}, {}};
        EXPECT_EQ(kit::parseBinding(c.text, b), c.good) << '"' << c.text << '"';
        if (!c.good) {
            EXPECT_EQ(b, (Binding{{code("q")}, {}})) << "a refused value changes nothing: " << c.text;
            continue;
        }
        // Keys and pad buttons are kept apart, in the order written. Case and spaces do not
        // matter, and "none" gives an empty binding.
        Binding expected;
        for (const char* k : c.keys) expected.keys.push_back(code(k));
        for (const char* p : c.pads) expected.pads.push_back(code(p));
        EXPECT_EQ(b, expected) << c.text;
        Binding again;
        // The text written for a binding must parse back to the same binding.
        ASSERT_TRUE(kit::parseBinding(kit::bindingText(b), again)) << kit::bindingText(b);
        EXPECT_EQ(again, b) << "written and read back: " << kit::bindingText(b);
    }
}

// A button may keep as many inputs as its defaults hold, so that moving
// one of them away loses no other; no button may hold more.
TEST_F(BindingsTable, AButtonMayHoldAsManyAsItsDefaults) {
    const struct {
        const char* text;
        int button;
        bool good;
    } cases[] = {
        {"z, kp_enter, space, pad_a", kit::BIND_BUTTON1, true},
        {"z, return, kp_enter, space", kit::BIND_BUTTON1, true},
        {"z, return, kp_enter, space, a", kit::BIND_BUTTON1, false},
        {"z, kp_enter, space", kit::BIND_BUTTON2, false},
        {"z, kp_enter, space", -1, false},
        {"c, pad_x, pad_y", kit::BIND_BUTTON3, true},
        {"c, pad_x, pad_y", kit::BIND_BUTTON1, false},
        {"a, b", kit::BIND_LEFT, true},
        {"a, b, c", kit::BIND_LEFT, false},
    };
    for (const auto& c : cases) {
        Binding b;
        // The third argument raises the limit to what that button's defaults hold. Button 1 may
        // have four keys and pad_a, while button 2 may not take three keys. With -1 the plain
        // limit applies, and LEFT takes two keys but not three.
        EXPECT_EQ(kit::parseBinding(c.text, b, c.button), c.good) << c.text << " on " << c.button;
    }
}

// On a menu Return is button 1 and Escape button 2 whatever the bindings;
// elsewhere the bindings alone count.
TEST_F(BindingsTable, MenuKeysPutReturnOnButtonOneAndEscapeOnButtonTwo) {
    Bindings odd;
    // Return and Escape are bound to LEFT and RIGHT, so the menu mode's override can be told apart
    // from the table.
    odd[kit::BIND_LEFT] = {{code("return")}, {}};
    odd[kit::BIND_RIGHT] = {{code("escape")}, {}};
    odd[kit::BIND_BUTTON1] = {{code("j")}, {code("pad_a")}};
    odd[kit::BIND_BUTTON2] = {{code("k")}, {}};
    kit::setBindings(odd);
    // Frames 0 to 4 hold Return, Escape, j, k, and then Return and Escape together.
    testing_support::HeadlessKit k("0 return\n1 escape\n2 j\n3 k\n4 return+escape\n");
    const struct {
        bool menu;
        std::uint32_t words[5];
    } cases[] = {
        {false, {kit::IN_LEFT, kit::IN_RIGHT, kit::IN_BUTTON1, kit::IN_BUTTON2, kit::IN_LEFT | kit::IN_RIGHT}},
        {true, {kit::IN_BUTTON1, kit::IN_BUTTON2, kit::IN_BUTTON1, kit::IN_BUTTON2, kit::IN_BUTTON1 | kit::IN_BUTTON2}},
    };
    std::uint32_t seen[2][5];
    // Each frame is read once in each mode before advancing, so both modes see the same held keys.
    for (int f = 0; f < 5; ++f) {
        for (int i = 0; i < 2; ++i) {
            kit::setMenuKeys(cases[i].menu);
            seen[i][f] = kit::getJoypadInputState();
        }
        k.nextFrame();
    }
    kit::setMenuKeys(false);
    for (int i = 0; i < 2; ++i)
        for (int f = 0; f < 5; ++f) EXPECT_EQ(seen[i][f], cases[i].words[f]) << (cases[i].menu ? "menu" : "stage") << " frame " << f;
    // Menu mode changes the word read, not the table.
    EXPECT_EQ(kit::bindings(), odd) << "the player's table is not changed";
}

TEST_F(BindingsTable, BindingMovesKeysBetweenButtonsWithinTwoKeysAndOnePadButton) {
    const struct {
        const char* what;
        std::vector<std::pair<int, const char*>> binds;  // (button, input) in turn
        // Where the first move's input came from, or -1 if it was bound nowhere; the first move is
        // always the input that was asked for.
        int lastMovedFrom;
        int button;
        std::vector<const char*> keys, pads;
    } cases[] = {
        {"a new key goes first; the defaults' others drop to two", {{kit::BIND_BUTTON1, "a"}}, -1, kit::BIND_BUTTON1,
         {"a", "z"}, {"pad_a"}},
        {"a third key pushes out the older", {{kit::BIND_BUTTON1, "a"}, {kit::BIND_BUTTON1, "s"}}, -1,
         kit::BIND_BUTTON1, {"s", "a"}, {"pad_a"}},
        {"a key of its own again only moves to the front", {{kit::BIND_BUTTON1, "a"}, {kit::BIND_BUTTON1, "z"}},
         kit::BIND_BUTTON1, kit::BIND_BUTTON1, {"z", "a"}, {"pad_a"}},
        {"a key of another button moves", {{kit::BIND_BUTTON1, "x"}}, kit::BIND_BUTTON2, kit::BIND_BUTTON2,
         {"escape"}, {"pad_b"}},
        {"the button it moved to has it", {{kit::BIND_BUTTON1, "x"}}, kit::BIND_BUTTON2, kit::BIND_BUTTON1,
         {"x", "z"}, {"pad_a"}},
        {"the last key of button 3 leaves it without keys, its pad buttons kept", {{kit::BIND_WATCH, "c"}},
         kit::BIND_BUTTON3, kit::BIND_BUTTON3, {}, {"pad_x", "pad_y"}},
        {"a pad button replaces the pad buttons", {{kit::BIND_BUTTON3, "pad_start"}}, -1, kit::BIND_BUTTON3, {"c"},
         {"pad_start"}},
        {"a pad button moves too, and the button it left keeps the rest of its defaults",
         {{kit::BIND_BUTTON2, "pad_a"}}, kit::BIND_BUTTON1, kit::BIND_BUTTON1, {"z", "return", "kp_enter", "space"},
         {}},
        {"a key moved away from button 1 leaves it its other three", {{kit::BIND_LEFT, "return"}}, kit::BIND_BUTTON1,
         kit::BIND_BUTTON1, {"z", "kp_enter", "space"}, {"pad_a"}},
        {"an extra key can be bound", {{kit::BIND_UP, "w"}}, -1, kit::BIND_UP, {"w", "up"}, {"pad_dpad_up"}},
        {"a direction's only key: the two swap", {{kit::BIND_LEFT, "right"}}, kit::BIND_RIGHT, kit::BIND_RIGHT,
         {"left"}, {"pad_dpad_right"}},
        {"and the direction given it has the one asked for", {{kit::BIND_LEFT, "right"}}, kit::BIND_RIGHT,
         kit::BIND_LEFT, {"right"}, {"pad_dpad_left"}},
        {"button 1's last key swaps with the watch key", {{kit::BIND_BUTTON1, "a"}, {kit::BIND_BUTTON1, "s"},
                                                            {kit::BIND_WATCH, "s"}, {kit::BIND_WATCH, "a"}},
         kit::BIND_BUTTON1, kit::BIND_BUTTON1, {"s"}, {"pad_a"}},
    };
    // Each case starts from the defaults and applies its binds in turn; every bind must succeed.
    for (const auto& c : cases) {
        Bindings t = kit::defaultBindings();
        kit::BindResult r;
        for (const auto& [button, name] : c.binds) {
            r = kit::bindInput(t, button, code(name));
            ASSERT_TRUE(r.done) << c.what << ": " << name;
        }
        ASSERT_FALSE(r.moves.empty()) << c.what;
        EXPECT_EQ(r.moves.front().from, c.lastMovedFrom) << c.what;
        EXPECT_EQ(r.moves.front().to, c.binds.back().first) << c.what;
        Binding expected;
        for (const char* k : c.keys) expected.keys.push_back(code(k));
        for (const char* p : c.pads) expected.pads.push_back(code(p));
        EXPECT_EQ(t[c.button], expected) << c.what << ": " << kit::bindingText(t[c.button]);
        const Bindings defaults = kit::defaultBindings();
        // The same checks hold for every button after each case.
        for (int i = 0; i < kit::BIND_COUNT; ++i) {
            Binding back;
            if (t[i] != defaults[i]) {
                // A button that differs from its defaults must still fit the setting that its own
                // allowance permits.
                EXPECT_TRUE(kit::parseBinding(kit::bindingText(t[i]), back, i))
                    << c.what << ": a changed button can be written as a setting: " << kit::bindingText(t[i]);
            }
            // Buttons that need a key must never be left without one.
            if (kit::bindingNeedsKey(i)) {
                EXPECT_FALSE(t[i].keys.empty()) << c.what << ": button " << i << " has a key";
            }
            // No input belongs to two buttons.
            for (const auto* list : {&t[i].keys, &t[i].pads})
                for (int in : *list)
                    EXPECT_EQ(wordFor(t, {in}) & (0x7Fu | kit::IN_WATCH | kit::IN_BOARD), kit::boundButtonBit(i))
                        << c.what << ": " << kit::inputName(in) << " sets more than its button";
        }
    }
    Bindings t = kit::defaultBindings();
    // An out-of-range button and an unknown code are refused, and neither changes the table.
    EXPECT_FALSE(kit::bindInput(t, kit::BIND_COUNT, code("a")).done);
    EXPECT_FALSE(kit::bindInput(t, kit::BIND_LEFT, 9999).done);
    EXPECT_EQ(t, kit::defaultBindings()) << "nothing bound to no button or no input";
}

// Every input that changes its button is in the moves, and the table
// holds exactly what they say, whatever the steps were.
TEST_F(BindingsTable, EveryInputThatMovesIsNamedAndNoStepLeavesADirectionOrButtonOneOrTwoWithoutAKey) {
    using Move = kit::InputMove;
    // Short names for the buttons, so that the moves in the cases fit on their lines.
    const int B1 = kit::BIND_BUTTON1, B2 = kit::BIND_BUTTON2, B3 = kit::BIND_BUTTON3, W = kit::BIND_WATCH;
    const int L = kit::BIND_LEFT, R = kit::BIND_RIGHT, U = kit::BIND_UP;
    const struct {
        const char* what;
        std::vector<std::pair<int, const char*>> before;  // steps that set the table up
        int button;
        const char* input;
        bool done;
        // The button that the refused step would leave without a key, or -1.
        int keyless;
        std::vector<Move> moves;
    } cases[] = {
        {"a new key on button 1: the defaults beyond two drop out, each named", {}, B1, "a", true, -1,
         {{code("a"), -1, B1}, {code("space"), B1, -1}, {code("kp_enter"), B1, -1}, {code("return"), B1, -1}}},
        {"Return to LEFT: button 1 keeps its other keys", {}, L, "return", true, -1, {{code("return"), B1, L}}},
        {"Right to LEFT: LEFT's Left goes to RIGHT", {}, L, "right", true, -1,
         {{code("right"), R, L}, {code("left"), L, R}}},
        {"a pad button replaces two: both named", {}, B3, "pad_start", true, -1,
         {{code("pad_start"), -1, B3}, {code("pad_x"), B3, -1}, {code("pad_y"), B3, -1}}},
        {"Return, then Keypad Enter away from button 1", {{L, "return"}}, R, "kp_enter", true, -1,
         {{code("kp_enter"), B1, R}}},
        {"button 1 down to Z, and Z to the watch line, which has no other key: refused",
         {{L, "return"}, {R, "kp_enter"}, {U, "space"}, {B3, "tab"}}, W, "z", false, B1, {}},
        {"button 1's pad button moves: its key stays", {{L, "return"}, {R, "kp_enter"}, {U, "space"}}, W, "pad_a",
         true, -1, {{code("pad_a"), B1, W}}},
        {"button 2's last key to a line without another key: refused", {{B3, "tab"}, {B3, "x"}}, W, "escape", false,
         B2, {}},
        {"button 2's last key to a line with another: they swap", {{B3, "x"}}, B3, "escape", true, -1,
         {{code("escape"), B2, B3}, {code("x"), B3, B2}}},
        {"the same key again: nothing moves", {}, L, "left", true, -1, {{code("left"), L, L}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bindings t = kit::defaultBindings();
        // Setup steps, each of which must succeed.
        for (const auto& [button, name] : c.before) ASSERT_TRUE(kit::bindInput(t, button, code(name)).done) << name;
        // A snapshot for comparing against after the step.
        const Bindings was = t;
        const kit::BindResult r = kit::bindInput(t, c.button, code(c.input));
        EXPECT_EQ(r.done, c.done);
        EXPECT_EQ(r.keyless, c.keyless);
        // The moves must match in number, though not in order; each expected move must be present.
        EXPECT_EQ(r.moves.size(), c.moves.size());
        for (const Move& m : c.moves)
            EXPECT_NE(std::find(r.moves.begin(), r.moves.end(), m), r.moves.end())
                << kit::inputName(m.code) << " from " << m.from << " to " << m.to;
        if (!r.done) {
            EXPECT_EQ(t, was) << "a refused step changes nothing";
            continue;
        }
        // Where each input is now is where the moves say; the rest stayed.
        auto ownerIn = [](const Bindings& table, int in) {
            for (int b = 0; b < kit::BIND_COUNT; ++b)
                for (const auto* list : {&table[b].keys, &table[b].pads})
                    if (std::find(list->begin(), list->end(), in) != list->end()) return b;
            return -1;
        };
        // Every named input either moved exactly as its move says or stayed where it was.
        for (int in = 0; in < kit::PAD_INPUT_BASE + 64; ++in) {
            if (kit::inputName(in).empty()) continue;
            auto m = std::find_if(r.moves.begin(), r.moves.end(), [&](const Move& mv) { return mv.code == in; });
            if (m != r.moves.end()) {
                EXPECT_EQ(ownerIn(was, in), m->from) << kit::inputName(in);
                EXPECT_EQ(ownerIn(t, in), m->to) << kit::inputName(in);
            } else {
                EXPECT_EQ(ownerIn(t, in), ownerIn(was, in)) << kit::inputName(in) << " moved unnamed";
            }
        }
    }
}

TEST_F(BindingsTable, ScriptKeysGoThroughTheBindingsOfTheRunAndButtonNamesDoNot) {
    std::vector<kit::InputStep> steps;
    std::string error;
    // Each line gives a frame and the inputs held in it, joined by +. button:N holds a button
    // directly, and - holds nothing.
    ASSERT_TRUE(kit::parseInputScript("0 a\n1 z\n2 button:1\n3 space+button:2\n4 -\n5 pad_a\n", steps, error))
        << error;
    // The words as the defaults read them, for tools that read scripts.
    EXPECT_EQ(steps[0].word, 1u << 7);
    EXPECT_EQ(steps[1].word, kit::IN_BUTTON1);
    EXPECT_EQ(steps[3].word, kit::IN_BUTTON1 | kit::IN_BUTTON2);
    EXPECT_EQ(steps[5].word, kit::IN_BUTTON1);
    // An unknown key, an unknown part and an unknown button number each refuse the whole script.
    for (const char* bad : {"0 f13\n", "0 a+bogus\n", "0 button:4\n"})
        EXPECT_FALSE(kit::parseInputScript(bad, steps, error)) << bad;

    Bindings t = kit::defaultBindings();
    // Binding space after a leaves button 1 with space and a, so z is bound nowhere.
    kit::bindInput(t, kit::BIND_BUTTON1, code("a"));  // a, z
    kit::bindInput(t, kit::BIND_BUTTON1, code("space"));  // z is no longer button 1
    kit::bindInput(t, kit::BIND_BUTTON2, code("pad_a"));
    kit::setBindings(t);
    testing_support::HeadlessKit k("0 a\n1 z\n2 button:1\n3 space+button:2\n4 -\n5 pad_a\n6 escape+x\n");
    // Frame 0 gives a's button together with its own extra bit 7. Frame 1 gives nothing, because z
    // is unbound. Frame 3 gives space and button:2. Frames 5 and 6 give button 2, since pad_a,
    // Escape and x now sit there.
    const std::uint32_t expected[] = {kit::IN_BUTTON1 | (1u << 7), 0, kit::IN_BUTTON1, kit::IN_BUTTON1 | kit::IN_BUTTON2,
                                      0, kit::IN_BUTTON2, kit::IN_BUTTON2};
    int pressed[7];
    bool escapeDown[7];
    for (int f = 0; f < 7; ++f) {
        EXPECT_EQ(kit::getJoypadInputState(), expected[f]) << "frame " << f;
        // The pressed input is a real key or pad button, so button:1 and - give NO_INPUT.
        pressed[f] = kit::takePressedInput();
        // Escape is read directly, apart from the table.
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
    // Letters, digits, punctuation and keypad characters type text.
    for (const char* name : {"a", "z", "0", "9", "space", "minus", "slash", "kp_1", "kp_period", "kp_plus"})
        EXPECT_TRUE(kit::inputTypesText(code(name))) << name;
    // Control, movement, modifier, function and pad inputs do not.
    for (const char* name : {"return", "kp_enter", "escape", "tab", "backspace", "left", "lshift", "f2", "pad_a"})
        EXPECT_FALSE(kit::inputTypesText(code(name))) << name;
}

}  // namespace
