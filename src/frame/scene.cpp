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
    if (kit::getNowCount() - playTimeMark >= 1000) {
        playTime += 1;
        playTimeMark += 1000;
    }
}

void CsceneCommon::loadGraphics() { ::loadImage("data/img/bg.png", backgroundImage); }

void CsceneCommon::updateInput() { updateInputFrom(kit::getJoypadInputState(kit::INPUT_KEY_PAD1)); }

void CsceneCommon::updateInputFrom(std::uint32_t word) { updateButtons(input, word); }

void updateButtons(ButtonState* table, std::uint32_t word, int count) {
    for (int i = 0; i < count && i < BUTTON_MAX; ++i) {
        ButtonState& b = table[i];
        b.wasDown = b.down;
        if (i < BUTTON_BOUND && (word & (1u << i)) != 0) {
            b.holdFrames += 1;
            b.down = 1;
        } else {
            b.holdFrames = 0;
            b.down = 0;
        }
        b.pressed = (b.down == 1 && b.wasDown == 0) ? 1 : 0;
    }
}

void CsceneCommon::resetInput() {
    for (ButtonState& b : input) {
        b.down = 0;
        b.pressed = 0;
        b.holdFrames = 0;
    }
}

void CsceneCommon::drawOutlinedText(int x, int y, kit::Color textColour, kit::Color outlineColour, const char* text) {
    static const int OFFSETS[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (const auto& o : OFFSETS) kit::drawString(x + o[0], y + o[1], text, outlineColour);
    kit::drawString(x, y, text, textColour);
}

void CsceneCommon::drawBlackOutlinedText(int x, int y, kit::Color textColour, const char* text) {
    drawOutlinedText(x, y, textColour, 0, text);
}

int loadImage(const char* path, int& handle) {
    handle = kit::loadImage(language::picturePath(path).c_str());
    return 0;
}

int loadImageCells(const char* path, int* handles, int total, int across, int down, int cellWidth, int cellHeight) {
    return kit::loadImageCells(language::picturePath(path).c_str(), total, across, down, cellWidth, cellHeight, handles);
}

namespace {
std::vector<double> cosTable;
int cosSteps = 0;
constexpr double PI = 3.141592653589793;
}  // namespace

void initCosTable(int steps) {
    cosSteps = steps;
    cosTable.assign(static_cast<std::size_t>(steps) + 1, 0.0);
    for (int i = 0; i <= steps; ++i) cosTable[i] = std::cos(i * PI / (2.0 * steps));
}

double tableCos(double x) {
    if (cosTable.empty()) return 0.0;
    if (!std::isfinite(x)) return 1.0;
    double a = std::fabs(x) / PI;
    a = a - 2.0 * std::trunc(a / 2.0);
    if (a > 1.0) a = 2.0 - a;
    double sign = 1.0;
    if (a > 0.5) {
        sign = -1.0;
        a = 1.0 - a;
    }
    int index = static_cast<int>(std::trunc(a * 2.0 * cosSteps));
    index = std::clamp(index, 0, cosSteps);  // NaN or rounding never reads outside
    return sign * cosTable[static_cast<std::size_t>(index)];
}

double degToRad(double d) { return d * PI / 180.0; }

void freeCosTable() {
    cosTable.clear();
    cosTable.shrink_to_fit();
    cosSteps = 0;
}

int kitVolume(int volume100) { return std::clamp(volume100, 0, 100) * 255 / 100; }
