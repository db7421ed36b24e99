// The game's kit: every service the game needs from the machine, in the
// game's own terms. Only src/platform/ includes SDL, curl or iconv; the rest
// of the game talks to this header.
//
// Conventions shared by every operation:
//  - Handles are ints. A failed load gives -1; every operation on -1 or on
//    an unknown handle does nothing (draws nothing, plays nothing).
//  - Colours are 0xRRGGBB values (getColor builds one).
//  - Paths are relative to the game folder; the kit decides where they
//    resolve (see resolvePath).
#pragma once

#include <cstdint>
#include <cstdio>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace kit {

using Color = std::uint32_t;

constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 480;

// ---------------------------------------------------------------- lifecycle
struct HeadlessOptions;  // see headless.h

// Which machine the kit drives: a window, or a headless run. Chosen once,
// before anything else.
void selectWindowBackend();
void selectHeadlessBackend(const HeadlessOptions& options);

void setWindowTitle(const char* title);
// 1 windowed, 0 full screen. Before init() it only records the wish; after,
// it switches and releases every image handle: the game loads all its
// pictures again after a switch, and releasing them first keeps those
// reloads from piling up copies.
void setWindowMode(int windowed);
void setGraphMode(int width, int height, int colourBits, int refreshRate);
// 0 on success, -1 when the window, renderer or font cannot be set up.
int init();
void end();
// Pump window messages. Non-zero when the loop must end: -1 when the window
// was closed (or the kit is not up), 1 when a headless run's frame budget
// is used up (the run is cut, as a kill would cut it).
int processMessage();
void clearScreen();
void flip();

// ------------------------------------------------------------------- images
int loadImage(const char* path);
// Cuts the picture into total cells of cellW x cellH, row by row, and writes
// their handles into out. Returns 0, or -1 (and out all -1) on failure.
int loadImageCells(const char* path, int total, int across, int down, int cellW, int cellH, int* out);
// A new picture made from one already loaded: every pixel's colour moved
// amount/255 of the way to toward, its alpha kept (255 gives a silhouette).
// -1 when there is no such picture.
int tintedImage(int handle, Color toward, int amount);
void drawImage(int x, int y, int handle, bool transparent);
void drawRectImage(int x, int y, int srcX, int srcY, int w, int h, int handle, bool transparent);
void drawImageMirrored(int x, int y, int handle, bool transparent);
// The whole picture stretched or shrunk to w x h, each pixel the nearest of
// the picture's (the editor's small cells).
void drawImageScaled(int x, int y, int w, int h, int handle, bool transparent);
void drawPixel(int x, int y, Color c);
// Filled (or outlined) box from (x1, y1) inclusive to (x2, y2) exclusive.
void drawBox(int x1, int y1, int x2, int y2, Color c, bool filled);
// What this frame has drawn so far is its background (scenery behind a
// stage): when a frame draws the very background the frame before it drew,
// the kit keeps a copy of it and from then on copies that instead of
// drawing it again, as long as it stays the same.
void markBackground();
enum { BLEND_NONE = 0, BLEND_ALPHA = 1 };
void setBlendMode(int mode, int param);
Color getColor(int r, int g, int b);
bool getImageSize(int handle, int* w, int* h);
// Number of image handles alive (for tests: reloads must not pile up).
int liveImageCount();
// Releases every image handle, for a game that is about to load all its
// pictures again (as after a window switch).
void releaseImages();

// --------------------------------------------------------------------- text
void setFontSize(int size);
void setFontThickness(int thickness);
int getFontSize();
// Draws a UTF-8 text at (x, y) in the current font.
void drawString(int x, int y, const char* utf8, Color c);
// Width in pixels of a UTF-8 text drawn in the current font.
int getStringWidth(const char* utf8);
// Shift_JIS (CP932) bytes to UTF-8. A double-byte character cut in half at
// the end is dropped; invalid bytes become '?'.
std::string sjisToUtf8(const char* bytes, std::size_t length);
std::string sjisToUtf8(const std::string& bytes);
// UTF-8 to CP932; characters CP932 cannot hold become '?'.
std::string utf8ToSjis(const std::string& utf8);
// Whether a byte opens a two-byte Shift_JIS (CP932) character.
constexpr bool isSjisLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// Byte length of the longest prefix of the first n bytes of a Shift_JIS
// text that holds only whole characters; a zero byte ends the text. Every
// cut of a Shift_JIS text goes through here, so none splits a character.
std::size_t sjisWholePrefix(const char* text, std::size_t n);

