/*
 * Keeps the parsed settings.ini in one function-local File shared by every call. load replaces it
 * from disk, the typed getters read it and fall back to their defaults, and setAndSave changes it
 * and writes it back through save. Bad values are logged once for each key and value pair until
 * reset. A file read only in part blocks every later save.
 */
#include "frame/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <set>

#include "platform/kit.h"

namespace settings {
namespace {

File& stored() {
    static File file;
    return file;
}

// Bad values already reported, so a value read every frame logs once.
std::set<std::string>& reported() {
    static std::set<std::string> keys;
    return keys;
}

void reportBad(const std::string& key, const std::string& value, const std::string& fallback) {
    // The key and value together mark what was logged. If language=xx is read every frame, it logs
    // once; a later bad value of the same key, such as language=yy, logs again.
    if (!reported().insert(key + "\n" + value).second) return;
    std::string line = "settings.ini: " + key + " = " + value + " is not a valid value; using " + fallback;
    kit::logAdd(line.c_str());
}

// Whether the file was longer than MAX_READ (writing it back would lose the
// rest), and whether a save was refused for it already.
enum class Read { Whole, InPart, InPartTold };
// Whole becomes InPart on a cut-off load. The first refused save logs and moves it to InPartTold,
// so later saves refuse silently. reset returns it to Whole.
Read& howRead() {
    static Read read = Read::Whole;
    return read;
}

}  // namespace

const char* const KNOWN_KEYS[] = {
    "bind_left",    "bind_right", "bind_up",        "bind_down",  "bind_button1", "bind_button2", "bind_button3",
    "bind_watch", "bind_board", "share_runs", "language", "ranking_server", "show_timer", "ghost", "look",
};
const std::size_t KNOWN_KEY_COUNT = std::size(KNOWN_KEYS);


File& current() { return stored(); }

bool load() {
    reset();
    std::FILE* f = kit::openFile(SETTINGS_FILE, "rb");
    if (!f) return false;
    // One byte past the limit tells a file of exactly MAX_READ bytes from a longer one.
    std::string text(MAX_READ + 1, '\0');
    // A single read: at most MAX_READ + 1 bytes are ever taken from the file.
    const std::size_t n = std::fread(text.data(), 1, text.size(), f);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) {
        kit::logAdd("settings.ini could not be read; using the default settings");
        return false;
    }
    text.resize(n);
    if (n > MAX_READ) {
        // Up to the last whole line: half a line could be half a value.
        const std::size_t lastEnd = text.rfind('\n', MAX_READ - 1);
        text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
        howRead() = Read::InPart;
        kit::logAdd(("settings.ini is longer than " + std::to_string(MAX_READ) +
                     " bytes: only its first lines are read, the rest is ignored, and the game will not rewrite it")
                        .c_str());
    }
    stored() = File::parse(text);
    return true;
}

void logUnknownKeys() {
    for (const std::string& key : stored().keys()) {
        if (std::find(std::begin(KNOWN_KEYS), std::end(KNOWN_KEYS), key) != std::end(KNOWN_KEYS)) continue;
        // One line of the log each, however the key is made.
        std::string shown;
        // Control characters and DEL become '?', so a key can never split the log line, and a long
        // key is cut to 40 characters plus "...".
        for (char c : key) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
        if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
        kit::logAdd(("settings.ini: unknown key \"" + shown + "\" is ignored").c_str());
    }
}

bool save() {
    if (howRead() != Read::Whole) {
        if (howRead() == Read::InPart)
            kit::logAdd("settings.ini was read only in part, so it is not rewritten; "
                        "the changed settings last until the game ends");
        howRead() = Read::InPartTold;
        return false;
    }
    std::string text = stored().text();
    if (kit::writeFileAtomic(SETTINGS_FILE, text.data(), text.size())) return true;
    kit::logAdd("settings.ini could not be written; the changed settings last until the game ends");
    return false;
}

int getInt(const std::string& key, int lo, int hi, int fallback) {
    auto v = stored().get(key);
    if (!v) return fallback;
    const std::string& s = *v;
    // One optional sign, then one to nine digits, so stol can never overflow. "-12" is taken. "+"
    // alone, "1.5" and "1234567890" fall through to the logged fallback, as does an in-range
    // number outside lo..hi.
    std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    bool digits = i < s.size() && s.size() - i <= 9 &&
                  std::all_of(s.begin() + static_cast<long>(i), s.end(),
                              [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    if (digits) {
        long value = std::stol(s);
        if (value >= lo && value <= hi) return static_cast<int>(value);
    }
    reportBad(key, s, std::to_string(fallback));
    return fallback;
}

// Only "0" and "1" are valid, since anything else falls outside 0..1. "yes" or "2" is logged and
// the fallback is returned.
bool getBool(const std::string& key, bool fallback) { return getInt(key, 0, 1, fallback ? 1 : 0) == 1; }

std::string getChoice(const std::string& key, const std::vector<std::string>& choices, const std::string& fallback) {
    auto v = stored().get(key);
    if (!v) return fallback;
    for (const std::string& c : choices)
        if (lower(c) == lower(*v)) return c;
    reportBad(key, *v, fallback);
    return fallback;
}

std::optional<std::string> getChecked(const std::string& key, const std::function<bool(const std::string&)>& valid,
                                      const std::string& fallbackName) {
    auto v = stored().get(key);
    if (!v) return std::nullopt;
    if (valid(*v)) return v;
    reportBad(key, *v, fallbackName);
    return std::nullopt;
}

std::string getText(const std::string& key, const std::string& fallback) {
    auto v = stored().get(key);
    return v ? *v : fallback;
}

// The value stays set in memory even when the save fails or is refused.
bool setAndSave(const std::string& key, const std::string& value) {
    stored().set(key, value);
    return save();
}

void reset() {
    // A fresh File, so a later save before another load writes an empty text.
    stored() = File{};
    reported().clear();
    howRead() = Read::Whole;
}

}  // namespace settings
