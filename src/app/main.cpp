// velmora: the game in a window.
#include <cstdint>
#include <ctime>

#include "app/scene_table.h"
#include "frame/game.h"
#include "platform/kit.h"

int main() {
    kit::seedRandom(static_cast<std::uint32_t>(std::time(nullptr)));
    kit::selectWindowBackend();
    return runGame(GameStart{}, createScenes);
}
