// The kept-run reader on any bytes: what it accepts, written again, reads
// back as the same run, and the headless runner's own script reader sees
// the same input in every frame.
#include <string>

#include "frame/run_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();

    const std::string text(reinterpret_cast<const char*>(data), size);
    runs::Run run;
    std::string why;
    if (!runs::parseRun(text, 0, run, why)) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    FUZZ_CHECK(run.stage == 0);
    FUZZ_CHECK(run.frames() >= 1 && run.frames() <= runs::MAX_RUN_FRAMES);
    FUZZ_CHECK(run.time <= run.frames());

    const std::string again = runs::formatRun(run);
    runs::Run back;
    FUZZ_CHECK(runs::parseRun(again, 0, back, why));
    FUZZ_CHECK(back == run);

    std::vector<kit::InputStep> steps;
    std::string error;
    FUZZ_CHECK(kit::parseInputScript(again, steps, error));
    std::size_t s = 0;
    for (long long f = 0; f <= run.frames(); ++f) {
        while (s + 1 < steps.size() && steps[s + 1].frame <= f) ++s;
        const std::uint32_t expected = f < run.frames() ? run.words[static_cast<std::size_t>(f)] : 0;
        FUZZ_CHECK(!steps.empty() && steps[s].frame <= f && steps[s].word == expected);
    }
    return 0;
}
