/*
 * Interprets a story script one line at a time. Tag lines set the current place, clear a place,
 * pick the typing sound, or put a portrait into the current place; any other non-empty line
 * becomes a text line of the page, and an empty line closes the page. readPage() fills a page.
 * tick() is then called once per frame: it types the page's lines out, pauses, and marks the page
 * unloaded so that the caller reads the next one. visibleBytes(), speakerPlace() and speakerName()
 * derive what is drawn from this shared state.
 */
#include "story/adv_script.h"

#include <cstring>
#include <string>

#include "platform/kit.h"

const AdvPlacePos ADV_PLACE_POS[ADV_PLACE_COUNT] = {{40, 40}, {408, 40}, {350, 256}, {0, 256}};

const AdvPortraitTag ADV_PORTRAIT_TAGS[ADV_PORTRAIT_TAG_COUNT] = {
    {"【ナギサ・通常】", PORTRAIT_NAGISA_0},   {"【ナギサ・呆れ】", PORTRAIT_NAGISA_1},
    {"【ナギサ・怒り】", PORTRAIT_NAGISA_2},   {"【ナギサ・笑顔】", PORTRAIT_NAGISA_3},
    {"【ヴェルナ・通常】", PORTRAIT_VERUNA_0}, {"【ヴェルナ・笑顔】", PORTRAIT_VERUNA_0},
    {"【ヴェルナ・笑い】", PORTRAIT_VERUNA_1}, {"【イルゼ・通常】", PORTRAIT_ILSE},
    {"【イルゼ・呆れ】", PORTRAIT_ILSE},       {"【イルゼ・疑問】", PORTRAIT_ILSE},
    {"【イルゼ・驚き】", PORTRAIT_ILSE},       {"【イルゼ・怒り】", PORTRAIT_ILSE},
    {"【ユキカ・通常】", PORTRAIT_YUKIKA},     {"【カスミ・通常】", PORTRAIT_KASUMI},
};

namespace {

// The scripts are Shift_JIS, so the portrait tags are compared in it too.
const std::string& sjisTag(int i) {
    // The tags are converted on the first call only, and that copy serves every later comparison.
    static std::string tags[ADV_PORTRAIT_TAG_COUNT];
    static bool made = false;
    if (!made) {
        for (int k = 0; k < ADV_PORTRAIT_TAG_COUNT; ++k) tags[k] = kit::utf8ToSjis(ADV_PORTRAIT_TAGS[k].utf8);
        made = true;
    }
    return tags[i];
}

}  // namespace

CadvScript::CadvScript() {
    // -1 marks an empty place, and a portrait that has no image yet.
    for (int& h : placeImage) h = -1;
    for (int& p : placePortrait) p = -1;
    for (int& h : portraitImage) h = -1;
}

void CadvScript::setPortraitImages(const int* handles) {
    for (int& shown : placeImage) {
        // Only places already showing an image are moved: each takes the new handle of the first
        // portrait whose old handle it matches.
        if (shown == -1) continue;
        for (int p = 0; p < PORTRAIT_COUNT; ++p) {
            if (portraitImage[p] == shown) {
                shown = handles[p];
                break;
            }
        }
    }
    for (int p = 0; p < PORTRAIT_COUNT; ++p) portraitImage[p] = handles[p];
}

void CadvScript::setTypingSounds(int se0, int se1) {
    typingSe[0] = se0;
    typingSe[1] = se1;
}

void CadvScript::start() {
    for (int& h : placeImage) h = -1;
    for (int& p : placePortrait) p = -1;
    pageWaiting = 0;
    pageLoaded = false;
    pageLineCount = 0;
    typingLine = 0;
    for (int& t : lineTicks) t = 0;
    currentTypingSe = typingSe[0];
}

bool CadvScript::takeLine(const char* line) {
    if (line[0] == 0) {
        pageLoaded = true;
        typingLine = 0;
        return true;
    }
    static const char* const PLACE_TAGS[] = {"<IMAGE_PLACE_0>", "<IMAGE_PLACE_1>", "<IMAGE_PLACE_2>",
                                             "<IMAGE_PLACE_3>", "<IMAGE_PLACE_4>"};
    static const char* const CLEAR_TAGS[] = {"<IMAGE_CLEAR_0>", "<IMAGE_CLEAR_1>", "<IMAGE_CLEAR_2>",
                                             "<IMAGE_CLEAR_3>"};
    // Place tags run up to ADV_NO_PLACE inclusive, so <IMAGE_PLACE_4> can select the place that
    // means nobody is speaking; clear tags stop at the last real place.
    for (int i = 0; i <= ADV_NO_PLACE; ++i) {
        if (std::strcmp(line, PLACE_TAGS[i]) == 0) {
            currentPlace = i;
            return false;
        }
    }
    for (int i = 0; i < ADV_PLACE_COUNT; ++i) {
        if (std::strcmp(line, CLEAR_TAGS[i]) == 0) {
            placeImage[i] = -1;
            placePortrait[i] = -1;
            return false;
        }
    }
    if (std::strcmp(line, "<SE_SET_0>") == 0) {
        currentTypingSe = typingSe[0];
        return false;
    }
    if (std::strcmp(line, "<SE_SET_1>") == 0) {
        currentTypingSe = typingSe[1];
        return false;
    }
    for (int i = 0; i < ADV_PORTRAIT_TAG_COUNT; ++i) {
        // Matching is on the whole line, so a tag with text after it on the same line is kept as a
        // text line.
        if (sjisTag(i) == line) {
            // With no place current there is nowhere to put the portrait.
            if (currentPlace >= 0 && currentPlace < ADV_PLACE_COUNT) {
                // Several tags share one portrait, so placePortrait records which portrait it is;
                // speakerName needs it to pick the name.
                placeImage[currentPlace] = portraitImage[ADV_PORTRAIT_TAGS[i].portrait];
                placePortrait[currentPlace] = ADV_PORTRAIT_TAGS[i].portrait;
            }
            return false;
        }
    }
    // A text line. The window has room for four; further lines are dropped.
    if (pageLineCount < PAGE_LINE_MAX) {
        // At most 511 bytes are copied and the last byte is forced to 0, so an overlong line is
        // cut and stays terminated.
        std::strncpy(pageLine[pageLineCount], line, ADV_LINE_BUFFER - 1);
        pageLine[pageLineCount][ADV_LINE_BUFFER - 1] = 0;
        pageLineCount += 1;
    }
    return false;
}

