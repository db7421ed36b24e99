// A pack's code: short, without look-alikes, the same for every version of
// an account's pack and another for anyone else's pack of that name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pack_code.h"

using namespace rankd;

// Each pair holds two characters that are easily misread for each other, so the alphabet may
// contain one of them but never both.
TEST(PackCode, HasNoLookAlikes) {
    const std::string alphabet = PACK_CODE_ALPHABET;
    for (const char* pair : {"0O", "0Q", "1I", "2Z", "5S", "8B", "UV"}) {
        const bool first = alphabet.find(pair[0]) != std::string::npos;
        const bool second = alphabet.find(pair[1]) != std::string::npos;
        EXPECT_FALSE(first && second) << pair;
    }
    for (char c : alphabet) {
        // find and rfind agree only when the character occurs exactly once, so a repeated
        // character fails here; lowercase is excluded as well.
        EXPECT_EQ(alphabet.find(c), alphabet.rfind(c)) << c;
        EXPECT_FALSE(c >= 'a' && c <= 'z') << c;
    }
}

TEST(PackCode, StableForAnAccountsPackAndApartForOthers) {
    struct Case {
        const char* account;
        const char* name;
    };
    // The cases vary the letter case, the account, the split between account and name ("makerc"
    // with "astle" joins to the same letters as "maker" with "castle"), a non-ASCII account and a
    // suffixed name.
    const Case cases[] = {{"maker", "castle"}, {"maker", "Castle"}, {"player", "castle"}, {"makerc", "astle"},
                          {"まこと", "castle"}, {"maker", "castle2"}};
    std::set<std::string> codes;
    for (const Case& c : cases) {
        for (std::size_t n = PACK_CODE_MIN; n <= PACK_CODE_MAX; ++n) {
            const std::string code = packCode(c.account, c.name, n);
            EXPECT_EQ(code.size(), n);
            EXPECT_TRUE(validPackCode(code)) << code;
            EXPECT_EQ(code, packCode(c.account, c.name, n)) << "another version, the same code";
            // A longer code, taken when the shorter is another pack's, begins with it.
            EXPECT_EQ(code.substr(0, PACK_CODE_MIN), packCode(c.account, c.name, PACK_CODE_MIN));
        }
        // insert reports false for a value already in the set, so two cases sharing a code of the
        // minimum length fail here.
        EXPECT_TRUE(codes.insert(packCode(c.account, c.name, PACK_CODE_MIN)).second) << c.account << " " << c.name;
    }
    // Lengths outside the range are clamped: 3 gives a code of PACK_CODE_MIN characters and 30 one
    // of PACK_CODE_MAX.
    EXPECT_EQ(packCode("a", "b", 3).size(), PACK_CODE_MIN);
    EXPECT_EQ(packCode("a", "b", 30).size(), PACK_CODE_MAX);
}

TEST(PackCode, OnlyCodesPassTheCheck) {
    // Six and nine characters pass while five and ten fail; "ACDEFO" has a valid length, so its O
    // must be what fails it. The NUL case is built with an explicit length of 7 so the byte after
    // the NUL stays in the string.
    const std::pair<std::string, bool> cases[] = {
        {"346789", true},     {"ACDEFGHJK", true},  {"34678", false},      {"ACDEFGHJKL", false},
        {"ACDEFO", false},    {"acdefg", false},    {"ACD EFG", false},    {"ACD/EF", false},
        {"../ACD", false},    {std::string("ACDEF\0G", 7), false},         {"", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(validPackCode(text), ok) << text;
}
