// A stage's three files replaced together: a save cut off at any moment
// (a crash, a kill, the power) leaves the old stage or the new one whole,
// never a stage made of two versions.
//
// The new files are written beside the old ones as <file>.new and synced;
// then a journal, stage<N>.saving, says they are complete; then each is
// renamed over its old file and the journal removed. settleStageFiles
// finishes a save whose journal is there and lets go of one whose is not:
// whoever reads a folder's stages settles it first.
#pragma once

#include <functional>
#include <string>

#include "rules/stage.h"

// The moments of a save, in order: a test may cut it off after any.
enum class StageSaveStep {
    NEW_TABLE, NEW_FRONT, NEW_BACK,  // each new file written and synced
    JOURNAL,                         // the journal written: the save will be finished
    MOVED_TABLE, MOVED_FRONT, MOVED_BACK,
    DONE,                            // the journal removed
};
constexpr int STAGE_SAVE_STEPS = static_cast<int>(StageSaveStep::DONE) + 1;

// Writes the stage's three files into folder (a path on disk, made when
// missing). going, when given, is asked after each step whether to go on:
// false stops the save where it is, as a kill would (for tests).
bool writeStageFiles(const std::string& folder, const StageBytes& bytes, std::string& why,
                     const std::function<bool(StageSaveStep)>& going = {});
// Finishes or lets go of every save cut off in folder.
void settleStageFiles(const std::string& folder);