void CadvScript::beginPage() {
    // Entries this page does not fill must not show an earlier page's text.
    for (auto& l : pageLine) l[0] = 0;
    pageLineCount = 0;
    typingLine = 0;
}

void CadvScript::readPage(const LineReader& readLine) {
    beginPage();
    while (!pageLoaded) {
        if (!readLine(lineBuffer, ADV_LINE_BUFFER)) {
            lineBuffer[0] = 0;  // the end of the script closes the page
        }
        // The return value is not needed here: the pageLoaded flag that takeLine sets ends the
        // loop.
        takeLine(lineBuffer);
    }
}

void CadvScript::endTyping() {
    pageWaiting = 1;
    // The pause counts the tick that ended typing, because tick() starts counting down within that
    // same call.
    pageWaitTimer = PAGE_WAIT_FRAMES;
}

bool CadvScript::tick() {
    bool sound = false;
    if (pageWaiting == 0) {
        if (typingLine >= pageLineCount) {
            // A page of tags only: nothing to type, just the pause.
            endTyping();
        } else {
            // Two bytes appear every TYPE_TICKS frames. For a 10-byte line, t = 20 shows all 10
            // bytes; t = 24 gives 12 > 10, so typing moves on four frames after the line is
            // complete.
            int t = ++lineTicks[typingLine];
            if (t % TYPE_TICKS == 0) sound = true;
            if (static_cast<std::size_t>(2 * (t / TYPE_TICKS)) > std::strlen(pageLine[typingLine])) {
                typingLine += 1;
                if (typingLine >= pageLineCount) endTyping();
            }
        }
    }
    if (pageWaiting == 1) {
        pageWaitTimer -= 1;
        if (pageWaitTimer <= 0) {
            // The page is emptied and marked unloaded, so the scene reads the next page on its
            // next update. The old text stays in pageLine until beginPage, but zero ticks give n =
            // 0 in visibleBytes.
            pageLineCount = 0;
            for (int& t : lineTicks) t = 0;
            pageLoaded = false;
            pageWaiting = 0;
        }
    }
    return sound;
}

int CadvScript::visibleBytes(int line) const {
    if (line < 0 || line >= PAGE_LINE_MAX) return 0;
    std::size_t len = std::strlen(pageLine[line]);
    // With lineTicks at 9, n is 2 * (9 / 4) = 4 bytes, which is then cut back so that no two-byte
    // character is split.
    std::size_t n = static_cast<std::size_t>(2 * (lineTicks[line] / TYPE_TICKS));
    if (n > len) n = len;
    return static_cast<int>(kit::sjisWholePrefix(pageLine[line], n));
}

int CadvScript::speakerPlace() const {
    // currentPlace 4 (nobody), or any value outside the places, gives -1.
    int current = (currentPlace >= 0 && currentPlace < ADV_PLACE_COUNT) ? placeImage[currentPlace] : -1;
    if (current == -1) return -1;
    int speaker = -1;
    // The last place showing the current image wins: with the same handle in places 1 and 3, the
    // speaker is drawn at place 3.
    for (int i = 0; i < ADV_PLACE_COUNT; ++i)
        if (placeImage[i] == current) speaker = i;
    return speaker;
}

const char* CadvScript::speakerName(bool english) const {
    if (speakerPlace() == -1) return nullptr;
    // Because speakerPlace() is not -1, currentPlace is a valid index here.
    switch (placePortrait[currentPlace]) {
    case PORTRAIT_YUKIKA: return english ? "Yukika" : "ユキカ";
    case PORTRAIT_KASUMI: return english ? "Kasumi" : "カスミ";
    case PORTRAIT_ILSE: return english ? "Ilse" : "イルゼ";
    case PORTRAIT_VERUNA_0:
    case PORTRAIT_VERUNA_1: return english ? "Veruna" : "ヴェルナ";
    case PORTRAIT_NAGISA_0:
    case PORTRAIT_NAGISA_1:
    case PORTRAIT_NAGISA_2:
    case PORTRAIT_NAGISA_3: return english ? "Nagisa" : "ナギサ";
    default: return nullptr;
    }
}
