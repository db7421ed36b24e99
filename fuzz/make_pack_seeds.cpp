// Writes the seeds of the targets that read what players share, made with
// the game's own code: packs built with the editor's stages and proven by
// the rules, exported as the packs screen exports them; the same packs'
// folders as text; run uploads as the game's form sends them; a run as a
// server sends it to watch. fuzz/make_seeds.sh runs it.
//
//   velmora-fuzz-seeds CORPUS_FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "fuzz_stages.h"
#include "fuzz_support.h"
#include "net/net.h"
#include "packs/pack.h"

namespace {

namespace fs = std::filesystem;

fs::path out;

void put(const std::string& rel, const std::string& bytes) {
    const fs::path p = out / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fail(const std::string& why) {
    std::fprintf(stderr, "velmora-fuzz-seeds: %s\n", why.c_str());
    return false;
}

// A pack of walking stages, each proven, exported to pack_zip/<seed>.zip and
// its first stage's folder written as pack_stage/<seed>.
bool pack(const std::string& seed, const std::string& name, std::initializer_list<int> stages,
          const std::vector<int>& order) {
    packs::Pack p;
    std::string why;
    if (!packs::createPack(name, "Seed pack " + name, "velmora-fuzz-seeds", p, why)) return fail(why);
    p.order = order;
    if (!packs::savePackIni(p, why)) return fail(why);
    const std::string folder = fuzz::pathOf(p.dir.c_str());
    for (int s : stages) {
        if (!editor::writeStage(folder, s, fuzz::walkStage(6 + 2 * s), why)) return fail(why);
        if (!packs::recordProof(p, s, fuzz::walkingRun(packs::readPackStage(p, s)), why)) return fail(why);
    }
    const std::string zip = fuzz::pathOf(("exports/" + seed + ".zip").c_str());
    if (!packs::exportPack(p, zip, why)) return fail(why);
    put("pack_zip/" + seed, slurp(zip));
    const int first = *stages.begin();
    const StageBytes b = packs::readPackStage(p, first);
    put("pack_stage/" + seed,
        slurp(fs::path(folder) / "pack.ini") + "\n==\n" + b.bytes[STAGE_TABLE] + "\n==\n" + b.bytes[STAGE_FRONT] +
            "\n==\n" + b.bytes[STAGE_BACK]);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-fuzz-seeds CORPUS_FOLDER\n");
        return 2;
    }
    out = argv[1];
    fuzz::setUp();
    if (!pack("one_stage", "meadow", {0}, {}) || !pack("three_stages", "castle", {0, 1, 2}, {2, 0, 1}))
        return 1;

    // Runs of the stages the server target judges against, as uploads.
    for (int s : {0, 1}) {
        StageBytes b = editor::toBytes(fuzz::walkStage(8 + 6 * s), s);
        const std::string run = runs::formatRun(fuzz::walkingRun(b));
        const std::string n = std::to_string(s);
        put("rankd_runs/stage" + n, "id=alice&password=secret&run=" + formEncode(run.c_str()));
        if (s == 0) {
            put("rankd_runs/bob_stage0", "id=bob&password=secret&run=" + formEncode(run.c_str()));
            // Without a token: a login, right and wrong.
            put("rankd_runs/bob_login_stage0", "id=bob&password=secret&token=&run=" + formEncode(run.c_str()));
            put("rankd_runs/wrong_password", "id=alice&password=secreT&token=&run=" + formEncode(run.c_str()));
            put("board_reply/run_stage0", run);
        }
        // Too short to reach the goal.
        put("rankd_runs/short" + n,
            "id=alice&password=secret&run=" + formEncode(runs::formatRun(fuzz::walkingRun(b, 90)).c_str()));
    }
    return 0;
}
