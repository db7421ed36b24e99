// velmora-verify: plays a run file against its stage with the rules alone
// (no window, no pictures, no sound) and says what the run really did.
//
//   velmora-verify [--content DIR | --stages DIR|PACK_INI] RUN_FILE
//
// --stages plays the run against a folder of stage files (a stage pack's
// folder) instead of the game's own stages. A pack (a folder holding
// pack.ini, or its pack.ini named) gives its own floats on its stages: a
// run played with any other number is refused, as the game and the ranking
// server refuse such a proof.
// Prints "stage=N result=clear frames=F score=S fingerprint=HEX" and exits
// 0 when the run clears its stage; the same line with result=dead or
// result=stopped and exit 1 when it dies or its input ends first; and
// "refused: REASON" with exit 2 for a file that is no run, a stage that does
// not exist, another fingerprint, floats or an outfit the game cannot give,
// or a clear the file misstates (a time or frame count other than played,
// input after the clear): the game would not Watch it, nor a board take it.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "ini/ini_file.h"
#include "rules/content.h"
#include "rules/run.h"
#include "rules/stage.h"

namespace {

// Run files are short: ten minutes of play is some hundred kilobytes.
constexpr std::size_t RUN_FILE_MAX = 8u << 20;

int refuse(const std::string& why) {
    std::printf("refused: %s\n", why.c_str());
    return 2;
}

int usage() {
    std::fprintf(stderr, "usage: velmora-verify [--content DIR | --stages DIR|PACK_INI] RUN_FILE\n");
    return 2;
}

// A small text file whole, or false when it cannot be read.
bool readSmallFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.clear();
    char chunk[4096];
    while (out.size() <= RUN_FILE_MAX && in.read(chunk, sizeof chunk).gcount() > 0)
        out.append(chunk, static_cast<std::size_t>(in.gcount()));
    return !in.bad() && out.size() <= RUN_FILE_MAX;
}

// --stages names a pack's folder or its pack.ini: the folder of stage
// files, and the floats the pack gives (-1 for a folder that is no pack).
void readStagesOption(std::string& stages, int& packFloats) {
    packFloats = -1;
    const std::size_t slash = stages.find_last_of('/');
    std::string ini;
    if (stages.substr(slash == std::string::npos ? 0 : slash + 1) == "pack.ini") {
        ini = stages;
        stages = slash == std::string::npos ? "." : slash == 0 ? "/" : stages.substr(0, slash);
    } else {
        ini = stages + "/pack.ini";
    }
    std::string text;
    if (readSmallFile(ini, text)) packFloats = runs::floatsFromText(settings::File::parse(text).get("floats").value_or("0"));
}

}  // namespace

int main(int argc, char** argv) {
    std::string content;
    std::string stages;
    std::string runPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--content") {
            if (i + 1 >= argc) return usage();
            content = argv[++i];
        } else if (arg == "--stages") {
            if (i + 1 >= argc) return usage();
            stages = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: velmora-verify [--content DIR | --stages DIR|PACK_INI] RUN_FILE\n"
                "Plays a run file against its stage with the game's rules and prints\n"
                "stage=N result=clear|dead|stopped frames=F score=S fingerprint=HEX.\n"
                "--stages DIR takes the stage from a folder of stage files (a stage pack).\n"
                "  A pack's folder (holding pack.ini) or its pack.ini gives the pack's floats:\n"
                "  a run played with other floats is refused.\n"
                "Exit 0: a clear; 1: died or stopped; 2: refused (also a clear whose\n"
                "header or input does not match what was played).\n");
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return usage();
        } else if (runPath.empty()) {
            runPath = arg;
        } else {
            return usage();
        }
    }
    if (runPath.empty() || (!content.empty() && !stages.empty())) return usage();
    int packFloats = -1;
    if (!stages.empty()) readStagesOption(stages, packFloats);
    if (stages.empty()) {
        if (content.empty()) content = findContentFolder(VELMORA_DATADIR);
        if (content.empty()) return refuse("the game's content was not found (give --content DIR)");
        stages = content + "/data2";
    }

    // Read no further than a run can reach: a file past it is refused.
    std::ifstream file;
    std::istream* in = &std::cin;
    if (runPath != "-") {
        file.open(runPath, std::ios::binary);
        if (!file) return refuse("cannot read " + runPath);
        in = &file;
    }
    std::string text;
    char chunk[65536];
    while (text.size() <= RUN_FILE_MAX && in->read(chunk, sizeof chunk).gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(in->gcount()));
    if (text.size() > RUN_FILE_MAX) return refuse("the file is too large for a run");

    runs::Run run;
    std::string why;
    if (!runs::parseRun(text, run, why)) return refuse(why);
    FolderStageReader reader(stages);
    if (run.stage < 0 || !stageExists(reader, run.stage))
        return refuse("stage " + std::to_string(run.stage) + " does not exist in " + stages);
    const StageBytes stage = readStage(reader, run.stage);
    // Every player of a pack gets its floats: a run with others proves nothing of it.
    if (packFloats >= 0 && run.floats != packFloats)
        return refuse("played with " + std::to_string(run.floats) + " floats, but the pack gives " +
                      std::to_string(packFloats));
    // The same test as the game's and the ranking server's.
    const runs::Judgement j = runs::judgeRun(run, stage);
    if (j.kind == runs::Judgement::OTHER_RULES || j.kind == runs::Judgement::UNFIT ||
        j.kind == runs::Judgement::FALSE_CLAIM)
        return refuse(j.why);
    const runs::Verdict& v = j.verdict;
    std::printf("stage=%d result=%s frames=%lld score=%d fingerprint=%s\n", run.stage, runs::resultName(v.result),
                v.frames, v.score, v.fingerprint.c_str());
    return j.kind == runs::Judgement::VALID ? 0 : 1;
}
