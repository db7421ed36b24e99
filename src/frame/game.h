// Start-up, the frame loop and shutdown.
#pragma once

#include <memory>

class CsceneCommon;

struct GameStart {
    // -1: the normal start with the logo. Otherwise start directly in the
    // action stage on this stage, with every image loaded as the logo would.
    int stage = -1;
};

// Runs the whole game on the backend chosen before. Returns the exit code:
// 0, -1 when the window cannot be set up, 1 when the content is missing
// (already reported to the player).
// framesRun, when given, receives the number of frames that ran.
int runGame(const GameStart& start, long long* framesRun = nullptr);

// Calls loadGraphics on every scene in the fixed reload order.
void reloadAllGraphics();

// The scene table (valid while runGame runs, or after createScenes).
CsceneCommon* scene(int index);
void createScenes();
// Puts a scene into the table (tests drive the dispatch with their own).
void installScene(int index, std::unique_ptr<CsceneCommon> scene);
void destroyScenes();
// One frame's scene dispatch: enter, update, leave, draw.
void dispatchScenes();
