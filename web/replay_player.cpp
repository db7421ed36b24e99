// Plays the stage replays (input scripts of the headless runner) with the
// rules alone and prints where each ends, "NAME HASH FRAMES SCORE", as the
// native replay test writes its final states. Built to wasm and run in
// node, it holds the browser build's rules to the native ones.
//
//   replay-player [--expect FILE] STAGES_DIR REPLAY_DIR
//
// With --expect, every replay's line must equal FILE's (the native final
// states, under the same rules version) and every line of FILE must have
// its replay; exits 1 otherwise, naming each difference.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "rules/action_world.h"
#include "rules/stage.h"
#include "support/replay_files.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ReplayFile;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Plays the script as the headless runner started on the stage does: the
// action scene's update N reads the keys held at frame N (through the
// default bindings), up to 60 frames past the script's last line. A run
// that asked to leave takes no further step, as the scene it left.
bool play(const ReplayFile& r, StageReader& stages, std::string& state, std::string& error) {
    std::vector<kit::InputStep> steps;
    if (!kit::parseInputScript(readFile(r.path), steps, error)) return false;
    if (steps.empty()) {
        error = "no input";
        return false;
    }
    if (!stageExists(stages, r.stage)) {
        error = "stage " + std::to_string(r.stage) + " cannot be read";
        return false;
    }
    const StageBytes bytes = readStage(stages, r.stage);
    ActionWorld world;
    // The replays start from a record without coins: no floats.
    world.beginRun(bytes, 0);
    const long long frames = steps.back().frame + 60;
    std::size_t next = 0;
    std::uint32_t word = 0;
    for (long long f = 0; f < frames; ++f) {
        while (next < steps.size() && steps[next].frame <= f) word = steps[next++].word;
        world.step(word);
    }
    if (!world.run.cleared) {
        error = "does not clear";
        return false;
    }
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(world.stateHash()));
    state = std::string(hash) + " " + std::to_string(world.run.playFrames) + " " + std::to_string(world.run.score);
    return true;
}

// The native final states, under this build's rules version.
bool readExpected(const fs::path& path, std::map<std::string, std::string>& out, std::string& error) {
    const testing_support::FinalStates states = testing_support::parseFinalStates(readFile(path));
    if (states.rules != RULES_VERSION) {
        error = path.string() + " holds the states of rules " + std::to_string(states.rules) +
                ", this build plays rules " + std::to_string(RULES_VERSION);
        return false;
    }
    if (states.byName.empty()) {
        error = path.string() + " holds no final state";
        return false;
    }
    out = states.byName;
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: replay-player [--expect FILE] STAGES_DIR REPLAY_DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string expectPath;
    if (args.size() >= 2 && args[0] == "--expect") {
        expectPath = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) return usage();
    std::map<std::string, std::string> expected;
    std::string error;
    if (!expectPath.empty() && !readExpected(expectPath, expected, error)) {
        std::fprintf(stderr, "replay-player: %s\n", error.c_str());
        return 1;
    }
    const std::vector<ReplayFile> replays = testing_support::findReplayFiles(args[1]);
    if (replays.empty()) {
        std::fprintf(stderr, "replay-player: no replay in %s\n", args[1].c_str());
        return 1;
    }
    FolderStageReader stages(args[0]);
    int matched = 0, failed = 0;
    for (const ReplayFile& r : replays) {
        std::string state;
        if (!play(r, stages, state, error)) {
            std::printf("%s failed: %s\n", r.name.c_str(), error.c_str());
            ++failed;
            continue;
        }
        std::printf("%s %s\n", r.name.c_str(), state.c_str());
        if (expectPath.empty()) continue;
        const auto it = expected.find(r.name);
        if (it == expected.end()) {
            std::printf("  %s has no native final state\n", r.name.c_str());
            ++failed;
        } else if (it->second != state) {
            std::printf("  the native build ends %s in %s\n", r.name.c_str(), it->second.c_str());
            ++failed;
        } else {
            ++matched;
        }
        expected.erase(r.name);
    }
    for (const auto& [name, state] : expected) {
        std::printf("%s: a native final state without its replay\n", name.c_str());
        ++failed;
    }
    if (!expectPath.empty())
        std::printf("%d of %d replays end in the native final states\n", matched, matched + failed);
    return failed == 0 ? 0 : 1;
}
