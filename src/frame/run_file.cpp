#include "frame/run_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "frame/progress.h"
#include "platform/kit.h"

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION is set by the build"
#endif

namespace runs {

namespace {

const char* const BUTTON_NAMES[7] = {"button:down", "button:left",  "button:right", "button:up",
                                     "button:1",    "button:2",     "button:3"};

constexpr const char* MAGIC = "# velmora run";

struct Cached {
    bool known = false;
    long long time = -1;
};
std::map<int, Cached> cache;
std::set<std::string> logged;

bool parseInt(const std::string& s, long long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && *end == 0 && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-');
}

bool parseKeys(const std::string& keys, std::uint8_t& word) {
    word = 0;
    if (keys == "-") return true;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t plus = keys.find('+', pos);
        const std::string name = keys.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos);
        bool found = false;
        for (int b = 0; b < 7; ++b) {
            if (name == BUTTON_NAMES[b]) {
                word |= static_cast<std::uint8_t>(1u << b);
                found = true;
            }
        }
        if (!found) return false;
        if (plus == std::string::npos) return true;
        pos = plus + 1;
    }
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return !in.bad();
}

void logOnce(int stage, const std::string& why) {
    const std::string line = runPath(stage) + ": not used (" + why + ")";
    if (!logged.insert(line).second) return;
    kit::logAdd(line.c_str());
}

}  // namespace

const char* gameVersion() { return VELMORA_VERSION; }

std::string runPath(int stage) { return "runs/stage" + std::to_string(stage) + ".txt"; }

std::string formatRun(const Run& run) {
    std::string s = MAGIC;
    s += "\n# stage " + std::to_string(run.stage);
    s += "\n# chara " + std::to_string(run.chara);
    s += "\n# version " + run.version;
    s += "\n# floats " + std::to_string(run.floats);
    s += "\n# time " + std::to_string(run.time) + " (" + formatTime(run.time) + ")";
    s += "\n# frames " + std::to_string(run.frames()) + "\n";
    int last = -1;
    for (std::size_t f = 0; f < run.words.size(); ++f) {
        const int w = run.words[f] & RUN_BUTTONS;
        if (w == last) continue;
        last = w;
        std::string keys;
        for (int b = 0; b < 7; ++b) {
            if (!(w & (1 << b))) continue;
            if (!keys.empty()) keys += '+';
            keys += BUTTON_NAMES[b];
        }
        s += std::to_string(f) + " " + (keys.empty() ? "-" : keys) + "\n";
    }
    // Everything let go after the goal; the last line also tells a whole
    // file from one cut short.
    s += std::to_string(run.words.size()) + " -\n";
    return s;
}

