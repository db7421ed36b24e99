// velmora: the game in a window.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/scene_table.h"
#include "frame/game.h"
#include "platform/kit.h"

int main() {
    kit::seedRandom(static_cast<std::uint32_t>(std::time(nullptr)));
    kit::selectWindowBackend();
    long long frames = 0;
    GameStart start;
    // For scripts/bench-window.sh: straight into a stage, as the headless
    // runner's --stage does.
    if (const char* stage = std::getenv("VELMORA_BENCH_STAGE")) start.stage = std::atoi(stage);
    int rc = runGame(start, createScenes, &frames);
    // For scripts/bench-window.sh, which counts CPU time per frame.
    if (std::getenv("VELMORA_REPORT_FRAMES")) std::fprintf(stderr, "velmora: %lld frames\n", frames);
    return rc;
}
