// A stage's best run: its time in frames and the input that made it, kept
// as runs/stage<N>.txt in the player's folder. The file is an input script
// of the headless runner ("F KEYS" lines, frame 0 being the stage's first
// frame, the start panel) that names only the game's buttons, so it plays
// the same whatever keys the player has bound:
//
//   velmora-headless --stage N --input runs/stageN.txt
//
// Its "#" header names the stage, the outfit, the game version (another
// version's rules may differ, so its runs are not used), the floats the
// player had, the time (frames of play) and the frames up to the goal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/language.h"

namespace runs {

// Frames of the longest run kept: an hour, far beyond any stage.
constexpr long long MAX_RUN_FRAMES = 60LL * 60 * 60;
// The game's buttons a run holds: bits 0..6 of the input word.
constexpr std::uint32_t RUN_BUTTONS = 0x7F;

struct Run {
    int stage = -1;
    int chara = 0;
    std::string version;
    int floats = 0;
    // Frames of play from the start (or the last restart from the
    // beginning) to the goal; continues count the frames on both sides.
    long long time = 0;
    // The input word of every update from the stage's first frame up to
    // and including the one that reached the goal.
    std::vector<std::uint8_t> words;

    long long frames() const { return static_cast<long long>(words.size()); }
    bool operator==(const Run&) const = default;
};

// The version a run must name to be used.
const char* gameVersion();

std::string runPath(int stage);
std::string formatRun(const Run& run);
// Parses a run file of the given stage and of this game version. On
// failure, why holds a short reason for the log.
bool parseRun(const std::string& text, int stage, Run& out, std::string& why);

enum class Load { OK, MISSING, BAD };
// Reads the stage's best run. A bad file is left as it is and logged, once
// per stage and reason while the game runs.
Load loadBest(int stage, Run& out);
// The best time of a stage, or -1 with no usable run (cached: the stage
// select asks every frame).
long long bestTime(int stage);
// Keeps run as the stage's best when it is faster than the kept one (or
// none is kept). A bad file in the way is moved aside to stage<N>.txt.bad,
// never deleted; when that name is taken the new run is not kept. Returns
// whether the run was written.
bool keepIfBest(const Run& run);

// "m:ss.cc" of a number of frames at 60 a second.
std::string formatTime(long long frames);

// Watch: the stage select asks the action scene to play a stage's best run.
struct WatchRequest {
    bool active = false;
    int stage = -1;
    // The progress record as it was when the watch began: put back when it
    // ends, so watching never changes the save file.
    std::vector<std::uint8_t> saved;
    // Set as a Watch ends: the map it returns to has nothing new to save.
    bool returning = false;
};
WatchRequest& watchRequest();
// Asks for a Watch of the stage's best run when it has a usable one: keeps
// the record to put back and makes the stage the current one.
Load beginWatch(int stage);

// The texts of this feature, in one place: Japanese for the Japanese game,
// English for the English one (language::shown picks).
namespace text {
constexpr language::Text BEST = {"ベストタイム %s", "Best time %s"};
constexpr language::Text TIME = {"タイム %s", "Time %s"};
constexpr language::Text NEW_BEST = {"ベストタイム更新！", "New best time!"};
// the watch button's bound key
constexpr language::Text WATCH_HINT = {"%s:ベストの再生", "%s: watch the best run"};
constexpr language::Text WATCH_PLAYING = {"ベストの再生中　ボタンを押すと戻ります", "Watching the best run: any button goes back"};
constexpr language::Text NO_RUN = {"再生できる記録がありません", "No best run to watch yet"};
constexpr language::Text BAD_RUN = {"記録ファイルが使えません（log.txt）", "The run file cannot be used (see log.txt)"};
}  // namespace text

// For tests: forget the cache and which bad files were logged.
void resetCache();

}  // namespace runs
