// Start-up, the frame loop and shutdown.
#pragma once

#include "frame/scene_table.h"

struct GameStart {
    // -1: the normal start with the logo. Otherwise start directly in the
    // action stage on this stage, with every image loaded as the logo would.
    int stage = -1;
};

// Fills every slot of the scene table (installScene); called once, after
// the kit is up.
using SceneBuilder = void (*)();

// Runs the whole game on the backend chosen before, with the scenes the
// builder installs. Returns the exit code: 0, -1 when the window cannot be
// set up, 1 when the content is missing (already reported to the player).
// framesRun, when given, receives the number of frames that ran.
int runGame(const GameStart& start, SceneBuilder buildScenes, long long* framesRun = nullptr);
