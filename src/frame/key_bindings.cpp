/*
 * Moves the player's bindings between settings.ini text and the kit's table, and turns input codes
 * into names a player reads. applyBindingSettings reads each button's line and falls back to the
 * kit's defaults button by button. saveBindings hands a table to the kit and writes only the
 * buttons that differ from the defaults. keyName, keyLabel, decideKeyName and withBoundKeys read
 * the kit's current table or input names, so they show whatever was last handed to the kit.
 */
#include "frame/key_bindings.h"

#include <algorithm>
#include <cctype>

#include "frame/language.h"
#include "frame/settings.h"

namespace {

// Indexed by the kit's button number. bindingSettingKey checks the index first; the loops below
// run over 0..BIND_COUNT-1.
const char* const SETTING_KEYS[kit::BIND_COUNT] = {"bind_left",    "bind_right",   "bind_up",      "bind_down",
                                                   "bind_button1", "bind_button2", "bind_button3", "bind_watch",
                                                   "bind_board"};

// The names of the keys and pad buttons that are not one letter, digit or
// F key, in both languages: the one table of them.
struct KeyNameText {
    const char* input;
    const char* english;
    const char* japanese;
};
// keyName searches this in order, matching on the word kit::inputName gives. A word not found here
// falls through to the keypad rule or to capitals.
const KeyNameText KEY_NAMES[] = {
    {"return", "Enter", "Enter"},
    {"escape", "Esc", "Esc"},
    {"backspace", "Backspace", "BackSpace"},
    {"tab", "Tab", "Tab"},
    {"space", "Space", "スペース"},
    {"minus", "-", "-"},
    {"equals", "=", "="},
    {"leftbracket", "[", "["},
    {"rightbracket", "]", "]"},
    {"backslash", "\\", "\\"},
    {"semicolon", ";", ";"},
    {"apostrophe", "'", "'"},
    {"grave", "`", "`"},
    {"comma", "Comma", "カンマ"},
    {"period", ".", "."},
    {"slash", "/", "/"},
    {"capslock", "Caps Lock", "CapsLock"},
    {"printscreen", "Print Screen", "PrintScreen"},
    {"scrolllock", "Scroll Lock", "ScrollLock"},
    {"pause", "Pause", "Pause"},
    {"insert", "Insert", "Insert"},
    {"home", "Home", "Home"},
    {"pageup", "Page Up", "PageUp"},
    {"delete", "Delete", "Delete"},
    {"end", "End", "End"},
    {"pagedown", "Page Down", "PageDown"},
    {"right", "Right arrow", "→キー"},
    {"left", "Left arrow", "←キー"},
    {"down", "Down arrow", "↓キー"},
    {"up", "Up arrow", "↑キー"},
    {"numlockclear", "Num Lock", "NumLock"},
    {"kp_divide", "Keypad /", "テンキー/"},
    {"kp_multiply", "Keypad *", "テンキー*"},
    {"kp_minus", "Keypad -", "テンキー-"},
    {"kp_plus", "Keypad +", "テンキー+"},
    {"kp_enter", "Keypad Enter", "テンキーEnter"},
    {"kp_period", "Keypad .", "テンキー."},
    {"lctrl", "Left Ctrl", "左Ctrl"},
    {"lshift", "Left Shift", "左Shift"},
    {"lalt", "Left Alt", "左Alt"},
    {"lgui", "Left Super", "左Super"},
    {"rctrl", "Right Ctrl", "右Ctrl"},
    {"rshift", "Right Shift", "右Shift"},
    {"ralt", "Right Alt", "右Alt"},
    {"rgui", "Right Super", "右Super"},
    {"pad_a", "Pad A", "パッドA"},
    {"pad_b", "Pad B", "パッドB"},
    {"pad_x", "Pad X", "パッドX"},
    {"pad_y", "Pad Y", "パッドY"},
    {"pad_back", "Pad Back", "パッドBack"},
    {"pad_guide", "Pad Guide", "パッドGuide"},
    {"pad_start", "Pad Start", "パッドStart"},
    {"pad_leftstick", "Left stick press", "左スティック押し込み"},
    {"pad_rightstick", "Right stick press", "右スティック押し込み"},
    {"pad_leftshoulder", "Left shoulder", "パッドL"},
    {"pad_rightshoulder", "Right shoulder", "パッドR"},
    {"pad_dpad_up", "D-pad up", "十字キー上"},
    {"pad_dpad_down", "D-pad down", "十字キー下"},
    {"pad_dpad_left", "D-pad left", "十字キー左"},
    {"pad_dpad_right", "D-pad right", "十字キー右"},
};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Only the first key is shown, and a pad button only when the button has no key at all.
std::string labelOf(const kit::Binding& b) {
    if (!b.keys.empty()) return upper(kit::inputName(b.keys.front()));
    if (!b.pads.empty()) return upper(kit::inputName(b.pads.front()));
    return "-";
}

}  // namespace

