/*
 * Fills the frame's scene table with one object for each screen, each in its own slot. It also
 * hooks the world's ghost wish into the runs code, resets the look's fade and installs the look's
 * step that runs after each draw. It is passed to runGame, which calls it, so the scenes exist
 * before any of them is entered.
 */
#include "app/scene_table.h"

#include <memory>

#include "action/game_action.h"
#include "editor/editor_scene.h"
#include "frame/run_file.h"
#include "frame/scene_table.h"
#include "look/look.h"
#include "net/board.h"
#include "net/net.h"
#include "net/world_ghosts.h"
#include "net/net_ranking.h"
#include "scenes/controls.h"
#include "scenes/credit.h"
#include "scenes/help.h"
#include "scenes/logo.h"
#include "scenes/option.h"
#include "scenes/packs_screen.h"
#include "scenes/stage_select.h"
#include "scenes/title.h"
#include "story/adv.h"

void createScenes() {
    installScene(SCENE_TITLE, std::make_unique<CsceneTitle>());
    installScene(SCENE_OPTION, std::make_unique<CsceneOption>());
    installScene(SCENE_GAME_ACTION, std::make_unique<CsceneGameAction>());
    installScene(SCENE_STAGE_SELECT, std::make_unique<CsceneStageSelect>());
    installScene(SCENE_ADV, std::make_unique<CsceneAdv>());
    installScene(SCENE_LOGO, std::make_unique<CsceneLogo>());
    installScene(SCENE_HELP, std::make_unique<CsceneHelp>());
    installScene(SCENE_CREDIT, std::make_unique<CsceneCredit>());
    installScene(SCENE_NET, std::make_unique<CsceneNet>());
    installScene(SCENE_NET_RANKING, std::make_unique<CsceneNetRanking>());
    installScene(SCENE_CONTROLS, std::make_unique<CsceneControls>());
    installScene(SCENE_PACKS, std::make_unique<CscenePacks>());
    installScene(SCENE_EDITOR, std::make_unique<CsceneEditor>());
    installScene(SCENE_BOARD, std::make_unique<CsceneBoard>());
    // The ghost hook, the fade reset and the after-draw step are set once, along with the scenes,
    // before play begins.
    runs::setWorldGhostHook(&world::wantGhost);
    look::resetFade();
    setAfterDraw(look::afterDraw);
}
