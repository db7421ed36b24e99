/*
 * Rebinds the game's buttons on table_, a copy of kit::bindings() taken in enter. update reads
 * Escape raw and moves the cursor over the button lines and the reset line. On button 1 it either
 * restores the defaults or sets waiting_, so the next pressed input goes to bind. bind passes that
 * input to kit::bindInput, writes one message line per reported move, and saves the table; saved
 * marks the last line when saving fails. holdOff_ keeps input from acting after a bind or reset
 * until every bound button is let go.
 */
#include "scenes/controls.h"

#include <initializer_list>
#include <iterator>
#include <utility>

#include "frame/key_bindings.h"
#include "frame/language.h"
#include "scenes/option.h"

namespace {

constexpr int NAME_X = 30;
constexpr int KEYS_X = 180;
constexpr int PAD_X = 464;
constexpr int FIRST_Y = 44;
constexpr int LINE_H = 34;
constexpr int MESSAGE_Y = 362;
constexpr int MESSAGE_H = 18;
constexpr int HINT_Y = 440;

// Every text of this screen, in both languages: the one table of them.
// {key}, {from} and {to} are filled in with key and button names.
enum TextId {
    T_TITLE,
    T_KEYS,
    T_PAD,
    T_WAITING,
    T_SET,
    T_ALREADY,
    T_MOVED,
    T_SWAPPED,
    T_DROPPED_KEYS,
    T_DROPPED_PADS,
    T_REFUSED,
    T_REFUSED_WHY,
    T_RESET,
    T_NOT_SAVED,
    T_HINT,
    T_HINT_BUTTON2,
    T_LIST_SEPARATOR,
    T_LIST_LAST,
    // The lines: LEFT .. WATCH (the buttons' names in messages too), then
    // RESET TO DEFAULTS.
    T_LINE,
    // What buttons 1 to 3 and WATCH do, drawn small under their names.
    T_ROLE = T_LINE + CONTROLS_LINES,
    T_COUNT = T_ROLE + 5,
};

// Japanese, then English, for each TextId in enum order, since text() indexes this array by id;
// the two list separators differ only in English.
const language::Text TEXTS[] = {
    {"キー設定", "CONTROLS"},
    {"キー", "KEYS"},
    {"パッド", "PAD"},
    {"キーかパッドのボタンを押してください", "PRESS A KEY OR PAD BUTTON"},
    {"{key}を{to}に設定しました", "{key}: now on {to}"},
    {"{key}はもう{to}のキーです", "{key}: already on {to}"},
    {"{key}を{from}から{to}に移しました", "{key}: moved from {from} to {to}"},
    {"{key}を{from}から{to}に移しました（{to}にはキーが要ります）", "{key}: moved from {from} to {to}, which needs a key"},
    {"{key}は{from}から外れました（キーは2つまで）", "{key}: no longer on {from} (two keys at most)"},
    {"{key}は{from}から外れました（パッドのボタンは1つまで）", "{key}: no longer on {from} (one pad button at most)"},
    {"変更していません：{key}は{from}のただ一つのキーです", "Not changed: {key} is the only key of {from}"},
    {"先に{from}に別のキーを設定してください", "Give {from} another key first"},
    {"すべてのボタンを初期設定に戻しました", "Every button is back to its defaults"},
    {"（保存できませんでした）", " (could not be saved)"},
    {"{key}：変更", "{key}: change"},
    {"{key}：戻る", "{key}: back"},
    {"、", ", "},
    {"、", " and "},
    {"左", "LEFT"},
    {"右", "RIGHT"},
    {"上", "UP"},
    {"下", "DOWN"},
    {"ボタン1", "BUTTON 1"},
    {"ボタン2", "BUTTON 2"},
    {"ボタン3", "BUTTON 3"},
    {"ベストラン再生", "WATCH"},
    {"世界記録", "BOARD"},
    {"初期設定に戻す", "RESET TO DEFAULTS"},
    {"ジャンプ・浮く・決定", "jump, float, decide"},
    {"戻る・キャンセル", "back, cancel"},
    {"着替え・自爆", "outfit, self-destruct"},
    {"ベストランを見る", "watch the best run"},
    {"ステージのランキング", "world times"},
};
static_assert(std::size(TEXTS) == T_COUNT, "a text for every id");

std::string text(int id) { return language::english() ? TEXTS[id].english : TEXTS[id].japanese; }

// Replaces every occurrence of each mark, mark by mark in list order, and resumes the search past
// the inserted value, so a value holding its own mark is not scanned again. For example, "{key}:
// now on {to}" with Z and BUTTON 1 gives "Z: now on BUTTON 1".
std::string fill(std::string s, std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [mark, value] : values)
        for (std::size_t at = s.find(mark); at != std::string::npos; at = s.find(mark, at + value.size()))
            s.replace(at, std::string(mark).size(), value);
    return s;
}

