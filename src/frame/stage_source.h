// The main game's stages as the rules read them: the files of data2/
// through the game's file layer, the two layers by way of their scrambled
// cache copies under data2/st/.
#pragma once

#include "rules/stage.h"

class GameStageReader final : public StageReader {
public:
    bool read(StageFileKind kind, int stage, std::string& out) override;
};

// A main stage's bytes, read afresh (an edited stage file is never hidden
// behind an older cache copy).
StageBytes loadGameStage(int stage);
