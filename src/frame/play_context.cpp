#include "frame/play_context.h"

#include "frame/progress.h"
#include "frame/stage_files.h"
#include "frame/stage_source.h"
#include "platform/kit.h"

namespace play {

Context& current() {
    static Context context;
    return context;
}

void useMain() { current() = Context{}; }

void useCustom(Context ctx) {
    ctx.custom = true;
    current() = std::move(ctx);
}

bool isCustom() { return current().custom; }

int playedStage() { return isCustom() ? current().stage : currentStage; }

StageBytes loadStage(int stage) {
    if (!isCustom()) return loadGameStage(stage);
    // A custom folder has no cache copies: what the editor just wrote is
    // what plays.
    const std::string folder = kit::resolvePath(current().stageFolder.c_str());
    // A save cut off in the folder is finished or let go before it is read.
    settleStageFiles(folder);
    FolderStageReader reader(folder);
    return readStage(reader, stage);
}

std::string runsFolder() { return isCustom() ? current().runsFolder : std::string("runs"); }

int returnScene(int fallback) {
    if (isCustom() && current().returnScene >= 0) return current().returnScene;
    return fallback;
}

int floats() { return isCustom() ? current().floats : countCoins() / 10; }

}  // namespace play