bool parseRun(const std::string& text, int stage, Run& out, std::string& why) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) {
        why = "empty";
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != MAGIC) {
        why = "not a run file";
        return false;
    }
    Run run;
    long long frames = -1, time = -1, floats = -1, chara = -1, fileStage = -1;
    bool haveVersion = false;
    struct Step {
        long long frame;
        std::uint8_t word;
    };
    std::vector<Step> steps;
    int lineNo = 1;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::istringstream ls(line);
        if (line[0] == '#') {
            std::string hash, key, value;
            ls >> hash >> key >> value;
            long long* target = nullptr;
            if (key == "stage") target = &fileStage;
            else if (key == "chara") target = &chara;
            else if (key == "floats") target = &floats;
            else if (key == "time") target = &time;
            else if (key == "frames") target = &frames;
            if (key == "version") {
                run.version = value;
                haveVersion = true;
            } else if (target && !parseInt(value, *target)) {
                why = "line " + std::to_string(lineNo) + ": bad " + key;
                return false;
            }
            continue;
        }
        std::string frameText, keys, extra;
        ls >> frameText >> keys;
        long long f = 0;
        Step step{0, 0};
        if (keys.empty() || (ls >> extra) || !parseInt(frameText, f) || f < 0 || !parseKeys(keys, step.word)) {
            why = "line " + std::to_string(lineNo) + ": not 'FRAME BUTTONS'";
            return false;
        }
        if (!steps.empty() && f <= steps.back().frame) {
            why = "line " + std::to_string(lineNo) + ": frames out of order";
            return false;
        }
        step.frame = f;
        steps.push_back(step);
    }
    if (fileStage < 0 || !haveVersion || frames < 0 || time < 0 || floats < 0 || chara < 0) {
        why = "header incomplete";
        return false;
    }
    if (fileStage != stage) {
        why = "made on stage " + std::to_string(fileStage);
        return false;
    }
    if (run.version != gameVersion()) {
        why = "made by version " + run.version + ", this is " + gameVersion();
        return false;
    }
    if (frames < 1 || frames > MAX_RUN_FRAMES || time > frames || floats > 1000 || chara > 2) {
        why = "header out of range";
        return false;
    }
    if (steps.empty() || steps.front().frame != 0 || steps.back().frame != frames || steps.back().word != 0) {
        why = "cut short";
        return false;
    }
    run.stage = static_cast<int>(fileStage);
    run.chara = static_cast<int>(chara);
    run.floats = static_cast<int>(floats);
    run.time = time;
    run.words.assign(static_cast<std::size_t>(frames), 0);
    for (std::size_t i = 0; i + 1 < steps.size(); ++i)
        for (long long f = steps[i].frame; f < steps[i + 1].frame; ++f)
            run.words[static_cast<std::size_t>(f)] = steps[i].word;
    out = std::move(run);
    return true;
}

Load loadBest(int stage, Run& out) {
    std::string text;
    const std::string path = kit::resolvePath(runPath(stage).c_str());
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Load::MISSING;
    if (!readFile(path, text)) {
        logOnce(stage, "cannot be read");
        return Load::BAD;
    }
    std::string why;
    if (!parseRun(text, stage, out, why)) {
        logOnce(stage, why);
        return Load::BAD;
    }
    return Load::OK;
}

long long bestTime(int stage) {
    Cached& c = cache[stage];
    if (!c.known) {
        Run run;
        c.time = loadBest(stage, run) == Load::OK ? run.time : -1;
        c.known = true;
    }
    return c.time;
}

bool keepIfBest(const Run& run) {
    Run kept;
    const Load load = loadBest(run.stage, kept);
    if (load == Load::OK && kept.time <= run.time) return false;
    std::error_code ec;
    const std::string path = kit::resolvePath(runPath(run.stage).c_str());
    if (load == Load::BAD) {
        const std::string aside = path + ".bad";
        bool moved = false;
        if (!std::filesystem::exists(aside, ec)) {
            std::filesystem::rename(path, aside, ec);
            moved = !ec;
        }
        if (!moved) {
            kit::logAdd((runPath(run.stage) + ": a new best was not kept; the unusable file is in its place").c_str());
            return false;
        }
        kit::logAdd((runPath(run.stage) + ": the unusable file was moved to " + runPath(run.stage) + ".bad").c_str());
    }
    std::filesystem::create_directories(kit::resolvePath("runs"), ec);
    const std::string text = formatRun(run);
    if (!kit::writeFileAtomic(runPath(run.stage).c_str(), text.data(), text.size())) {
        kit::logAdd((runPath(run.stage) + ": could not be written").c_str());
        return false;
    }
    cache[run.stage] = Cached{true, run.time};
    return true;
}

std::string formatTime(long long frames) {
    if (frames < 0) frames = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%02lld", frames / 3600, (frames / 60) % 60, (frames % 60) * 100 / 60);
    return buf;
}

WatchRequest& watchRequest() {
    static WatchRequest request;
    return request;
}

Load beginWatch(int stage) {
    Run run;
    const Load load = loadBest(stage, run);
    if (load != Load::OK) return load;
    WatchRequest& request = watchRequest();
    request.active = true;
    request.stage = stage;
    request.saved = progressToBytes();
    currentStage = stage;
    return load;
}

void resetCache() {
    cache.clear();
    logged.clear();
}

}  // namespace runs
