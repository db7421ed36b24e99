// A whole stage folder made from the input: the block table, both layers
// (as plain map files or as cache files) and then a few frames of play on
// what was loaded.
//
// Input: one flag byte, then up to three sections split by the line "==":
// block table, main layer, second layer. Flags: 1 main layer as cache file,
// 2 second layer as cache file, 4 no block table file, 8 no main layer
// file, 16 no second layer file, 32 three floats mid-air.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/stage_source.h"
#include "fuzz_support.h"
#include "rules/action_world.h"
#include "rules/number_reader.h"

namespace {

void writeLayer(const char* mapPath, const char* cachePath, std::string_view bytes, bool asCache, bool missing) {
    fuzz::removeFile(mapPath);
    fuzz::removeFile(cachePath);
    if (missing) return;
    if (asCache) {
        std::string scrambled(bytes);
        scrambleStageBytes(scrambled);
        fuzz::writeFile(cachePath, scrambled.data(), scrambled.size());
    } else {
        fuzz::writeFile(mapPath, bytes.data(), bytes.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view part[3];
    for (int i = 0; i < 3; ++i) {
        std::size_t cut = i < 2 ? rest.find("\n==\n") : std::string_view::npos;
        part[i] = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 4);
    }

    fuzz::removeFile("data2/btable0.tsv");
    if (!(flags & 4)) fuzz::writeFile("data2/btable0.tsv", part[0].data(), part[0].size());
    writeLayer("data2/_stage0.csv", "data2/st/_stage0.ddv", part[1], flags & 1, flags & 8);
    writeLayer("data2/_stage0_.csv", "data2/st/_stage0_.ddv", part[2], flags & 2, flags & 16);

    static ActionWorld& first = *new ActionWorld;
    static ActionWorld& second = *new ActionWorld;
    const StageBytes stage = loadGameStage(0);
    // The cache written by the first read gives the same stage.
    FUZZ_CHECK(loadGameStage(0) == stage);
    first.reset();
    second.reset();
    first.beginRun(stage, flags & 32 ? 3 : 0);
    second.beginRun(stage, flags & 32 ? 3 : 0);
    FUZZ_CHECK(first.sameAs(second));
    FUZZ_CHECK(first.objectCount >= 0 && first.objectCount <= OBJECT_MAX);

    first.run.phase = PHASE_PLAY;
    for (int frame = 0; frame < 40 && first.run.leave == LEAVE_NONE; ++frame) {
        first.step(data[frame % size] & 0x7F);
        if (first.run.phase == PHASE_RETRY) break;
    }
    return 0;
}
