/*
 * Holds the global scene number and its change flag, counts play time in whole seconds, and gives
 * scenes shared input handling, outlined text and image loading through the language's picture
 * paths. changeScene stores the new number and raises sceneChange beside it.
 */
#include "frame/scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/language.h"
#include "frame/progress.h"

int sceneNo = SCENE_LOGO;
int sceneChange = 1;
int quitRequest = 0;
int windowToggleRequest = 0;
int advNo = 0;
int playTimeMark = 0;

int changeScene(int next) {
    sceneNo = next;
    sceneChange = 1;
    return next;
}

void tickPlayTime() {
    // The mark moves by exactly 1000 rather than to the current time, so spare milliseconds carry
    // over: after a 2500 ms gap one call adds a second and the next call adds another.
    if (kit::getNowCount() - playTimeMark >= 1000) {
        playTime += 1;
        playTimeMark += 1000;
    }
}

void CsceneCommon::loadGraphics() { ::loadImage("data/img/bg.png", backgroundImage); }

void CsceneCommon::updateInput() { updateInputFrom(kit::getJoypadInputState(kit::INPUT_KEY_PAD1)); }

void CsceneCommon::updateInputFrom(std::uint32_t word) { updateButtons(input, word); }

void CsceneCommon::resetInput() {
    for (ButtonState& b : input) {
        b.down = 0;
        b.pressed = 0;
        b.holdFrames = 0;
    }
}

void CsceneCommon::drawOutlinedText(int x, int y, kit::Color textColour, kit::Color outlineColour, const char* text) {
    // The text is drawn at the eight neighbouring pixels in the outline colour, then once on top.
    static const int OFFSETS[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (const auto& o : OFFSETS) kit::drawString(x + o[0], y + o[1], text, outlineColour);
    kit::drawString(x, y, text, textColour);
}

void CsceneCommon::drawBlackOutlinedText(int x, int y, kit::Color textColour, const char* text) {
    drawOutlinedText(x, y, textColour, 0, text);
}

int loadImage(const char* path, int& handle) {
    handle = kit::loadImage(language::picturePath(path).c_str());
    // Returns 0 whatever handle the kit gives back.
    return 0;
}

int loadImageCells(const char* path, int* handles, int total, int across, int down, int cellWidth, int cellHeight) {
    return kit::loadImageCells(language::picturePath(path).c_str(), total, across, down, cellWidth, cellHeight, handles);
}

// 50 gives 127 (12750 / 100), and 150 is clamped to 100, which gives 255.
int kitVolume(int volume100) { return std::clamp(volume100, 0, 100) * 255 / 100; }
