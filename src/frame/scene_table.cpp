/*
 * Owns one scene object per scene index and runs them each frame. scene() and installScene guard
 * the index, and reloadAllGraphics and followLanguage walk the whole table. dispatchScenes drives
 * a frame through the shared sceneNo and sceneChange globals, then hands the drawn index to the
 * after-draw hook.
 */
#include "frame/scene_table.h"

#include "frame/language.h"
#include "platform/kit.h"

namespace {
// Each slot owns its scene, so installing into a filled slot destroys the scene that was there.
std::unique_ptr<CsceneCommon> scenes[SCENE_COUNT];
}

CsceneCommon* scene(int index) {
    if (index < 0 || index >= SCENE_COUNT) return nullptr;
    return scenes[index].get();
}

// For an index outside the table, the moved-in scene is not stored and is destroyed when this
// returns.
void installScene(int index, std::unique_ptr<CsceneCommon> s) {
    if (index >= 0 && index < SCENE_COUNT) scenes[index] = std::move(s);
}

void destroyScenes() {
    for (auto& s : scenes) s.reset();
}

void reloadAllGraphics() {
    // Lists all fourteen indices, but not in index order; empty slots are skipped.
    static const int ORDER[] = {SCENE_TITLE, SCENE_GAME_ACTION, SCENE_STAGE_SELECT, SCENE_OPTION, SCENE_ADV,
                                SCENE_LOGO,  SCENE_HELP,        SCENE_CREDIT,       SCENE_NET,    SCENE_NET_RANKING,
                                SCENE_CONTROLS, SCENE_PACKS, SCENE_EDITOR, SCENE_BOARD};
    for (int i : ORDER)
        if (scenes[i]) scenes[i]->loadGraphics();
}

bool isMenuScene(int index) {
    switch (index) {
        case SCENE_TITLE:
        case SCENE_OPTION:
        case SCENE_STAGE_SELECT:
        case SCENE_HELP:
        case SCENE_CREDIT:
        case SCENE_NET:
        case SCENE_NET_RANKING:
        case SCENE_PACKS:
        case SCENE_CONTROLS:
        case SCENE_BOARD: return true;
        default: return false;
    }
}

bool followLanguage() {
    if (!language::refresh()) return false;
    // Every handle is released first, so no scene keeps a picture drawn in the old language.
    kit::releaseImages();
    reloadAllGraphics();
    return true;
}

namespace {
AfterDraw afterDraw = nullptr;
}  // namespace

void setAfterDraw(AfterDraw hook) { afterDraw = hook; }

void dispatchScenes() {
    for (;;) {
        // A scene index outside the table (never set by the game itself)
        // would crash the dispatch; stay on the title instead.
        if (!scene(sceneNo)) sceneNo = SCENE_TITLE;
        int old = sceneNo;
        int cur = old;
        // enter goes to the scene that update asked for. enter may itself change sceneNo, so cur
        // is read again afterwards and checked.
        if (sceneChange == 1) {
            scenes[old]->enter();
            cur = sceneNo;
            if (!scene(cur)) cur = sceneNo = SCENE_TITLE;
            sceneChange = 0;
        }
        kit::setMenuKeys(isMenuScene(cur));
        scenes[cur]->update();
        // A change asked for by update makes the old scene leave, and the loop runs again. The new
        // scene then enters and updates in this same frame, and only a pass without a change
        // reaches the draw.
        if (sceneChange == 1) {
            scenes[old]->leave();
            continue;
        }
        if (scene(sceneNo)) scenes[sceneNo]->draw();
        if (afterDraw) afterDraw(sceneNo);
        return;
    }
}
