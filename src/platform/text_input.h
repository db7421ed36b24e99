// The modal text input's box: editing within a byte limit in Shift_JIS,
// masking, the characters its caller takes, and an on-screen character
// grid for game controllers; drawn as a panel that says what is asked,
// what may be typed and which keys do what. Shared by both backends (the
// window's feeds it keys and pad buttons) and the tests.
#pragma once

#include <string>

namespace kit {

class TextInputBox {
public:
    static constexpr int GRID_ROWS = 6;
    static constexpr int GRID_COLS = 13;

    TextInputBox(int maxBytes, bool masked) : maxBytes_(maxBytes), masked_(masked) {}

    // Adds the characters of a UTF-8 text one by one; a character that
    // Shift_JIS cannot hold, that the words' accepts refuses (see
    // kit::setTextInputWords), or that would pass the byte limit, is refused.
    // Returns how many were added.
    int insert(const std::string& utf8);
    // Whether the last character typed was refused (no form in Shift_JIS,
    // or not one the caller takes); the box then says so until the next
    // one is taken.
    bool refusedNote() const { return refusedNote_; }
    void backspace();
    const std::string& text() const { return text_; }
    // Bytes of the text in Shift_JIS.
    int sjisBytes() const;

    // The controller's grid: move the cursor (wrapping), type its character.
    void showGrid() { gridVisible_ = true; }
    bool gridVisible() const { return gridVisible_; }
    void move(int dx, int dy);
    void typeGridChar();
    char gridChar() const;
    int gridRow() const { return row_; }
    int gridCol() const { return col_; }

    // Draws the panel with its top-left at (x, y) (x < 0: centred across)
    // over the screen as it is, dimmed, and the grid under it when shown.
    void draw(int x, int y, bool caretOn) const;
    // The panel's size as drawn (without the grid).
    int panelWidth() const;
    int panelHeight() const;

private:
    std::string text_;
    int maxBytes_;
    bool masked_;
    bool gridVisible_ = false;
    bool refusedNote_ = false;
    int row_ = 0, col_ = 0;
};

}  // namespace kit
