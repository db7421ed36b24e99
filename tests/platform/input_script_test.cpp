// The headless runner's input scripts: "F KEYS" lines, names joined by '+'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"

namespace {

// One script line with the key word and f1 flag it must parse to; f1 stands apart from the word
// because "f1" sets no bit, so "5 f1" gives word 0 with f1 true.
struct GoodCase {
    const char* line;
    std::uint32_t word;
    bool f1;
};

// Each line must give exactly one step whose word is the OR of its named bits; "-" names no key,
// "button:" names map to the same bits as the plain keys, and a comment line plus surrounding
// whitespace still leave one step.
TEST(InputScript, NamesGiveTheirBits) {
    const std::vector<GoodCase> cases = {
        {"0 -", 0, false},
        {"5 z", kit::IN_BUTTON1, false},
        {"5 x+c", kit::IN_BUTTON2 | kit::IN_BUTTON3, false},
        {"5 down+left+right+up", kit::IN_DOWN | kit::IN_LEFT | kit::IN_RIGHT | kit::IN_UP, false},
        {"5 f1", 0, true},
        {"5 tab", kit::IN_WATCH, false},
        {"5 button:1+button:2+button:3", kit::IN_BUTTON1 | kit::IN_BUTTON2 | kit::IN_BUTTON3, false},
        {"5 button:left+button:right", kit::IN_LEFT | kit::IN_RIGHT, false},
        {"5 button:up+button:down+button:watch", kit::IN_UP | kit::IN_DOWN | kit::IN_WATCH, false},
        {"# a comment line\n  7   right+z  ", kit::IN_RIGHT | kit::IN_BUTTON1, false},
    };
    // The step vector and error are fresh per case, so the size check of 1 sees only this line's
    // step.
    for (const GoodCase& c : cases) {
        std::vector<kit::InputStep> steps;
        std::string error;
        ASSERT_TRUE(kit::parseInputScript(c.line, steps, error)) << c.line << ": " << error;
        ASSERT_EQ(steps.size(), 1u) << c.line;
        EXPECT_EQ(steps[0].word, c.word) << c.line;
        EXPECT_EQ(steps[0].f1, c.f1) << c.line;
    }
}

// Errors carry the 1-based script line, counting comment and earlier lines, and name the exact
// offending text.
TEST(InputScript, BadLinesAreRefusedWithTheirLineNumber) {
    // A trailing '+' leaves an empty name, reported as unknown key ''; only a frame number below
    // the previous one fails, since the mouse script below repeats frames 4 and 10.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"0 -\n3 jump\n", "input line 2: unknown key 'jump'"},
        {"0 -\n3 button:4\n", "input line 2: unknown key 'button:4'"},
        {"0 z+\n", "input line 1: unknown key ''"},
        {"5 z\n4 x\n", "input line 2: frame numbers must not decrease"},
        {"-1 z\n", "input line 1: bad frame number '-1'"},
        {"1x z\n", "input line 1: bad frame number '1x'"},
        {"3\n", "input line 1: expected 'FRAME KEYS'"},
        {"3 z x\n", "input line 1: expected 'FRAME KEYS'"},
    };
    // The message is compared whole, so any change to the parser's wording breaks these cases.
    for (const auto& [text, message] : cases) {
        std::vector<kit::InputStep> steps;
        std::string error;
        EXPECT_FALSE(kit::parseInputScript(text, steps, error)) << text;
        EXPECT_EQ(error, message) << text;
    }
}

}  // namespace

