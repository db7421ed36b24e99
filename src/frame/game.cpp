#include "frame/game.h"

#include <memory>
#include <string>

#include "action/game_action.h"
#include "frame/progress.h"
#include "frame/scene.h"
#include "net/net.h"
#include "net/net_ranking.h"
#include "platform/kit.h"
#include "scenes/credit.h"
#include "scenes/help.h"
#include "scenes/logo.h"
#include "scenes/option.h"
#include "scenes/stage_select.h"
#include "scenes/title.h"
#include "story/adv.h"

namespace {
std::unique_ptr<CsceneCommon> scenes[SCENE_COUNT];
}

CsceneCommon* scene(int index) {
    if (index < 0 || index >= SCENE_COUNT) return nullptr;
    return scenes[index].get();
}

void createScenes() {
    scenes[SCENE_TITLE] = std::make_unique<CsceneTitle>();
    scenes[SCENE_OPTION] = std::make_unique<CsceneOption>();
    scenes[SCENE_GAME_ACTION] = std::make_unique<CsceneGameAction>();
    scenes[SCENE_STAGE_SELECT] = std::make_unique<CsceneStageSelect>();
    scenes[SCENE_ADV] = std::make_unique<CsceneAdv>();
    scenes[SCENE_LOGO] = std::make_unique<CsceneLogo>();
    scenes[SCENE_HELP] = std::make_unique<CsceneHelp>();
    scenes[SCENE_CREDIT] = std::make_unique<CsceneCredit>();
    scenes[SCENE_NET] = std::make_unique<CsceneNet>();
    scenes[SCENE_NET_RANKING] = std::make_unique<CsceneNetRanking>();
}

void installScene(int index, std::unique_ptr<CsceneCommon> s) {
    if (index >= 0 && index < SCENE_COUNT) scenes[index] = std::move(s);
}

void destroyScenes() {
    for (auto& s : scenes) s.reset();
}

void reloadAllGraphics() {
    static const int ORDER[] = {SCENE_TITLE, SCENE_GAME_ACTION, SCENE_STAGE_SELECT, SCENE_OPTION, SCENE_ADV,
                                SCENE_LOGO,  SCENE_HELP,        SCENE_CREDIT,       SCENE_NET,    SCENE_NET_RANKING};
    for (int i : ORDER)
        if (scenes[i]) scenes[i]->loadGraphics();
}

void dispatchScenes() {
    for (;;) {
        // A scene index outside the table (never set by the game itself)
        // would crash the dispatch; stay on the title instead.
        if (!scene(sceneNo)) sceneNo = SCENE_TITLE;
        int old = sceneNo;
        int cur = old;
        if (sceneChange == 1) {
            scenes[old]->enter();
            cur = sceneNo;
            if (!scene(cur)) cur = sceneNo = SCENE_TITLE;
            sceneChange = 0;
        }
        scenes[cur]->update();
        if (sceneChange == 1) {
            scenes[old]->leave();
            continue;
        }
        if (scene(sceneNo)) scenes[sceneNo]->draw();
        return;
    }
}

int runGame(const GameStart& start, long long* framesRun) {
    long long frames = 0;
    // Without its pictures the game would show a black screen and write its
    // files wherever it was started: say what is missing instead.
    std::string problem;
    if (!kit::findContent(problem)) {
        kit::showFatalError(problem);
        return 1;
    }
    kit::setWindowTitle("Velmora");
    loadProgress();
    bool windowed = windowMode == 0;
    kit::setWindowMode(windowed ? 1 : 0);
    kit::setGraphMode(640, 480, 16, 60);
    initCosTable(80);
    if (kit::init() == -1) {
        freeCosTable();
        return -1;
    }
    // No archive layer: the game's files are plain files in the game folder.
    createScenes();
    sceneNo = SCENE_LOGO;
    sceneChange = 1;
    quitRequest = 0;
    windowToggleRequest = 0;
    if (start.stage >= 0) {
        reloadAllGraphics();
        currentStage = start.stage < STAGE_MAX ? start.stage : 0;
        sceneNo = SCENE_GAME_ACTION;
    }

    // F1 switches once per press, on the frame it goes down: a press lasts
    // several frames, and switching on every held frame left the mode to chance.
    bool f1WasDown = false;
    while (kit::processMessage() == 0) {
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
        kit::clearScreen();
        dispatchScenes();
        kit::flip();
        ++frames;
    }

    freeCosTable();
    kit::end();
    destroyScenes();
    if (framesRun) *framesRun = frames;
    return 0;
}
