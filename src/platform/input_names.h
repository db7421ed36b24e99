// The platform's key set: a name for each key (the keyboard's scancode,
// named after SDL's scancode names in lower case) and for each button of a
// game controller. A fixed table, so that the headless backend knows the
// same names without SDL; the window backend checks it against SDL's.
// F1 is not in it: it stays the window switch and is never bound.
#pragma once

#include "platform/kit.h"

namespace kit::detail {

struct InputNameEntry {
    const char* name;
    int code;
};

inline constexpr InputNameEntry INPUT_NAMES[] = {
    {"a", 4}, {"b", 5}, {"c", 6}, {"d", 7}, {"e", 8}, {"f", 9}, {"g", 10}, {"h", 11}, {"i", 12}, {"j", 13}, {"k", 14},
    {"l", 15}, {"m", 16}, {"n", 17}, {"o", 18}, {"p", 19}, {"q", 20}, {"r", 21}, {"s", 22}, {"t", 23}, {"u", 24},
    {"v", 25}, {"w", 26}, {"x", 27}, {"y", 28}, {"z", 29}, {"1", 30}, {"2", 31}, {"3", 32}, {"4", 33}, {"5", 34},
    {"6", 35}, {"7", 36}, {"8", 37}, {"9", 38}, {"0", 39}, {"return", 40}, {"escape", 41}, {"backspace", 42},
    {"tab", 43}, {"space", 44}, {"minus", 45}, {"equals", 46}, {"leftbracket", 47}, {"rightbracket", 48},
    {"backslash", 49}, {"semicolon", 51}, {"apostrophe", 52}, {"grave", 53}, {"comma", 54}, {"period", 55},
    {"slash", 56}, {"capslock", 57}, {"f2", 59}, {"f3", 60}, {"f4", 61}, {"f5", 62}, {"f6", 63}, {"f7", 64},
    {"f8", 65}, {"f9", 66}, {"f10", 67}, {"f11", 68}, {"f12", 69}, {"printscreen", 70}, {"scrolllock", 71},
    {"pause", 72}, {"insert", 73}, {"home", 74}, {"pageup", 75}, {"delete", 76}, {"end", 77}, {"pagedown", 78},
    {"right", 79}, {"left", 80}, {"down", 81}, {"up", 82}, {"numlockclear", 83}, {"kp_divide", 84},
    {"kp_multiply", 85}, {"kp_minus", 86}, {"kp_plus", 87}, {"kp_enter", 88}, {"kp_1", 89}, {"kp_2", 90},
    {"kp_3", 91}, {"kp_4", 92}, {"kp_5", 93}, {"kp_6", 94}, {"kp_7", 95}, {"kp_8", 96}, {"kp_9", 97}, {"kp_0", 98},
    {"kp_period", 99}, {"lctrl", 224}, {"lshift", 225}, {"lalt", 226}, {"lgui", 227}, {"rctrl", 228}, {"rshift", 229},
    {"ralt", 230}, {"rgui", 231},
    {"pad_a", PAD_INPUT_BASE + 0}, {"pad_b", PAD_INPUT_BASE + 1}, {"pad_x", PAD_INPUT_BASE + 2},
    {"pad_y", PAD_INPUT_BASE + 3}, {"pad_back", PAD_INPUT_BASE + 4}, {"pad_guide", PAD_INPUT_BASE + 5},
    {"pad_start", PAD_INPUT_BASE + 6}, {"pad_leftstick", PAD_INPUT_BASE + 7}, {"pad_rightstick", PAD_INPUT_BASE + 8},
    {"pad_leftshoulder", PAD_INPUT_BASE + 9}, {"pad_rightshoulder", PAD_INPUT_BASE + 10},
    {"pad_dpad_up", PAD_INPUT_BASE + 11}, {"pad_dpad_down", PAD_INPUT_BASE + 12},
    {"pad_dpad_left", PAD_INPUT_BASE + 13}, {"pad_dpad_right", PAD_INPUT_BASE + 14},
};

}  // namespace kit::detail
