// Text drawn from a glyph set (what the browser build draws with) against
// the font library itself: every text of the game, at every size and weight
// the game uses, the same mask and width; Shift_JIS converted by the table
// the same as by the converter it was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../tools/glyphs/game_texts.h"
#include "platform/glyph_set.h"
#include "platform/machine.h"

namespace {

using kit::detail::GlyphSet;
using kit::detail::TextMask;

const std::vector<int> SIZES = {12, 14, 16, 20, 24};

class GlyphText : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kit::detail::openFont();
        texts_ = new std::vector<std::string>(glyphs::gameTexts(SOURCE_DIR));
        gameTextCount_ = texts_->size();
        // Names a player may type: runs of CP932 characters beyond the
        // game's own texts (every seventh, six to a name).
        GlyphSet table;
        kit::detail::addCp932Table(table);
        const std::u32string cp932 = kit::detail::cp932Characters(table);
        for (std::size_t i = 0; i < cp932.size(); i += 42) {
            std::string name;
            for (std::size_t k = i; k < i + 42 && k < cp932.size(); k += 7) kit::detail::appendUtf8(name, cp932[k]);
            texts_->push_back(name);
        }
        std::u32string characters;
        for (const std::string& t : *texts_) characters += kit::detail::decodeUtf8(t.c_str());
        // Through the file, as the browser gets it.
        const std::string file = kit::detail::saveGlyphSet(kit::detail::buildGlyphSet(characters, SIZES));
        set_ = new GlyphSet;
        ASSERT_TRUE(kit::detail::loadGlyphSet(file, *set_));
    }
    static void TearDownTestSuite() {
        delete texts_;
        delete set_;
        kit::detail::closeFont();
    }
    static std::vector<std::string>* texts_;
    static std::size_t gameTextCount_;
    static GlyphSet* set_;
};
std::size_t GlyphText::gameTextCount_ = 0;
std::vector<std::string>* GlyphText::texts_ = nullptr;
GlyphSet* GlyphText::set_ = nullptr;

TEST_F(GlyphText, EveryGameTextAndTypedNameDrawsAsTheFontDrawsIt) {
    // Both languages are there: the stories' first lines in each.
    ASSERT_GT(gameTextCount_, 1000u);
    ASSERT_GT(texts_->size(), gameTextCount_ + 150);
    ASSERT_NE(std::find(texts_->begin(), texts_->end(), "丘の上に建つヴェルモラ館。"), texts_->end());
    for (int size : SIZES) {
        for (bool bold : {false, true}) {
            int wrong = 0;
            for (const std::string& text : *texts_) {
                TextMask want, got;
                const bool drawn = kit::detail::drawTextMask(text.c_str(), size, bold, want);
                const bool ours = kit::detail::drawGlyphText(*set_, text.c_str(), size, bold, got);
                const int wantW = kit::detail::measureText(text.c_str(), size, bold);
                const int gotW = kit::detail::measureGlyphText(*set_, text.c_str(), size, bold);
                if (drawn == ours && (!drawn || (want.w == got.w && want.h == got.h && want.on == got.on)) &&
                    wantW == gotW)
                    continue;
                if (++wrong <= 5)
                    ADD_FAILURE() << "size " << size << (bold ? " bold" : "") << " \"" << text << "\": font " << want.w
                                  << "x" << want.h << " (width " << wantW << "), set " << got.w << "x" << got.h
                                  << " (width " << gotW << ")"
                                  << (want.w == got.w && want.h == got.h ? ", other pixels" : "");
            }
            EXPECT_EQ(wrong, 0) << "of " << texts_->size() << " texts at size " << size << (bold ? " bold" : "");
        }
    }
}

TEST_F(GlyphText, ShiftJisConvertsAsTheConverterDoes) {
    struct Case {
        const char* from;
        const char* to;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"CP932", "UTF-8", "\x83\x81\x83\x43\x83\x68"},  // メイド
        {"CP932", "UTF-8", "ABC\xb1\xb2"},               // half-width kana
        {"CP932", "UTF-8", "\x87\x40\xed\x40\xfa\x40"},  // vendors' additions
        {"CP932", "UTF-8", "A\x83"},                     // cut at the end
        {"CP932", "UTF-8", "\x83\x20x\x80\xa0\xfd"},     // a bad trail, bytes of nothing
        {"UTF-8", "CP932", "メイドの朝"},
        {"UTF-8", "CP932", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac ~\\"},    // unmappable
        {"UTF-8", "CP932", "\xe3\x81"},                              // cut at the end
        {"UTF-8", "CP932", "\xff\x80\xc0\xaf\xed\xa0\x80z"},         // not UTF-8
        {"UTF-8", "CP932", "\xef\xbd\x9e\xe2\x80\x95\xef\xbf\xa2"},  // the vendors' mappings
    };
    auto expectSame = [&](const char* from, const char* to, const std::string& bytes) {
        for (bool drop : {true, false}) {
            EXPECT_EQ(kit::detail::convertWithTable(*set_, from, to, bytes.data(), bytes.size(), drop),
                      kit::detail::convertText(from, to, bytes.data(), bytes.size(), drop))
                << from << " to " << to << (drop ? "" : ", keeping a cut tail") << ", bytes of " << bytes.size();
        }
    };
    for (const Case& c : cases) expectSame(c.from, c.to, c.bytes);
    // And any bytes at all, in both directions.
    std::mt19937 random(35);
    for (int i = 0; i < 3000; ++i) {
        std::string bytes(1 + random() % 12, '\0');
        for (char& b : bytes) b = static_cast<char>(random() % 2 ? 0x80 + random() % 0x80 : random() % 0x100);
        expectSame("CP932", "UTF-8", bytes);
        expectSame("UTF-8", "CP932", bytes);
    }
}

TEST_F(GlyphText, DamagedFileIsRefused) {
    const std::string good = kit::detail::saveGlyphSet(*set_);
    GlyphSet again;
    ASSERT_TRUE(kit::detail::loadGlyphSet(good, again));
    EXPECT_EQ(kit::detail::saveGlyphSet(again), good);
    for (const std::string& bad : {good.substr(0, good.size() / 2), good.substr(0, good.size() - 1), good + "x",
                                   std::string("VGLYPHS0") + good.substr(8), std::string()})
        EXPECT_FALSE(kit::detail::loadGlyphSet(bad, again)) << "a file of " << bad.size() << " bytes";
}

}  // namespace
