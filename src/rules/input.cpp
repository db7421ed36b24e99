/*
 * Advances each button record by one frame from the input word, deriving the held frames and the
 * press edge from the previous down state.
 */
#include "rules/input.h"

void updateButtons(ButtonState* table, std::uint32_t word, int count) {
    for (int i = 0; i < count && i < BUTTON_MAX; ++i) {
        ButtonState& b = table[i];
        b.wasDown = b.down;
        if (i < BUTTON_BOUND && (word & (1u << i)) != 0) {
            b.holdFrames += 1;
            b.down = 1;
        } else {
            b.holdFrames = 0;
            b.down = 0;
        }
        // pressed is 1 only on the first frame a button is down.
        b.pressed = (b.down == 1 && b.wasDown == 0) ? 1 : 0;
    }
}

