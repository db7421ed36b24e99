// velmora-rankd-bench-packs: the packs the hub's benchmark uploads, seeds
// and judges, made with the game's own code as a maker makes them: stages
// written by the editor, each proven by a run the rules clear, exported as
// the packs screen exports a pack.
//
//   velmora-rankd-bench-packs FOLDER
//       Writes FOLDER/small.zip (one stage) and FOLDER/twenty.zip (twenty
//       stages, each proof a walk of its own length).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_stages.h"
#include "packs/pack.h"
#include "platform/headless.h"
#include "platform/kit.h"

namespace {

namespace fs = std::filesystem;

bool fail(const std::string& why) {
    std::fprintf(stderr, "velmora-rankd-bench-packs: %s\n", why.c_str());
    return false;
}

// A pack of count walking stages (the goal further right on each), every
// stage proven, exported to zip.
bool pack(const fs::path& player, const std::string& name, const std::string& title, int count,
          const fs::path& zip) {
    packs::Pack p;
    std::string why;
    if (!packs::createPack(name, title, "velmora-rankd-bench", p, why)) return fail(why);
    const std::string folder = (player / p.dir).string();
    for (int s = 0; s < count; ++s) {
        if (!editor::writeStage(folder, s, fuzz::walkStage(8 + s), why)) return fail(why);
        if (!packs::recordProof(p, s, fuzz::walkingRun(packs::readPackStage(p, s)), why)) return fail(why);
    }
    return packs::exportPack(p, zip.string(), why) || fail(why);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-rankd-bench-packs FOLDER\n");
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    const fs::path player = out / "player";
    std::error_code ec;
    fs::create_directories(player, ec);
    kit::selectHeadlessBackend(kit::HeadlessOptions{});
    kit::setFileRoots(player.string(), player.string());
    const bool ok = pack(player, "meadow", "A bench meadow", 1, out / "small.zip") &&
                    pack(player, "gauntlet", "Twenty bench stages", 20, out / "twenty.zip");
    fs::remove_all(player, ec);
    return ok ? 0 : 1;
}
