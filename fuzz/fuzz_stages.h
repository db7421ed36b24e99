// A small stage made with the editor's own code (a floor, the start at the
// left, the goal a few cells to the right) and a run that clears it by
// walking right: the seed maker writes them into packs and uploads, and
// the targets that judge runs play against the same stage.
#pragma once

#include <cstddef>

#include "editor/stage_doc.h"
#include "frame/run_file.h"
#include "platform/kit.h"
#include "rules/action_world.h"
#include "rules/run.h"

namespace fuzz {

inline editor::Stage walkStage(int goalColumn) {
    editor::Stage s = editor::Stage::empty(40, editor::MIN_ROWS);
    for (int c = 0; c < s.columns; ++c) s.set(editor::MAIN, c, s.rows - 1, 1);  // grass
    s.set(editor::MAIN, goalColumn, s.rows - 2, 5);                              // goal
    s.setStartCell(2, s.rows - 2);
    return s;
}

// Walks right from the first frame of play, cut where it reaches the goal.
inline runs::Run walkingRun(const StageBytes& stage, long long frames = 1200) {
    runs::Run run;
    run.stage = stage.number;
    run.version = runs::gameVersion();
    run.fingerprint = stage.fingerprint();
    run.words.assign(static_cast<std::size_t>(frames), 0);
    for (long long f = START_PANEL_FRAMES; f < frames; ++f) run.words[static_cast<std::size_t>(f)] = kit::IN_RIGHT;
    const runs::Verdict v = runs::playRun(run, stage);
    if (v.result == runs::Verdict::CLEAR) {
        run.words.resize(static_cast<std::size_t>(START_PANEL_FRAMES + v.frames));
        run.time = v.frames;
    }
    return run;
}

}  // namespace fuzz
