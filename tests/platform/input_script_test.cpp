// The headless runner's input scripts: "F KEYS" lines, names joined by '+'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"

namespace {

struct GoodCase {
    const char* line;
    std::uint32_t word;
    bool f1;
};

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
    for (const GoodCase& c : cases) {
        std::vector<kit::InputStep> steps;
        std::string error;
        ASSERT_TRUE(kit::parseInputScript(c.line, steps, error)) << c.line << ": " << error;
        ASSERT_EQ(steps.size(), 1u) << c.line;
        EXPECT_EQ(steps[0].word, c.word) << c.line;
        EXPECT_EQ(steps[0].f1, c.f1) << c.line;
    }
}

TEST(InputScript, BadLinesAreRefusedWithTheirLineNumber) {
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
    for (const auto& [text, message] : cases) {
        std::vector<kit::InputStep> steps;
        std::string error;
        EXPECT_FALSE(kit::parseInputScript(text, steps, error)) << text;
        EXPECT_EQ(error, message) << text;
    }
}

}  // namespace
