// Reading the ranking server's replies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/ranking_parse.h"

namespace {

// Puts sep only between parts, so {"a","b"} gives "a,b", one part comes back as it is, and an
// empty vector gives "".
std::string join(const std::vector<std::string>& parts, const char* sep = ",") {
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) s += sep;
        s += parts[i];
    }
    return s;
}

// The n consecutive integers from start, joined by commas: numbers(3) is "1,2,3", numbers(83, 2)
// runs "2" to "84", and n of 0 gives "".
std::string numbers(int n, int start = 1) {
    std::vector<std::string> parts;
    for (int i = 0; i < n; ++i) parts.push_back(std::to_string(start + i));
    return join(parts);
}

// When out is null the parsed numbers go into a local array of UPLOAD_REPLY_MAX ints, so a caller
// that wants only the count needs no buffer.
int uploadCount(const std::string& text, int* out = nullptr) {
    int local[UPLOAD_REPLY_MAX];
    return parseUploadReply(text.c_str(), text.size(), out ? out : local);
}

// Leading spaces and a newline are passed over, one sign is taken, digits are read up to the first
// non-digit, no digit gives 0, and values beyond int stop at its largest or smallest value instead
// of wrapping.
TEST(ReplyNumber, ConvertsLikeTheGameReadsNumbers) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"42", 42},        {"  -7", -7},        {"+15", 15},       {"12abc", 12},
        {"abc", 0},        {"", 0},             {"-", 0},          {"\n99", 99},
        {"99999999999", 2147483647},            {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(replyNumber(c.text, std::strlen(c.text)), c.value) << c.text;
}

// The length bounds the read even though the text goes on with no zero byte: only "12" is seen.
TEST(ReplyNumber, StopsAtTheGivenLength) { EXPECT_EQ(replyNumber("1234", 2), 12); }

// Leading, trailing and doubled commas produce no empty token, and once the tokens are used up
// next keeps returning false.
TEST(ReplyTokens, RunsOfCommasAreOneSeparatorAndTokensAreNeverEmpty) {
    std::string text = ",,a,,b,c,,,";
    ReplyTokens t(text.c_str(), text.size());
    std::vector<std::string> got;
    const char* p = nullptr;
    std::size_t n = 0;
    while (t.next(p, n)) got.emplace_back(p, n);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(t.next(p, n));
}

TEST(ReplyTokens, EndAtTheFirstZeroByte) {
    const char text[] = "a,b\0c,d";
    // sizeof text - 1 drops only the literal's closing zero, so the given length still covers
    // "c,d"; the count of 2 shows the zero inside ends the tokens anyway.
    ReplyTokens t(text, sizeof text - 1);
    const char* p = nullptr;
    std::size_t n = 0;
    int count = 0;
    while (t.next(p, n)) ++count;
    EXPECT_EQ(count, 2);
}

