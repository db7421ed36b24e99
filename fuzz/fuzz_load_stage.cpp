// A whole stage folder made from the input: the block table, both layers
// (as plain map files or as cache files) and then a few frames of play on
// what was loaded.
//
// Input: one flag byte, then up to three sections split by the line "==":
// block table, main layer, second layer. Flags: 1 main layer as cache file,
// 2 second layer as cache file, 4 no block table file, 8 no main layer
// file, 16 no second layer file, 32 a continue point is active.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "action/action_world.h"
#include "action/number_reader.h"
#include "frame/progress.h"
#include "fuzz_support.h"

namespace {

class FuzzWorld : public ActionWorld {
public:
    void leaveStage(int) override { left = true; }
    // Particles come only with a death burst or a float's puffs, and they
    // steer nothing: stepping 2500 empty ones on every frame was most of a
    // run's time.
    void playCue(int cue) override {
        if (cue == CUE_DEATH || cue == CUE_FLOAT) particlesLive = true;
    }
    bool left = false;
    bool particlesLive = false;
};

// Two worlds for the whole run: making them afresh each time (ten thousand
// objects, a thousand types, 2500 particles) cost more than the test
// itself. Each run starts them from the state a new world has, so that a
// run depends on its input alone and a crash can be replayed from it.
void freshState(FuzzWorld& w) {
    w.reset();
    w.particlesLive = false;
    w.left = false;
}

void writeLayer(const char* mapPath, const char* cachePath, std::string_view bytes, bool asCache, bool missing) {
    fuzz::removeFile(mapPath);
    fuzz::removeFile(cachePath);
    if (missing) return;
    if (asCache) {
        NumberReader r;
        r.openBytes(bytes.data(), bytes.size());
        r.writeScrambled(cachePath);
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

    clearProgress();
    resetProgress();
    currentStage = 0;

    // Loaded twice, the second time from the caches the first load wrote:
    // the same stage both times.
    static FuzzWorld& first = *new FuzzWorld;
    static FuzzWorld& second = *new FuzzWorld;
    freshState(first);
    freshState(second);
    if (flags & 32) first.run.cont = ContinuePoint{1, 100, 200, 0, 3000};
    first.loadStage(0);
    second.run.cont = first.run.cont;
    second.loadStage(0);
    FUZZ_CHECK(first.sameAs(second));
    FUZZ_CHECK(first.objectCount >= 0 && first.objectCount <= OBJECT_MAX);

    // A few frames of play on whatever the files hold, steered by the input.
    ButtonState input[BUTTON_MAX] = {};
    first.run.phase = PHASE_PLAY;
    for (int frame = 0; frame < 40 && !first.left; ++frame) {
        updateButtons(input, data[frame % size] & 0x7F);
        first.runPhase(input);
        if (first.particlesLive) first.stepParticles();
        first.updateCamera();
        // After a death only the retry panel's wait is left, which no
        // stage file can change.
        if (first.run.phase == PHASE_RETRY) break;
    }
    return 0;
}
