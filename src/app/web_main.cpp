// velmora in a browser tab: the content in the page's file package under
// /game, the player's files in /player (kept in IndexedDB by the page).
// Built by the web build only (web/CMakeLists.txt).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

#include "app/scene_table.h"
#include "frame/game.h"
#include "platform/kit.h"
#include "platform/web.h"

int main() {
    const char* const content = "/game";
    const char* const player = "/player";
    // The folders the game writes in without making them first.
    for (const char* folder : {"/player/data2", "/player/data2/st", "/player/runs"}) ::mkdir(folder, 0755);
    // Paths the game opens without the kit's roots (the glyph set) are
    // the content's.
    if (::chdir(content) != 0) return 1;
    kit::setFileRoots(content, player);
    // A scripted run plays as the headless runner's does, seed and all.
    kit::seedRandom(kit::webPageScripted() ? 0u : static_cast<std::uint32_t>(std::time(nullptr)));
    kit::selectWindowBackend();
    return runGame(GameStart{}, createScenes);
}
