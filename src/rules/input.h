// The game's buttons as the rules see them: one input word a frame, one bit
// a button, and the edge detection every input table uses.
#pragma once

#include <cstdint>

// Input records: one per bit of the input word.
enum ButtonIndex {
    BTN_DOWN = 0,
    BTN_LEFT = 1,
    BTN_RIGHT = 2,
    BTN_UP = 3,
    BTN_1 = 4,  // Z: decide, jump
    BTN_2 = 5,  // X: cancel, back
    BTN_3 = 6,  // C: special
};
constexpr int BUTTON_MAX = 32;
constexpr int BUTTON_BOUND = 15;  // records 15..31 have no bit

struct ButtonState {
    std::int32_t down = 0;
    std::int32_t pressed = 0;
    std::int32_t holdFrames = 0;
    std::int32_t wasDown = 0;

    bool operator==(const ButtonState&) const = default;
};

// Refreshes an input table from an input word. A shorter table (count
// records) follows the low bits only: a one-record table watches one
// button shifted to bit 0.
void updateButtons(ButtonState* table, std::uint32_t word, int count = BUTTON_MAX);
