// "key = value" texts: settings.ini and a stage pack's pack.ini. Pure
// text handling, so the game and the ranking server read them alike.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace settings {

// ASCII letters in lower case, as keys are compared.
std::string lower(std::string s);

// A settings text as lines: each line kept byte for byte unless set()
// changes its value. A line is a setting when it holds "=" and does not
// start (after blanks) with '#' or ';'; key and value are trimmed of
// blanks. Keys are compared without regard to case ("Language" is
// "language"). A key given twice: the last line counts, and set() changes
// it. A UTF-8 byte-order mark before the first line (as some editors
// write) is kept but is no part of the first key.
class File {
public:
    static File parse(const std::string& text);
    // The text again: unchanged lines as read, changed ones as
    // "key = value", new keys appended at the end.
    std::string text() const;
    std::optional<std::string> get(const std::string& key) const;
    void set(const std::string& key, const std::string& value);
    // Removes every line of the key (back to its default).
    void erase(const std::string& key);
    // The keys in the order of their first line.
    std::vector<std::string> keys() const;

    bool operator==(const File&) const = default;

private:
    struct Line {
        std::string raw;    // the line as written, without its line end
        std::string key;    // in lower case; empty for comments, blanks and other lines
        std::string value;  // trimmed
        bool operator==(const Line&) const = default;
    };
    std::vector<Line> lines_;
    bool byteOrderMark_ = false;
};

}  // namespace settings
