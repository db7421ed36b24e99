// Faults the fuzzers found, kept as tests of the normal suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/action_world.h"
#include "rules/number_reader.h"
#include "rules/stage_text_fixture.h"

namespace {

// fuzz_number_reader: atEnd said "no more numbers" where a comment followed
// another comment directly, though readInt still read the number after
// them, so a block table or a grid stopped early there.
TEST(NumberReaderEnd, AdjacentCommentsDoNotEndTheNumbers) {
    struct Case {
        const char* text;
        std::vector<int> numbers;  // what readInt reads while atEnd is false
    };
    const Case cases[] = {
        {"/*a*//*b*/5", {5}},
        // A read skips the comments before a number and one inside it, so
        // a third comment or a separator after the second ends an empty
        // number (0) first; the next read goes on.
        {"1 /*a*//*b*//*c*/2", {1, 0, 2}},
        {"1 /*a*///b\r\n2", {1, 0, 2}},
        {"/*a*//*b*/ 5", {0, 5}},
        {"1 /*a*//*b*/", {1}},
        {"1 /*a*//*b*/ x 5", {1}},
        // From the fuzzer's input, cut down.
        {"-16 /*\\x38,387*/ /*\x8b*/\"*//*\\x2at/ */1 1", {-16, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NumberReader r;
        r.openBytes(c.text, std::char_traits<char>::length(c.text));
        std::vector<int> got;
        for (int guard = 0; guard < 20 && !r.atEnd(); ++guard) got.push_back(r.readInt());
        EXPECT_EQ(got, c.numbers);
        // At the end, every later read gives 0.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.readInt(), 0);
    }
}

// A table row and a grid cell after two comments that touch still load.
TEST(AdjacentCommentStage, GridAndTableAfterTwoCommentsStillLoad) {
    StageBytes stage;
    stage.bytes[STAGE_TABLE] = plainBlock(1).text() + "/* ground *//* wall */" + plainBlock(2).text() + "-1\n";
    stage.bytes[STAGE_FRONT] = "0,0,3,1,100\r\n/* row 0 *//* left */1,2,1\r\n";
    stage.bytes[STAGE_BACK] = "32,32,3,1,100\r\n";
    ActionWorld world;
    world.beginRun(stage, 0);
    EXPECT_TRUE(world.blockTypes[2].drawn);
    ASSERT_EQ(world.objectCount, 3);
    EXPECT_EQ(world.objects[1].type, &world.blockTypes[2]);
}

}  // namespace
