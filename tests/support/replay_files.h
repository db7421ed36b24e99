// The stage replays (tests/replays/stageN.txt, stageN-secret.txt) and the
// final states the rules reach with them (rules_final_states.txt), found
// and read one way by the native replay test and the browser build's
// replay player. The standard library only: both builds include it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

struct ReplayFile {
    std::string name;  // file name without .txt, e.g. stage3 or stage19-secret
    std::filesystem::path path;
    int stage = -1;
    bool secret = false;
};

// A replay named in a test's message by its file.
inline void PrintTo(const ReplayFile& r, std::ostream* os) { *os << r.path.filename().string(); }

// The replays in dir, by stage, each stage's main goal first.
inline std::vector<ReplayFile> findReplayFiles(const std::filesystem::path& dir) {
    std::vector<ReplayFile> out;
    const std::regex pattern(R"(stage([0-9]+)(-secret)?\.txt)");
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::smatch m;
        const std::string file = e.path().filename().string();
        if (!e.is_regular_file() || !std::regex_match(file, m, pattern)) continue;
        out.push_back({e.path().stem().string(), e.path(), std::stoi(m[1].str()), m[2].matched});
    }
    std::sort(out.begin(), out.end(), [](const ReplayFile& a, const ReplayFile& b) {
        return a.stage != b.stage ? a.stage < b.stage : a.secret < b.secret;
    });
    return out;
}

// The golden final states: "rules N" names the rules version they were
// taken under, then "NAME HASH FRAMES SCORE" a replay.
struct FinalStates {
    int rules = -1;
    std::map<std::string, std::string> byName;  // NAME -> "HASH FRAMES SCORE"
};

inline FinalStates parseFinalStates(const std::string& text) {
    FinalStates f;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string name, rest;
        ls >> name;
        std::getline(ls, rest);
        rest.erase(0, rest.find_first_not_of(' '));
        if (name == "rules") f.rules = std::stoi(rest);
        else f.byName[name] = rest;
    }
    return f;
}

}  // namespace testing_support
