// The player's key bindings: read from settings.ini into the kit's table,
// written back by the controls screen, and the names of the keys shown in
// the game's texts.
#pragma once

#include <string>

#include "platform/kit.h"

// "bind_left" .. "bind_button3", "bind_watch".
const char* bindingSettingKey(int button);
// The bindings of settings.ini (each button's defaults where a key is
// missing or bad) handed to the kit.
void applyBindingSettings();
// Writes the table to settings.ini (a button back at its defaults loses its
// line) and hands it to the kit. False when the file could not be written.
bool saveBindings(const kit::Bindings& table);
// The name of a key or pad button as a player reads it, in the language the
// game shows: "Keypad Enter", "D-pad left", "Left arrow" ("テンキーEnter",
// "十字キー左", "←キー" in Japanese). "" for a code that is no input.
std::string keyName(int code);
// The name of a button's key as the game's texts show it: its newest key in
// capitals ("Z"), else its pad button ("PAD_A"), else "-".
std::string keyLabel(int button);
// The key that the game's "PUSH ENTER" texts name: ENTER while Return is
// one of button 1's keys, else button 1's key (keyLabel).
std::string decideKeyName();
// A text that starts with the default key of button 1, 2 or 3, Watch or
// the board ("Z:...", "Cﾎﾞﾀﾝ...", "TAB:...") with that key's name replaced
// by the bound one.
std::string withBoundKeys(const std::string& text);
