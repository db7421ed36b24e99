// velmora-stage-trace GAME_DIR STAGE REPLAY [FRAMES] [EVERY]
// Runs a replay (the headless runner's input format) on a stage, through the
// same rules the game runs, and prints the character frame by frame: every
// EVERY frames (default 1) and at every event (item, death, goal, landing).
// Used to write and mend replays; the stage files are read from GAME_DIR's
// data2/ as they are now.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/kit.h"
#include "rules/action_world.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: velmora-stage-trace GAME_DIR STAGE REPLAY [FRAMES] [EVERY]\n");
        return 2;
    }
    const std::string replayPath = std::filesystem::absolute(argv[3]).string();
    std::filesystem::current_path(argv[1]);
    const int stage = std::atoi(argv[2]);
    const long long limit = argc > 4 ? std::atoll(argv[4]) : 3000;
    const long long every = argc > 5 ? std::atoll(argv[5]) : 1;

    std::ifstream in(replayPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<kit::InputStep> steps;
    std::string error;
    if (!kit::parseInputScript(ss.str(), steps, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // The key names of the script are read through the default bindings.
    kit::HeadlessOptions options;
    kit::selectHeadlessBackend(options);
    if (kit::init() != 0) return 1;
    FolderStageReader reader("data2");
    auto world = std::make_unique<ActionWorld>();
    world->beginRun(readStage(reader, stage), 0);
    // OBJ=col,row also prints the object placed at that cell.
    int watched = -1;
    if (const char* o = std::getenv("OBJ")) {
        int col = 0, row = 0;
        if (std::sscanf(o, "%d,%d", &col, &row) == 2)
            for (int i = 0; i < world->objectCount; ++i)
                if (world->objects[i].homeX == col * 32 && world->objects[i].homeY == row * 32) watched = i;
    }
    int lastState = -1, lastPhase = -1, lastScore = world->run.score;
    for (long long f = 0; f < limit; ++f) {
        std::uint32_t word = 0;
        for (const kit::InputStep& s : steps)
            if (s.frame <= f) word = s.word;
        world->step(word);
        const PlayerChara& c = world->run.chara;
        const int gained = world->run.score - lastScore;
        std::string ev;
        if (gained > 1) ev += " ITEM+" + std::to_string(gained);
        if (world->run.phase != lastPhase) ev += " PHASE" + std::to_string(world->run.phase);
        if (c.state != lastState) ev += " ST" + std::to_string(c.state);
        if (!ev.empty() || f % every == 0)
        {
            std::printf("%lld x=%.1f y=%.1f st=%d g=%d sc=%d coin=%d%s", f, c.x, c.y, c.state, world->run.slideGauge,
                        world->run.score, world->run.coinFlag, ev.c_str());
            if (watched >= 0) std::printf(" obj=%.1f,%.1f", world->objects[watched].x, world->objects[watched].y);
            std::printf("\n");
        }
        lastState = c.state;
        lastPhase = world->run.phase;
        lastScore = world->run.score;
        if (world->run.leave != LEAVE_NONE || world->run.phase == PHASE_DEATH) {
            std::printf("end f=%lld phase=%d leave=%d cleared=%d next=%d coin=%d time=%lld\n", f, world->run.phase,
                        world->run.leave, world->run.cleared ? 1 : 0, world->run.nextStage, world->run.coinFlag,
                        static_cast<long long>(world->run.playFrames));
            break;
        }
    }
    kit::end();
    return 0;
}
