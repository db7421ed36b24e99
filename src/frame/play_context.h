// Where the action scene takes its stage from, where it keeps the runs it
// records and where it goes afterwards. By default the main game: a stage of
// data2/, runs under runs/, the progress record written on a clear, maybe a
// story, then the map. A custom context plays a stage of another folder (a
// pack's, the editor's) and touches nothing of the progress record.
#pragma once

#include <functional>
#include <string>

#include "frame/run_file.h"
#include "rules/stage.h"

namespace play {

// The highest stage number a folder of stages may use.
constexpr int FOLDER_STAGE_MAX = 999;

struct Context {
    bool custom = false;            // false: the main game, exactly as always
    std::string stageFolder;        // custom: kit path of a folder holding btable<N>.tsv, _stage<N>.csv, _stage<N>_.csv (no caches)
    std::string runsFolder;         // custom: where kept runs go ("" = keep none)
    int returnScene = -1;           // custom: scene after leaving (clear, map request, Watch end)
    // custom: called once on a clear from the start, with the recorded run, already verified by playing it again
    std::function<void(int stage, const runs::Run& run)> onClear;
    // custom: the stage played. currentStage belongs to the progress record
    // and stays as it is.
    int stage = 0;
    // custom: kit path of the folder's own block sheet (a 320x320 PNG,
    // checked by whoever sets it), "" for the game's.
    std::string blockSheet;
    // custom: the editor's test of a stage: its panels say they go back to
    // the editor, it shows a TEST mark, and Escape leaves it.
    bool editorTest = false;
    // custom: the floats mid-air the stage gives, the same for every
    // player (a pack's own), never those of the main game's coins.
    int floats = 0;
    // custom: the pack hub's code of the pack the stage is of, "" for none.
    // A hub pack's stages have world boards and ghosts, and their runs are
    // shared, as the main stages'.
    std::string hubCode;
};

Context& current();
void useMain();  // back to the main game
// Sets a custom context (custom is set whatever ctx says).
void useCustom(Context ctx);

bool isCustom();
// The stage the action scene plays: the context's, or the record's currentStage.
int playedStage();
// A stage's bytes from where the context takes them, read afresh.
StageBytes loadStage(int stage);
// The folder the context keeps runs in ("runs" for the main game, "" for none).
std::string runsFolder();
// The scene to go to when a custom play ends; fallback for the main game.
int returnScene(int fallback);
// The floats a run begins with: the context's own, or in the main game one
// for every ten coins the player holds.
int floats();

}  // namespace play