// -------------------------------------------------------------------- sound
enum { PLAY_NORMAL = 0, PLAY_BACK = 1, PLAY_LOOP = 3 };
// WAV or MP3. -1 when the file is missing or cannot be decoded.
int loadSound(const char* path);
void playSound(int handle, int playType, bool fromTop = true);
void stopSound(int handle);
// 0..255
void setSoundVolume(int handle, int volume);
bool isSoundPlaying(int handle);
int soundVolume(int handle);  // -1 for no such handle
void playMusic(const char* path, int playType);
void stopMusic();
void setMusicVolume(int volume);
// What the music is doing, for tests and the headless runner.
std::string currentMusic();  // empty when stopped
int musicVolume();

// -------------------------------------------------------------------- input
// Bits of the combined keyboard-and-first-joypad word.
enum : std::uint32_t {
    IN_DOWN = 1u << 0,
    IN_LEFT = 1u << 1,
    IN_RIGHT = 1u << 2,
    IN_UP = 1u << 3,
    IN_BUTTON1 = 1u << 4,
    IN_BUTTON2 = 1u << 5,
    IN_BUTTON3 = 1u << 6,
    // Not a button of the game's own word: the stage select's "watch the
    // best run" (Tab by default). Bits 7 to 14 carry the extra keys.
    IN_WATCH = 1u << 15,
    // The stage select's "world board of this stage" (B by default).
    IN_BOARD = 1u << 16,
};
constexpr int INPUT_KEY_PAD1 = 0x1001;
std::uint32_t getJoypadInputState(int which = INPUT_KEY_PAD1);
bool isF1Down();
// Modal text input at (x, y) of at most maxChars characters. On confirm the
// text (Shift_JIS bytes, zero-terminated) is written to out (capacity
// maxChars + 1) and 1 is returned; on cancel returns 2 when cancel is
// allowed; -1 on failure. The loop is blocked meanwhile. masked shows one
// '*' per typed character instead of the text (passwords). The buttons held
// when the box closes (the key that closed it) are left out of the input
// word until they are let go: one press, one action.
int inputString(int x, int y, int maxChars, char* out, bool cancelAllowed, bool masked = false);
// What the next input box shows and takes (UTF-8 words, in the language
// the game shows): what is asked above the box, which characters it takes
// and its keys under it, the note beside it when a character was refused,
// and the help under the controller's grid of characters. accepts, when
// set, says whether a character may be typed at all; the rest are refused
// as Shift_JIS cannot hold them. The box is drawn over the picture last
// shown, dimmed.
struct TextInputWords {
    std::string label, allowed, keys, refused, gridHelp;
    std::function<bool(const std::string& utf8Char)> accepts;
};
void setTextInputWords(const TextInputWords& words);
const TextInputWords& textInputWords();
// How the next input box is drawn. By default the kit's own dark panel
// with a gold edge; a game with a look of its own gives its colours and,
// in panel, draws the panels behind the box and behind the controller's
// grid itself (given the rectangle their words take), so that the kit
// needs to know nothing of the game's looks.
struct TextInputStyle {
    std::function<void(int x1, int y1, int x2, int y2)> panel;  // empty: drawn in fill and edge
    Color fill = 0x181830, edge = 0xFFE080;
    Color label = 0xFFE080, hint = 0xC0C0C0, refused = 0xFF4040;
    Color fieldFill = 0x000000, fieldEdge = 0xFFFFFF, text = 0xFFFFFF;
    Color gridFill = 0x000000, gridEdge = 0xFFFFFF, gridCursor = 0xFF0000;
};
void setTextInputStyle(const TextInputStyle& style);
const TextInputStyle& textInputStyle();

