// velmora: the game in a window.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "app/scene_table.h"
#include "frame/game.h"
#include "packs/pack.h"
#include "platform/kit.h"

namespace {

const char* const USAGE =
    "usage: velmora [--install-pack FILE.zip | --help]\n"
    "  (no option)              play the game in a window\n"
    "  --install-pack FILE.zip  install a stage pack from a zip without a window, and say so in one line\n"
    "  --help, -h               print this and exit\n";

// velmora --install-pack FILE: installs a stage pack from a zip and says so
// in one line; no window is opened.
int installPack(const char* file) {
    std::string message;
    const bool ok = packs::installZip(file, message);
    std::fprintf(ok ? stdout : stderr, "velmora: %s\n", message.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--install-pack") == 0) {
        if (argc != 3) {
            std::fprintf(stderr, "velmora: usage: velmora --install-pack FILE.zip\n");
            return 2;
        }
        return installPack(argv[2]);
    }
    // Anything else is a mistake: starting the game regardless would hide it.
    if (argc >= 2) {
        std::fprintf(stderr, "velmora: unknown option %s\n%s", argv[1], USAGE);
        return 2;
    }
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
