/*
 * Checks kit::TextInputBox, whose limit is counted in Shift_JIS bytes. insert returns how many
 * characters it took, and it refuses any character that would overrun the limit, that Shift_JIS
 * cannot encode, that is a control character or that the filter given to setTextInputWords
 * rejects. backspace drops whole characters, and a box built with true moves a wrapping cursor
 * over a character grid that typeGridChar types from. The filter outlives any one box, so the test
 * that sets it clears it again.
 */
#include <gtest/gtest.h>

#include "platform/kit.h"
#include "platform/text_input.h"

namespace {

using kit::TextInputBox;

TEST(TextInputBox, LimitIsInShiftJisBytesAndNeverHalfACharacter) {
    TextInputBox box(32, false);
    EXPECT_EQ(box.insert(std::string(31, 'a')), 31);
    // 31 bytes used plus the two of 漢 would make 33, so nothing is taken and a single byte still
    // fits afterwards.
    EXPECT_EQ(box.insert("漢"), 0) << "a double-byte character does not fit in the last byte";
    EXPECT_EQ(box.insert("b"), 1);
    EXPECT_EQ(box.sjisBytes(), 32);
    EXPECT_EQ(box.insert("c"), 0);

    TextInputBox kana(5, false);
    EXPECT_EQ(kana.insert("ナギサ"), 2) << "two double-byte characters fill four of five bytes";
    EXPECT_EQ(kana.insert("ｶ"), 1) << "half-width kana is one byte";
    EXPECT_EQ(kana.sjisBytes(), 5);
}

TEST(TextInputBox, RefusesWhatShiftJisCannotHoldAndControlCharacters) {
    TextInputBox box(32, false);
    // The count is in characters, not bytes: a, b and c are taken, and the emoji and the tab are
    // dropped without ending the insert.
    EXPECT_EQ(box.insert("a😀b\tc"), 3);
    EXPECT_EQ(box.text(), "abc");
    EXPECT_EQ(box.insert("?"), 1) << "a real question mark is fine";
}

TEST(TextInputBox, BackspaceRemovesAWholeCharacter) {
    TextInputBox box(32, false);
    box.insert("aナ");
    // ナ takes two bytes, and one backspace removes both, leaving "a".
    box.backspace();
    EXPECT_EQ(box.text(), "a");
    box.backspace();
    box.backspace();
    EXPECT_EQ(box.text(), "");
}

// The caller's own characters: what it does not take is refused as typed,
// and the box says so until a character is taken.
TEST(TextInputBox, TakesOnlyTheCharactersItsCallerAccepts) {
    kit::TextInputWords words;
    words.label = "Name";
    // A kana reaches the filter as more than one byte, so the size() == 1 test refuses it.
    words.accepts = [](const std::string& ch) { return ch.size() == 1 && ch[0] != ' ' && ch[0] != ','; };
    kit::setTextInputWords(words);
    const struct {
        const char* typed;
        const char* kept;
        bool note;
    } cases[] = {
        {"ab c", "abc", false},   // the space refused, then c taken
        {"a,", "a", true},        // the comma refused last: the note stays
        {"ナギサ", "", true},     // only single bytes here
        {"x-_1", "x-_1", false},
    };
    for (const auto& c : cases) {
        TextInputBox box(32, false);
        box.insert(c.typed);
        EXPECT_EQ(box.text(), c.kept) << c.typed;
        EXPECT_EQ(box.refusedNote(), c.note) << c.typed;
    }
    kit::setTextInputWords(kit::TextInputWords{});
    TextInputBox any(32, false);
    EXPECT_EQ(any.insert("a b,ナ"), 5) << "no filter: anything Shift_JIS holds";
}

TEST(TextInputBox, GridWrapsAndTypes) {
    TextInputBox box(32, true);
    EXPECT_EQ(box.gridChar(), 'A');
    box.move(-1, 0);
    EXPECT_EQ(box.gridChar(), 'M');
    box.move(0, -1);
    EXPECT_EQ(box.gridRow(), TextInputBox::GRID_ROWS - 1);
    box.move(1, 0);
    box.move(0, 1);
    EXPECT_EQ(box.gridChar(), 'A');
    // From A at the first column and row, two right and four down lands on '2'. Typing does not
    // move the cursor, so '2' is typed twice.
    box.move(2, 4);
    box.typeGridChar();
    box.typeGridChar();
    EXPECT_EQ(box.text(), "22");
}

}  // namespace
