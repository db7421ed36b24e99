#include <gtest/gtest.h>

#include <string>

#include "frame/language.h"
#include "frame/run_file.h"
#include "platform/headless.h"

namespace {

TEST(RunFile, TimesShowMinutesSecondsAndHundredths) {
    const struct {
        long long frames;
        const char* text;
    } cases[] = {
        {0, "0:00.00"}, {59, "0:00.98"}, {60, "0:01.00"}, {61, "0:01.01"}, {3599, "0:59.98"}, {3600, "1:00.00"},
        {36000 + 90, "10:01.50"},
    };
    for (const auto& c : cases) EXPECT_EQ(runs::formatTime(c.frames), c.text) << c.frames;
}

// The best runs' texts speak the game's language: Japanese in the Japanese
// game, English in the English one, with the same values filled in.
TEST(RunFile, TextsSpeakTheLanguageShown) {
    const struct {
        const char* name;
        language::Text text;
    } texts[] = {
        {"BEST", runs::text::BEST},           {"TIME", runs::text::TIME},     {"NEW_BEST", runs::text::NEW_BEST},
        {"WATCH_HINT", runs::text::WATCH_HINT}, {"WATCH_PLAYING", runs::text::WATCH_PLAYING},
        {"NO_RUN", runs::text::NO_RUN},       {"BAD_RUN", runs::text::BAD_RUN},
    };
    auto ascii = [](const char* s) {
        for (; *s; ++s)
            if (static_cast<unsigned char>(*s) >= 0x80) return false;
        return true;
    };
    auto conversions = [](const char* s) {
        std::string out;
        for (; *s; ++s)
            if (*s == '%' && s[1]) out += *++s;
        return out;
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        language::setEnglishForTests(false);
        EXPECT_STREQ(language::shown(t.text), t.text.japanese);
        EXPECT_FALSE(ascii(language::shown(t.text))) << "English in the Japanese game: " << language::shown(t.text);
        language::setEnglishForTests(true);
        EXPECT_STREQ(language::shown(t.text), t.text.english);
        EXPECT_TRUE(ascii(language::shown(t.text))) << "not English: " << language::shown(t.text);
        EXPECT_EQ(conversions(t.text.japanese), conversions(t.text.english));
    }
    language::setEnglishForTests(false);
}

TEST(RunFile, AWrittenRunReadsBackTheSame) {
    runs::Run run;
    run.stage = 12;
    run.chara = 2;
    run.version = runs::gameVersion();
    run.floats = 3;
    run.time = 5;
    // Held runs, single frames, every button, and nothing at the end.
    run.words = {0, 0, 4, 4, 4 | 16, 4, 127, 1, 2, 8, 32, 64, 0, 0, 16};
    const std::string text = runs::formatRun(run);
    runs::Run back;
    std::string why;
    ASSERT_TRUE(runs::parseRun(text, back, why)) << why << "\n" << text;
    run.claimedFrames = run.frames();
    run.endsReleased = true;
    EXPECT_EQ(back, run);
    // Names only the game's buttons, never keys.
    EXPECT_EQ(text.find(" z"), std::string::npos);
    EXPECT_NE(text.find("button:right+button:1"), std::string::npos) << text;

    // The headless runner reads the same input in every frame, and nothing
    // held once the run is over.
    std::vector<kit::InputStep> steps;
    std::string error;
    ASSERT_TRUE(kit::parseInputScript(text, steps, error)) << error;
    std::size_t s = 0;
    for (long long f = 0; f <= run.frames(); ++f) {
        while (s + 1 < steps.size() && steps[s + 1].frame <= f) ++s;
        const std::uint32_t expected = f < run.frames() ? run.words[static_cast<std::size_t>(f)] : 0;
        EXPECT_EQ(steps[s].word, expected) << "frame " << f;
    }
}

}  // namespace