// ------------------------------------------------------------------ pointer
// The mouse, in the 640x480 picture's own pixels whatever the window's size.
enum : std::uint32_t { POINTER_LEFT = 1u << 0, POINTER_RIGHT = 1u << 1, POINTER_MIDDLE = 1u << 2 };
struct PointerState {
    // Where the pointer is; inside is false while it is off the picture
    // (over the bars around it, or out of the window), x and y then keep
    // its last place on the picture.
    int x = 0, y = 0;
    bool inside = false;
    // Buttons held in this frame (a click shorter than a frame still counts
    // for one frame), and the wheel's notches turned since the last frame:
    // positive away from the player (up), negative towards.
    std::uint32_t buttons = 0;
    int wheel = 0;
    bool operator==(const PointerState&) const = default;
};
PointerState getPointerState();

// ------------------------------------------------------------ key bindings
// The keys and pad buttons behind the game's buttons. An input is a key
// (codes below PAD_INPUT_BASE, the keyboard's scancodes) or a button of the
// first game controller (PAD_INPUT_BASE + button); both backends build the
// input word from the inputs held through one table of bindings.
enum BoundButton {
    BIND_LEFT,
    BIND_RIGHT,
    BIND_UP,
    BIND_DOWN,
    BIND_BUTTON1,
    BIND_BUTTON2,
    BIND_BUTTON3,
    BIND_WATCH,
    BIND_BOARD,
    BIND_COUNT,
};
constexpr int NO_INPUT = -1;
constexpr int PAD_INPUT_BASE = 512;
// What a player may give one button: two keys and one pad button. The
// defaults hold more (button 1 has four keys), as the game always had; a
// button may keep as many as its defaults hold (maxBoundKeys), so that
// moving one of them away loses no other.
constexpr int MAX_BOUND_KEYS = 2;
struct Binding {
    std::vector<int> keys;  // newest first
    std::vector<int> pads;
    bool operator==(const Binding&) const = default;
};
using Bindings = std::array<Binding, BIND_COUNT>;

// The bit of the input word a bound button sets.
std::uint32_t boundButtonBit(int button);
Bindings defaultBindings();
// The table both backends read from now on (the defaults until set).
void setBindings(const Bindings& table);
const Bindings& bindings();
// On the menu screens Return always decides (button 1) and Escape always
// goes back (button 2), whatever the bindings: no binding can lock the
// player in a menu. The frame turns this on for those screens.
void setMenuKeys(bool on);
// The table the input word is built through now: bindings(), with Return
// and Escape moved to buttons 1 and 2 while the menu keys are on.
const Bindings& inputBindings();
// The platform's names of inputs: "a".."z", "0".."9", "space", "return",
// "kp_enter", "lshift", ..., "pad_a", "pad_start", ... NO_INPUT for a name
// it does not know; "" for a code it has no name for.
int inputByName(const std::string& name);
std::string inputName(int code);
bool isPadInput(int code);
// Whether the key types a character in the text input box (letters,
// digits, punctuation, space): such a key types there even when bound.
bool inputTypesText(int code);
// The most keys and pad buttons a button may hold: two keys and one pad
// button, or as many as its defaults hold.
int maxBoundKeys(int button);
int maxBoundPads(int button);
// Whether a button must keep a keyboard key: the directions and buttons 1
// and 2, without which a keyboard player could not move or leave.
bool bindingNeedsKey(int button);
// "key[, key][, pad_button]": at most two keys and one pad button (or as
// many as the button's defaults hold, for a button 0..BIND_COUNT-1), each
// name once, or "none". False (and out unchanged) for anything else.
bool parseBinding(const std::string& text, Binding& out, int button = -1);
std::string bindingText(const Binding& binding);
// One input that changed its button in a rebinding.
struct InputMove {
    int code;
    int from;  // the button it belonged to, -1 for none
    int to;    // the button it belongs to now, -1 for none
    bool operator==(const InputMove&) const = default;
};
struct BindResult {
    bool done = false;     // false: the table is unchanged
    int keyless = -1;      // refused: the button that would have lost its last key
    std::vector<InputMove> moves;  // the given input first (from == to: it was the button's already)
};
// Gives button the input: a key goes first in its keys (beyond two, the
// oldest drop out), a pad button replaces its pad buttons. An input held by
// another button leaves it. Should that leave a button that needs a key
// (bindingNeedsKey) with none, it takes the other key of the button given
// the input (the two swap); when that button has no other key, nothing
// changes and keyless names the button. Every input that moved is in moves.
BindResult bindInput(Bindings& table, int button, int code);
// The input word for the inputs down now, through the table, with the
// extra keys and pad buttons that always set bits 7 to 14.
std::uint32_t boundWord(const Bindings& table, const std::function<bool(int code)>& down);
// The key or pad button that went down since the last call (NO_INPUT when
// none), whatever it is bound to. F1 is never reported.
int takePressedInput();
// Whether an input is held now, read directly, not through the bindings.
bool isInputDown(int code);

