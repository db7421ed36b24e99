/*
 * Checks how button records follow a word of bits. updateInputFrom sets down from each button's
 * bit, and sets pressed only on the frame it goes from up to down. It counts holdFrames while the
 * button is held. resetInput clears down and holdFrames but keeps wasDown, and the next held frame
 * still reads as a new press. updateButtons writes only the first count records of the table it is
 * given.
 */
#include <gtest/gtest.h>

#include "frame/scene.h"

namespace {

// A scene with empty hooks, used only to reach the input records and updates of CsceneCommon.
class Probe : public CsceneCommon {
public:
    void enter() override {}
    void leave() override {}
    void draw() override {}
    void update() override {}
};

// A word with only button 1's bit set.
constexpr std::uint32_t Z = 1u << BTN_1;

TEST(UpdateInput, HeldKeyIsPressedOnceAndCountsHoldFrames) {
    Probe s;
    for (int frame = 1; frame <= 4; ++frame) {
        s.updateInputFrom(Z);
        EXPECT_EQ(s.input[BTN_1].down, 1);
        EXPECT_EQ(s.input[BTN_1].pressed, frame == 1 ? 1 : 0) << "frame " << frame;
        EXPECT_EQ(s.input[BTN_1].holdFrames, frame);
    }
    s.updateInputFrom(0);
    EXPECT_EQ(s.input[BTN_1].down, 0);
    EXPECT_EQ(s.input[BTN_1].holdFrames, 0);
    EXPECT_EQ(s.input[BTN_1].wasDown, 1);
    s.updateInputFrom(Z);
    EXPECT_EQ(s.input[BTN_1].pressed, 1) << "a new press after release";
}

TEST(UpdateInput, ResetWhileHeldReportsANewPress) {
    Probe s;
    s.updateInputFrom(Z);
    s.updateInputFrom(Z);
    ASSERT_EQ(s.input[BTN_1].pressed, 0);
    s.resetInput();
    EXPECT_EQ(s.input[BTN_1].down, 0);
    EXPECT_EQ(s.input[BTN_1].holdFrames, 0);
    EXPECT_EQ(s.input[BTN_1].wasDown, 1) << "reset leaves wasDown alone";
    s.updateInputFrom(Z);
    EXPECT_EQ(s.input[BTN_1].pressed, 1);
    EXPECT_EQ(s.input[BTN_1].holdFrames, 1);
}

TEST(UpdateInput, OnlyBitsZeroToFourteenAreBound) {
    Probe s;
    // With all 32 bits set, records 0 to 14 read down and pressed, and any record from 15 up stays
    // at 0.
    s.updateInputFrom(0xFFFFFFFFu);
    for (int i = 0; i < BUTTON_MAX; ++i) {
        EXPECT_EQ(s.input[i].down, i < 15 ? 1 : 0) << "record " << i;
        EXPECT_EQ(s.input[i].pressed, i < 15 ? 1 : 0) << "record " << i;
    }
}

TEST(UpdateInput, EachRecordFollowsItsOwnBit) {
    Probe s;
    s.updateInputFrom((1u << BTN_LEFT) | (1u << BTN_3));
    for (int i = 0; i < BUTTON_MAX; ++i)
        EXPECT_EQ(s.input[i].down, (i == BTN_LEFT || i == BTN_3) ? 1 : 0) << "record " << i;
}

TEST(UpdateInput, AShortTableTouchesOnlyItsOwnRecords) {
    // The Watch button's table: one record fed bit 0, with a sentinel past it.
    ButtonState table[2]{};
    table[1].holdFrames = 77;
    updateButtons(table, 1, 1);
    EXPECT_EQ(table[0].pressed, 1);
    updateButtons(table, 1, 1);
    EXPECT_EQ(table[0].pressed, 0);
    EXPECT_EQ(table[0].holdFrames, 2);
    // Every bit but bit 0 is set, so record 0 reads up.
    updateButtons(table, 0xFFFFFFFEu, 1);
    EXPECT_EQ(table[0].down, 0) << "only bit 0 counts";
    EXPECT_EQ(table[1].holdFrames, 77) << "a record past the count was written";
}

}  // namespace
