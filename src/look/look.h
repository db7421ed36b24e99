// The finished look: backdrops behind the stages and stories, feedback
// effects, fades between screens and framed panels, chosen beside the
// classic look with "look = finished" in settings.ini. It only draws (and
// plays the title's music): no rule, no frame count and no record depends
// on it, and with the classic look none of it is drawn.
#pragma once

#include <string>

#include "rules/stage.h"

namespace look {

// ------------------------------------------------------------- the setting
// Whether the finished look is chosen now (read from the settings in
// memory, so a change on the options screen shows at once).
bool finished();
// Chooses a look and writes settings.ini.
void setFinished(bool on);

// Loads a picture of the look. A missing picture gives -1 (drawn as
// nothing) and one line in log.txt, once per path for the whole run.
int loadPicture(const char* path);
// As loadPicture, cut into cells of cellW x cellH, row by row.
void loadPictureCells(const char* path, int total, int across, int down, int cellW, int cellH, int* out);

// ------------------------------------------------------------------ areas
// The regions of the map, each with its set of stage backdrops: the main
// route in the manor, and the four extra routes.
enum Area { AREA_MANOR = 0, AREA_FOREST, AREA_ROCK, AREA_SNOW, AREA_SEA, AREA_COUNT };

// The area of a map stage (a stage outside the map: the manor).
int areaOfStage(int stage);
// The set's name in file names and stage files ("manor", "forest", ...).
const char* areaKey(int area);
// The area a set name names (without regard to case), -1 for none.
int areaByKey(const std::string& key);
// The area's name on the start panel, in the language shown.
const char* areaName(int area);
// The backdrop set a stage file names for itself: a block comment
// "/* backdrop NAME */" anywhere in the text (the stage reader skips block
// comments). "" when it names none.
std::string namedBackdrop(const std::string& text);
// The area whose backdrops a stage shows: the set its main layer or block
// table names, else its area on the map.
int backdropArea(const StageBytes& stage);

// -------------------------------------------------------------- backdrops
// The three layers of a stage's backdrop: the far sky, fixed, and two
// layers that tile horizontally and move slower than the camera.
class StageBackdrop {
public:
    // The pictures were released (a window switch): load them again when
    // next drawn.
    void forget();
    // Draws the backdrop of an area for a camera within its limits.
    void draw(int area, int camX, int camY, int maxCamY);
    // Where a layer's left edge and top are drawn for a camera (layer 1 or 2).
    static int layerX(int layer, int camX);
    static int layerY(int layer, int camY, int maxCamY);

private:
    void load(int area);
    int loaded_[AREA_COUNT] = {};  // 0 not yet, 1 loaded (possibly missing)
    int layers_[AREA_COUNT][3] = {};
};

// ---------------------------------------------------------------- effects
// Short-lived pictures in stage coordinates: a sparkle with the points
// rising where a gem or the coin was taken, a puff of dust on landing, a
// flash on death. Stepped once an update, drawn once a frame.
class Effects {
public:
    static constexpr int MAX = 64;
    static constexpr int SPARKLE_FRAMES = 16;
    static constexpr int POINTS_FRAMES = 40;
    static constexpr int DUST_FRAMES = 12;
    static constexpr int FLASH_FRAMES = 10;

    struct Effect {
        int kind = 0;  // 0 none, 1 sparkle, 2 dust
        int age = 0;
        int x = 0, y = 0;  // stage pixels: a sparkle's centre, the dust's feet
        int points = 0;
    };

    void reset();
    void sparkle(int x, int y, int points);
    void dust(int x, int y);
    void flash();
    void step();
    // fx: 8 cells, 0-3 sparkle, 4-7 dust (handles, -1 for none).
    void draw(int camX, int camY, const int* fx) const;
    // Drawn over the whole screen, after everything else of the stage.
    void drawFlash() const;

    const Effect& at(int i) const { return effects_[i]; }
    int flashLeft() const { return flash_; }
    int live() const;

private:
    Effect* free();
    Effect effects_[MAX];
    int flash_ = 0;
};

// ----------------------------------------------------------------- panels
// The manor's panel: navy with a gold frame (or the nine-slice picture
// panel_frame.png, 96x96 with 32-pixel corners, when there is one).
void drawPanel(int x1, int y1, int x2, int y2);
// Loads panel_frame.png again (after the pictures were released).
void reloadPanelFrame();
constexpr unsigned NAVY = 0x1f2140;
constexpr unsigned NAVY_LIGHT = 0x34448a;
constexpr unsigned GOLD = 0xf2c14e;
constexpr unsigned GOLD_LIGHT = 0xfff0a0;
// Text with a one-pixel outline all round.
void drawOutlined(int x, int y, const char* text, unsigned colour, unsigned outline);
// A small navy plate with a gold edge, h tall, its text (in the font size
// set now) outlined in the middle: a speaker's name, whose run the ghost is.
// Returns the plate's width.
int drawPlate(int x, int y, int h, const char* text, unsigned colour);

// ------------------------------------------------------------ menu panels
// What the menu screens draw their boxes with, so that each looks the part
// in either look without knowing which is chosen.
//
// The band across the middle that asks a question ("return to the title?")
// or carries a message: in the classic look black between two white lines
// that grow in from the sides over 20 frames (grown: frames so far); in the
// finished look the manor's panel across the middle, whole at once.
void drawBand(int grown);
// A menu's box: the classic fill, and a one-pixel edge unless edge is
// NO_EDGE; in the finished look the manor's panel, its frame a little
// outside the box (within the screen).
constexpr unsigned NO_EDGE = 0xFFFFFFFFu;
void drawMenuBox(int x1, int y1, int x2, int y2, unsigned fill, unsigned edge = NO_EDGE);
// The colour of a menu's chosen line: the classic one, or the manor's gold.
unsigned chosenColour(unsigned classic);
// Dresses the kit's text input box (an ID, a password, a name) in the look
// chosen now, before it opens: the kit's own box in the classic look, the
// manor's panels, navy and gold in the finished one.
void styleTextInput();

// ------------------------------------------------------------ transitions
constexpr int FADE_FRAMES = 12;  // a fifth of a second
// Called by the frame after every frame's draw: a screen that was just
// entered fades in from black while it already runs. The first frame
// after a change of screen starts the fade.
void afterDraw(int scene);
// How dark the fade makes this frame (0 none .. 255 black), for tests.
int fadeAlpha();
void resetFade();

// ------------------------------------------------------------------ music
constexpr const char* TITLE_MUSIC = "data/wav/title.mp3";
// The title's music, when the finished look is chosen; stopped otherwise.
void playTitleMusic(int bgmVolume100);
void stopTitleMusic();

}  // namespace look
