// The save file: loadProgress on any bytes, then a save and a second load,
// which must give back exactly what was saved.
#include <cstring>

#include "frame/progress.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    fuzz::writeFile(PROGRESS_FILE, data, size);

    clearProgress();
    loadProgress();
    FUZZ_CHECK(currentStage >= 0 && currentStage < STAGE_MAX);
    FUZZ_CHECK(selectedChara >= 0 && selectedChara <= 2);
    FUZZ_CHECK(bgmVolume >= 0 && bgmVolume <= 100 && seVolume >= 0 && seVolume <= 100);
    const int coins = countCoins();
    FUZZ_CHECK(coins >= 0 && coins <= STAGE_MAX);

    const std::vector<std::uint8_t> before = progressToBytes();
    FUZZ_CHECK(before.size() == PROGRESS_FILE_SIZE);
    saveProgress();
    const std::vector<std::uint8_t> file = fuzz::readFile(PROGRESS_FILE);
    FUZZ_CHECK(file == before);

    clearProgress();
    loadProgress();
    FUZZ_CHECK(progressToBytes() == file);
    return 0;
}
