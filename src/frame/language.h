// The language the player reads the game in: Japanese, as the game always
// was, or English. The choice lives in settings.ini (language = English);
// the frame loop re-reads it every frame, so a change on the options screen
// shows at once.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace language {

// Whether the game shows English: the setting as last read by refresh().
bool english();
// Reads the setting again (it is kept in memory: cheap). Returns true when
// it changed since the previous call; the first call only notes it.
bool refresh();
// For tests: show this language without a settings file.
void setEnglishForTests(bool on);

// One translated text: the Japanese as the game shows it, and its English.
struct Text {
    const char* japanese;
    const char* english;
};

// The text in the language shown.
inline const char* shown(const Text& t) { return english() ? t.english : t.japanese; }

// The entry of a Japanese text in a layer's table, or nullptr.
template <std::size_t N>
const Text* find(const Text (&table)[N], const char* japanese) {
    for (const Text& t : table)
        if (std::strcmp(t.japanese, japanese) == 0) return &t;
    return nullptr;
}

// The English of a Japanese text from a layer's table when the game shows
// English; the text as given otherwise, and when the table lacks it.
template <std::size_t N>
const char* pick(const Text (&table)[N], const char* japanese) {
    if (!english()) return japanese;
    const Text* t = find(table, japanese);
    return t ? t->english : japanese;
}

// Pictures that hold words have English versions under data/img/en/; in
// English, the path of that version when there is one, else path itself.
std::string picturePath(const char* path);

}  // namespace language
