/*
 * Turns a settings text into a list of lines, each keeping its raw text next to its parsed key and
 * value. get and set work on the last line of a key. text joins the raw lines again, so an
 * unchanged file comes back byte for byte, apart from a final line end.
 */
#include "ini/ini_file.h"

#include <algorithm>
#include <cctype>

namespace settings {
namespace {

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

}  // namespace

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

File File::parse(const std::string& text) {
    File f;
    std::size_t pos = 0;
    // The mark is kept only in the flag, so text() writes it back while the first key stays clean.
    if (text.compare(0, 3, BYTE_ORDER_MARK) == 0) {
        f.byteOrderMark_ = true;
        pos = 3;
    }
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string raw = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // A text ending in "\n" gives no empty last line, yet text() ends every line with "\n", so
        // a file without a final line end gains one.
        pos = end == std::string::npos ? text.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        Line line{raw, "", ""};
        std::string t = trim(raw);
        std::size_t eq = t.find('=');
        // "= x" is no setting: its trimmed key is empty, and empty keys mark non-settings for get,
        // set and keys.
        if (!t.empty() && t[0] != '#' && t[0] != ';' && eq != std::string::npos) {
            line.key = lower(trim(t.substr(0, eq)));
            line.value = trim(t.substr(eq + 1));
        }
        f.lines_.push_back(std::move(line));
    }
    return f;
}

std::string File::text() const {
    std::string out = byteOrderMark_ ? BYTE_ORDER_MARK : "";
    for (const Line& l : lines_) out += l.raw + "\n";
    return out;
}

std::optional<std::string> File::get(const std::string& key) const {
    const std::string k = lower(key);
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
        if (!it->key.empty() && it->key == k) return it->value;
    return std::nullopt;
}

void File::set(const std::string& key, const std::string& value) {
    const std::string k = lower(key);
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
        if (!it->key.empty() && it->key == k) {
            // Setting the same value leaves the raw line, and any comment on it, as written. A new
            // value rewrites the line with the key as the caller spells it.
            if (it->value != value) {
                it->value = value;
                it->raw = key + " = " + value;
            }
            return;
        }
    }
    // A missing key is appended after every other line.
    lines_.push_back(Line{key + " = " + value, k, value});
}

void File::erase(const std::string& key) {
    const std::string k = lower(key);
    // An empty key removes nothing, not even comment lines.
    lines_.erase(std::remove_if(lines_.begin(), lines_.end(), [&](const Line& l) { return !k.empty() && l.key == k; }),
                 lines_.end());
}

std::vector<std::string> File::keys() const {
    std::vector<std::string> out;
    for (const Line& l : lines_)
        if (!l.key.empty() && std::find(out.begin(), out.end(), l.key) == out.end()) out.push_back(l.key);
    return out;
}

}  // namespace settings
