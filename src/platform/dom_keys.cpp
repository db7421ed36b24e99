#include "platform/dom_keys.h"

#include <cstring>
#include <iterator>

#include "platform/kit.h"

namespace kit {
namespace {

struct DomKey {
    const char* code;
    int key;
};

// The keys whose browser name does not follow a pattern; letters, digits,
// function keys and the keypad's digits are counted below.
constexpr DomKey NAMED[] = {
    {"Enter", 40}, {"Escape", 41}, {"Backspace", 42}, {"Tab", 43}, {"Space", 44}, {"Minus", 45}, {"Equal", 46},
    {"BracketLeft", 47}, {"BracketRight", 48}, {"Backslash", 49}, {"Semicolon", 51}, {"Quote", 52},
    {"Backquote", 53}, {"Comma", 54}, {"Period", 55}, {"Slash", 56}, {"CapsLock", 57}, {"PrintScreen", 70},
    {"ScrollLock", 71}, {"Pause", 72}, {"Insert", 73}, {"Home", 74}, {"PageUp", 75}, {"Delete", 76}, {"End", 77},
    {"PageDown", 78}, {"ArrowRight", 79}, {"ArrowLeft", 80}, {"ArrowDown", 81}, {"ArrowUp", 82},
    {"NumLock", 83}, {"NumpadDivide", 84}, {"NumpadMultiply", 85}, {"NumpadSubtract", 86}, {"NumpadAdd", 87},
    {"NumpadEnter", 88}, {"NumpadDecimal", 99}, {"ControlLeft", 224}, {"ShiftLeft", 225}, {"AltLeft", 226},
    {"MetaLeft", 227}, {"ControlRight", 228}, {"ShiftRight", 229}, {"AltRight", 230}, {"MetaRight", 231},
};

// The number after prefix in code (one or two digits), -1 when code is not
// prefix followed by a number alone.
int numberAfter(const char* code, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(code, prefix, n) != 0) return -1;
    const char* d = code + n;
    if (d[0] < '0' || d[0] > '9') return -1;
    if (d[1] == 0) return d[0] - '0';
    if (d[1] < '0' || d[1] > '9' || d[2] != 0 || d[0] == '0') return -1;
    return (d[0] - '0') * 10 + (d[1] - '0');
}

}  // namespace

int keyOfDomCode(const char* code) {
    if (!code) return NO_INPUT;
    if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && code[4] == 0) return 4 + (code[3] - 'A');
    // The digit row runs 1..9 then 0, and so does the keypad.
    if (const int d = numberAfter(code, "Digit"); d >= 0 && d <= 9) return d == 0 ? 39 : 29 + d;
    if (const int d = numberAfter(code, "Numpad"); d >= 0 && d <= 9) return d == 0 ? 98 : 88 + d;
    if (const int f = numberAfter(code, "F"); f >= 1 && f <= 12) return F1_KEY + (f - 1);
    for (const DomKey& k : NAMED)
        if (std::strcmp(code, k.code) == 0) return k.key;
    return NO_INPUT;
}

int padInputOfStandardButton(int button) {
    // The standard layout's buttons by index, as the key set names them.
    static const char* const STANDARD[] = {
        "pad_a", "pad_b", "pad_x", "pad_y", "pad_leftshoulder", "pad_rightshoulder", nullptr, nullptr,
        "pad_back", "pad_start", "pad_leftstick", "pad_rightstick", "pad_dpad_up", "pad_dpad_down",
        "pad_dpad_left", "pad_dpad_right", "pad_guide",
    };
    if (button < 0 || button >= static_cast<int>(std::size(STANDARD)) || !STANDARD[button]) return NO_INPUT;
    return inputByName(STANDARD[button]);
}

}  // namespace kit