std::string keyName(int code) {
    const std::string name = kit::inputName(code);
    if (name.empty()) return "";
    for (const KeyNameText& k : KEY_NAMES)
        if (name == k.input) return language::english() ? k.english : k.japanese;
    // rfind at position 0 only tests the prefix. A keypad key missing from the table, such as
    // "kp_7", becomes "Keypad 7" or "テンキー7".
    if (name.rfind("kp_", 0) == 0) return (language::english() ? "Keypad " : "テンキー") + name.substr(3);
    return upper(name);  // a letter, a digit, an F key
}

const char* bindingSettingKey(int button) {
    return button >= 0 && button < kit::BIND_COUNT ? SETTING_KEYS[button] : "";
}

void applyBindingSettings() {
    kit::Bindings table = kit::defaultBindings();
    for (int b = 0; b < kit::BIND_COUNT; ++b) {
        kit::Binding parsed;
        // Each button is parsed on its own into parsed, so a bad line loses only that button's
        // setting. The default text is handed over for the message about it.
        auto value = settings::getChecked(
            SETTING_KEYS[b], [&](const std::string& v) { return kit::parseBinding(v, parsed, b); },
            "the default keys " + kit::bindingText(table[b]));
        if (value) table[b] = parsed;
    }
    kit::setBindings(table);
}

bool saveBindings(const kit::Bindings& table) {
    // The kit gets the table before anything is written, so the new keys are in play even when the
    // write fails and false is returned.
    kit::setBindings(table);
    const kit::Bindings defaults = kit::defaultBindings();
    bool ok = true;
    for (int b = 0; b < kit::BIND_COUNT; ++b) {
        auto stored = settings::current().get(SETTING_KEYS[b]);
        // A line is erased only if it exists, so a button that already matches its defaults costs
        // no save.
        if (table[b] == defaults[b]) {
            if (stored) {
                settings::current().erase(SETTING_KEYS[b]);
                // The "&& ok" comes after the call, so a failed save does not skip the remaining
                // buttons.
                ok = settings::save() && ok;
            }
        } else if (std::string text = kit::bindingText(table[b]); stored != text) {
            ok = settings::setAndSave(SETTING_KEYS[b], text) && ok;
        }
    }
    return ok;
}

std::string keyLabel(int button) {
    if (button < 0 || button >= kit::BIND_COUNT) return "-";
    return labelOf(kit::bindings()[button]);
}

std::string decideKeyName() {
    const auto& keys = kit::bindings()[kit::BIND_BUTTON1].keys;
    // The Return key is looked up by its kit name; this finds it among any of button 1's keys, not
    // only the first.
    if (std::find(keys.begin(), keys.end(), kit::inputByName("return")) != keys.end()) return "ENTER";
    return keyLabel(kit::BIND_BUTTON1);
}

std::string withBoundKeys(const std::string& text) {
    const kit::Bindings defaults = kit::defaultBindings();
    // The first button whose default label starts the text wins. For example, with a default label
    // "Z" and the text "Z:GO", the ':' after it passes the check, and the result is the bound
    // label followed by ":GO".
    for (int b : {kit::BIND_BUTTON1, kit::BIND_BUTTON2, kit::BIND_BUTTON3, kit::BIND_WATCH, kit::BIND_BOARD}) {
        const std::string old = labelOf(defaults[b]);
        // The key's name stands alone: "Z:" or "Zﾎﾞﾀﾝ", not a word starting with Z.
        if (text.compare(0, old.size(), old) == 0 &&
            (text.size() == old.size() || !std::isalnum(static_cast<unsigned char>(text[old.size()]))))
            return keyLabel(b) + text.substr(old.size());
    }
    // A text that starts with no default label comes back unchanged.
    return text;
}
