// velmora-headless: the real frame loop and scenes with no window, no sound
// device and scripted input, as fast as the machine goes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "action/game_action.h"
#include "app/scene_table.h"
#include "frame/game.h"
#include "frame/scene.h"
#include "frame/play_context.h"
#include "net/ranking_server.h"
#include "packs/pack.h"
#include "platform/headless.h"
#include "platform/kit.h"

namespace {

// Prints the message after the program's name on stderr and returns 2, which main passes on as the
// exit code for every argument or start-up error.
int usage(const std::string& message) {
    std::fprintf(stderr, "velmora-headless: %s\n", message.c_str());
    return 2;
}

// Accepts a base-10 number only when the whole text is used: null or empty text fails, "12x"
// fails, a value beyond long long fails through ERANGE, and "-5" parses (callers reject negatives
// themselves).
bool parseNumber(const char* text, long long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtoll sets errno only on failure, so a value left over from an earlier call must be
    // cleared first.
    errno = 0;
    out = std::strtoll(text, &end, 10);
    return errno == 0 && *end == 0;
}

}  // namespace

// Reads the options left to right, and the first bad one ends the program through usage. It then
// sets up the stage or pack, seeds randomness, picks the headless backend and runs the frame loop.
// On success it prints the frame count and the final scene number.
int main(int argc, char** argv) {
    kit::HeadlessOptions options;
    GameStart start;
    long long seed = 0;
    std::FILE* trace = nullptr;
    long long stage = -1;
    std::string packDir;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves i onto the option's value so the loop does not read it again as an option; fails
        // when the option is the last argument.
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (arg == "--frames") {
            long long n = 0;
            if (!value(v) || !parseNumber(v, n) || n < 0) return usage("--frames needs a number of frames");
            options.frames = n;
        } else if (arg == "--input") {
            if (!value(v)) return usage("--input needs a file");
            std::ifstream in(v, std::ios::binary);
            if (!in) return usage(std::string("cannot read input file ") + v);
            std::stringstream ss;
            ss << in.rdbuf();
            std::string error;
            if (!kit::parseInputScript(ss.str(), options.input, options.pointer, error)) return usage(std::string(v) + ": " + error);
        } else if (arg == "--stage") {
            long long n = 0;
            // Only the wide limit can be checked here because --pack may come later; the 0..59
            // limit without a pack is checked after the loop.
            if (!value(v) || !parseNumber(v, n) || n < 0 || n > play::FOLDER_STAGE_MAX)
                return usage("--stage needs a stage 0..59 (0..999 with --pack)");
            stage = n;
        } else if (arg == "--pack") {
            if (!value(v) || !*v) return usage("--pack needs a folder");
            packDir = v;
        } else if (arg == "--shot") {
            if (!value(v)) return usage("--shot needs FRAME:PATH");
            const char* colon = std::strchr(v, ':');
            long long f = 0;
            // The text splits at its first colon, so "120:out/a.png" gives frame 120 and path
            // "out/a.png", and a path may hold further colons; an empty path or a non-numeric
            // frame is refused.
            if (!colon || colon[1] == 0 || !parseNumber(std::string(v, colon).c_str(), f) || f < 0)
                return usage("--shot needs FRAME:PATH");
            // Several shots may share one frame.
            options.shots[f].push_back(colon + 1);
        } else if (arg == "--seed") {
            if (!value(v) || !parseNumber(v, seed)) return usage("--seed needs a number");
        } else if (arg == "--typed") {
            if (!value(v)) return usage("--typed needs a text");
            options.typed.push_back(v);
        } else if (arg == "--ranking-host") {
            if (!value(v) || !*v) return usage("--ranking-host needs HOST[:PORT]");
            std::string hp;
            int port = 0;
            if (!parseServerAddress(v, hp, port)) return usage(std::string("--ranking-host: bad HOST[:PORT] ") + v);
            setRankingServer(hp, port);
        } else if (arg == "--rules-trace") {
            // A line for every update of the rules in the action scene (tests).
            if (!value(v)) return usage("--rules-trace needs a file");
            // The trace file stays open for the whole run and is closed only after runGame
            // returns.
            trace = std::fopen(v, "w");
            if (!trace) return usage(std::string("cannot write ") + v);
            setRulesTrace(trace);
        } else if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: velmora-headless [--frames N] [--input FILE] [--stage N [--pack DIR]] [--shot F:PATH]...\n"
                "                        [--seed N] [--typed TEXT]... [--ranking-host HOST[:PORT]]\n"
                "                        [--rules-trace FILE]\n"
                "Runs the game with no window or sound, in the game folder (the working directory).\n");
            return 0;
        } else {
            return usage("unknown argument " + arg);
        }
    }
    if (packDir.empty()) {
        // Without --stage, stage stays -1, passes this check and becomes start.stage.
        if (stage > 59) return usage("--stage needs a stage 0..59 (0..999 with --pack)");
        start.stage = static_cast<int>(stage);
    } else {
        // A pack's stage (or any folder's): played as the packs screen plays
        // it, and back to that screen after.
        if (stage < 0) return usage("--pack needs --stage N");
        while (packDir.size() > 1 && packDir.back() == '/') packDir.pop_back();
        // Trailing slashes were stripped above, so "packs/foo/" is read as "packs/foo".
        FolderStageReader reader(kit::resolvePath(packDir.c_str()));
        if (!stageExists(reader, static_cast<int>(stage)))
            return usage("no stage " + std::to_string(stage) + " in " + packDir);
        packs::Pack pack;
        pack.dir = packDir;
        // Takes the text after the last slash; with no slash, npos + 1 wraps to 0 and the whole
        // folder text is the name.
        pack.name = packDir.substr(packDir.find_last_of('/') + 1);
        // Only a pack keeps a progress file, and gives its floats.
        std::ifstream ini(kit::resolvePath((packDir + "/pack.ini").c_str()));
        if (ini) packs::readPackIni(std::string(std::istreambuf_iterator<char>(ini), {}), pack);
        play::Context context = packs::playContext(pack, static_cast<int>(stage), SCENE_PACKS);
        // A folder with no pack.ini gets no onClear, so a clear there records nothing.
        if (!ini) context.onClear = nullptr;
        play::useCustom(context);
        start.stage = static_cast<int>(stage);
    }
    // Only the low 32 bits of the seed are used; with no --seed the seed is 0, so repeated runs
    // draw the same numbers.
    kit::seedRandom(static_cast<std::uint32_t>(seed));
    kit::selectHeadlessBackend(options);
    long long frames = 0;
    int rc = runGame(start, createScenes, &frames);
    if (trace) {
        // The trace is unhooked before the file is closed so that nothing writes to a closed
        // stream.
        setRulesTrace(nullptr);
        std::fclose(trace);
    }
    // runGame gives -1 when the game could not start; any other nonzero code is passed through
    // unchanged.
    if (rc == -1) return usage("the game could not start");
    if (rc != 0) return rc;
    std::printf("frames=%lld scene=%d\n", frames, sceneNo);
    return 0;
}
