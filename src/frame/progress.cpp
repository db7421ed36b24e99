#include "frame/progress.h"

#include <algorithm>
#include <cstring>

#include "platform/kit.h"
#include "rules/action_world.h"

static_assert(RULES_SCORE_CAP == STAGE_SCORE_CAP, "the rules cap a stage's score where the record does");

const char* const PROGRESS_FILE = "HiScore.dat";

int playTime;
int totalRetry;
int maxScore;
int stageScore[STAGE_MAX];
int stageState[STAGE_MAX];
int stageDeath[STAGE_MAX];
int stagePlay[STAGE_MAX];
int stageMinRetry[STAGE_MAX];
int stageCoin[STAGE_MAX];
int currentStage;
int selectedChara;
int windowMode;
int bgmVolume;
int seVolume;
int advCut;
int netStageScore[STAGE_MAX];
int netStageDeath[STAGE_MAX];
int netStagePlay[STAGE_MAX];
int netStageMinRetry[STAGE_MAX];
char netId[NET_TEXT_SIZE];
char netPassword[NET_TEXT_SIZE];
int netMaxScore;
int netPlayTime;
int netTotalRetry;

namespace {

// One field of the file: where its bytes live in memory.
struct Field {
    void* data;
    std::size_t size;
    bool text;
};

// The 24 fields in file order.
const Field FIELDS[] = {
    {&playTime, 4, false},
    {&totalRetry, 4, false},
    {&maxScore, 4, false},
    {stageScore, 4 * STAGE_MAX, false},
    {stageState, 4 * STAGE_MAX, false},
    {stageDeath, 4 * STAGE_MAX, false},
    {stagePlay, 4 * STAGE_MAX, false},
    {stageMinRetry, 4 * STAGE_MAX, false},
    {stageCoin, 4 * STAGE_MAX, false},
    {&currentStage, 4, false},
    {&selectedChara, 4, false},
    {&windowMode, 4, false},
    {&bgmVolume, 4, false},
    {&seVolume, 4, false},
    {&advCut, 4, false},
    {netStageScore, 4 * STAGE_MAX, false},
    {netStageDeath, 4 * STAGE_MAX, false},
    {netStagePlay, 4 * STAGE_MAX, false},
    {netStageMinRetry, 4 * STAGE_MAX, false},
    {netId, NET_TEXT_SIZE, true},
    {netPassword, NET_TEXT_SIZE, true},
    {&netMaxScore, 4, false},
    {&netPlayTime, 4, false},
    {&netTotalRetry, 4, false},
};

void putInts(std::vector<std::uint8_t>& out, const int* v, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        auto u = static_cast<std::uint32_t>(v[i]);
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
    }
}

int getInt(const std::uint8_t* p) {
    std::uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<int>(u);
}

}  // namespace

std::vector<std::uint8_t> progressToBytes() {
    std::vector<std::uint8_t> out;
    out.reserve(PROGRESS_FILE_SIZE);
    for (const Field& f : FIELDS) {
        if (f.text) {
            const auto* p = static_cast<const std::uint8_t*>(f.data);
            out.insert(out.end(), p, p + f.size);
        } else {
            putInts(out, static_cast<const int*>(f.data), f.size / 4);
        }
    }
    return out;
}

void progressFromBytes(const std::uint8_t* data, std::size_t size) {
    std::size_t pos = 0;
    for (const Field& f : FIELDS) {
        if (f.text) {
            std::size_t n = std::min(f.size, size - std::min(size, pos));
            std::memcpy(f.data, data + pos, n);
        } else {
            int* v = static_cast<int*>(f.data);
            for (std::size_t i = 0; i < f.size / 4; ++i) {
                // A field cut by the end of the file keeps its value.
                if (pos + 4 * i + 4 <= size) v[i] = getInt(data + pos + 4 * i);
            }
        }
        pos += f.size;
    }
}

void clearProgress() {
    for (const Field& f : FIELDS) std::memset(f.data, 0, f.size);
}

void resetProgress() {
    playTime = 0;
    totalRetry = 0;
    currentStage = 0;
    selectedChara = 0;
    windowMode = 0;
    advCut = 0;
    bgmVolume = 50;
    seVolume = 50;
    for (int i = 0; i < STAGE_MAX; ++i) {
        stageScore[i] = 0;
        stageDeath[i] = 0;
        stagePlay[i] = 0;
        netStageScore[i] = 0;
        netStageDeath[i] = 0;
        netStagePlay[i] = 0;
        stageMinRetry[i] = RANKING_NEVER_CLEARED;
        netStageMinRetry[i] = RANKING_NEVER_CLEARED;
        stageCoin[i] = -1;
        stageState[i] = STAGE_LOCKED;
    }
    stageState[0] = STAGE_OPEN;
    for (int i = 25; i < STAGE_MAX; ++i) stageState[i] = STAGE_HIDDEN;
    std::memset(netId, 0, sizeof netId);
    std::memset(netPassword, 0, sizeof netPassword);
}

void loadProgress() {
    std::FILE* f = kit::openFile(PROGRESS_FILE, "rb");
    if (!f) {
        resetProgress();
        return;
    }
    std::uint8_t buf[PROGRESS_FILE_SIZE];
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    // A short file (an older or damaged save): the fields past its end take
    // the defaults rather than zero, which would lock stage 0 and show 0 as
    // the fewest retries. Bytes past the record are ignored.
    if (n < PROGRESS_FILE_SIZE) resetProgress();
    progressFromBytes(buf, n);
    // Values only an edited file can hold must never index outside an array.
    if (currentStage < 0 || currentStage >= STAGE_MAX) currentStage = 0;
    if (selectedChara < 0 || selectedChara > 2) selectedChara = 0;
    if (windowMode != 0 && windowMode != 1) windowMode = 0;
    // Any other value showed as OFF and could never be switched (1 - 5 is -4).
    if (advCut != 0 && advCut != 1) advCut = 0;
    bgmVolume = std::clamp(bgmVolume, 0, 100);
    seVolume = std::clamp(seVolume, 0, 100);
}

void saveProgress() {
    std::vector<std::uint8_t> bytes = progressToBytes();
    // Written to a temporary file and renamed over the old one, so a crash
    // or a full disk never destroys the previous progress. It holds the
    // ranking password: a new file is the player's alone.
    if (!kit::writeFileAtomic(PROGRESS_FILE, bytes.data(), bytes.size(), 0600))
        kit::logAdd("HiScore.dat could not be written; the progress since the last save is not kept");
    // The cap is applied after the write: a higher score read from the file
    // is written once more as it was, and the following save writes the cap.
    for (int& s : stageScore) s = std::min(s, STAGE_SCORE_CAP);
}

int countCoins() {
    int n = 0;
    for (int c : stageCoin)
        if (c == 1) ++n;
    return n;
}
