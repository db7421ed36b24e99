// The title menu: nine items drawn by the title picture, two wobbling
// markers, and the opening again after 600 idle frames.
#pragma once

#include "frame/scene.h"

class CsceneTitle : public CsceneCommon {
public:
    static constexpr int ITEM_COUNT = 9;
    static constexpr int IDLE_FRAMES = 600;
    // Marker row of item k: FIRST_ROW_Y + ROW_STEP * k. The title picture
    // centres each label on its row, and its panel ends 20 px above the
    // bottom edge; both must move together.
    static constexpr int FIRST_ROW_Y = 216;
    static constexpr int ROW_STEP = 26;
    // The line shown when no folder can take the player's files.
    static constexpr const char* NOTHING_SAVED = "書き込めるフォルダが無いため、記録は保存されません";

    CsceneTitle() = default;
    void enter() override;
    void leave() override;
    void update() override;
    void draw() override;
    void loadGraphics() override;

    int cursor() const { return cursor_; }
    int counter() const { return counter_; }

private:
    int counter_ = 0;
    int markerImage_ = -1;
    int cursor_ = 0;
};
