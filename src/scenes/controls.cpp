#include "scenes/controls.h"

#include <cctype>

#include "frame/key_bindings.h"
#include "scenes/option.h"

namespace {

constexpr int NAME_X = 40;
constexpr int KEYS_X = 250;
constexpr int PAD_X = 480;
constexpr int FIRST_Y = 50;
constexpr int LINE_H = 34;
constexpr kit::Color WHITE = 0xFFFFFF;

const char* const NAMES[CONTROLS_LINES] = {
    "LEFT", "RIGHT", "UP", "DOWN", "BUTTON 1  JUMP", "BUTTON 2  BACK", "BUTTON 3  CHANGE", "WATCH", "RESET TO DEFAULTS",
};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string names(const std::vector<int>& codes) {
    std::string out;
    for (int code : codes) out += (out.empty() ? "" : ", ") + upper(kit::inputName(code));
    return out.empty() ? "-" : out;
}

int escapeKey() { return kit::inputByName("escape"); }

}  // namespace

const char* CsceneControls::lineName(int i) { return i >= 0 && i < CONTROLS_LINES ? NAMES[i] : ""; }

void CsceneControls::enter() {
    cursor_ = 0;
    waiting_ = false;
    message_.clear();
    table_ = kit::bindings();
    // The button that opened the screen is still held.
    holdOff_ = true;
    escapeWasDown_ = kit::isInputDown(escapeKey());
    kit::takePressedInput();
}

void CsceneControls::leaveScreen() {
    optionBackFromControls = true;
    changeScene(SCENE_OPTION);
}

void CsceneControls::bind(int code) {
    const int from = kit::bindInput(table_, cursor_, code);
    const std::string name = upper(kit::inputName(code));
    if (from >= 0 && from != cursor_) message_ = name + " MOVED FROM " + NAMES[from];
    else message_ = name + " SET";
    if (!saveBindings(table_)) message_ += "  (NOT SAVED)";
}

void CsceneControls::update() {
    // Read raw, not through the bindings: Escape always leaves.
    const bool escapeDown = kit::isInputDown(escapeKey());
    const bool escapePressed = escapeDown && !escapeWasDown_;
    escapeWasDown_ = escapeDown;
    const int pressed = kit::takePressedInput();
    const std::uint32_t word = kit::getJoypadInputState(kit::INPUT_KEY_PAD1);
    updateInputFrom(word);
    if (escapePressed || pressed == escapeKey()) {
        leaveScreen();
        return;
    }
    if (waiting_) {
        if (pressed != kit::NO_INPUT) {
            bind(pressed);
            waiting_ = false;
            holdOff_ = true;
        }
        return;
    }
    if (holdOff_) {
        if ((word & ((1u << BUTTON_BOUND) - 1)) != 0) return;
        holdOff_ = false;
    }
    if (input[BTN_UP].pressed) {
        cursor_ = (cursor_ + CONTROLS_LINES - 1) % CONTROLS_LINES;
    } else if (input[BTN_DOWN].pressed) {
        cursor_ = (cursor_ + 1) % CONTROLS_LINES;
    } else if (input[BTN_1].pressed) {
        if (cursor_ == CONTROLS_RESET_LINE) {
            table_ = kit::defaultBindings();
            message_ = "EVERY BUTTON BACK TO ITS DEFAULTS";
            if (!saveBindings(table_)) message_ += "  (NOT SAVED)";
            holdOff_ = true;
        } else {
            waiting_ = true;
            message_.clear();
        }
    } else if (input[BTN_2].pressed) {
        leaveScreen();
    }
}

void CsceneControls::draw() {
    kit::drawImage(0, 0, backgroundImage, true);
    drawBlackOutlinedText(20, 10, WHITE, "CONTROLS");
    drawBlackOutlinedText(KEYS_X, 10, 0xC0C0C0, "KEYS");
    drawBlackOutlinedText(PAD_X, 10, 0xC0C0C0, "PAD");
    for (int i = 0; i < CONTROLS_LINES; ++i) {
        const int y = FIRST_Y + i * LINE_H;
        const kit::Color colour = i == cursor_ ? kit::getColor(255, 0, 0) : kit::getColor(255, 255, 255);
        drawBlackOutlinedText(NAME_X, y, colour, NAMES[i]);
        if (i == CONTROLS_RESET_LINE) continue;
        if (waiting_ && i == cursor_) {
            drawBlackOutlinedText(KEYS_X, y, kit::getColor(255, 255, 0), "PRESS A KEY OR PAD BUTTON");
            continue;
        }
        drawBlackOutlinedText(KEYS_X, y, colour, names(table_[i].keys).c_str());
        drawBlackOutlinedText(PAD_X, y, colour, names(table_[i].pads).c_str());
    }
    if (!message_.empty()) drawBlackOutlinedText(NAME_X, 370, kit::getColor(255, 255, 0), message_.c_str());
    std::string hint = keyLabel(kit::BIND_BUTTON1) + ": CHANGE   ";
    if (keyLabel(kit::BIND_BUTTON2) != "ESCAPE") hint += keyLabel(kit::BIND_BUTTON2) + ": BACK   ";
    hint += "ESCAPE: BACK";
    drawBlackOutlinedText(NAME_X, 430, 0xC0C0C0, hint.c_str());
}
