// The player's settings: settings.ini beside HiScore.dat, plain
// "key = value" lines a person can edit. The game rewrites the file only
// when the player changes a setting, and then keeps every comment, blank
// line and key it does not know, as they were written. No file (or an
// unreadable one) means every default, and the defaults are the game as it
// always played.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ini/ini_file.h"

namespace settings {

constexpr const char* SETTINGS_FILE = "settings.ini";

// Every key the game reads, in lower case (the README's table).
extern const char* const KNOWN_KEYS[];
extern const std::size_t KNOWN_KEY_COUNT;

// The most of settings.ini that is read: a settings file is a few hundred
// bytes, and a stray huge file must not cost the start-up its time and memory.
constexpr std::size_t MAX_READ = 64 * 1024;

// The game's settings, read once at start-up (load) and kept in memory.
File& current();
// Reads settings.ini from the player's folder; a missing or unreadable file
// gives an empty set (every default). Returns whether a file was read. A
// file longer than MAX_READ is read up to its last whole line within it,
// with one line in log.txt; such a file is never written back (save()
// would lose the rest), so changes then last until the game ends.
bool load();
// One line in log.txt for each key of the file that is none of KNOWN_KEYS
// (the file keeps it).
void logUnknownKeys();
// Writes current() back atomically. On failure one line goes to log.txt
// and false is returned; the settings in memory stay as they are.
bool save();

// Typed reads of current(). A value that is not what the key takes is
// replaced by the default, with one line in log.txt the first time it is
// read (the file itself is left alone until the player changes something).
int getInt(const std::string& key, int lo, int hi, int fallback);
bool getBool(const std::string& key, bool fallback);  // 0/1
// One of choices, compared without regard to case.
std::string getChoice(const std::string& key, const std::vector<std::string>& choices, const std::string& fallback);
// The value when the key is there and valid accepts it. A value valid
// refuses gives nothing, with one line in log.txt naming fallbackName as
// what is used instead.
std::optional<std::string> getChecked(const std::string& key, const std::function<bool(const std::string&)>& valid,
                                      const std::string& fallbackName);
// Any text; the fallback when missing.
std::string getText(const std::string& key, const std::string& fallback);

// Sets a value in current() and saves the file.
bool setAndSave(const std::string& key, const std::string& value);

// For tests: forget what was loaded and which bad values were logged.
void reset();

}  // namespace settings
