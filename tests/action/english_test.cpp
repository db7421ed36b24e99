// The stage's panels in English: every advice line under the retry panel
// has an English that fits the panel's width at its font.
#include <gtest/gtest.h>

#include <string>

#include "action/english.h"
#include "action/game_action.h"
#include "frame/language.h"
#include "platform/kit.h"
#include "support/headless_kit.h"

namespace {

TEST(PanelEnglish, EveryAdviceLineHasAnEnglishThatFitsThePanel) {
    testing_support::HeadlessKit k;  // for the font's widths
    kit::setFontSize(14);  // the advice's size
    ASSERT_GT(kit::getStringWidth("A"), 0) << "no font: widths could not be checked";
    language::setEnglishForTests(true);
    int lines = 0;
    for (const auto& hint : CsceneGameAction::HINTS) {
        for (const char* line : hint) {
            if (!*line) continue;
            ++lines;
            EXPECT_TRUE(panelTextTranslated(line)) << "no English for " << line;
            const char* shown = panelText(line);
            // The arrows of the retry choices are the only signs beyond ASCII.
            std::string rest = shown;
            for (const char* arrow : {"←", "→"})
                for (std::size_t at; (at = rest.find(arrow)) != std::string::npos;) rest.erase(at, 3);
            for (unsigned char c : rest) ASSERT_LT(c, 0x80) << "not English: " << shown;
            EXPECT_LE(10 + kit::getStringWidth(shown), 640 - 10) << shown;
        }
    }
    EXPECT_GE(lines, HINT_COUNT);
    language::setEnglishForTests(false);
    EXPECT_STREQ(panelText(CsceneGameAction::HINTS[0][0]), CsceneGameAction::HINTS[0][0]);
    kit::setFontSize(16);
}

}  // namespace
