/*
 * Checks the cosine table two ways: its constants against std::cos, and tableCos's lookups at
 * known angles. The lookups read one entry per 1.125 degree cell without interpolating, match for
 * negative angles, wrap at 360 degrees, and give 1.0 for NaN and infinity.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rules/cos_table.h"

namespace {

// The table's constants are the doubles nearest the true cosines: within
// one unit in the last place of this machine's std::cos.
TEST(CosTableConstants, MatchTheMathsLibraryWithinOneUlp) {
    const double pi = 3.141592653589793;
    for (int i = 0; i <= COS_STEPS; ++i) {
        // Entry i is i steps of a quarter turn split into COS_STEPS parts, so the table spans 0 to
        // 90 degrees.
        const double want = std::cos(i * pi / (2.0 * COS_STEPS));
        const double got = COS_TABLE[i];
        // nextafter toward 2.0 and toward -2.0 give the doubles just above and below want.
        EXPECT_TRUE(got == want || std::nextafter(want, 2.0) == got || std::nextafter(want, -2.0) == got)
            << "entry " << i << ": " << got << " against " << want;
    }
}

TEST(CosTable, KnownAngles) {
    struct Case {
        double degrees;
        double expected;
    };
    const Case cases[] = {
        {0, 1.0},
        {180, -1.0},
        {90, 0.0},
        {270, 0.0},
        {-90, 0.0},
        {45, std::cos(40 * 3.141592653589793 / 160)},  // entry 40
        {360, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(tableCos(degToRad(c.degrees)), c.expected, 1e-12) << c.degrees << " degrees";
}

TEST(CosTable, NegativeAnglesMatchTheirAbsoluteValue) {
    for (double d = 0; d < 720; d += 7.3)
        EXPECT_EQ(tableCos(degToRad(-d)), tableCos(degToRad(d))) << d;
}

TEST(CosTable, NoInterpolationWithinACell) {
    // 1.125 degrees per entry: 1.0 degree still reads entry 0.
    EXPECT_EQ(tableCos(degToRad(1.0)), 1.0);
    // 1.2 / 1.125 is about 1.07, so entry 1, the cosine of pi/160.
    EXPECT_EQ(tableCos(degToRad(1.2)), std::cos(3.141592653589793 / 160));
}

TEST(CosTable, SineAsShiftedCosineMovesUpAtNinety) {
    const double pi = 3.141592653589793;
    EXPECT_NEAR(tableCos(degToRad(90) - pi / 2), 1.0, 1e-12);
    EXPECT_NEAR(tableCos(degToRad(270) - pi / 2), -1.0, 1e-12);
}

TEST(CosTable, NonFiniteInputNeverReadsOutsideTheTable) {
    // Both fall back to entry 0's value, 1.0.
    EXPECT_EQ(tableCos(NAN), 1.0);
    EXPECT_EQ(tableCos(INFINITY), 1.0);
}

}  // namespace
