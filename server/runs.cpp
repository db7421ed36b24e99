/*
 * Judges uploaded run files against stage data read from the content folder. StageSet::load reads
 * each stage found under data2 and keeps its bytes and fingerprint by stage number. judgeRun then
 * checks that the text is plain UTF-8, parses it, finds the run's stage and replays it through
 * runs::judgeRun, filling one RunJudgement step by step. formatFrames and isoDate format results
 * for display.
 */
#include "runs.h"

#include <cstdio>
#include <ctime>

#include "rules/content.h"

namespace rankd {

// With VELMORA_DATADIR defined at build time the search starts there, otherwise with an empty
// folder.
std::string findContent() {
#ifdef VELMORA_DATADIR
    return findContentFolder(VELMORA_DATADIR);
#else
    return findContentFolder("");
#endif
}

bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Sequence length from the lead byte: 1 for ASCII, 2 for 110xxxxx, 3 for 1110xxxx, 4 for
        // 11110xxx; a stray continuation byte or 0xF8 and above gives 0 and fails.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Clears first, so a second load replaces the set; stages not present are skipped, and the result
// is how many were read.
int StageSet::load(const std::string& contentFolder) {
    folder_ = contentFolder;
    stages_.clear();
    fingerprints_.clear();
    FolderStageReader reader(contentFolder + "/data2");
    for (int s = 0; s < RUN_STAGES; ++s) {
        if (!stageExists(reader, s)) continue;
        StageBytes bytes = readStage(reader, s);
        fingerprints_[s] = bytes.fingerprint();
        stages_.emplace(s, std::move(bytes));
    }
    return count();
}

const StageBytes* StageSet::find(int stage) const {
    auto it = stages_.find(stage);
    return it == stages_.end() ? nullptr : &it->second;
}

std::string StageSet::fingerprint(int stage) const {
    auto it = fingerprints_.find(stage);
    return it == fingerprints_.end() ? std::string() : it->second;
}

bool readRunText(const std::string& text, runs::Run& run, RunJudgement& j) {
    // A run file is text (the game writes ASCII; a note in a comment may
    // be UTF-8): anything else is no run, and could not be kept as text.
    bool plain = validUtf8(text);
    // Tab, CR and LF are allowed; any other control byte or DEL refuses the text.
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7F) plain = false;
    if (!plain) {
        j.reason = "not a run: not plain text";
        return false;
    }
    std::string why;
    if (!runs::parseRun(text, run, why)) {
        j.reason = "not a run: " + why;
        return false;
    }
    // Filled before the stage lookup, so a refusal for an unknown stage still reports the run's
    // stage, floats and outfit.
    j.stage = run.stage;
    j.floats = run.floats;
    j.outfit = run.chara;
    return true;
}

void playRun(const runs::Run& run, const StageBytes& stage, RunJudgement& j) {
    // The game's own test of a run: what a board serves, every player's
    // game can Watch and race.
    const runs::Judgement judged = runs::judgeRun(run, stage);
    // Frames are recorded even when the run is refused; only a refusal sets reason.
    j.frames = judged.verdict.frames;
    j.accepted = judged.kind == runs::Judgement::VALID;
    if (!j.accepted) j.reason = judged.why;
}

// Each step stops at the first failure and returns the judgement with its reason.
RunJudgement judgeRun(const std::string& text, const StageSet& stages) {
    RunJudgement j;
    runs::Run run;
    if (!readRunText(text, run, j)) return j;
    const StageBytes* stage = stages.find(run.stage);
    if (!stage) {
        j.reason = "stage " + std::to_string(run.stage) + " is not on this server";
        return j;
    }
    j.fingerprint = stages.fingerprint(run.stage);
    playRun(run, *stage, j);
    return j;
}

// At 60 frames a second: 3725 frames give 3725/3600 = 1 minute, (3725/60)%60 = 2 seconds and
// 3725%60 = 5 frames, 5×100/60 = 8 hundredths, so "1:02.08"; negatives show as 0.
std::string formatFrames(long long frames) {
    if (frames < 0) frames = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%02lld", frames / 3600, (frames / 60) % 60, (frames % 60) * 100 / 60);
    return buf;
}

// UTC time in ISO 8601 form, using the POSIX gmtime_r.
std::string isoDate(long long seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace rankd
