/*
 * Checks the lookup cosine that each test's SetUp builds with initCosTable(80) and TearDown frees.
 * An angle in radians reads one table entry holding cos(k·π/160), so each entry covers 1.125
 * degrees, with no interpolation inside an entry. Negative angles fold to their absolute value,
 * and non-finite input lands on entry 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frame/scene.h"

namespace {

class CosTable : public ::testing::Test {
protected:
    void SetUp() override { initCosTable(80); }
    void TearDown() override { freeCosTable(); }
};

TEST_F(CosTable, KnownAngles) {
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

TEST_F(CosTable, NegativeAnglesMatchTheirAbsoluteValue) {
    for (double d = 0; d < 720; d += 7.3)
        EXPECT_EQ(tableCos(degToRad(-d)), tableCos(degToRad(d))) << d;
}

TEST_F(CosTable, NoInterpolationWithinACell) {
    // 1.125 degrees per entry: 1.0 degree still reads entry 0.
    EXPECT_EQ(tableCos(degToRad(1.0)), 1.0);
    // 1.2 / 1.125 ≈ 1.07, so entry 1 is read, whose value is cos(π/160).
    EXPECT_EQ(tableCos(degToRad(1.2)), std::cos(3.141592653589793 / 160));
}

TEST_F(CosTable, SineAsShiftedCosineMovesUpAtNinety) {
    const double pi = 3.141592653589793;
    EXPECT_NEAR(tableCos(degToRad(90) - pi / 2), 1.0, 1e-12);
    EXPECT_NEAR(tableCos(degToRad(270) - pi / 2), -1.0, 1e-12);
}

TEST_F(CosTable, NonFiniteInputNeverReadsOutsideTheTable) {
    // NaN and infinity both read entry 0, whose value is 1.0, so neither indexes past the table.
    EXPECT_EQ(tableCos(NAN), 1.0);
    EXPECT_EQ(tableCos(INFINITY), 1.0);
}

}  // namespace
