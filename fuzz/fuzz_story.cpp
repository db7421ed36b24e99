// A whole story script from the input, read through the kit's file layer
// and run by the interpreter frame by frame to its end, with the text of
// every page converted as the scene draws it.
#include <cstring>

#include "fuzz_support.h"
#include "story/adv_script.h"

namespace {
// The frames a script of this size can need, with room to spare: every
// line costs at most 4 x (512 / 2 + 1) frames of typing plus the pause.
long long frameBudget(std::size_t size) { return 200 + static_cast<long long>(size + 1) * 1300; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    fuzz::writeFile("data/txt/opening.txt", data, size);

    static CadvScript script;
    static bool ready = false;
    if (!ready) {
        int handles[PORTRAIT_COUNT];
        for (int i = 0; i < PORTRAIT_COUNT; ++i) handles[i] = 100 + i;
        script.setPortraitImages(handles);
        script.setTypingSounds(7, 8);
        ready = true;
    }
    // As in the game, the place chosen last survives into the next story.
    script.start();
    const int file = kit::fileOpen("data/txt/opening.txt");
    FUZZ_CHECK(file != 0);

    const long long budget = frameBudget(size);
    long long frame = 0;
    for (; frame < budget; ++frame) {
        if (!script.pageLoaded && kit::fileEof(file) != 0) break;
        bool changed = false;
        if (!script.pageLoaded) {
            script.readPage([file](char* buf, int n) { return kit::fileGets(buf, n, file) != -1; });
            changed = true;
        }
        const int lineBefore = script.typingLine;
        // What is shown changes only when the typing sound plays, a line
        // or the page ends: checking those frames covers every state the
        // scene draws without scanning four lines on each frame.
        changed = script.tick() || changed || script.typingLine != lineBefore || !script.pageLoaded;
        FUZZ_CHECK(script.pageLineCount >= 0 && script.pageLineCount <= PAGE_LINE_MAX);
        if (!changed) continue;
        const int speaker = script.speakerPlace();
        FUZZ_CHECK(speaker >= -1 && speaker < ADV_PLACE_COUNT);
        for (int i = 0; i < PAGE_LINE_MAX; ++i) {
            const int n = script.visibleBytes(i);
            FUZZ_CHECK(n >= 0 && static_cast<std::size_t>(n) <= std::strlen(script.pageLine[i]));
            // The draw converts the visible part of each line; once per
            // page, when it is fully typed, is enough to cover it.
            if (n > 0 && script.pageWaiting == 1 && script.pageWaitTimer == PAGE_WAIT_FRAMES - 1)
                (void)kit::sjisToUtf8(script.pageLine[i], static_cast<std::size_t>(n));
        }
    }
    // Every script ends: the scene never hangs on what a file holds.
    FUZZ_CHECK(frame < budget);
    kit::fileClose(file);
    return 0;
}