// The count is every number in the reply, not only those stored: 150 numbers give 150. In "1 2,3"
// the first token runs to the comma, so "1 2" reads as one number and "3" as the second.
TEST(UploadReply, CountsEveryNumber) {
    struct Case {
        std::string text;
        int count;
    };
    const Case cases[] = {
        {numbers(84), 84},
        {numbers(83), 83},
        {numbers(85), 85},
        {"", 0},
        {numbers(150), 150},
        // After the first comma, spaces and runs of commas separate too.
        {"1," + join({"2", "3", "4"}, ", ") + ",,,5 6  7", 7},
        // The first number ends at a comma only.
        {"1 2,3", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(uploadCount(c.text), c.count) << c.text;
}

// Four spellings of 1 to 84 (plain commas, the first number joined on its own, " ,, " and double
// spaces) must all give the same 84 values in order.
TEST(UploadReply, SeparatorsAllReadTheSame) {
    const std::string styles[] = {numbers(84), join({"1", numbers(83, 2)}, ","),
                                  "1," + [] {
                                      std::vector<std::string> p;
                                      for (int i = 2; i <= 84; ++i) p.push_back(std::to_string(i));
                                      return join(p, " ,, ");
                                  }(),
                                  "1," + [] {
                                      std::vector<std::string> p;
                                      for (int i = 2; i <= 84; ++i) p.push_back(std::to_string(i));
                                      return join(p, "  ");
                                  }()};
    for (const auto& s : styles) {
        int out[UPLOAD_REPLY_MAX] = {};
        ASSERT_EQ(uploadCount(s, out), 84) << s;
        for (int i = 0; i < 84; ++i) EXPECT_EQ(out[i], i + 1);
    }
}

TEST(UploadReply, KeepsOnlyTheFirstHundredNumbers) {
    // A guard after the array catches a write past it.
    struct {
        int numbers[UPLOAD_REPLY_MAX];
        int guard[8];
    } area;
    // guard sits right after numbers, so a store past the array's end would change the fill value.
    for (int& g : area.guard) g = 0x5A5A5A5A;
    std::string text = numbers(300);
    // All 300 numbers are counted, but storage stops at the array's end; numbers[99] holding 100
    // shows the first ones were kept in order.
    EXPECT_EQ(parseUploadReply(text.c_str(), text.size(), area.numbers), 300);
    EXPECT_EQ(area.numbers[99], 100);
    for (int g : area.guard) EXPECT_EQ(g, 0x5A5A5A5A);
}

TEST(CutName, KeepsWholeCharactersBelow256Bytes) {
    std::string ascii(300, 'a');
    // Single-byte text is cut to 255 bytes.
    EXPECT_EQ(cutName(ascii.c_str(), ascii.size()).size(), 255u);
    // 127 two-byte characters and one more: the 128th would end at byte 256.
    std::string sjis;
    for (int i = 0; i < 128; ++i) sjis += "\x82\xa0";
    std::string cut = cutName(sjis.c_str(), sjis.size());
    EXPECT_EQ(cut.size(), 254u);
    // A lead byte with nothing after it is not kept.
    std::string half = "ab\x82";
    EXPECT_EQ(cutName(half.c_str(), half.size()), "ab");
}

// The tables are large; each test gets fresh ones on the heap.
class ScoreReplyTest : public ::testing::Test {
protected:
    // Each name and value slot gets "old" and 555, so a test can tell the slots the parser wrote
    // from those it left. Stage s of a category owns RANK_ENTRY_MAX slots starting at s *
    // RANK_ENTRY_MAX, e.g. stage 19 starts at slot 190.
    void SetUp() override {
        tables = std::make_unique<StageRankTable[]>(RANK_STAGE_CATEGORIES);
        for (int c = 0; c < RANK_STAGE_CATEGORIES; ++c)
            for (int i = 0; i < RANK_STAGE_COUNT * RANK_ENTRY_MAX; ++i) {
                tables[c].name[i] = "old";
                tables[c].value[i] = 555;
            }
    }
    // The tests read the result as the index of the category the reply ended in: 3 for a complete
    // reply, lower for a cut one.
    int parse(const std::string& text) { return parseScoreReply(text.c_str(), text.size(), tables.get()); }
    // A complete reply where every stage group of every category is "0",
    // except the groups given.
    static std::string reply(const std::vector<std::pair<int, std::string>>& groups) {
        // Group g is stage g % RANK_STAGES_SENT of category g / RANK_STAGES_SENT, e.g. group 79 is
        // stage 19 of category 3 and group 20 is stage 0 of category 1.
        std::vector<std::string> parts;
        for (int g = 0; g < RANK_STAGE_CATEGORIES * RANK_STAGES_SENT; ++g) {
            std::string group = "0";
            for (const auto& [index, text] : groups)
                if (index == g) group = text;
            parts.push_back(group);
        }
        return join(parts);
    }
    std::unique_ptr<StageRankTable[]> tables;
};

TEST_F(ScoreReplyTest, FillsEachCategoryAndStageInOrder) {
    // Each group is a count, then that many name and value pairs: "2,ann,900,bob,800" fills slots
    // 0 and 1 of category 0, stage 0.
    std::string text = reply({{0, "2,ann,900,bob,800"}, {19, "1,cid,50"}, {20, "1,dan,7"}, {79, "1,eve,3"}});
    EXPECT_EQ(parse(text), 3);
    EXPECT_EQ(tables[0].count[0], 2);
    EXPECT_EQ(tables[0].name[0], "ann");
    EXPECT_EQ(tables[0].value[0], 900);
    EXPECT_EQ(tables[0].name[1], "bob");
    EXPECT_EQ(tables[0].value[1], 800);
    EXPECT_EQ(tables[0].count[19], 1);
    EXPECT_EQ(tables[0].name[190], "cid");
    EXPECT_EQ(tables[1].count[0], 1);
    EXPECT_EQ(tables[1].name[0], "dan");
    EXPECT_EQ(tables[3].count[19], 1);
    EXPECT_EQ(tables[3].name[190], "eve");
    EXPECT_EQ(tables[3].value[190], 3);
    EXPECT_EQ(tables[2].count[5], 0);
}

// After a name, tokens equal to skippedValue(category) are passed over until another value comes:
// category 0 reads "0,0,150" as 150 and category 2 reads "-1,-1,0" as 0, while -1 in category 0
// and 5 in category 2 are kept as values.
TEST_F(ScoreReplyTest, PassesOverEachCategorysSkippedValue) {
    struct Case {
        int category;
        std::string entry;
        int value;
    };
    const Case cases[] = {
        {0, "1,ann,0,0,150", 150}, {1, "1,ann,0,4", 4},     {2, "1,ann,-1,-1,0", 0},
        {3, "1,ann,-1,2", 2},      {2, "1,ann,5", 5},       {0, "1,ann,-1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The fixture is shared by every case, so the tables are refilled before each one.
        SetUp();
        // Group category * RANK_STAGES_SENT + 3 is stage 3 of that category, whose first slot is
        // 30.
        parse(reply({{c.category * RANK_STAGES_SENT + 3, c.entry}}));
        EXPECT_EQ(tables[c.category].count[3], 1);
        EXPECT_EQ(tables[c.category].name[30], "ann");
        EXPECT_EQ(tables[c.category].value[30], c.value);
    }
}

// Only RANK_STAGES_SENT stages per category come in the reply, so stage 20's count and slot 200
// keep what they held.
TEST_F(ScoreReplyTest, StagesPastTwentyAreLeftAsTheyWere) {
    tables[0].count[20] = 4;
    parse(reply({}));
    EXPECT_EQ(tables[0].count[20], 4);
    EXPECT_EQ(tables[0].name[200], "old");
}

TEST_F(ScoreReplyTest, OverLongCountKeepsTenAndStaysInStep) {
    std::vector<std::string> entries = {"15"};
    for (int i = 0; i < 15; ++i) entries.push_back("p" + std::to_string(i) + "," + std::to_string(100 - i));
    // Stage 0 has 15 entries, stage 1 one: the extra five must be read past.
    parse(reply({{0, join(entries)}, {1, "1,next,42"}}));
    // Of 15 entries only RANK_ENTRY_MAX are stored (p0 to p9, p9 scoring 100 - 9 = 91); the last
    // five pairs are still read past.
    EXPECT_EQ(tables[0].count[0], RANK_ENTRY_MAX);
    EXPECT_EQ(tables[0].name[9], "p9");
    EXPECT_EQ(tables[0].value[9], 91);
    // Stage 1's first slot holds stage 1's entry, not stage 0's eleventh.
    EXPECT_EQ(tables[0].count[1], 1);
    EXPECT_EQ(tables[0].name[10], "next");
    EXPECT_EQ(tables[0].value[10], 42);
}

// A reply cut inside a category reports that category: "" and cuts in the first stage give 0, and
// twenty complete groups then "1,ann" give 1.
TEST_F(ScoreReplyTest, TruncatedReplyKeepsWhatCameAndReportsItsCategory) {
    struct Case {
        std::string text;
        int category;
    };
    const Case cases[] = {
        {"", 0},
        {"2,ann", 0},
        {"2,ann,900,bob", 0},
        {join(std::vector<std::string>(RANK_STAGES_SENT, "0")) + ",1,ann", 1},
        {join(std::vector<std::string>(RANK_STAGES_SENT * 2 + 3, "0")), 2},
        {"1,ann,0,0,0", 0},  // only skipped values after the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        SetUp();
        EXPECT_EQ(parse(c.text), c.category);
    }
    // Entries read before the cut stay written while the count keeps the 2 that was read, so bob's
    // missing value leaves the old 555.
    SetUp();
    parse("2,ann,900,bob");
    EXPECT_EQ(tables[0].count[0], 2);
    EXPECT_EQ(tables[0].name[0], "ann");
    EXPECT_EQ(tables[0].value[0], 900);
    EXPECT_EQ(tables[0].name[1], "bob");
    EXPECT_EQ(tables[0].value[1], 555);
}

TEST_F(ScoreReplyTest, NegativeCountStoresNoEntries) {
    // A negative count is stored as 0, and no entries are read for it.
    parse(reply({{0, "-3"}}));
    EXPECT_EQ(tables[0].count[0], 0);
}

TEST_F(ScoreReplyTest, LongNamesAreCut) {
    std::string longName(400, 'x');
    parse(reply({{0, "1," + longName + ",10"}}));
    // The name is cut to 255 bytes, and the value after it is still read.
    EXPECT_EQ(tables[0].name[0], std::string(255, 'x'));
    EXPECT_EQ(tables[0].value[0], 10);
}

TEST_F(ScoreReplyTest, ExtraCategoriesAfterTheFourthAreIgnored) {
    std::string text = reply({}) + ",1,zed,5";
    // Tokens after the fourth category are never read, so no table gets "zed".
    EXPECT_EQ(parse(text), 3);
    for (int c = 0; c < RANK_STAGE_CATEGORIES; ++c) EXPECT_EQ(tables[c].count[0], 0);
}

class CommonReplyTest : public ::testing::Test {
protected:
    int parse(const std::string& text) { return parseCommonReply(text.c_str(), text.size(), lists); }
    RankList lists[RANK_TOTAL_CATEGORIES];
};

// "2,ann,5000,bob,0" fills list 0, "1,cid,-1" fills list 1, "0" empties list 2, and "99" is left
// over; 0 and -1 are stored as values because nothing is skipped here.
TEST_F(CommonReplyTest, ThreeListsWithoutSkippingValues) {
    EXPECT_EQ(parse("2,ann,5000,bob,0,1,cid,-1,0,99"), 3);
    EXPECT_EQ(lists[0].count, 2);
    EXPECT_EQ(lists[0].name[1], "bob");
    EXPECT_EQ(lists[0].value[1], 0);
    EXPECT_EQ(lists[1].count, 1);
    EXPECT_EQ(lists[1].value[0], -1);
    EXPECT_EQ(lists[2].count, 0);
}

TEST_F(CommonReplyTest, OverLongCountKeepsTenAndTheNextListStillReads) {
    std::vector<std::string> parts = {"12"};
    for (int i = 0; i < 12; ++i) parts.push_back("n" + std::to_string(i) + "," + std::to_string(i));
    parts.push_back("1,second,7,0");
    // Ten of the twelve pairs are kept, the other two are read past, and then "1,second,7" and "0"
    // fill lists 1 and 2.
    EXPECT_EQ(parse(join(parts)), 3);
    EXPECT_EQ(lists[0].count, RANK_ENTRY_MAX);
    EXPECT_EQ(lists[0].name[9], "n9");
    EXPECT_EQ(lists[1].count, 1);
    EXPECT_EQ(lists[1].name[0], "second");
    EXPECT_EQ(lists[1].value[0], 7);
}

TEST_F(CommonReplyTest, TruncatedReplyStopsWhereItEnds) {
    // The result here counts the lists begun: none for "", 1 for a cut in the first list, 2 for a
    // cut in the second. The count read (3) stays although only two names came.
    EXPECT_EQ(parse(""), 0);
    EXPECT_EQ(parse("3,ann,1,bob"), 1);
    EXPECT_EQ(lists[0].count, 3);
    EXPECT_EQ(lists[0].name[1], "bob");
    EXPECT_EQ(parse("0,1,ann"), 2);
}

TEST(SkippedValue, ZeroForScoreAndPlaysMinusOneForDeathsAndRetries) {
    // Categories 0 and 1 pass over 0; categories 2 and 3 pass over -1.
    EXPECT_EQ(skippedValue(0), 0);
    EXPECT_EQ(skippedValue(1), 0);
    EXPECT_EQ(skippedValue(2), -1);
    EXPECT_EQ(skippedValue(3), -1);
}

}  // namespace
