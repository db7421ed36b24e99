// No stage lets the character walk out of it from the start: holding left
// or right either stops at something, ends the attempt, or stays within
// the stage's area. A character outside it falls for ever, and only the
// self-destruct button gets the player out.
#include <gtest/gtest.h>

#include <string>

#include <filesystem>

#include "rules/action_world.h"

namespace {

TEST(StageBounds, HoldingLeftOrRightFromTheStartStaysInTheStage) {
    FolderStageReader reader((std::filesystem::path(GAME_DIR) / "data2").string());
    ActionWorld w;
    for (int stage = 0; stage < 60; ++stage) {
        for (int button : {BTN_LEFT, BTN_RIGHT}) {
            SCOPED_TRACE("stage " + std::to_string(stage) + (button == BTN_LEFT ? " left" : " right"));
            w.beginRun(readStage(reader, stage), 0);
            for (int f = 0; f < START_PANEL_FRAMES; ++f) w.step(0);
            const double width = w.run.maxCamX + 640.0;
            const double height = w.run.maxCamY + 480.0;
            for (int frame = 0; frame < 1200 && w.run.phase == PHASE_PLAY; ++frame) {
                w.step(1u << button);
            }
            if (w.run.phase != PHASE_PLAY) continue;
            EXPECT_GE(w.run.chara.x, -20.0);
            EXPECT_LE(w.run.chara.x, width);
            EXPECT_LE(w.run.chara.y, height);
        }
    }
}

}  // namespace
