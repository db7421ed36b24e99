#include "scenes/title.h"

#include "frame/progress.h"
#include "look/look.h"
#include "scenes/english.h"

namespace {

// Horizontal offset of the markers for counter values 0..99.
struct Wobble {
    int v[100];
    constexpr Wobble() : v{} {
        const int runs[][2] = {{11, 0}, {10, 1}, {8, 2}, {10, 1}, {10, 0},
                               {10, -1}, {8, -2}, {10, -1}, {10, 0}, {13, 1}};
        int k = 0;
        for (const auto& r : runs)
            for (int i = 0; i < r[0]; ++i) v[k++] = r[1];
    }
};
constexpr Wobble WOBBLE;

// What each item leads to, top to bottom. The exit item stays last, so up
// on the first item selects it.
constexpr int ITEM_SCENES[CsceneTitle::ITEM_COUNT] = {
    SCENE_STAGE_SELECT, SCENE_OPTION, SCENE_HELP,   SCENE_CREDIT, SCENE_NET_RANKING,
    SCENE_NET,          SCENE_PACKS,  SCENE_EDITOR, -1,
};

// The markers are 24 px high; the last one keeps 8 px above the bottom edge.
static_assert(CsceneTitle::FIRST_ROW_Y + CsceneTitle::ROW_STEP * (CsceneTitle::ITEM_COUNT - 1) + 24 <= 480 - 8);

}  // namespace

void CsceneTitle::enter() {
    counter_ = 0;
    look::playTitleMusic(bgmVolume);
}

void CsceneTitle::leave() {
    // The menus reached from here keep the title's music; the map and the
    // stories have their own sounds.
    if (sceneNo == SCENE_STAGE_SELECT || sceneNo == SCENE_ADV) look::stopTitleMusic();
}

void CsceneTitle::update() {
    updateInput();
    ++counter_;
    if (counter_ < 5) return;
    if (input[BTN_UP].pressed) {
        cursor_ = (cursor_ + ITEM_COUNT - 1) % ITEM_COUNT;
        counter_ = 0;
        return;
    }
    if (input[BTN_DOWN].pressed) {
        cursor_ = (cursor_ + 1) % ITEM_COUNT;
        counter_ = 0;
        return;
    }
    if (input[BTN_1].pressed) {
        int next = ITEM_SCENES[cursor_];
        if (next < 0) quitRequest = 1;
        else changeScene(next);
        counter_ = 0;
        return;
    }
    if (counter_ == IDLE_FRAMES) {
        advNo = 0;
        changeScene(SCENE_ADV);
    }
}

void CsceneTitle::draw() {
    kit::drawImage(0, 0, backgroundImage, true);
    int y = FIRST_ROW_Y + ROW_STEP * cursor_;
    int w = WOBBLE.v[counter_ % 100];
    if (look::finished()) {
        // The chosen line lit in the manor's gold between the markers.
        kit::setBlendMode(kit::BLEND_ALPHA, 56);
        kit::drawBox(228, y + 1, 412, y + 23, look::GOLD, true);
        kit::setBlendMode(kit::BLEND_NONE, 255);
    }
    kit::drawImage(200 + w, y, markerImage_, true);
    kit::drawImageMirrored(416 - w, y, markerImage_, true);
    // The player must know before playing that nothing will be kept; the
    // line sits below the panel, where the picture has only background.
    if (!kit::saveProblem().empty()) {
        const char* line = menuText(NOTHING_SAVED);
        drawBlackOutlinedText(320 - kit::getStringWidth(line) / 2, 461, kit::getColor(255, 96, 96), line);
    }
}

void CsceneTitle::loadGraphics() {
    ::loadImage("data/img/title.png", backgroundImage);
    ::loadImage("data/img/ttlSel.png", markerImage_);
}
