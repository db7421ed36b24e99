// velmora_stage_trace GAME_DIR STAGE REPLAY [FRAMES] [EVERY]
// Runs a replay (the headless runner's input format) on a stage, through the
// same rules the game runs, and prints the character frame by frame: every
// EVERY frames (default 1) and at every event (item, death, goal, landing).
// Used to write and mend replays; the game folder's stage caches of that
// stage are removed first so the current stage files are read.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "action/action_world.h"
#include "frame/progress.h"
#include "frame/scene.h"
#include "platform/headless.h"
#include "platform/kit.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: velmora_stage_trace GAME_DIR STAGE REPLAY [FRAMES] [EVERY]\n");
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
    kit::HeadlessOptions options;
    kit::selectHeadlessBackend(options);
    if (kit::init() != 0) return 1;
    initCosTable(80);
    resetProgress();
    advCut = 1;
    for (const char* p : {"data2/st/_stage%d.ddv", "data2/st/_stage%d_.ddv"}) {
        char path[128];
        std::snprintf(path, sizeof path, p, stage);
        std::remove(path);
    }
    currentStage = stage;
    sceneChange = 0;
    sceneNo = 2;
    auto world = std::make_unique<ActionWorld>();
    world->loadStage(stage);
    // OBJ=col,row also prints the object placed at that cell.
    int watched = -1;
    if (const char* o = std::getenv("OBJ")) {
        int col = 0, row = 0;
        if (std::sscanf(o, "%d,%d", &col, &row) == 2)
            for (int i = 0; i < world->objectCount; ++i)
                if (world->objects[i].homeX == col * 32 && world->objects[i].homeY == row * 32) watched = i;
    }
    ButtonState input[BUTTON_MAX]{};
    int lastState = -1, lastPhase = -1, lastScore = world->run.score;
    for (long long f = 0; f < limit; ++f) {
        std::uint32_t word = 0;
        for (const kit::InputStep& s : steps)
            if (s.frame <= f) word = s.word;
        updateButtons(input, word);
        world->stepParticles();
        const int before = sceneNo;
        world->runPhase(input);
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
        if (sceneNo != before || world->run.phase == PHASE_DEATH) {
            std::printf("end f=%lld phase=%d scene=%d next=%d coin=%d state[%d]=%d open[%d]=%d\n", f, world->run.phase,
                        sceneNo, world->run.nextStage, world->run.coinFlag, stage, stageState[stage], world->run.nextStage,
                        stageIndexValid(world->run.nextStage) ? stageState[world->run.nextStage] : -9);
            if (world->run.phase == PHASE_DEATH) break;
            if (sceneNo != before) break;
        }
    }
    kit::end();
    return 0;
}
