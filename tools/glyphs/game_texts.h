// The texts the game may show, read from its sources: every line of the
// story scripts (both languages) and every string literal of the code that
// holds something to show. Both the glyph tool (for the characters to draw)
// and its tests (for the texts to compare) read them so.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace glyphs {

inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The string literals of C++ source, their simple escapes undone; a literal
// with other escapes or control characters is no text to show.
inline void addLiterals(const std::string& code, std::set<std::string>& out) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '/' && i + 1 < code.size() && code[i + 1] == '/') {
            i = code.find('\n', i);
            if (i == std::string::npos) return;
            continue;
        }
        if (code[i] == '\'') {
            // A character literal: step over it whole ('"' among them).
            std::size_t end = code.find('\'', i + 1 + (code[i + 1] == '\\' ? 2 : 0));
            if (end != std::string::npos && end - i <= 4) i = end;
            continue;
        }
        if (code[i] != '"') continue;
        std::string text;
        bool shown = true;
        std::size_t j = i + 1;
        for (; j < code.size() && code[j] != '"' && code[j] != '\n'; ++j) {
            char c = code[j];
            if (c == '\\' && j + 1 < code.size()) {
                const char e = code[++j];
                if (e == '"' || e == '\\' || e == '\'')
                    c = e;
                else
                    shown = false;
            }
            text.push_back(c);
        }
        i = j;
        bool visible = false;
        for (unsigned char c : text) {
            if (c < 0x20 || c == 0x7F) shown = false;
            if (c > 0x20 && c != 0x7F) visible = true;
        }
        if (shown && visible) out.insert(text);
    }
}

inline std::vector<std::string> gameTexts(const std::filesystem::path& sourceDir) {
    namespace fs = std::filesystem;
    std::set<std::string> texts;
    for (const auto& e : fs::recursive_directory_iterator(sourceDir / "src")) {
        const auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) addLiterals(readAll(e.path()), texts);
    }
    for (const auto& e : fs::recursive_directory_iterator(sourceDir / "assets" / "stories")) {
        if (!e.is_regular_file() || e.path().extension() != ".txt") continue;
        const std::string all = readAll(e.path());
        std::size_t at = 0;
        while (at < all.size()) {
            std::size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Lines in angle brackets are the script's commands, not its words.
            if (!line.empty() && line[0] != '<') texts.insert(line);
            at = end + 1;
        }
    }
    return {texts.begin(), texts.end()};
}

}  // namespace glyphs