std::string names(const std::vector<int>& codes, const char* separator = ", ") {
    std::string out;
    for (int code : codes) out += (out.empty() ? "" : separator) + keyName(code);
    return out.empty() ? "-" : out;
}

// "Enter, Keypad Enter and Space" in a sentence.
std::string listed(const std::vector<int>& codes) {
    std::string out;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Every name after the first is preceded by a separator, and the last by the and-text:
        // three codes give "A, B and C", two give "A and B", one gives just "A", and none give an
        // empty string.
        if (i > 0) out += text(i + 1 == codes.size() ? T_LIST_LAST : T_LIST_SEPARATOR);
        out += keyName(codes[i]);
    }
    return out;
}

int escapeKey() { return kit::inputByName("escape"); }

}  // namespace

std::string CsceneControls::lineName(int i) { return i >= 0 && i < CONTROLS_LINES ? text(T_LINE + i) : ""; }

// Only binding indices are named; a negative one, as in a move whose from is below zero, gives an
// empty string.
std::string CsceneControls::buttonName(int button) {
    return button >= 0 && button < kit::BIND_COUNT ? text(T_LINE + button) : "";
}

void CsceneControls::enter() {
    cursor_ = 0;
    waiting_ = false;
    message_.clear();
    table_ = kit::bindings();
    // The button that opened the screen is still held.
    holdOff_ = true;
    // Seeding the previous Escape state with the current one means an Escape already held on entry
    // does not count as a fresh press.
    escapeWasDown_ = kit::isInputDown(escapeKey());
    // Any press queued before the screen opened is taken and thrown away, so it cannot become the
    // first input bound.
    kit::takePressedInput();
}

void CsceneControls::leaveScreen() {
    optionBackFromControls = true;
    changeScene(SCENE_OPTION);
}

void CsceneControls::saved(bool ok) {
    if (!ok && !message_.empty()) message_.back() += text(T_NOT_SAVED);
}

void CsceneControls::bind(int code) {
    const kit::BindResult r = kit::bindInput(table_, cursor_, code);
    message_.clear();
    // Refused: when keyless names a button, the input is that button's only key, so nothing
    // changes and two lines explain why; otherwise no line is shown.
    if (!r.done) {
        if (r.keyless < 0) return;  // no input of the key set
        message_.push_back(fill(text(T_REFUSED), {{"{key}", keyName(code)}, {"{from}", buttonName(r.keyless)}}));
        message_.push_back(fill(text(T_REFUSED_WHY), {{"{from}", buttonName(r.keyless)}}));
        return;
    }
    // Each input that moved, named; the ones that dropped out together.
    std::vector<int> droppedKeys, droppedPads;
    // A move with to below zero left its button; such inputs are gathered by kind and reported
    // together after the loop.
    for (const kit::InputMove& m : r.moves) {
        const std::string key = keyName(m.code);
        if (m.to < 0) {
            (kit::isPadInput(m.code) ? droppedPads : droppedKeys).push_back(m.code);
            continue;
        }
        // A from below zero is a new binding, and a from equal to to is an unchanged one.
        // Otherwise the first move, found by address, is the pressed input itself, and later moves
        // are inputs it displaced into buttons that needed a key.
        int id = T_MOVED;
        if (m.from < 0) id = T_SET;
        else if (m.from == m.to) id = T_ALREADY;
        else if (&m != &r.moves.front()) id = T_SWAPPED;
        message_.push_back(fill(text(id), {{"{key}", key}, {"{from}", buttonName(m.from)}, {"{to}", buttonName(m.to)}}));
    }
    if (!droppedKeys.empty())
        message_.push_back(
            fill(text(T_DROPPED_KEYS), {{"{key}", listed(droppedKeys)}, {"{from}", buttonName(cursor_)}}));
    if (!droppedPads.empty())
        message_.push_back(
            fill(text(T_DROPPED_PADS), {{"{key}", listed(droppedPads)}, {"{from}", buttonName(cursor_)}}));
    saved(saveBindings(table_));
}

