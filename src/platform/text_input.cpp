/*
 * A UTF-8 text is edited one character at a time under a Shift_JIS byte limit, with a 6 by 13
 * character grid for controllers and a drawn panel. The words and the style sit in function-local
 * statics that setTextInputWords and setTextInputStyle replace and that every box reads. insert
 * checks each character for control codes, against the words' accepts callback and by a Shift_JIS
 * round trip, then against the byte limit. draw sizes its panel through panelWidth and
 * panelHeight, which depend on fonts 16 and 12 and on refusedNote_, and it restores the caller's
 * font size.
 */
#include "platform/text_input.h"

#include <algorithm>

#include "platform/kit.h"

namespace kit {
namespace {

const char* const GRID[TextInputBox::GRID_ROWS] = {
    "ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "abcdefghijklm", "nopqrstuvwxyz", "0123456789-_.", "!#$%&()*+/:;@",
};

TextInputWords& words() {
    // A null accepts means every character Shift_JIS can hold is taken.
    static TextInputWords w{"", "", "Enter: OK  Esc: cancel  Backspace: erase", "この文字は使えません",
                            "A:入力  B:消す  START:決定  BACK:やめる", nullptr};
    return w;
}

TextInputStyle& style() {
    static TextInputStyle s;
    return s;
}

constexpr int PAD = 12;
// Pixel offsets from the panel's top. The refusal note at NOTE_Y adds 18 pixels to the height only
// while it shows.
constexpr int LABEL_Y = 10, BOX_Y = 34, BOX_H = 22, ALLOWED_Y = 64, KEYS_Y = 82, NOTE_Y = 100;

// A stray continuation byte or an invalid lead byte counts as 1, so the caller always moves
// forward.
std::size_t utf8CharLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// Counts characters by skipping continuation bytes; a masked text shows one '*' per character, not
// per byte.
std::size_t utf8Count(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

int TextInputBox::sjisBytes() const { return static_cast<int>(utf8ToSjis(text_).size()); }

int TextInputBox::insert(const std::string& utf8) {
    int added = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // min keeps a sequence cut off at the end of the input from reaching past the string.
        std::size_t len = std::min(utf8CharLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        std::string ch = utf8.substr(i, len);
        i += len;
        if (static_cast<unsigned char>(ch[0]) < 0x20 || ch[0] == 0x7F) continue;  // control characters
        std::string sjis = utf8ToSjis(ch);
        const bool taken = !words().accepts || words().accepts(ch);
        // A character is kept only if it converts to Shift_JIS and back to the same UTF-8.
        if (!taken || sjis.empty() || sjisToUtf8(sjis) != ch) {  // not in Shift_JIS, or not wanted
            refusedNote_ = true;
            continue;
        }
        // The whole text is converted again for each character. With maxBytes_ 32 and 31 bytes
        // used, a 2-byte character stops the loop, and the rest of the input is dropped with it.
        if (sjisBytes() + static_cast<int>(sjis.size()) > maxBytes_) break;
        text_ += ch;
        refusedNote_ = false;
        ++added;
    }
    return added;
}

void TextInputBox::backspace() {
    refusedNote_ = false;
    if (text_.empty()) return;
    // Walks back over continuation bytes to the lead byte, so a whole character is erased.
    std::size_t n = text_.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(text_[n]) & 0xC0) == 0x80) --n;
    text_.erase(n);
}

void TextInputBox::move(int dx, int dy) {
    // The double modulo keeps steps to the left and up in range: col_ 0 with dx -1 gives (-1 % 13
    // + 13) % 13 = 12.
    col_ = ((col_ + dx) % GRID_COLS + GRID_COLS) % GRID_COLS;
    row_ = ((row_ + dy) % GRID_ROWS + GRID_ROWS) % GRID_ROWS;
}

char TextInputBox::gridChar() const { return GRID[row_][col_]; }

void TextInputBox::typeGridChar() { insert(std::string(1, gridChar())); }

void setTextInputWords(const TextInputWords& w) { words() = w; }

const TextInputWords& textInputWords() { return words(); }

void setTextInputStyle(const TextInputStyle& s) { style() = s; }

const TextInputStyle& textInputStyle() { return style(); }

int TextInputBox::panelWidth() const {
    const int oldSize = getFontSize();
    setFontSize(16);
    // The field holds 8 pixels per byte plus 16, the same width draw gives it.
    int w = 8 * maxBytes_ + 16;
    w = std::max(w, getStringWidth(words().label.c_str()));
    setFontSize(12);
    for (const std::string* line : {&words().allowed, &words().keys, &words().refused})
        w = std::max(w, getStringWidth(line->c_str()));
    setFontSize(oldSize);
    return w + 2 * PAD;
}

int TextInputBox::panelHeight() const { return NOTE_Y + (refusedNote_ ? 18 : 0) + 2; }

void TextInputBox::draw(int x, int y, bool caretOn) const {
    const int oldSize = getFontSize();
    const TextInputWords& w = words();
    const TextInputStyle& st = style();
    // The screen it was asked from stays in sight, dimmed.
    setBlendMode(BLEND_ALPHA, 140);
    drawBox(0, 0, SCREEN_W, SCREEN_H, 0x000000, true);
    setBlendMode(BLEND_NONE, 255);
    const int pw = panelWidth(), ph = panelHeight();
    if (x < 0) x = (SCREEN_W - pw) / 2;
    // A style's panel callback replaces both the fill and the edge.
    auto panel = [&](int x1, int y1, int x2, int y2, Color fill, Color edge) {
        if (st.panel) {
            st.panel(x1, y1, x2, y2);
            return;
        }
        drawBox(x1, y1, x2, y2, fill, true);
        drawBox(x1, y1, x2, y2, edge, false);
    };
    panel(x, y, x + pw, y + ph, st.fill, st.edge);
    setFontSize(16);
    drawString(x + PAD, y + LABEL_Y, w.label.c_str(), st.label);
    const int bx = x + PAD, by = y + BOX_Y, width = 8 * maxBytes_ + 16;
    drawBox(bx, by, bx + width, by + BOX_H, st.fieldFill, true);
    drawBox(bx, by, bx + width, by + BOX_H, st.fieldEdge, false);
    std::string shown = masked_ ? std::string(utf8Count(text_), '*') : text_;
    drawString(bx + 4, by + 3, shown.c_str(), st.text);
    if (caretOn) {
        int cx = bx + 4 + getStringWidth(shown.c_str());
        drawBox(cx, by + 4, cx + 2, by + 19, st.text, true);
    }
    setFontSize(12);
    drawString(x + PAD, y + ALLOWED_Y, w.allowed.c_str(), st.hint);
    drawString(x + PAD, y + KEYS_Y, w.keys.c_str(), st.hint);
    if (refusedNote_) drawString(x + PAD, y + NOTE_Y, w.refused.c_str(), st.refused);
    setFontSize(16);
    if (gridVisible_) {
        // A look's panel stands a little outside what it frames: the grid
        // keeps clear of the panel above.
        const int gx = x, gy = y + ph + (st.panel ? 26 : 6), cell = 20;
        panel(gx, gy, gx + GRID_COLS * cell + 8, gy + GRID_ROWS * cell + 28, st.gridFill, st.gridEdge);
        for (int r = 0; r < GRID_ROWS; ++r)
            for (int c = 0; c < GRID_COLS; ++c) {
                int px = gx + 4 + c * cell, py = gy + 4 + r * cell;
                bool here = r == row_ && c == col_;
                if (here) drawBox(px, py, px + cell, py + cell, st.gridCursor, true);
                char s[2] = {GRID[r][c], 0};
                drawString(px + 6, py + 2, s, st.text);
            }
        setFontSize(12);
        drawString(gx + 4, gy + GRID_ROWS * cell + 10, w.gridHelp.c_str(), st.hint);
    }
    setFontSize(oldSize);
}

}  // namespace kit
