// A stage's best run, kept as runs/stage<N>.txt in the player's folder (a
// pack's own runs folder while one of its stages plays: see play_context.h;
// the file format is the rules' run file), and Watch of it. Nothing in a kept
// file is believed: loading it plays it with the rules, and only a clear in
// exactly the time its header claims is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/language.h"
#include "rules/run.h"

namespace runs {

// The game's version, written into the runs it keeps.
const char* gameVersion();

// The kept run's path in the play context's runs folder; "" when the
// context keeps none.
std::string runPath(int stage);
enum class Load { OK, MISSING, BAD, OTHER_RULES };
// Checks a run file's text as the best run of a stage against the stage's
// bytes: it must be whole, name this stage, fit it (floats, outfit,
// fingerprint; OTHER_RULES when the fingerprint is another's) and clear it
// in exactly the time it claims. On failure why holds a short reason; a run
// of other rules is still given in out, for its fingerprint.
Load checkRun(const std::string& text, int stage, const StageBytes& bytes, Run& out, std::string& why);
// Reads and checks the stage's best run. A file that is not used is left
// as it is and logged, once per stage and reason while the game runs.
Load loadBest(int stage, Run& out);
// The same against stage bytes already read.
Load loadBest(int stage, const StageBytes& bytes, Run& out);
// The best time of a stage, or -1 with no usable run (cached: the stage
// select asks every frame).
long long bestTime(int stage);
// Keeps run as the stage's best when it is faster than the kept one (or
// none is kept); the run is played again first on the stage's bytes, and kept only when it
// clears in its time. A bad file in the way is moved aside to
// stage<N>.txt.bad, one made for other rules to stage<N>.<fingerprint>.txt,
// never deleted; when that name is taken the new run is not kept. Returns
// whether the run was written.
bool keepIfBest(const Run& run, const StageBytes& bytes);
// Whether run, played again on the stage's bytes, is whole and clears the
// stage in exactly the time it claims (why says otherwise).
bool verifyRun(const Run& run, const StageBytes& bytes, std::string& why);


// Watch: the stage select asks the action scene to play a stage's best run.
struct WatchRequest {
    bool active = false;
    int stage = -1;
    // The progress record as it was when the watch began: put back when it
    // ends, so watching never changes the save file.
    std::vector<std::uint8_t> saved;
    // Set as a Watch ends: the map it returns to has nothing new to save.
    bool returning = false;
    // A run from the world board, already checked against the stage, to
    // play instead of the kept best; who ran it, for the screen.
    bool world = false;
    Run run;
    std::string who;
};
WatchRequest& watchRequest();
// Asks for a Watch of the stage's best run when it has a usable one: keeps
// the record to put back and makes the stage the current one.
Load beginWatch(int stage);
// Asks for a Watch of a run from the world board, which the caller has
// checked with checkRun against the stage's bytes.
void beginWorldWatch(const Run& run, const std::string& who);

// The ghost that races beside the player, from the setting "ghost":
// 0 (none), 1 or best (the player's own best), record (the world record)
// or above (the world entry just above the player's own).
enum class GhostChoice { OFF, BEST, RECORD, ABOVE };
GhostChoice ghostChoice();
// World runs kept for the ghost, as runs/world/stage<N>.<kind>.txt (kind
// "record" or "above"); a file is played again before it is used, like
// every run.
std::string worldRunPath(int stage, const char* kind);
// who (the board's name) is kept beside it, for the screen.
bool keepWorldRun(const Run& run, const char* kind, const std::string& who, const StageBytes& bytes);
Load loadWorldRun(int stage, const char* kind, const StageBytes& bytes, Run& out);
// A run picked on the world board as the ghost of its stage, for as long
// as the game runs (it wins over the setting). The caller checked it.
void chooseGhost(const Run& run, const std::string& who);
const Run* chosenGhost(int stage);
// The ghost for a visit of the stage by the setting and the choice; false
// when there is none. who names whose run it is ("" for the player's own).
bool ghostFor(int stage, const StageBytes& bytes, Run& out, std::string& who);
// The map asks each frame for the world ghost of the stage under its
// cursor; the ranking client, below which the map does not reach, fetches
// it when the setting wants one (the hook is set at start-up).
void setWorldGhostHook(void (*hook)(int stage));
void wantWorldGhost(int stage);

// The texts of this feature, in one place: Japanese for the Japanese game,
// English for the English one (language::shown picks).
namespace text {
constexpr language::Text BEST = {"ベストタイム %s", "Best time %s"};
constexpr language::Text TIME = {"タイム %s", "Time %s"};
constexpr language::Text NEW_BEST = {"ベストタイム更新！", "New best time!"};
// the watch button's bound key
constexpr language::Text WATCH_HINT = {"%s:ベストの再生", "%s: watch the best run"};
constexpr language::Text BOARD_HINT = {"%s:世界記録", "%s: world times"};
constexpr language::Text WATCH_PLAYING = {"ベストの再生中　ボタンを押すと戻ります", "Watching the best run: any button goes back"};
constexpr language::Text NO_RUN = {"再生できる記録がありません", "No best run to watch yet"};
constexpr language::Text BAD_RUN = {"記録ファイルが使えません（log.txt）", "The run file cannot be used (see log.txt)"};
constexpr language::Text WATCH_WORLD = {"%sの記録を再生中　ボタンを押すと戻ります", "Watching %s's run: any button goes back"};
constexpr language::Text GHOST_OF = {"ゴースト：%s", "Ghost: %s"};
constexpr language::Text OTHER_RUN = {"別のルールかステージの記録です", "This run was made for other rules or another stage"};
}  // namespace text

// For tests: forget the cache and which bad files were logged.
void resetCache();

}  // namespace runs