void CsceneControls::update() {
    // Read raw, not through the bindings: Escape always leaves.
    const bool escapeDown = kit::isInputDown(escapeKey());
    const bool escapePressed = escapeDown && !escapeWasDown_;
    escapeWasDown_ = escapeDown;
    const int pressed = kit::takePressedInput();
    const std::uint32_t word = kit::getJoypadInputState(kit::INPUT_KEY_PAD1);
    updateInputFrom(word);
    // Escape is checked before the wait, so while waiting it leaves the screen instead of being
    // bound, whether it arrives as a raw edge or as the pressed input.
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
        // The mask keeps the low BUTTON_BOUND bits of the pad word; while any of them is set,
        // nothing below runs.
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
            message_ = {text(T_RESET)};
            saved(saveBindings(table_));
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
    constexpr kit::Color GREY = 0xC0C0C0;
    const kit::Color white = kit::getColor(255, 255, 255);
    const kit::Color red = kit::getColor(255, 0, 0);
    const kit::Color yellow = kit::getColor(255, 255, 0);
    kit::drawImage(0, 0, backgroundImage, true);
    drawBlackOutlinedText(20, 10, white, text(T_TITLE).c_str());
    drawBlackOutlinedText(KEYS_X, 10, GREY, text(T_KEYS).c_str());
    drawBlackOutlinedText(PAD_X, 10, GREY, text(T_PAD).c_str());
    for (int i = 0; i < CONTROLS_LINES; ++i) {
        const int y = FIRST_Y + i * LINE_H;
        const kit::Color colour = i == cursor_ ? red : white;
        drawBlackOutlinedText(NAME_X, y, colour, lineName(i).c_str());
        if (i >= kit::BIND_BUTTON1 && i < CONTROLS_RESET_LINE) {
            // Lines before BIND_WATCH take roles counted from BIND_BUTTON1 starting at 0; WATCH
            // and the lines after it continue from role 3.
            const int role = i >= kit::BIND_WATCH ? 3 + i - kit::BIND_WATCH : i - kit::BIND_BUTTON1;
            kit::setFontSize(12);
            drawBlackOutlinedText(NAME_X + 8, y + 17, GREY, text(T_ROLE + role).c_str());
            kit::setFontSize(16);
        }
        if (i == CONTROLS_RESET_LINE) continue;
        if (waiting_ && i == cursor_) {
            drawBlackOutlinedText(KEYS_X, y, yellow, text(T_WAITING).c_str());
            continue;
        }
        drawBlackOutlinedText(KEYS_X, y, colour, names(table_[i].keys).c_str());
        drawBlackOutlinedText(PAD_X, y, colour, names(table_[i].pads).c_str());
    }
    for (std::size_t i = 0; i < message_.size(); ++i)
        drawBlackOutlinedText(NAME_X, MESSAGE_Y + static_cast<int>(i) * MESSAGE_H, yellow, message_[i].c_str());
    // Return and Escape always decide and leave here, and so does the
    // button's newest key: "Z/Enter: change".
    auto keys = [](int button, const char* fixed) {
        const int always = kit::inputByName(fixed);
        std::vector<int> codes;
        const auto& bound = kit::bindings()[button].keys;
        // The button's first key is listed before the fixed one unless it is the same key, so the
        // hint never names one key twice; with no keys, only the fixed key shows.
        if (!bound.empty() && bound.front() != always) codes.push_back(bound.front());
        codes.push_back(always);
        return names(codes, "/");
    };
    const std::string hint = fill(text(T_HINT), {{"{key}", keys(kit::BIND_BUTTON1, "return")}}) + "   " +
                             fill(text(T_HINT_BUTTON2), {{"{key}", keys(kit::BIND_BUTTON2, "escape")}});
    drawBlackOutlinedText(NAME_X, HINT_Y, GREY, hint.c_str());
}
