// The story interpreter on its own: tags, pages, typing and pausing, fed
// from lines in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "story/adv_script.h"

namespace {

// Turns UTF-8 test text into the Shift_JIS bytes the interpreter compares against, so tag and text
// lines match what the real script files hold.
std::string sj(const char* utf8) { return kit::utf8ToSjis(utf8); }

// Serves the given lines, then reports the end of the script.
struct Lines {
    std::vector<std::string> lines;
    std::size_t next = 0;
    // The reader captures this, so the Lines object must outlive every call; a temporary such as
    // Lines{...}.reader() passed straight to readPage lasts until that full expression ends.
    CadvScript::LineReader reader() {
        return [this](char* buf, int size) {
            // Returning false without touching buf is how the interpreter learns the script has
            // ended, which the last-page test relies on.
            if (next >= lines.size()) return false;
            // At most size - 1 bytes are copied and the buffer is always terminated, so an
            // overlong line is cut short instead of overflowing.
            std::strncpy(buf, lines[next].c_str(), size - 1);
            buf[size - 1] = 0;
            ++next;
            return true;
        };
    }
};

// Each portrait gets a distinct handle, 100 plus its index, so a place's value shows which
// portrait filled it; the typing sounds 7 and 8 show which SE_SET tag ran.
class AdvScript : public ::testing::Test {
protected:
    void SetUp() override {
        for (int p = 0; p < PORTRAIT_COUNT; ++p) handles[p] = 100 + p;
        s.setPortraitImages(handles);
        s.setTypingSounds(7, 8);
        // start() comes after the handles and sounds are set; later tests expect it to put the
        // typing sound back to the first one, 7.
        s.start();
    }
    int handles[PORTRAIT_COUNT];
    CadvScript s;
};

TEST_F(AdvScript, PlaceClearAndSoundTags) {
    struct Case {
        const char* line;
        int place;       // currentPlace after
        int clearedSlot;  // place emptied, -1 none
        int se;          // currentTypingSe after
    };
    const Case cases[] = {
        {"<IMAGE_PLACE_0>", 0, -1, 7}, {"<IMAGE_PLACE_1>", 1, -1, 7}, {"<IMAGE_PLACE_2>", 2, -1, 7},
        {"<IMAGE_PLACE_3>", 3, -1, 7}, {"<IMAGE_PLACE_4>", 4, -1, 7}, {"<IMAGE_CLEAR_0>", 2, 0, 7},
        {"<IMAGE_CLEAR_1>", 2, 1, 7},  {"<IMAGE_CLEAR_2>", 2, 2, 7},  {"<IMAGE_CLEAR_3>", 2, 3, 7},
        {"<SE_SET_1>", 2, -1, 8},      {"<SE_SET_0>", 2, -1, 7},
    };
    for (const Case& c : cases) {
        // A fresh interpreter for each case keeps one tag's effect out of the next case.
        CadvScript t;
        t.setPortraitImages(handles);
        t.setTypingSounds(7, 8);
        t.start();
        // Presetting place 2 and handles 50 to 54 makes a clear visible: only the named slot
        // becomes -1, and currentPlace stays 2.
        t.currentPlace = 2;
        for (int i = 0; i < ADV_PLACE_COUNT; ++i) t.placeImage[i] = 50 + i;
        // SE_SET_0 can only be seen to act if the second sound was current before it.
        if (std::strcmp(c.line, "<SE_SET_0>") == 0) t.currentTypingSe = 8;
        // For every tag, takeLine returns false and pageLineCount stays 0, so a tag never counts
        // as text.
        EXPECT_FALSE(t.takeLine(c.line)) << c.line;
        EXPECT_EQ(t.currentPlace, c.place) << c.line;
        EXPECT_EQ(t.currentTypingSe, c.se) << c.line;
        for (int i = 0; i < ADV_PLACE_COUNT; ++i)
            EXPECT_EQ(t.placeImage[i], i == c.clearedSlot ? -1 : 50 + i) << c.line << " place " << i;
        EXPECT_EQ(t.pageLineCount, 0) << c.line << " is not text";
    }
}

TEST_F(AdvScript, EachPortraitTagFillsTheCurrentPlaceWithItsImage) {
    const struct {
        const char* tag;
        int portrait;
    } cases[] = {
        {"【ナギサ・通常】", PORTRAIT_NAGISA_0}, {"【ナギサ・呆れ】", PORTRAIT_NAGISA_1},
        {"【ナギサ・怒り】", PORTRAIT_NAGISA_2}, {"【ナギサ・笑顔】", PORTRAIT_NAGISA_3},
        {"【ヴェルナ・通常】", PORTRAIT_VERUNA_0}, {"【ヴェルナ・笑顔】", PORTRAIT_VERUNA_0},
        {"【ヴェルナ・笑い】", PORTRAIT_VERUNA_1}, {"【イルゼ・通常】", PORTRAIT_ILSE},
        {"【イルゼ・呆れ】", PORTRAIT_ILSE},     {"【イルゼ・疑問】", PORTRAIT_ILSE},
        {"【イルゼ・驚き】", PORTRAIT_ILSE},     {"【イルゼ・怒り】", PORTRAIT_ILSE},
        {"【ユキカ・通常】", PORTRAIT_YUKIKA},   {"【カスミ・通常】", PORTRAIT_KASUMI},
    };
    for (const auto& c : cases) {
        // start() empties the places between cases, so place 0 staying -1 shows that only the
        // current place, 3, was filled; several tags share one handle, as every variant of one
        // character does.
        s.start();
        s.takeLine("<IMAGE_PLACE_3>");
        s.takeLine(sj(c.tag).c_str());
        EXPECT_EQ(s.placeImage[3], handles[c.portrait]) << c.tag;
        EXPECT_EQ(s.placeImage[0], -1) << c.tag;
        EXPECT_EQ(s.pageLineCount, 0) << c.tag;
    }
}

TEST_F(AdvScript, LinesThatOnlyResembleATagAreText) {
    const std::string cases[] = {
        "<IMAGE_PLACE_1> ", "<image_place_1>", " <SE_SET_1>", "<IMAGE_CLEAR_4>", sj("[ナギサ・通常]"),
        sj("【ナギサ・通常】 "), sj("【ナギサ・泣き】"),
    };
    // Matching is exact: a leading or trailing space, lower case, a clear number past 3, other
    // brackets or an unknown expression all make the line plain text, shown as written and
    // changing no place.
    for (const std::string& line : cases) {
        s.start();
        s.currentPlace = 0;
        s.readPage(Lines{{line, ""}}.reader());
        EXPECT_EQ(s.pageLineCount, 1) << line;
        EXPECT_EQ(std::string(s.pageLine[0]), line);
        EXPECT_EQ(s.currentPlace, 0) << line;
        EXPECT_EQ(s.placeImage[0], -1) << line;
    }
}

TEST_F(AdvScript, TwoLinesTypeInSixteenAndTwelveFramesThenPauseFor120) {
    Lines src{{sj("あいう"), sj("えお"), ""}};
    s.readPage(src.reader());
    ASSERT_TRUE(s.pageLoaded);
    ASSERT_EQ(s.pageLineCount, 2);
    int sounds[2] = {0, 0};
    int lineDoneAt[2] = {0, 0};
    int frame = 0;
    std::vector<int> shown0;
    // Each pass is one tick; typingLine moving on marks the tick a line finished. Two bytes are
    // due every fourth tick, and a line ends once that count passes its length: six bytes end at
    // tick 16, four more at tick 28.
    while (s.pageWaiting == 0 && frame < 100) {
        ++frame;
        int line = s.typingLine;
        // The sound plays on every fourth tick, including the one that ends a line, giving 4 plays
        // for the first line and 3 for the second.
        if (s.tick()) ++sounds[line];
        if (s.typingLine != line) lineDoneAt[line] = frame;
        if (frame <= 16) shown0.push_back(s.visibleBytes(0));
    }
    EXPECT_EQ(lineDoneAt[0], 16);
    EXPECT_EQ(lineDoneAt[1], 16 + 12);
    EXPECT_EQ(sounds[0], 4);
    EXPECT_EQ(sounds[1], 3);
    // Two more bytes at ticks 4, 8 and 12.
    EXPECT_EQ(shown0[2], 0);
    EXPECT_EQ(shown0[3], 2);
    EXPECT_EQ(shown0[7], 4);
    EXPECT_EQ(shown0[11], 6);
    EXPECT_EQ(shown0[15], 6);
    // The completing frame counts as the pause's first.
    EXPECT_EQ(s.pageWaitTimer, PAGE_WAIT_FRAMES - 1);
    // Starts at 1 for that counted tick; tick() returns false throughout the pause, and once
    // pageLoaded clears no line shows any bytes.
    int paused = 1;
    while (s.pageLoaded && paused < 1000) {
        EXPECT_FALSE(s.tick());
        ++paused;
    }
    EXPECT_EQ(paused, PAGE_WAIT_FRAMES);
    EXPECT_EQ(s.visibleBytes(0), 0);
    EXPECT_EQ(s.visibleBytes(1), 0);
}

TEST_F(AdvScript, SingleByteTextStillGainsTwoBytesPerStep) {
    // Two bytes every fourth tick, whatever the characters; a line of five
    // bytes is done when 2 * (t / 4) passes 5, at tick 12.
    s.readPage(Lines{{"abcde", ""}}.reader());
    const int shown[] = {0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 5};
    int sounds = 0;
    for (int t = 1; t <= 12; ++t) {
        if (s.tick()) ++sounds;
        EXPECT_EQ(s.visibleBytes(0), shown[t - 1]) << "tick " << t;
        // At tick 12, 2 * 3 = 6 passes 5, so the view is clamped to 5 bytes and the only line is
        // done, which sets pageWaiting.
        EXPECT_EQ(s.typingLine, t < 12 ? 0 : 1) << "tick " << t;
    }
    EXPECT_EQ(sounds, 3);
    EXPECT_EQ(s.pageWaiting, 1);
}

TEST_F(AdvScript, AHalfDoubleByteCharacterIsNeverShown) {
    // "A" then a double-byte character: after one step two bytes are due,
    // which would cut the second character in half.
    std::string line = "A" + sj("あ") + "B";
    s.readPage(Lines{{line, ""}}.reader());
    // After four ticks two bytes are due, but byte 2 opens a double-byte character, so only "A" is
    // shown.
    for (int i = 0; i < 4; ++i) s.tick();
    EXPECT_EQ(s.visibleBytes(0), 1);
    // After eight ticks four bytes are due, which covers "A", the whole double-byte character and
    // "B".
    for (int i = 0; i < 4; ++i) s.tick();
    EXPECT_EQ(s.visibleBytes(0), 4);

    const struct {
        std::string text;
        std::size_t n;
        std::size_t whole;
    } cases[] = {
        {sj("あい"), 1, 0}, {sj("あい"), 2, 2}, {sj("あい"), 3, 2}, {"ab", 1, 1},
        {"a" + sj("い"), 2, 1}, {sj("ｱ") + sj("い"), 2, 1}, {sj("ｱｲ"), 2, 2},
    };
    // sjisWholePrefix gives the longest prefix of at most n bytes that ends on a character
    // boundary; half-width katakana takes one byte each, so two of them fit in 2 bytes.
    for (const auto& c : cases) EXPECT_EQ(kit::sjisWholePrefix(c.text.c_str(), c.n), c.whole) << c.text;
}

TEST_F(AdvScript, TagsTakeEffectBeforeThePagesFirstCharacter) {
    Lines src{{sj("一行目"), "<IMAGE_PLACE_1>", sj("【カスミ・通常】"), sj("二行目"), "<SE_SET_1>", ""}};
    // readPage takes every line up to the empty one in a single call, so a tag placed after text
    // still acts before the first tick.
    s.readPage(src.reader());
    EXPECT_EQ(s.currentPlace, 1);
    EXPECT_EQ(s.placeImage[1], handles[PORTRAIT_KASUMI]);
    EXPECT_EQ(s.currentTypingSe, 8);
    EXPECT_EQ(s.visibleBytes(0), 0);
    EXPECT_EQ(s.pageLineCount, 2);
    EXPECT_EQ(src.next, src.lines.size()) << "the whole page is read at once";
}

TEST_F(AdvScript, ImageClearKeepsTheCurrentPlaceAndLeavesNoSpeaker) {
    s.readPage(Lines{{"<IMAGE_PLACE_1>", sj("【ナギサ・通常】"), "<IMAGE_PLACE_0>", sj("【イルゼ・通常】"),
                      "<IMAGE_PLACE_1>", "x", ""}}
                   .reader());
    // Place 1 is current and holds an image, so it speaks.
    EXPECT_EQ(s.speakerPlace(), 1);
    // A clear keeps place 1 current, so the next portrait tag fills it again and restores a
    // speaker.
    s.takeLine("<IMAGE_CLEAR_1>");
    EXPECT_EQ(s.currentPlace, 1);
    EXPECT_EQ(s.placeImage[1], -1);
    EXPECT_EQ(s.speakerPlace(), -1);
    s.takeLine(sj("【ナギサ・笑顔】").c_str());
    EXPECT_EQ(s.speakerPlace(), 1);
}

TEST_F(AdvScript, OfTwoPlacesWithTheSamePortraitTheLastIsTheSpeaker) {
    for (const char* place : {"<IMAGE_PLACE_0>", "<IMAGE_PLACE_2>"}) {
        s.takeLine(place);
        s.takeLine(sj("【イルゼ・怒り】").c_str());
    }
    s.takeLine("<IMAGE_PLACE_0>");
    s.takeLine(sj("【イルゼ・疑問】").c_str());  // same image as the other two
    // Places 0 and 2 now hold the same handle; the expected speaker is place 2 even though place 0
    // is current.
    EXPECT_EQ(s.placeImage[0], s.placeImage[2]);
    EXPECT_EQ(s.speakerPlace(), 2);
    s.takeLine("<IMAGE_PLACE_4>");
    EXPECT_EQ(s.speakerPlace(), -1);
}

TEST_F(AdvScript, APortraitTagWithNoCurrentPlaceIsIgnored) {
    // A portrait tag with place 4 current fills no place, which is why place 4 serves for
    // narration.
    s.takeLine("<IMAGE_PLACE_4>");
    s.takeLine(sj("【ユキカ・通常】").c_str());
    for (int i = 0; i < ADV_PLACE_COUNT; ++i) EXPECT_EQ(s.placeImage[i], -1);
    EXPECT_EQ(s.pageLineCount, 0);
}

TEST_F(AdvScript, StartEmptiesThePlacesButKeepsTheCurrentPlace) {
    s.takeLine("<IMAGE_PLACE_3>");
    s.takeLine(sj("【ユキカ・通常】").c_str());
    s.takeLine("<SE_SET_1>");
    // start() empties the images and resets the sound but leaves currentPlace, so a portrait tag
    // straight after it fills place 3.
    s.start();
    EXPECT_EQ(s.currentPlace, 3);
    EXPECT_EQ(s.placeImage[3], -1);
    EXPECT_EQ(s.currentTypingSe, 7);
    s.takeLine(sj("【ユキカ・通常】").c_str());
    EXPECT_EQ(s.placeImage[3], handles[PORTRAIT_YUKIKA]);
}

TEST_F(AdvScript, TextLinesPastTheFourthAreDropped) {
    Lines src{{"1", "2", "3", "4", "5", "6", "<IMAGE_PLACE_2>", ""}};
    // Text past PAGE_LINE_MAX is dropped, yet reading still runs to the empty line, so the later
    // tag still sets the place.
    s.readPage(src.reader());
    EXPECT_EQ(s.pageLineCount, PAGE_LINE_MAX);
    EXPECT_STREQ(s.pageLine[3], "4");
    EXPECT_EQ(s.currentPlace, 2) << "tags after the dropped lines still act";
    EXPECT_EQ(src.next, src.lines.size());
}

TEST_F(AdvScript, APageWithoutTextShowsNothingOldAndJustPauses) {
    Lines src{{sj("前のページ"), sj("二行目"), "", "<IMAGE_PLACE_1>", ""}};
    s.readPage(src.reader());
    while (s.pageLoaded) s.tick();
    // The second page holds only a tag: it is loaded with no lines, plays no sound and shows none
    // of the first page's text during its full pause.
    s.readPage(src.reader());
    ASSERT_TRUE(s.pageLoaded);
    EXPECT_EQ(s.pageLineCount, 0);
    EXPECT_EQ(s.currentPlace, 1);
    int frames = 0, sounds = 0;
    while (s.pageLoaded && frames < 1000) {
        if (s.tick()) ++sounds;
        for (int i = 0; i < PAGE_LINE_MAX; ++i) EXPECT_EQ(s.visibleBytes(i), 0);
        ++frames;
    }
    EXPECT_EQ(sounds, 0);
    EXPECT_EQ(frames, PAGE_WAIT_FRAMES);
}

TEST_F(AdvScript, TheEndOfTheScriptClosesALastPageWithoutItsEmptyLine) {
    Lines src{{"<IMAGE_PLACE_0>", sj("最後の行")}};
    s.readPage(src.reader());
    EXPECT_TRUE(s.pageLoaded);
    EXPECT_EQ(s.pageLineCount, 1);
    EXPECT_STREQ(s.pageLine[0], sj("最後の行").c_str());
    int frames = 0;
    while (s.pageLoaded && frames < 1000) {
        s.tick();
        ++frames;
    }
    // Eight bytes show in four steps of four ticks, one more step ends the line, then the pause
    // runs on without the tick it shares with that ending.
    EXPECT_EQ(frames, 4 * 4 + 4 + PAGE_WAIT_FRAMES - 1);
}

TEST_F(AdvScript, NewPortraitHandlesReplaceTheOnesOnScreen) {
    s.takeLine("<IMAGE_PLACE_0>");
    s.takeLine(sj("【ナギサ・笑顔】").c_str());
    s.takeLine("<IMAGE_PLACE_2>");
    s.takeLine(sj("【ヴェルナ・笑い】").c_str());
    int fresh[PORTRAIT_COUNT];
    for (int p = 0; p < PORTRAIT_COUNT; ++p) fresh[p] = 500 + p;
    // Placed images follow their portrait to the new handles, empty places stay -1 and the speaker
    // stays place 2.
    s.setPortraitImages(fresh);
    EXPECT_EQ(s.placeImage[0], fresh[PORTRAIT_NAGISA_3]);
    EXPECT_EQ(s.placeImage[2], fresh[PORTRAIT_VERUNA_1]);
    EXPECT_EQ(s.placeImage[1], -1);
    EXPECT_EQ(s.speakerPlace(), 2);
}

}  // namespace