// ---------------------------------------------------------- time and chance
int getNowCount();  // milliseconds
void seedRandom(std::uint32_t seed);
int getRand(int max);  // 0..max inclusive (0 for max <= 0)

// -------------------------------------------------------------------- files
// The kit's file layer (story scripts). fileOpen gives 0 on failure.
int fileOpen(const char* path);
// Reads one line without CR LF into buf (size bytes with the zero). A line
// longer than size - 1 bytes comes back in pieces. Returns -1 at the end.
int fileGets(char* buf, int size, int handle);
// 1 at the end, 0 before it, -1 for a handle that is not an open file.
int fileEof(int handle);
void fileClose(int handle);
// Size of a file in bytes, -1 when it does not exist.
long long fileSize(const char* path);
// Plain file access (save file, stage files) on the resolved path.
std::FILE* openFile(const char* path, const char* mode);
// Writes data to path so that a crash at any moment leaves either the old
// or the new file: a temporary file beside it, flushed, then renamed. A
// file that is there keeps its mode; a new one gets newMode (less the
// umask). A symbolic link stays a link: its target is what is replaced.
bool writeFileAtomic(const char* path, const void* data, std::size_t size, unsigned newMode = 0644);
// Makes the names in a folder (a path on disk) lasting: after a rename or
// a new file, what a crash leaves is the folder as it is now.
bool syncFolder(const char* path);
// Where a relative game path lives on disk. In a game folder (one holding
// the content: the working directory when it is one, else the program's
// own folder) everything lives in that folder; for an installed game the
// content comes from the install prefix and the player's files (HiScore.dat,
// log.txt, data2/st/) from $XDG_DATA_HOME/velmora (or ~/.local/share/velmora),
// as they are for a game folder the player may not write.
std::string resolvePath(const char* path);
// Whether the game's content is where the files resolve. When it is not,
// problem gets one line naming what is missing and where the kit looked.
bool findContent(std::string& problem);
// "" when the player's files can be kept; otherwise one line saying that
// no folder can be written (a game folder the player may not write keeps
// them in the player's data folder instead, and says so in the log there).
const std::string& saveProblem();
// Sets both roots directly ("" is the working directory).
void setFileRoots(const std::string& content, const std::string& player);
// Appends one line to the kit's log, log.txt.
void logAdd(const char* message);

// ------------------------------------------------------------- other services
// A fault that stops the game before it starts: one line on standard error
// and, in the window build, a message box.
void showFatalError(const std::string& message);
// Opens a web page in the player's browser (headless: prints "open-url URL").
void openUrl(const char* url);
// Waits ms milliseconds (headless: not at all).
void sleepMs(int ms);

}  // namespace kit
