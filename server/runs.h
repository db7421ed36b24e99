// Time trials: the server's own copy of the stages, and the judging of an
// uploaded run against it with the rules library. Nothing here touches the
// store or a lock: a run is judged on a worker, alone.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "rules/run.h"
#include "rules/stage.h"

namespace rankd {

// Stages the boards cover: every slot the game has.
constexpr int RUN_STAGES = 60;
// The text of a run file as uploaded.
constexpr std::size_t RUN_TEXT_MAX = 64 * 1024;
// Entries of a board's reply and page.
constexpr int BOARD_TOP = 100;

// The stages this server judges against: read once from a content folder.
class StageSet {
public:
    // Reads data2/ of the content folder; the stages found (none when the
    // folder holds no stages).
    int load(const std::string& contentFolder);
    bool has(int stage) const { return stages_.count(stage) != 0; }
    const StageBytes* find(int stage) const;
    // The fingerprint of a stage, "" when the server has no such stage.
    std::string fingerprint(int stage) const;
    int count() const { return static_cast<int>(stages_.size()); }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::map<int, StageBytes> stages_;
    std::map<int, std::string> fingerprints_;
};

// The content as the game finds it: the working directory, the program's
// own folder, the installed content. "" when none holds it.
std::string findContent();

struct RunJudgement {
    bool accepted = false;
    std::string reason;  // why it was refused
    int stage = -1;
    long long frames = 0;  // of play, as the rules counted them
    int floats = 0;
    int outfit = 0;
    std::string fingerprint;  // the stage's, which names its board
};

// Parses and plays a run file. Only a run the game itself would take (the
// rules' judgeRun: a clear in exactly the time and frames it claims, no
// input after it, within ten minutes) of a stage this server has is
// accepted, and then stored and served as it came.
RunJudgement judgeRun(const std::string& text, const StageSet& stages);
// Its two halves, for stages of other origins (a pack's): the file read
// as a run (false, with the reason in j, when it is none), and the run
// played on a stage.
bool readRunText(const std::string& text, runs::Run& run, RunJudgement& j);
void playRun(const runs::Run& run, const StageBytes& stage, RunJudgement& j);

// Whether the bytes are UTF-8 in form (lead and continuation bytes).
bool validUtf8(const std::string& s);

// A time as the pages show it: m:ss.cc.
std::string formatFrames(long long frames);
// Seconds since 1970 as ISO 8601 in UTC: 2026-01-31T12:00:00Z.
std::string isoDate(long long seconds);

}  // namespace rankd
