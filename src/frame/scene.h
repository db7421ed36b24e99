// The scene interface, the per-scene input table and the shared helpers.
#pragma once

#include <cstdint>

#include "platform/kit.h"
#include "rules/input.h"

// Scene indices.
enum SceneIndex {
    SCENE_TITLE = 0,
    SCENE_OPTION = 1,
    SCENE_GAME_ACTION = 2,
    SCENE_STAGE_SELECT = 3,
    SCENE_ADV = 4,
    SCENE_LOGO = 5,
    SCENE_HELP = 6,
    SCENE_CREDIT = 7,
    SCENE_NET = 8,
    SCENE_NET_RANKING = 9,
    // Beside the game's ten screens: the key bindings, reached from the options.
    SCENE_CONTROLS = 10,
    // The stage packs, reached from the title.
    SCENE_PACKS = 11,
    // The stage editor, reached from the title.
    SCENE_EDITOR = 12,
    // The world times of a stage, reached from the map.
    SCENE_BOARD = 13,
    SCENE_COUNT = 14,
};

class IsceneTemp {
public:
    virtual void enter() = 0;
    virtual void leave() = 0;
    virtual void draw() = 0;
    virtual void update() = 0;
    virtual ~IsceneTemp() = default;
};

class CsceneCommon : public IsceneTemp {
public:
    CsceneCommon() = default;
    CsceneCommon(const CsceneCommon&) = delete;
    CsceneCommon& operator=(const CsceneCommon&) = delete;

    // Loads the scene's pictures: at the logo's sixth frame and again after
    // every window-mode switch, which drops all image handles. Virtual so
    // that the frame reaches each scene's own through the scene table. The
    // default loads the common background.
    virtual void loadGraphics();

    void updateInput();
    // Refreshes from a given word (the kit's word in updateInput).
    void updateInputFrom(std::uint32_t word);
    void resetInput();
    void drawOutlinedText(int x, int y, kit::Color textColour, kit::Color outlineColour, const char* text);
    void drawBlackOutlinedText(int x, int y, kit::Color textColour, const char* text);

    ButtonState input[BUTTON_MAX]{};
    int backgroundImage = -1;
    int sceneSound = -1;
};

// Global scene state.
extern int sceneNo;
extern int sceneChange;
extern int quitRequest;
extern int windowToggleRequest;
extern int advNo;
extern int playTimeMark;

int changeScene(int next);

// The play-time clock: a second of play is counted once a second of the
// kit's clock has passed since playTimeMark, at most one a call, so a
// stalled frame is caught up over the following ones and never jumps the
// clock. The stage select and the action stage tick it once a frame.
void tickPlayTime();

// Image-loading wrappers.
int loadImage(const char* path, int& handle);
int loadImageCells(const char* path, int* handles, int total, int across, int down, int cellWidth, int cellHeight);

// The volume of a 0..100 setting on the kit's 0..255 scale. Out-of-range
// settings (an edited save file) are clamped first.
int kitVolume(int volume100);
