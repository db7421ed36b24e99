// Faults the fuzzers found, kept as tests of the normal suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "action/action_fixture.h"
#include "action/number_reader.h"
#include "platform/kit.h"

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

class AdjacentCommentStage : public ActionTest {
protected:
    TempGameDir dir;
    RecordingWorld world;
};

TEST_F(AdjacentCommentStage, GridAndTableAfterTwoCommentsStillLoad) {
    kit::setFileRoots("", "");
    // The table's second row and the grid's cells come after two comments
    // that touch.
    writeText("data2/btable0.tsv", plainBlock(1).text() + "/* ground *//* wall */" + plainBlock(2).text() + "-1\n");
    writeText("data2/_stage0.csv", "0,0,3,1,100\r\n/* row 0 *//* left */1,2,1\r\n");
    writeText("data2/_stage0_.csv", "32,32,3,1,100\r\n");
    world.loadStage(0);
    EXPECT_TRUE(world.blockTypes[2].drawn);
    ASSERT_EQ(world.objectCount, 3);
    EXPECT_EQ(world.objects[1].type, &world.blockTypes[2]);
}

// fuzz_load_stage: a stage whose start lies some 200 million pixels out (the
// reader keeps nine digits of a number) killed the character on a knife there, and the death burst's place in
// hundredths of a pixel overflowed. Far-out places now saturate: particles
// stay within a billion hundredths, the camera within the int range.
class FarOutStage : public ActionTest {
protected:
    TempGameDir dir;
    RecordingWorld world;
};

TEST_F(FarOutStage, BurstPuffsAndCameraFarOutsideStayInRange) {
    kit::setFileRoots("", "");
    Row knife{3};
    knife.hazard = 1;
    knife.solid = 0;
    writeTable(0, {knife});
    writeText("data2/_stage0.csv", "210000000,210000000,1,1,100\r\n0\r\n");
    // The second layer's origin is its header less 32: the knife lies
    // right on the start.
    writeText("data2/_stage0_.csv", "210000032,210000032,1,1,100\r\n3\r\n");
    world.loadStage(0);
    ASSERT_EQ(world.objectCount, 1);
    world.run.phase = PHASE_PLAY;
    InputFeed feed;
    world.runPhase(feed.next(0));
    world.updateCamera();
    ASSERT_EQ(world.run.phase, PHASE_DEATH);
    // The active particles, each checked to stand at (x, y).
    auto activeAt = [&](std::int32_t x, std::int32_t y) {
        int n = 0;
        for (int i = 0; i < PARTICLE_MAX; ++i) {
            const Particle& p = world.particles[i];
            if (!p.active) continue;
            n += 1;
            EXPECT_EQ(p.x, x);
            EXPECT_EQ(p.y, y);
        }
        return n;
    };
    EXPECT_EQ(activeAt(1000000000, 1000000000), DEATH_BURST_SIZE);
    for (int f = 0; f < 200; ++f) world.stepParticles();

    world.spawnPuff(2147483647, -2147483647 - 1, 1);
    EXPECT_EQ(activeAt(1000000000, -1000000000), 1);

    struct Far {
        double x, y;
        int camX, camY;
    };
    world.run.maxCamX = world.run.maxCamY = 2147483647;
    for (const Far& c : {Far{1e12, -1e12, 2147483647, 0}, Far{5e9, 1e300, 2147483647, 2147483647},
                         Far{2147483000.0, 1000.0, 2147482680, 760}}) {
        world.run.chara.x = c.x;
        world.run.chara.y = c.y;
        world.updateCamera();
        EXPECT_EQ(world.run.camX, c.camX) << c.x;
        EXPECT_EQ(world.run.camY, c.camY) << c.y;
    }
}

}  // namespace
