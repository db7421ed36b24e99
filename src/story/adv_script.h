// The story script interpreter: tags, pages and typing, with no window and
// no files of its own, so that its rules can be run and checked anywhere.
// The scene (adv.h) feeds it lines from the script file, plays the typing
// sound when asked and draws what it holds.
#pragma once

#include <cstddef>
#include <functional>

constexpr int PAGE_LINE_MAX = 4;
constexpr int TYPE_TICKS = 4;
constexpr int PAGE_WAIT_FRAMES = 120;
constexpr int ADV_LINE_BUFFER = 512;
constexpr int ADV_PLACE_COUNT = 4;
constexpr int ADV_NO_PLACE = 4;  // "<IMAGE_PLACE_4>": nobody is speaking

// The portrait images, one handle each; several tags may share one.
enum AdvPortrait {
    PORTRAIT_YUKIKA,
    PORTRAIT_KASUMI,
    PORTRAIT_ILSE,
    PORTRAIT_VERUNA_0,
    PORTRAIT_VERUNA_1,
    PORTRAIT_NAGISA_0,
    PORTRAIT_NAGISA_1,
    PORTRAIT_NAGISA_2,
    PORTRAIT_NAGISA_3,
    PORTRAIT_COUNT,
};

// Where the portrait of each place is drawn (top-left corner).
struct AdvPlacePos {
    int x;
    int y;
};
extern const AdvPlacePos ADV_PLACE_POS[ADV_PLACE_COUNT];

// The portrait tag (as UTF-8, as the script author writes it) and its image.
struct AdvPortraitTag {
    const char* utf8;
    AdvPortrait portrait;
};
constexpr int ADV_PORTRAIT_TAG_COUNT = 14;
extern const AdvPortraitTag ADV_PORTRAIT_TAGS[ADV_PORTRAIT_TAG_COUNT];

class CadvScript {
public:
    // Reads one line (without its line end) into buf; false at the end of
    // the script.
    using LineReader = std::function<bool(char* buf, int size)>;

    CadvScript();

    // Handles the portrait tags put into places. Places that show an image
    // of the old set are moved to the same image of the new set, so a
    // reload after a window-mode switch keeps the portraits on screen.
    void setPortraitImages(const int* handles);
    void setTypingSounds(int se0, int se1);

    // A story starts: empty places, no page, the first typing sound. The
    // current place is kept, as the next story may rely on it.
    void start();

    // Acts on one line of the script. True when it closed the page.
    bool takeLine(const char* line);
    // Reads lines until the page is closed. The end of the script closes a
    // last page that lacks its empty line.
    void readPage(const LineReader& readLine);
    // One frame of typing or pausing. True when the typing sound plays.
    bool tick();

    // Bytes of page line i shown now, cut back to whole characters.
    int visibleBytes(int line) const;
    // The place drawn opaque on top, or -1 when nobody is speaking.
    int speakerPlace() const;
    // The name of whoever speaks (the portrait put into the current place
    // last), in English or in the scripts' Japanese; nullptr when nobody does.
    const char* speakerName(bool english) const;

    bool pageLoaded = false;
    int currentPlace = 0;
    int placeImage[ADV_PLACE_COUNT];
    // The portrait (AdvPortrait) each place shows, -1 for none.
    int placePortrait[ADV_PLACE_COUNT];
    int currentTypingSe = -1;
    int typingSe[2] = {-1, -1};
    char lineBuffer[ADV_LINE_BUFFER] = {};
    char pageLine[PAGE_LINE_MAX][ADV_LINE_BUFFER] = {};
    int pageWaiting = 0;
    int pageWaitTimer = 0;
    int lineTicks[PAGE_LINE_MAX] = {};
    int pageLineCount = 0;
    int typingLine = 0;
    int portraitImage[PORTRAIT_COUNT];

private:
    void beginPage();
    void endTyping();
};
