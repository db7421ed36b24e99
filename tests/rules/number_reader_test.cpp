// The number reader of the stage files and the cache scramble.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/number_reader.h"

namespace {

// Reads past the end of the data or after a stop show up as trailing zeros in expected.
struct ReaderCase {
    const char* name;
    std::string text;
    std::vector<int> expected;  // the next readInt results, in order
};

class ReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderCases, ReadsTheExpectedNumbers) {
    const ReaderCase& c = GetParam();
    NumberReader r;
    r.openBytes(c.text.data(), c.text.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(r.readInt(), c.expected[i]) << "number " << i;
}

const ReaderCase READER_CASES[] = {
    {"comma", "12,34", {12, 34, 0}},
    {"space", "12 34", {12, 34}},
    {"crlf", "12\r\n34", {12, 34}},
    {"tabs", "\t12\t\t34", {12, 34}},
    {"threeCommas", ",,,5", {5, 0}},
    {"lineComment", "7// note\r\n8", {7, 8}},
    {"blockCommentInsideNumber", "7/* c */8", {78}},
    {"blockCommentThenSpace", "/* c */ 9", {9}},
    {"negative", "-12 -1", {-12, -1}},
    {"lonelyMinus", "- 4", {0, 4}},
    {"minusInside", "1-2 3", {1, 3}},
    {"nineDigitsKept", "1234567890 5", {123456789, 5}},
    {"strayByteStopsForGood", "3x 5 6", {0, 0, 0}},
    {"strayByteAfterNumbers", "1 2 ? 3", {1, 2, 0, 0}},
    {"endOfData", "5", {5, 0, 0}},
    {"empty", "", {0, 0}},
    {"lineCommentBareLfRunsToEnd", "1 // c\n2", {1, 0}},
    // Lead byte 0x81 with a CR as its trail: the comment goes on to the
    // real CR LF, so 5 is inside it.
    {"sjisTrailCr", std::string("1 //\x81\r\n5\r\n2"), {1, 2}},
    // A '*' trail followed by '/' does not close a block comment.
    {"sjisTrailStar", std::string("/*\x81*/ 5 */ 6"), {6}},
    {"sjisTrailSlash", std::string("7/*\x81/ */8"), {78}},
    {"sjisJapaneseComment", std::string("4 // \x83\x58\x83\x65\x81\x5b\x83\x57\r\n5"), {4, 5}},
    {"sjisLeadIsLastByte", std::string("1 //\x81"), {1, 0, 0}},
    {"zeroByteStops", std::string("1\0 2", 4), {1, 0, 0}},
    {"slashNotComment", "1 /2", {1, 0}},
    {"unclosedBlockComment", "3 /* 4 5", {3, 0}},
};

// Each case is named by its name field, so a failing reader case is named in the output.
INSTANTIATE_TEST_SUITE_P(NumberReader, ReaderCases, ::testing::ValuesIn(READER_CASES),
                         [](const ::testing::TestParamInfo<ReaderCase>& i) { return std::string(i.param.name); });

TEST(NumberReaderAtEnd, SeesOnlyWhatNoReadCanPass) {
    NumberReader r;
    const std::string text = "1 /* c */ ";
    r.openBytes(text.data(), text.size());
    EXPECT_FALSE(r.atEnd());
    EXPECT_EQ(r.readInt(), 1);
    // After the 1, only a comment and a space remain, which no read can pass to find a number.
    EXPECT_TRUE(r.atEnd());
    NumberReader stray;
    stray.openBytes("x1", 2);
    // A stray byte at the start is already the end, since every read would stop on it.
    EXPECT_TRUE(stray.atEnd());
}

TEST(StageScramble, ShiftsEveryByteAndComesBack) {
    std::string plain;
    for (int i = 0; i < 40; ++i) plain += static_cast<char>('0' + i % 10);
    // 0xff shows that adding the shift wraps around past 255.
    plain += "\xff\x01";
    std::string cache = plain;
    scrambleStageBytes(cache);
    ASSERT_EQ(cache.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // The cast to unsigned char makes the sum wrap mod 256, as the scramble does; for byte 41
        // (0x01) the shift is 41 % SCRAMBLE_PERIOD + SCRAMBLE_OFFSET.
        const auto want = static_cast<unsigned char>(static_cast<unsigned char>(plain[i]) +
                                                     i % SCRAMBLE_PERIOD + SCRAMBLE_OFFSET);
        ASSERT_EQ(static_cast<unsigned char>(cache[i]), want) << "byte " << i;
    }
    unscrambleStageBytes(cache);
    EXPECT_EQ(cache, plain);
}

TEST(NumberReaderBytes, OversizedDataIsCutToTheBuffer) {
    std::string big(READ_BUFFER_SIZE + 10, ' ');
    big[0] = '4';
    big[2] = '2';
    big[big.size() - 2] = '9';
    NumberReader r;
    r.openBytes(big.data(), big.size());
    // The count stops one byte short of the buffer size, so data of READ_BUFFER_SIZE + 10 bytes
    // loses its last 11.
    EXPECT_EQ(r.count, static_cast<int>(READ_BUFFER_SIZE - 1));
    EXPECT_EQ(r.readInt(), 4);
    EXPECT_EQ(r.readInt(), 2);
    // The 9 lies beyond what fits: the data ends before it.
    EXPECT_EQ(r.readInt(), 0);
}

}  // namespace