namespace {

// Mouse lines sit among key lines and leave the keys as they were.
TEST(InputScript, MouseLinesPlayInFrameOrderAndLeaveTheKeysAlone) {
    // Key lines sit only at frames 0 and 10, so the key steps number two, while every other line
    // feeds the pointer steps.
    const std::string script =
        "0 z\n"
        "2 mouse 100 50\n"
        "4 click 10 20\n"
        "4 wheel -2\n"
        "6 press right\n"
        "6 mouse 639 479\n"
        "8 release right\n"
        "9 mouse off\n"
        "10 click 5 6 middle\n"
        "10 x\n";
    std::vector<kit::InputStep> keys;
    std::vector<kit::PointerStep> mouse;
    std::string error;
    // The four-argument overload splits the script into key steps and pointer steps.
    ASSERT_TRUE(kit::parseInputScript(script, keys, mouse, error)) << error;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].word, kit::IN_BUTTON1);
    EXPECT_EQ(keys[1].frame, 10);
    EXPECT_EQ(keys[1].word, kit::IN_BUTTON2);
    using P = kit::PointerState;
    // Fields follow PointerState's order x, y, inside, buttons, wheel; before any mouse line the
    // state is all zero and outside, a press holds from frame 6 until the release at 8, and "mouse
    // off" clears inside but keeps the last position.
    const struct {
        long long frame;
        P expected;
    } cases[] = {
        {0, P{0, 0, false, 0, 0}},
        {2, P{100, 50, true, 0, 0}},
        {3, P{100, 50, true, 0, 0}},
        {4, P{10, 20, true, kit::POINTER_LEFT, -2}},  // a click holds in its own frame only
        {5, P{10, 20, true, 0, 0}},                     // the wheel turned in frame 4 only
        {6, P{639, 479, true, kit::POINTER_RIGHT, 0}},
        {7, P{639, 479, true, kit::POINTER_RIGHT, 0}},
        {8, P{639, 479, true, 0, 0}},
        {9, P{639, 479, false, 0, 0}},
        {10, P{5, 6, true, kit::POINTER_MIDDLE, 0}},
        {11, P{5, 6, true, 0, 0}},
    };
    // pointerAt folds the pointer steps up to the given frame into one state, so frames between
    // lines show what the last line left.
    for (const auto& c : cases) {
        const P p = kit::pointerAt(mouse, c.frame);
        EXPECT_EQ(p.x, c.expected.x) << "frame " << c.frame;
        EXPECT_EQ(p.y, c.expected.y) << "frame " << c.frame;
        EXPECT_EQ(p.inside, c.expected.inside) << "frame " << c.frame;
        EXPECT_EQ(p.buttons, c.expected.buttons) << "frame " << c.frame;
        EXPECT_EQ(p.wheel, c.expected.wheel) << "frame " << c.frame;
    }
    // The keys-only reader takes the same script and drops the mouse.
    std::vector<kit::InputStep> keysOnly;
    // The keys-only overload accepts the mouse lines instead of refusing them, and finds the same
    // two key steps.
    ASSERT_TRUE(kit::parseInputScript(script, keysOnly, error)) << error;
    EXPECT_EQ(keysOnly.size(), keys.size());
}

// Positions must lie within 640 by 480 and wheel turns within -1000..1000; "press" alone has one
// word after the frame, so it is read as a key name.
TEST(InputScript, BadMouseLinesAreRefusedWithTheirLineNumber) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"0 mouse 640 0\n", "input line 1: expected 'mouse X Y' with X 0..639 and Y 0..479"},
        {"0 -\n1 mouse 3\n", "input line 2: expected 'mouse X Y' or 'mouse off'"},
        {"0 mouse 1 2 3\n", "input line 1: expected 'mouse X Y' or 'mouse off'"},
        {"0 click 5 480\n", "input line 1: expected 'click X Y' with X 0..639 and Y 0..479"},
        {"0 click 5 5 thumb\n", "input line 1: expected 'click X Y [left|right|middle]'"},
        {"0 press\n", "input line 1: unknown key 'press'"},  // a key line, one word
        {"0 press thumb\n", "input line 1: expected 'press left', 'right' or 'middle'"},
        {"0 release left right\n", "input line 1: expected 'release left', 'right' or 'middle'"},
        {"0 wheel up\n", "input line 1: expected 'wheel N' with N -1000..1000"},
        {"5 wheel 1\n4 mouse 1 1\n", "input line 2: frame numbers must not decrease"},
    };
    for (const auto& [text, message] : cases) {
        std::vector<kit::InputStep> steps;
        std::vector<kit::PointerStep> mouse;
        std::string error;
        EXPECT_FALSE(kit::parseInputScript(text, steps, mouse, error)) << text;
        // Exact message comparison, as for key lines.
        EXPECT_EQ(error, message) << text;
    }
}

}  // namespace