namespace {

// The name plate of the finished look: the name of the portrait put into
// the current place last, in either language; nobody's while narrating.
TEST_F(AdvScript, TheSpeakerIsNamedByThePortraitOfTheCurrentPlace) {
    const struct {
        const char* tag;
        const char* japanese;
        const char* english;
    } cases[] = {
        {"【ナギサ・怒り】", "ナギサ", "Nagisa"}, {"【ヴェルナ・笑い】", "ヴェルナ", "Veruna"},
        {"【イルゼ・疑問】", "イルゼ", "Ilse"},   {"【ユキカ・通常】", "ユキカ", "Yukika"},
        {"【カスミ・通常】", "カスミ", "Kasumi"},
    };
    // speakerName returns nullptr whenever the current place is empty: before any portrait, at
    // place 4, after a clear, or after start(); otherwise it names the portrait there, Japanese
    // for false and English for true.
    EXPECT_EQ(s.speakerName(false), nullptr) << "nobody before any portrait";
    for (const auto& c : cases) {
        s.takeLine("<IMAGE_PLACE_2>");
        s.takeLine(sj(c.tag).c_str());
        ASSERT_NE(s.speakerName(false), nullptr) << c.tag;
        EXPECT_STREQ(s.speakerName(false), c.japanese);
        EXPECT_STREQ(s.speakerName(true), c.english);
    }
    s.takeLine("<IMAGE_PLACE_4>");
    EXPECT_EQ(s.speakerName(true), nullptr) << "narration";
    // Going back to place 2 with no portrait tag names the portrait it still holds.
    s.takeLine("<IMAGE_PLACE_2>");
    EXPECT_STREQ(s.speakerName(true), "Kasumi") << "back to the place: its portrait speaks";
    s.takeLine("<IMAGE_CLEAR_2>");
    EXPECT_EQ(s.speakerName(true), nullptr);
    s.start();
    s.takeLine("<IMAGE_PLACE_2>");
    EXPECT_EQ(s.speakerName(true), nullptr) << "a new story starts with empty places";
}

}  // namespace
