// The browser's names for the keys of the keyboard and the buttons of
// game controllers. The keys: (KeyboardEvent.code,
// which names the key's place, not its character, as a scancode does) and
// the key set's codes they stand for. Machine-free, so that the native
// tests hold the table to the key set's names.
#pragma once

namespace kit {

// The key set's code for a KeyboardEvent.code ("KeyZ", "ArrowLeft",
// "NumpadEnter"), NO_INPUT for a key the set does not have. "F1" gives
// F1_KEY: the window switch, which is not in the key set.
int keyOfDomCode(const char* code);
inline constexpr int F1_KEY = 58;

// The key set's code for a button of a game controller in the Gamepad
// API's standard layout (0 A, 1 B, ... 12..15 the pad's arrows, 16 the
// guide button), NO_INPUT for one it does not have (the triggers, 6 and 7).
int padInputOfStandardButton(int button);

}  // namespace kit
