// Run files for the time-board tests: the kept run of a real clear of
// stage 0 by the game (played once per test program), and variants of it.
#pragma once

#include <string>

namespace rankd_test {

struct StageZeroRuns {
    std::string clear;   // as the game kept it
    long long frames = 0;  // its time, as the game counted it
    std::string fingerprint;
    // Variants that clear, each with a header claiming what it plays.
    std::string slower;  // the same input half a second later: clears, slower
    long long slowerFrames = 0;
    std::string faster;  // without the last jump (and the coin): clears sooner
    long long fasterFrames = 0;
    std::string afterClear;  // the clear, its input going on after the goal
    std::string dies;    // stage 4, running right into its first danger
    std::string cut;     // the input ends before the goal
    std::string error;   // why the runs could not be made
};

const StageZeroRuns& stageZeroRuns();

// The run with one header line changed ("# key value").
std::string withHeader(std::string text, const std::string& key, const std::string& value);
// The form of POST /api/runs.
std::string runForm(const std::string& id, const std::string& password, const std::string& run);

}  // namespace rankd_test
