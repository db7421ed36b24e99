// The English mode of the menus: a switch of the setting shows at once,
// pictures included, and every help and credit line has an English that
// fits the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/language.h"
#include "frame/scene_table.h"
#include "frame/settings.h"
#include "platform/headless.h"
#include "platform/kit.h"
#include "scenes/credit.h"
#include "scenes/english.h"
#include "scenes/help.h"
#include "scenes/title.h"
#include "support/headless_kit.h"
#include "support/temp_game.h"
#include "support/work_dir.h"

namespace {

using testing_support::HeadlessKit;

// A copy of the whole framebuffer, SCREEN_W by SCREEN_H pixels, so that two drawings can be
// compared after the screen has been reused.
std::vector<std::uint32_t> screen() {
    const std::uint32_t* px = kit::screenPixels();
    return std::vector<std::uint32_t>(px, px + kit::SCREEN_W * kit::SCREEN_H);
}

// What the title scene draws now.
std::vector<std::uint32_t> titleScreen() {
    kit::clearScreen();
    // Draws through the installed scene table, so it shows whichever pictures that scene holds
    // after the latest reload.
    scene(SCENE_TITLE)->draw();
    return screen();
}

// A picture drawn alone at the top left.
std::vector<std::uint32_t> pictureScreen(int handle) {
    kit::clearScreen();
    kit::drawImage(0, 0, handle, true);
    return screen();
}

class Language : public ::testing::Test {
protected:
    // Undoes the setting, the forced English flag and the installed scenes, all shared state that
    // later tests would otherwise inherit.
    void TearDown() override {
        settings::reset();
        language::setEnglishForTests(false);
        destroyScenes();
    }
};

TEST_F(Language, ASwitchOfTheSettingShowsTheOtherPicturesAtOnceAndBackAgain) {
    testing_support::TempGame game;
    testing_support::ScopedChdir here(game.dir());
    HeadlessKit k;
    settings::reset();
    EXPECT_FALSE(followLanguage()) << "the first look only notes the language";
    installScene(SCENE_TITLE, std::make_unique<CsceneTitle>());
    reloadAllGraphics();
    const auto japanese = titleScreen();
    // The count of loaded images is noted so that the switch below can show the old set freed when
    // the new one loads, not added to it.
    const int images = kit::liveImageCount();

    settings::current().set("language", "English");
    EXPECT_TRUE(followLanguage());
    EXPECT_TRUE(language::english());
    EXPECT_STREQ(menuText("タイトルに戻りますか？"), "Back to the title?");
    const auto english = titleScreen();
    EXPECT_NE(english, japanese);
    EXPECT_EQ(kit::liveImageCount(), images) << "the old pictures must go when the new ones come";
    // followLanguage reports true only when the setting differs from the language last noted, so a
    // second call with the same setting changes nothing.
    EXPECT_FALSE(followLanguage()) << "no change, no reload";
    EXPECT_EQ(kit::liveImageCount(), images);
    // The title's background is the English picture itself.
    EXPECT_EQ(pictureScreen(scene(SCENE_TITLE)->backgroundImage), pictureScreen(kit::loadImage("data/img/en/title.png")));

    settings::current().set("language", "japanese");  // any case
    EXPECT_TRUE(followLanguage());
    EXPECT_FALSE(language::english());
    // Switching back must give exactly the first title pixels again.
    EXPECT_EQ(titleScreen(), japanese);
    EXPECT_STREQ(menuText("タイトルに戻りますか？"), "タイトルに戻りますか？");
}

TEST_F(Language, PicturesWithoutWordsAreTheSameInBothLanguages) {
    testing_support::TempGame game;
    testing_support::ScopedChdir here(game.dir());
    HeadlessKit k;
    language::setEnglishForTests(true);
    // Only pictures with words are redirected to the en/ folder; block.png stays where it is, and
    // with English off nothing is redirected.
    EXPECT_EQ(language::picturePath("data/img/title.png"), "data/img/en/title.png");
    EXPECT_EQ(language::picturePath("data/img/bg_stage_select.png"), "data/img/en/bg_stage_select.png");
    EXPECT_EQ(language::picturePath("data/img/block.png"), "data/img/block.png");
    language::setEnglishForTests(false);
    EXPECT_EQ(language::picturePath("data/img/title.png"), "data/img/title.png");
}

TEST_F(Language, EveryHelpAndCreditLineHasAnEnglishThatFitsTheScreen) {
    HeadlessKit k;  // for the font's widths
    kit::setFontSize(16);
    ASSERT_GT(kit::getStringWidth("A"), 0) << "no font: widths could not be checked";
    language::setEnglishForTests(true);
    struct Line {
        int x;
        const char* text;
    };
    std::vector<Line> lines;
    for (int i = 0; i < HELP_PAGE1_COUNT; ++i) lines.push_back({HELP_PAGE1[i].x, HELP_PAGE1[i].text});
    for (int i = 0; i < HELP_PAGE2_COUNT; ++i) lines.push_back({HELP_PAGE2[i].x, HELP_PAGE2[i].text});
    for (int i = 0; i < HELP_PAGE3_COUNT; ++i) lines.push_back({HELP_PAGE3[i].x, HELP_PAGE3[i].text});
    for (const CreditLine& l : CREDIT_LINES) lines.push_back({l.x, l.text});
    for (const Line& l : lines) {
        const char* shown = menuText(l.text);
        // Scans the source text byte by byte; any byte at or above 0x80, as in UTF-8 Japanese,
        // marks the line as needing a translation.
        bool ascii = true;
        for (const char* c = l.text; *c; ++c) ascii = ascii && static_cast<unsigned char>(*c) < 0x80;
        // Lines that are English already need no entry.
        if (!ascii) {
            EXPECT_TRUE(menuTextTranslated(l.text)) << "no English for " << l.text;
        }
        // Whatever menuText returns, translated or passed through, must itself be plain ASCII.
        for (const char* c = shown; *c; ++c)
            ASSERT_LT(static_cast<unsigned char>(*c), 0x80) << "not English: " << shown;
        // Inside the background's frame, 8 pixels from the edge.
        EXPECT_LE(l.x + kit::getStringWidth(shown), 640 - 8) << shown;
    }
}

}  // namespace
