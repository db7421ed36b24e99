/*
 * Keeps, loads and checks each stage's best run as a text file in the play context's runs folder,
 * and picks the Watch run and the ghost from it or from world runs stored beside it. Every load
 * goes through checkRun, which parses the text and judges it against the stage's bytes, so a file
 * is used only when it replays to a clear. File-scoped maps hold best times by path, the log lines
 * already written and the runs chosen on the world board; resetCache empties all three. Watch
 * requests take a copy of the progress record before the current stage is changed.
 */
#include "frame/run_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "frame/play_context.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "frame/stage_source.h"
#include "platform/kit.h"

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION is set by the build"
#endif

namespace runs {

namespace {

// known separates a time not yet looked up from a looked-up stage with no usable run, which both
// hold -1.
struct Cached {
    bool known = false;
    long long time = -1;
};
// By the run file's path: the main game's and a pack's stage 3 are not one.
std::map<std::string, Cached> cache;
// Whole log lines, so each file-and-reason pair is logged once until resetCache.
std::set<std::string> logged;

// Reads the whole file as bytes; false when it cannot be opened or the stream fails.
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

// In the main game stage 3 gives "runs/stage3.txt"; a context with an empty runs folder gives "".
std::string runPath(int stage) {
    const std::string folder = play::runsFolder();
    if (folder.empty()) return {};
    return folder + "/stage" + std::to_string(stage) + ".txt";
}

// The stage number is checked before the replay; out stays untouched on BAD.
Load checkRun(const std::string& text, int stage, const StageBytes& bytes, Run& out, std::string& why) {
    Run run;
    if (!parseRun(text, run, why)) return Load::BAD;
    if (run.stage != stage) {
        why = "made on stage " + std::to_string(run.stage);
        return Load::BAD;
    }
    const Judgement j = judgeRun(run, bytes);
    why = j.why;
    switch (j.kind) {
        case Judgement::VALID: out = std::move(run); return Load::OK;
        case Judgement::OTHER_RULES: out = std::move(run); return Load::OTHER_RULES;
        default: return Load::BAD;
    }
}

Load loadBest(int stage, Run& out) { return loadBest(stage, play::loadStage(stage), out); }

Load loadBest(int stage, const StageBytes& bytes, Run& out) {
    std::string text;
    // A context that keeps no runs has none to give.
    if (runPath(stage).empty()) return Load::MISSING;
    // exists with an error_code does not throw; an error counts as MISSING.
    const std::string path = kit::resolvePath(runPath(stage).c_str());
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Load::MISSING;
    if (!readFile(path, text)) {
        logOnce(stage, "cannot be read");
        return Load::BAD;
    }
    std::string why;
    const Load load = checkRun(text, stage, bytes, out, why);
    if (load != Load::OK) logOnce(stage, why);
    return load;
}

// Only keepIfBest and resetCache change an entry, so a file edited on disk while the game runs is
// not seen again.
long long bestTime(int stage) {
    Cached& c = cache[runPath(stage)];
    if (!c.known) {
        Run run;
        c.time = loadBest(stage, run) == Load::OK ? run.time : -1;
        c.known = true;
    }
    return c.time;
}

namespace {

// Moves a kept file that is not used out of the way of a new best; false
// when it cannot (its new name is taken).
bool moveAside(int stage, const std::string& suffix, const char* what) {
    // The rename happens only when the aside name is free, so an earlier aside file is never
    // overwritten; a rename error also leaves the new best unwritten.
    std::error_code ec;
    const std::string path = kit::resolvePath(runPath(stage).c_str());
    const std::string asideName = play::runsFolder() + "/stage" + std::to_string(stage) + suffix;
    const std::string aside = kit::resolvePath(asideName.c_str());
    bool moved = false;
    if (!std::filesystem::exists(aside, ec)) {
        std::filesystem::rename(path, aside, ec);
        moved = !ec;
    }
    if (!moved) {
        kit::logAdd((runPath(stage) + ": a new best was not kept; the " + what + " file is in its place").c_str());
        return false;
    }
    kit::logAdd((runPath(stage) + ": the " + what + " file was moved to " + asideName).c_str());
    return true;
}

}  // namespace

// The run is formatted to text and read back through checkRun, so it passes exactly the checks a
// kept file would face.
bool verifyRun(const Run& run, const StageBytes& bytes, std::string& why) {
    Run replayed;
    return checkRun(formatRun(run), run.stage, bytes, replayed, why) == Load::OK;
}

bool keepIfBest(const Run& run, const StageBytes& bytes) {
    if (runPath(run.stage).empty()) return false;
    // Only what the rules confirm is kept.
    std::string why;
    if (!verifyRun(run, bytes, why)) {
        kit::logAdd((runPath(run.stage) + ": the new run was not kept (" + why + ")").c_str());
        return false;
    }
    Run kept;
    const Load load = loadBest(run.stage, bytes, kept);
    // An equal time keeps the old file: with a kept 500 and a new 500 nothing is written, while a
    // new 480 replaces it.
    if (load == Load::OK && kept.time <= run.time) return false;
    if (load == Load::BAD && !moveAside(run.stage, ".txt.bad", "unusable")) return false;
    if (load == Load::OTHER_RULES && !moveAside(run.stage, "." + kept.fingerprint + ".txt", "other rules'"))
        return false;
    std::error_code ec;
    // Errors here are ignored; a missing folder shows up as a failed write below.
    std::filesystem::create_directories(kit::resolvePath(play::runsFolder().c_str()), ec);
    const std::string text = formatRun(run);
    if (!kit::writeFileAtomic(runPath(run.stage).c_str(), text.data(), text.size())) {
        kit::logAdd((runPath(run.stage) + ": could not be written").c_str());
        return false;
    }
    // bestTime sees the new time without reading the file again.
    cache[runPath(run.stage)] = Cached{true, run.time};
    return true;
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
    // Taken before currentStage changes, so putting the record back also restores the stage.
    request.saved = progressToBytes();
    // A custom play changes only its context's stage and leaves the progress record's currentStage
    // alone.
    if (play::isCustom()) play::current().stage = stage;
    else currentStage = stage;
    return load;
}

void beginWorldWatch(const Run& run, const std::string& who) {
    WatchRequest& request = watchRequest();
    // Cleared first so nothing left from an earlier Watch, such as returning, carries over.
    request = WatchRequest{};
    request.active = true;
    request.stage = run.stage;
    request.saved = progressToBytes();
    request.world = true;
    request.run = run;
    request.who = who;
    if (play::isCustom()) play::current().stage = run.stage;
    else currentStage = run.stage;
}

// "1" and "best" both mean BEST; "0" and any value not listed mean OFF.
GhostChoice ghostChoice() {
    const std::string v = settings::getChoice("ghost", {"0", "1", "best", "record", "above"}, "0");
    if (v == "1" || v == "best") return GhostChoice::BEST;
    if (v == "record") return GhostChoice::RECORD;
    if (v == "above") return GhostChoice::ABOVE;
    return GhostChoice::OFF;
}

// Beside the kept runs of the stages they are of: a hub pack's in its own folder.
std::string worldRunPath(int stage, const char* kind) {
    // Stage 3 with kind "record" in the main game gives "runs/world/stage3.record.txt".
    return play::runsFolder() + "/world/stage" + std::to_string(stage) + "." + kind + ".txt";
}

bool keepWorldRun(const Run& run, const char* kind, const std::string& who, const StageBytes& bytes) {
    Run checked;
    std::string why;
    if (checkRun(formatRun(run), run.stage, bytes, checked, why) != Load::OK) return false;
    std::error_code ec;
    std::filesystem::create_directories(kit::resolvePath((play::runsFolder() + "/world").c_str()), ec);
    const std::string text = formatRun(run);
    // The name ends at its first newline and is at most 64 characters: "ab\ncd" keeps "ab".
    const std::string name = who.substr(0, std::min(who.find('\n'), std::size_t{64}));
    // The name file is written only after the run file is written; false when either write fails.
    return kit::writeFileAtomic(worldRunPath(run.stage, kind).c_str(), text.data(), text.size()) &&
           kit::writeFileAtomic((worldRunPath(run.stage, kind) + ".who").c_str(), name.data(), name.size());
}

Load loadWorldRun(int stage, const char* kind, const StageBytes& bytes, Run& out) {
    const std::string path = kit::resolvePath(worldRunPath(stage, kind).c_str());
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Load::MISSING;
    std::string text, why;
    if (!readFile(path, text)) return Load::BAD;
    const Load load = checkRun(text, stage, bytes, out, why);
    // Logged through the same set as kept runs, keyed by the world file's path.
    if (load != Load::OK) {
        const std::string line = worldRunPath(stage, kind) + ": not used (" + why + ")";
        if (logged.insert(line).second) kit::logAdd(line.c_str());
    }
    return load;
}

namespace {
struct Chosen {
    Run run;
    std::string who;
};
// One run per stage; a later choice for the same stage replaces the earlier one.
std::map<int, Chosen> chosen;
}  // namespace

void chooseGhost(const Run& run, const std::string& who) { chosen[run.stage] = Chosen{run, who}; }

const Run* chosenGhost(int stage) {
    auto it = chosen.find(stage);
    // The pointer is into the map, so it becomes invalid after resetCache.
    return it == chosen.end() ? nullptr : &it->second.run;
}

// Order: a chosen run wins, then the setting's world run, then the player's own best; each one is
// replayed against the given bytes.
bool ghostFor(int stage, const StageBytes& bytes, Run& out, std::string& who) {
    who.clear();
    // The world's runs are of the main stages and the hub's packs; any
    // other folder's stage races its own best.
    if (play::isCustom() && play::current().hubCode.empty()) return ghostChoice() != GhostChoice::OFF && loadBest(stage, bytes, out) == Load::OK;
    auto it = chosen.find(stage);
    if (it != chosen.end()) {
        // Chosen on the board against the stage as it was then.
        std::string why;
        // A chosen run that no longer clears the stage is passed over, and the setting decides.
        if (checkRun(formatRun(it->second.run), stage, bytes, out, why) == Load::OK) {
            who = it->second.who;
            return true;
        }
    }
    const GhostChoice choice = ghostChoice();
    if (choice == GhostChoice::OFF) return false;
    if (choice != GhostChoice::BEST) {
        const char* kind = choice == GhostChoice::RECORD ? "record" : "above";
        std::string name;
        if (loadWorldRun(stage, kind, bytes, out) == Load::OK) {
            // An unreadable name file shows "?"; the name is cut to 64 characters again.
            who = readFile(kit::resolvePath((worldRunPath(stage, kind) + ".who").c_str()), name) ? name.substr(0, 64) : "?";
            return true;
        }
        // No world run fetched for this stage yet: the player's own best races instead.
    }
    who.clear();
    return loadBest(stage, bytes, out) == Load::OK;
}

namespace {
void (*worldGhostHook)(int) = nullptr;
}

void setWorldGhostHook(void (*hook)(int stage)) { worldGhostHook = hook; }

// Does nothing until a hook is set.
void wantWorldGhost(int stage) {
    if (worldGhostHook) worldGhostHook(stage);
}

void resetCache() {
    cache.clear();
    logged.clear();
    chosen.clear();
}

}  // namespace runs
