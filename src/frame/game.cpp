#include "frame/game.h"

#include <string>

#include "frame/key_bindings.h"
#include "frame/language.h"
#include "frame/play_context.h"
#include "frame/progress.h"
#include "frame/settings.h"
#include "frame/scene.h"
#include "platform/kit.h"

int runGame(const GameStart& start, SceneBuilder buildScenes, long long* framesRun) {
    long long frames = 0;
    // Without its pictures the game would show a black screen and write its
    // files wherever it was started: say what is missing instead.
    std::string problem;
    if (!kit::findContent(problem)) {
        kit::showFatalError(problem);
        return 1;
    }
    kit::setWindowTitle("Velmora");
    settings::load();
    settings::logUnknownKeys();
    applyBindingSettings();
    language::refresh();
    loadProgress();
    bool windowed = windowMode == 0;
    kit::setWindowMode(windowed ? 1 : 0);
    kit::setGraphMode(640, 480, 16, 60);
    if (kit::init() == -1) return -1;
    // No archive layer: the game's files are plain files in the game folder.
    buildScenes();
    sceneNo = SCENE_LOGO;
    sceneChange = 1;
    quitRequest = 0;
    windowToggleRequest = 0;
    if (start.stage >= 0) {
        reloadAllGraphics();
        // Another folder's stage leaves the record's current stage alone.
        if (play::isCustom()) play::current().stage = start.stage;
        else currentStage = start.stage < STAGE_MAX ? start.stage : 0;
        sceneNo = SCENE_GAME_ACTION;
    }

    // F1 switches once per press, on the frame it goes down: a press lasts
    // several frames, and switching on every held frame left the mode to chance.
    bool f1WasDown = false;
    int ended = 0;
    while ((ended = kit::processMessage()) == 0) {
        if (quitRequest != 0) break;
        const bool f1Down = kit::isF1Down();
        const bool f1Pressed = f1Down && !f1WasDown;
        f1WasDown = f1Down;
        if (f1Pressed || windowToggleRequest != 0) {
            windowed = !windowed;
            kit::setWindowMode(windowed ? 1 : 0);
            reloadAllGraphics();
            windowToggleRequest = 0;
            windowMode = 1 - windowMode;
        }
        followLanguage();
        kit::clearScreen();
        dispatchScenes();
        kit::flip();
        ++frames;
    }
    // Ended by the player (EXIT on the title, the window closed): keep what
    // was gained since the last save, as the map does. The scene is left
    // first, as on any change of scene, so that a Watch puts back the
    // record it borrowed and its state is never saved. A headless run cut
    // at its frame budget ends as if killed.
    if (quitRequest != 0 || ended < 0) {
        if (CsceneCommon* current = scene(sceneNo)) current->leave();
        saveProgress();
    }

    kit::end();
    destroyScenes();
    if (framesRun) *framesRun = frames;
    return 0;
}
