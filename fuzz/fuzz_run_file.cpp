// The run reader on any bytes: what it accepts, written again, reads back
// as the same run, and the headless runner's own script reader sees the
// same input in every frame; playing it against a small stage ends.
#include <string>

#include "fuzz_support.h"
#include "platform/headless.h"
#include "rules/run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();

    const std::string text(reinterpret_cast<const char*>(data), size);
    runs::Run run;
    std::string why;
    if (!runs::parseRun(text, run, why)) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    FUZZ_CHECK(run.frames() >= 1 && run.frames() <= runs::MAX_RUN_FRAMES);

    const std::string again = runs::formatRun(run);
    runs::Run back;
    FUZZ_CHECK(runs::parseRun(again, back, why));
    FUZZ_CHECK(back.words == run.words && back.stage == run.stage && back.floats == run.floats &&
               back.chara == run.chara && back.fingerprint == run.fingerprint);

    StageBytes stage;
    stage.number = 0;
    stage.bytes[STAGE_TABLE] = "1,0,0,1,0,0,32,32,-1,0,0,0,0,-1,0,0\n2,7,0,0,0,0,32,32,-1,0,0,0,0,-2,0,0\n-1\n";
    stage.bytes[STAGE_FRONT] = "40,40,4,3,1000\n0,0,0,2\n0,0,0,0\n1,1,1,1\n";
    stage.bytes[STAGE_BACK] = "32,32,0,0,0\n";
    run.fingerprint.clear();
    run.floats = run.floats % (runs::FLOATS_MAX + 1);
    const runs::Verdict v = runs::playRun(run, stage);
    FUZZ_CHECK(v.frames >= 0 && v.frames <= run.frames());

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
