// No stage lets the character walk out of it from the start: holding left
// or right either stops at something, ends the attempt, or stays within
// the stage's area. A character outside it falls for ever, and only the
// self-destruct button gets the player out.
#include <gtest/gtest.h>

#include <string>

#include "action/action_fixture.h"
#include "platform/kit.h"
#include "support/temp_game.h"

namespace {

TEST(StageBounds, HoldingLeftOrRightFromTheStartStaysInTheStage) {
    testing_support::TempGame game;
    kit::setFileRoots(game.dir().string(), game.dir().string());
    initCosTable(80);
    for (int stage = 0; stage < 60; ++stage) {
        for (int button : {BTN_LEFT, BTN_RIGHT}) {
            SCOPED_TRACE("stage " + std::to_string(stage) + (button == BTN_LEFT ? " left" : " right"));
            clearProgress();
            resetProgress();
            currentStage = stage;
            RecordingWorld w;
            w.loadStage(stage);
            w.run.phase = PHASE_PLAY;
            InputFeed feed;
            const double width = w.run.maxCamX + 640.0;
            const double height = w.run.maxCamY + 480.0;
            for (int frame = 0; frame < 1200 && w.run.phase == PHASE_PLAY; ++frame) {
                w.runPhase(feed.next(1u << button));
                w.updateCamera();
            }
            if (w.run.phase != PHASE_PLAY) continue;
            EXPECT_GE(w.run.chara.x, -20.0);
            EXPECT_LE(w.run.chara.x, width);
            EXPECT_LE(w.run.chara.y, height);
        }
    }
    freeCosTable();
}

}  // namespace
