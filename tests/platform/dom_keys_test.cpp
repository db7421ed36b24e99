// The browser's key names reach the same keys of the key set as the
// window's scancodes: a binding made in one plays the same in the other.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/dom_keys.h"
#include "platform/input_names.h"
#include "platform/kit.h"

namespace {

// Every key of the key set and the name the browser gives it.
const struct {
    // The browser's code name for the physical key, in the form keyOfDomCode takes it.
    const char* dom;
    // The key set's own name for the same key, looked up through inputByName.
    const char* key;
} KEYS[] = {
    {"KeyA", "a"}, {"KeyB", "b"}, {"KeyC", "c"}, {"KeyD", "d"}, {"KeyE", "e"}, {"KeyF", "f"}, {"KeyG", "g"},
    {"KeyH", "h"}, {"KeyI", "i"}, {"KeyJ", "j"}, {"KeyK", "k"}, {"KeyL", "l"}, {"KeyM", "m"}, {"KeyN", "n"},
    {"KeyO", "o"}, {"KeyP", "p"}, {"KeyQ", "q"}, {"KeyR", "r"}, {"KeyS", "s"}, {"KeyT", "t"}, {"KeyU", "u"},
    {"KeyV", "v"}, {"KeyW", "w"}, {"KeyX", "x"}, {"KeyY", "y"}, {"KeyZ", "z"},
    {"Digit1", "1"}, {"Digit2", "2"}, {"Digit3", "3"}, {"Digit4", "4"}, {"Digit5", "5"}, {"Digit6", "6"},
    {"Digit7", "7"}, {"Digit8", "8"}, {"Digit9", "9"}, {"Digit0", "0"},
    {"Enter", "return"}, {"Escape", "escape"}, {"Backspace", "backspace"}, {"Tab", "tab"}, {"Space", "space"},
    {"Minus", "minus"}, {"Equal", "equals"}, {"BracketLeft", "leftbracket"}, {"BracketRight", "rightbracket"},
    {"Backslash", "backslash"}, {"Semicolon", "semicolon"}, {"Quote", "apostrophe"}, {"Backquote", "grave"},
    {"Comma", "comma"}, {"Period", "period"}, {"Slash", "slash"}, {"CapsLock", "capslock"},
    {"F2", "f2"}, {"F3", "f3"}, {"F4", "f4"}, {"F5", "f5"}, {"F6", "f6"}, {"F7", "f7"}, {"F8", "f8"}, {"F9", "f9"},
    {"F10", "f10"}, {"F11", "f11"}, {"F12", "f12"},
    {"PrintScreen", "printscreen"}, {"ScrollLock", "scrolllock"}, {"Pause", "pause"}, {"Insert", "insert"},
    {"Home", "home"}, {"PageUp", "pageup"}, {"Delete", "delete"}, {"End", "end"}, {"PageDown", "pagedown"},
    {"ArrowRight", "right"}, {"ArrowLeft", "left"}, {"ArrowDown", "down"}, {"ArrowUp", "up"},
    {"NumLock", "numlockclear"}, {"NumpadDivide", "kp_divide"}, {"NumpadMultiply", "kp_multiply"},
    {"NumpadSubtract", "kp_minus"}, {"NumpadAdd", "kp_plus"}, {"NumpadEnter", "kp_enter"},
    {"Numpad1", "kp_1"}, {"Numpad2", "kp_2"}, {"Numpad3", "kp_3"}, {"Numpad4", "kp_4"}, {"Numpad5", "kp_5"},
    {"Numpad6", "kp_6"}, {"Numpad7", "kp_7"}, {"Numpad8", "kp_8"}, {"Numpad9", "kp_9"}, {"Numpad0", "kp_0"},
    {"NumpadDecimal", "kp_period"},
    {"ControlLeft", "lctrl"}, {"ShiftLeft", "lshift"}, {"AltLeft", "lalt"}, {"MetaLeft", "lgui"},
    {"ControlRight", "rctrl"}, {"ShiftRight", "rshift"}, {"AltRight", "ralt"}, {"MetaRight", "rgui"},
};

TEST(DomKeys, EachBrowserKeyNameGivesTheKeyOfTheSameName) {
    for (const auto& k : KEYS) {
        // The name is checked to be known first; otherwise a misspelt entry would give NO_INPUT on
        // both sides and pass the equality below unnoticed.
        ASSERT_NE(kit::inputByName(k.key), kit::NO_INPUT) << k.key;
        // The DOM name is streamed so that a failure names the table entry at fault.
        EXPECT_EQ(kit::keyOfDomCode(k.dom), kit::inputByName(k.key)) << k.dom;
    }
}

// This is the converse of the test above: the name table must hold no keyboard input that KEYS
// leaves out, or such a key could be bound but never pressed in the browser.
TEST(DomKeys, EveryKeyOfTheKeySetCanBePressedInTheBrowser) {
    std::set<std::string> reached;
    for (const auto& k : KEYS) reached.insert(k.key);
    // Pad inputs are skipped here because they come from controller buttons, not browser key
    // names; the controller test covers them.
    for (const auto& n : kit::detail::INPUT_NAMES)
        if (!kit::isPadInput(n.code)) {
            EXPECT_TRUE(reached.count(n.name)) << n.name << " has no browser key";
        }
}

// F1 gets its own constant rather than a named input, and the near-misses must all give NO_INPUT.
TEST(DomKeys, F1IsTheWindowSwitchAndUnknownNamesAreNoKey) {
    EXPECT_EQ(kit::keyOfDomCode("F1"), kit::F1_KEY);
    EXPECT_TRUE(kit::inputName(kit::F1_KEY).empty()) << "F1 is never bound";
    // These cover a bare prefix, lowercase letters after the prefix ("Keya"), extra characters,
    // leading zeros ("Digit01", "F01"), numbers past the range ("Digit10", "F13"), keys outside
    // the set, and lowercase spellings of real codes, so matching is exact and case sensitive.
    for (const char* unknown : {"", "Key", "Keya", "KeyAB", "Digit", "Digit10", "Digit01", "F0", "F13", "F01", "Numpad",
                                "Numpad10", "NumpadEqual", "IntlRo", "Lang1", "ContextMenu", "enter", "arrowleft"})
        EXPECT_EQ(kit::keyOfDomCode(unknown), kit::NO_INPUT) << "'" << unknown << "'";
    // A null name must also give NO_INPUT.
    EXPECT_EQ(kit::keyOfDomCode(nullptr), kit::NO_INPUT);
}

// Buttons 6, 7 and 17 of the standard layout map to nothing, and so do the out-of-range indices -1
// and 1000.
TEST(DomKeys, ControllerButtonsOfTheStandardLayoutAreThePadsOfTheKeySet) {
    const struct {
        int button;
        const char* pad;  // nullptr: none
    } cases[] = {
        {0, "pad_a"}, {1, "pad_b"}, {2, "pad_x"}, {3, "pad_y"}, {4, "pad_leftshoulder"}, {5, "pad_rightshoulder"},
        {6, nullptr}, {7, nullptr}, {8, "pad_back"}, {9, "pad_start"}, {10, "pad_leftstick"}, {11, "pad_rightstick"},
        {12, "pad_dpad_up"}, {13, "pad_dpad_down"}, {14, "pad_dpad_left"}, {15, "pad_dpad_right"}, {16, "pad_guide"},
        {17, nullptr}, {-1, nullptr}, {1000, nullptr},
    };
    // This gathers the codes of the mapped buttons so the last loop can check that every pad input
    // is reachable.
    std::set<int> reached;
    for (const auto& c : cases) {
        // A null pad expects NO_INPUT; a named one expects whatever inputByName gives for that
        // name.
        const int expected = c.pad ? kit::inputByName(c.pad) : kit::NO_INPUT;
        EXPECT_EQ(kit::padInputOfStandardButton(c.button), expected) << "button " << c.button;
        // Only buttons that map to a pad count as reaching one.
        if (c.pad) reached.insert(expected);
    }
    // Every button of the key set has one on a standard controller.
    for (const auto& n : kit::detail::INPUT_NAMES)
        if (kit::isPadInput(n.code)) {
            // Each pad input in the name table must be produced by one of the mapped buttons, 0 to
            // 5 and 8 to 16.
            EXPECT_TRUE(reached.count(n.code)) << n.name;
        }
}

}  // namespace
