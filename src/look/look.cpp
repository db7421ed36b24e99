/*
 * Draws the game in either the classic or the finished look, chosen by the "look" setting, which
 * finished() reads again at each call. Loading helpers log a missing picture once per path. Stages
 * map to five areas whose three-layer backdrops scroll at different rates. A fixed pool holds
 * sparkles, dust and score numbers. Panels and boxes fall back to plain rectangles. afterDraw,
 * which fits the frame's AfterDraw hook, darkens the screen for a few frames after each scene
 * change in the finished look. The title music plays only in the finished look.
 */
#include "look/look.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "frame/language.h"
#include "frame/scene.h"
#include "frame/settings.h"
#include "platform/kit.h"

namespace look {

// ------------------------------------------------------------- the setting

bool finished() { return settings::getChoice("look", {"classic", "finished"}, "classic") == "finished"; }

// Saves at once, so the choice lasts across runs when the file can be written.
void setFinished(bool on) { settings::setAndSave("look", on ? "finished" : "classic"); }

namespace {
void logMissing(const char* path) {
    // Kept for the whole run, so a picture missing on every reload is logged only the first time.
    static std::set<std::string> logged;
    if (logged.insert(path).second) kit::logAdd((std::string("missing picture of the finished look: ") + path).c_str());
}
}  // namespace

int loadPicture(const char* path) {
    const int h = kit::loadImage(path);
    if (h == -1) logMissing(path);
    return h;
}

void loadPictureCells(const char* path, int total, int across, int down, int cellW, int cellH, int* out) {
    // Any nonzero result is taken as a missing picture.
    if (kit::loadImageCells(path, total, across, down, cellW, cellH, out) != 0) logMissing(path);
}

// ------------------------------------------------------------------ areas

namespace {

// Indexed by area; they also name the backdrop pictures, data/img/bgs_<key>_<layer>.png.
const char* const AREA_KEYS[AREA_COUNT] = {"manor", "forest", "rock", "snow", "sea"};

const language::Text AREA_NAMES[AREA_COUNT] = {
    {"ヴェルモラ館", "Velmora Manor"},
    {"時計塔の森", "Clock Tower Woods"},
    {"古城の岩山", "Old Castle Crags"},
    {"雪の高原", "Snowy Heights"},
    {"西の浜辺", "West Shore"},
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Stage 30 gives forest, 50 sea and 57 rock; stages below 25, above 59 and negative give the
// manor.
int areaOfStage(int stage) {
    // The routes as the map links them: the main route along the bottom;
    // from stage 19 east and up the tower hill (to 39), from 34 up into
    // the snowy heights (to 47); from stage 20 west along the shore (to
    // 54), and from 49 up into the old castle (to 59).
    if (stage >= 25 && stage <= 39) return AREA_FOREST;
    if (stage >= 40 && stage <= 47) return AREA_SNOW;
    if (stage >= 48 && stage <= 54) return AREA_SEA;
    if (stage >= 55 && stage <= 59) return AREA_ROCK;
    return AREA_MANOR;
}

// An area outside the table falls back to the first key, as areaName does.
const char* areaKey(int area) { return area >= 0 && area < AREA_COUNT ? AREA_KEYS[area] : AREA_KEYS[0]; }

// Compared in lower case, so "Snow" finds the snow area; an unknown name gives -1.
int areaByKey(const std::string& key) {
    const std::string k = lower(key);
    for (int a = 0; a < AREA_COUNT; ++a)
        if (k == AREA_KEYS[a]) return a;
    return -1;
}

const char* areaName(int area) { return language::shown(AREA_NAMES[area >= 0 && area < AREA_COUNT ? area : 0]); }

std::string namedBackdrop(const std::string& text) {
    std::size_t pos = 0;
    while ((pos = text.find("/*", pos)) != std::string::npos) {
        const std::size_t end = text.find("*/", pos + 2);
        if (end == std::string::npos) break;
        std::string inner = text.substr(pos + 2, end - pos - 2);
        pos = end + 2;
        // "backdrop NAME", blanks around either word.
        const std::size_t first = inner.find_first_not_of(" \t\r\n");
        if (first == std::string::npos || inner.compare(first, 8, "backdrop") != 0) continue;
        std::size_t nameStart = inner.find_first_not_of(" \t\r\n=:", first + 8);
        if (nameStart == std::string::npos || nameStart == first + 8) continue;
        std::size_t nameEnd = inner.find_first_of(" \t\r\n", nameStart);
        return inner.substr(nameStart, nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart);
    }
    return "";
}

int backdropArea(const StageBytes& stage) {
    // The front layer's comment wins over the table's. A name that is no area key falls through to
    // the next file, then to the stage's route.
    for (StageFileKind kind : {STAGE_FRONT, STAGE_TABLE}) {
        const int named = areaByKey(namedBackdrop(stage.bytes[kind]));
        if (named >= 0) return named;
    }
    return areaOfStage(stage.number);
}

// -------------------------------------------------------------- backdrops

void StageBackdrop::forget() {
    // Only the flags are cleared; the next draw of each area loads its pictures again.
    for (int& l : loaded_) l = 0;
}

void StageBackdrop::load(int area) {
    for (int layer = 0; layer < 3; ++layer) {
        const std::string path = std::string("data/img/bgs_") + AREA_KEYS[area] + "_" + std::to_string(layer) + ".png";
        // Layer 0 is the still back picture; layers 1 and 2 scroll.
        layers_[area][layer] = loadPicture(path.c_str());
    }
    loaded_[area] = 1;
}

int StageBackdrop::layerX(int layer, int camX) {
    // The far layer moves a quarter and the near one half as fast as the
    // camera; the pictures are 1280 wide and tile.
    const int moved = layer == 1 ? camX / 4 : camX / 2;
    // At camX 3000, the far layer is at -(750 % 1280) = -750, and the near one at -(1500 % 1280) =
    // -220.
    return -(moved % 1280);
}

int StageBackdrop::layerY(int layer, int camY, int maxCamY) {
    // High up in a tall stage the hills sink a little, never rising above
    // where they stand at the bottom of the stage.
    const int below = std::max(0, maxCamY - camY);
    // With maxCamY 1000 and camY 200, below is 800: the far layer sinks 50 and the near one 96,
    // capped from 100.
    return std::min(layer == 1 ? below / 16 : below / 8, 96);
}

void StageBackdrop::draw(int area, int camX, int camY, int maxCamY) {
    if (area < 0 || area >= AREA_COUNT) area = AREA_MANOR;
    if (!loaded_[area]) load(area);
    kit::drawImage(0, 0, layers_[area][0], false);
    for (int layer = 1; layer <= 2; ++layer) {
        const int h = layers_[area][layer];
        int w = 0;
        // A scrolling layer without a usable picture is skipped; layer 0 is drawn regardless.
        if (!kit::getImageSize(h, &w, nullptr) || w <= 0) continue;
        const int y = layerY(layer, camY, maxCamY);
        // Starting at or left of 0 and stepping by the picture's own width fills the screen for a
        // picture of any width.
        for (int x = layerX(layer, camX) % w; x < kit::SCREEN_W; x += w) kit::drawImage(x, y, h, true);
    }
    // While the camera stands, the kit copies the three layers as one.
    kit::markBackground();
}

// ---------------------------------------------------------------- effects

void Effects::reset() {
    for (Effect& e : effects_) e = Effect{};
    flash_ = 0;
}

Effects::Effect* Effects::free() {
    // The first free slot wins. With the pool full, a new effect is dropped without a word.
    for (Effect& e : effects_)
        if (e.kind == 0) return &e;
    return nullptr;
}

void Effects::sparkle(int x, int y, int points) {
    // kind 1 is a sparkle, possibly with points; kind 2 is dust; 0 marks a free slot.
    if (Effect* e = free()) *e = Effect{1, 0, x, y, points};
}

void Effects::dust(int x, int y) {
    if (Effect* e = free()) *e = Effect{2, 0, x, y, 0};
}

void Effects::flash() { flash_ = FLASH_FRAMES; }

void Effects::step() {
    for (Effect& e : effects_) {
        if (e.kind == 0) continue;
        e.age += 1;
        // A sparkle lasts for the longer of its glint and its number, so both finish drawing.
        const int life = e.kind == 1 ? std::max(SPARKLE_FRAMES, POINTS_FRAMES) : DUST_FRAMES;
        if (e.age >= life) e = Effect{};
    }
    if (flash_ > 0) flash_ -= 1;
}

int Effects::live() const {
    int n = 0;
    for (const Effect& e : effects_) n += e.kind != 0;
    return n;
}

void Effects::draw(int camX, int camY, const int* fx) const {
    for (const Effect& e : effects_) {
        if (e.kind == 0) continue;
        const int sx = e.x - camX, sy = e.y - camY;
        if (e.kind == 1) {
            // age * 4 / SPARKLE_FRAMES steps through the four sparkle cells 0..3; the dust uses
            // cells 4..7.
            if (e.age < SPARKLE_FRAMES) kit::drawImage(sx - 16, sy - 16, fx[e.age * 4 / SPARKLE_FRAMES], true);
            if (e.points > 0) {
                char text[16];
                std::snprintf(text, sizeof text, "+%d", e.points);
                // Rises and fades over its last third.
                const int fadeFrom = POINTS_FRAMES * 2 / 3;
                // The number rises half a pixel a frame. With a 60-frame life it fades from frame
                // 40, and at frame 50 its alpha is 255 * 10 / 20 = 127.
                const int alpha = e.age < fadeFrom ? 255 : 255 * (POINTS_FRAMES - e.age) / (POINTS_FRAMES - fadeFrom);
                kit::setFontSize(12);
                const int w = kit::getStringWidth(text);
                kit::setBlendMode(kit::BLEND_ALPHA, alpha);
                drawOutlined(sx - w / 2, sy - 24 - e.age / 2, text, e.points >= 5000 ? GOLD_LIGHT : 0xFFFFFF, 0x1a1423);
                // The blend mode and the font size are set back, to none and 16, for whatever is
                // drawn next.
                kit::setBlendMode(kit::BLEND_NONE, 255);
                kit::setFontSize(16);
            }
        } else {
            // The puff's cell lies where the character's cell lies: its
            // bottom row on her feet.
            kit::drawImage(sx - 16, sy - 30, fx[4 + std::min(3, e.age * 4 / DUST_FRAMES)], true);
        }
    }
}

void Effects::drawFlash() const {
    if (flash_ <= 0) return;
    // Strongest, at alpha 150, on the frame of flash(), then falls by equal steps each step().
    kit::setBlendMode(kit::BLEND_ALPHA, 150 * flash_ / FLASH_FRAMES);
    kit::drawBox(0, 0, kit::SCREEN_W, kit::SCREEN_H, 0xFFFFFF, true);
    kit::setBlendMode(kit::BLEND_NONE, 255);
}

// ----------------------------------------------------------------- panels

namespace {
int panelFrame = -1;
// Once tried, a missing frame is not looked for again each draw. Calling reloadPanelFrame again
// loads it afresh.
bool panelFrameTried = false;
}  // namespace

void reloadPanelFrame() {
    panelFrameTried = true;
    // Optional: without it the panel is drawn in plain boxes, unlogged.
    panelFrame = kit::loadImage("data/img/panel_frame.png");
}

void drawPanel(int x1, int y1, int x2, int y2) {
    if (!panelFrameTried) reloadPanelFrame();
    const int w = x2 - x1, h = y2 - y1;
    int fw = 0, fh = 0;
    // The frame is a 96x96 picture of nine 32-pixel cells: corners, edges and middle. A smaller
    // panel, or a picture of another size, gets the plain boxes instead.
    if (kit::getImageSize(panelFrame, &fw, &fh) && fw == 96 && fh == 96 && w >= 64 && h >= 64) {
        constexpr int C = 32;
        // The middle of the picture, stretched by repeating it.
        for (int y = y1 + C; y < y2 - C; y += C)
            for (int x = x1 + C; x < x2 - C; x += C)
                kit::drawRectImage(x, y, C, C, std::min(C, x2 - C - x), std::min(C, y2 - C - y), panelFrame, true);
        for (int x = x1 + C; x < x2 - C; x += C) {
            const int cw = std::min(C, x2 - C - x);
            // The edges repeat the middle cells of the picture's top and bottom rows, then of its
            // left and right columns.
            kit::drawRectImage(x, y1, C, 0, cw, C, panelFrame, true);
            kit::drawRectImage(x, y2 - C, C, 2 * C, cw, C, panelFrame, true);
        }
        for (int y = y1 + C; y < y2 - C; y += C) {
            const int ch = std::min(C, y2 - C - y);
            kit::drawRectImage(x1, y, 0, C, C, ch, panelFrame, true);
            kit::drawRectImage(x2 - C, y, 2 * C, C, C, ch, panelFrame, true);
        }
        // Corners are drawn last, over the ends of the edges.
        kit::drawRectImage(x1, y1, 0, 0, C, C, panelFrame, true);
        kit::drawRectImage(x2 - C, y1, 2 * C, 0, C, C, panelFrame, true);
        kit::drawRectImage(x1, y2 - C, 0, 2 * C, C, C, panelFrame, true);
        kit::drawRectImage(x2 - C, y2 - C, 2 * C, 2 * C, C, C, panelFrame, true);
        return;
    }
    kit::drawBox(x1, y1, x2, y2, NAVY, true);
    kit::drawBox(x1, y1, x2, y2, GOLD, false);
    kit::drawBox(x1 + 1, y1 + 1, x2 - 1, y2 - 1, GOLD, false);
    kit::drawBox(x1 + 4, y1 + 4, x2 - 4, y2 - 4, NAVY_LIGHT, false);
}

void drawOutlined(int x, int y, const char* text, unsigned colour, unsigned outline) {
    // The outline is the text drawn at all eight one-pixel neighbours, with the text itself drawn
    // on top.
    static const int OFFSETS[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (const auto& o : OFFSETS) kit::drawString(x + o[0], y + o[1], text, outline);
    kit::drawString(x, y, text, colour);
}

void drawBand(int grown) {
    if (finished()) {
        drawPanel(16, 168, 624, 312);
        return;
    }
    // In the classic look, grown counts 32-pixel steps. The top bar grows from the left and the
    // bottom bar from the right, each reaching the full 640 at 20. The finished look ignores
    // grown.
    kit::drawBox(0, 180, 640, 300, 0x000000, true);
    kit::drawBox(0, 180, 32 * grown, 183, 0xFFFFFF, true);
    kit::drawBox(32 * (20 - grown), 300, 640, 303, 0xFFFFFF, true);
}

void drawMenuBox(int x1, int y1, int x2, int y2, unsigned fill, unsigned edge) {
    if (finished()) {
        // The frame stands a little outside the box, clear of the text the
        // screen lays out inside it.
        constexpr int OUT = 10;
        // Clamped to the screen, so a box near an edge still gets a whole frame.
        drawPanel(std::max(0, x1 - OUT), std::max(0, y1 - OUT), std::min(kit::SCREEN_W, x2 + OUT),
                  std::min(kit::SCREEN_H, y2 + OUT));
        return;
    }
    kit::drawBox(x1, y1, x2, y2, fill, true);
    if (edge != NO_EDGE) kit::drawBox(x1, y1, x2, y2, edge, false);
}

unsigned chosenColour(unsigned classic) { return finished() ? GOLD_LIGHT : classic; }

void styleTextInput() {
    kit::TextInputStyle style;
    if (finished()) {
        // Only the finished look sets these. The classic look passes a fresh default style, so
        // switching back undoes them.
        style.panel = [](int x1, int y1, int x2, int y2) { drawMenuBox(x1, y1, x2, y2, NAVY); };
        style.label = GOLD_LIGHT;
        style.hint = 0xc8d0ec;
        style.refused = 0xff6a78;
        style.fieldFill = 0x0c0e24;
        style.fieldEdge = GOLD;
        style.gridCursor = NAVY_LIGHT;
    }
    kit::setTextInputStyle(style);
}

int drawPlate(int x, int y, int h, const char* text, unsigned colour) {
    // 14 pixels of room on each side of the text. The width is returned so a caller can place the
    // next plate after it.
    const int w = kit::getStringWidth(text) + 28;
    kit::drawBox(x, y, x + w, y + h, NAVY, true);
    kit::drawBox(x, y, x + w, y + h, GOLD, false);
    kit::drawBox(x + 1, y + 1, x + w - 1, y + h - 1, GOLD, false);
    drawOutlined(x + 14, y + (h - kit::getFontSize()) / 2, text, colour, 0x1a1423);
    return w;
}

// ------------------------------------------------------------ transitions

namespace {
int fadeScene = -1;
int fadeFrame = FADE_FRAMES;
int fadeNow = 0;
}  // namespace

void afterDraw(int scene) {
    // Any new scene index restarts the count, so the first drawn scene and every change fade in.
    if (scene != fadeScene) {
        fadeScene = scene;
        fadeFrame = 0;
    }
    fadeNow = 0;
    if (fadeFrame < FADE_FRAMES) {
        // Never fully black. With 15 fade frames, the alpha runs from 255 * 15 / 16 = 239 down to
        // 255 / 16 = 15. In the classic look, the frames are still counted but nothing is drawn.
        if (finished()) fadeNow = 255 * (FADE_FRAMES - fadeFrame) / (FADE_FRAMES + 1);
        fadeFrame += 1;
    }
    if (fadeNow <= 0) return;
    kit::setBlendMode(kit::BLEND_ALPHA, fadeNow);
    kit::drawBox(0, 0, kit::SCREEN_W, kit::SCREEN_H, 0x000000, true);
    kit::setBlendMode(kit::BLEND_NONE, 255);
}

// The darkening drawn on the last frame, 0 when none was drawn.
int fadeAlpha() { return fadeNow; }

void resetFade() {
    // With no scene remembered, the next drawn scene counts as new and fades in.
    fadeScene = -1;
    fadeFrame = FADE_FRAMES;
    fadeNow = 0;
}

// ------------------------------------------------------------------ music

void playTitleMusic(int bgmVolume100) {
    // Switching to the classic look stops the title track when it is playing.
    if (!finished()) {
        stopTitleMusic();
        return;
    }
    // The volume is set on every call, so a changed setting reaches music already playing.
    kit::setMusicVolume(kitVolume(bgmVolume100));
    if (kit::currentMusic() != TITLE_MUSIC) {
        // A missing file is logged once and not played, but it is looked for again on each call.
        if (kit::fileSize(TITLE_MUSIC) < 0) {
            static bool logged = false;
            if (!logged) kit::logAdd((std::string("missing music of the finished look: ") + TITLE_MUSIC).c_str());
            logged = true;
            return;
        }
        kit::playMusic(TITLE_MUSIC, kit::PLAY_LOOP);
    }
}

void stopTitleMusic() {
    // Any other music is left playing.
    if (kit::currentMusic() == TITLE_MUSIC) kit::stopMusic();
}

}  // namespace look
