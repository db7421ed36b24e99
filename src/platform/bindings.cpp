// The bindings table and the input word built through it, shared by both
// backends so that a key means the same in a window and in a headless run.
#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "platform/input_names.h"
#include "platform/kit.h"
#include "platform/kit_internal.h"

namespace kit {
namespace {

int key(const char* name) { return inputByName(name); }
int pad(const char* name) { return inputByName(name); }

// Keys and pad buttons that always set the extra bits 7 to 14 of the word,
// whatever the bindings say.
struct ExtraBit {
    const char* name;
    std::uint32_t bit;
};
const ExtraBit EXTRA_BITS[] = {
    {"a", 1u << 7},  {"s", 1u << 8},  {"q", 1u << 9},  {"w", 1u << 10},  {"d", 1u << 11},
    {"e", 1u << 12}, {"r", 1u << 13}, {"v", 1u << 14},
    {"pad_leftshoulder", 1u << 7}, {"pad_rightshoulder", 1u << 8}, {"pad_back", 1u << 9},
    {"pad_start", 1u << 10},        {"pad_leftstick", 1u << 11},     {"pad_rightstick", 1u << 12},
};

Bindings& table() {
    static Bindings t = defaultBindings();
    return t;
}

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

std::uint32_t boundButtonBit(int button) {
    switch (button) {
        case BIND_LEFT: return IN_LEFT;
        case BIND_RIGHT: return IN_RIGHT;
        case BIND_UP: return IN_UP;
        case BIND_DOWN: return IN_DOWN;
        case BIND_BUTTON1: return IN_BUTTON1;
        case BIND_BUTTON2: return IN_BUTTON2;
        case BIND_BUTTON3: return IN_BUTTON3;
        case BIND_WATCH: return IN_WATCH;
        default: return 0;
    }
}

Bindings defaultBindings() {
    Bindings t;
    t[BIND_LEFT] = {{key("left")}, {pad("pad_dpad_left")}};
    t[BIND_RIGHT] = {{key("right")}, {pad("pad_dpad_right")}};
    t[BIND_UP] = {{key("up")}, {pad("pad_dpad_up")}};
    t[BIND_DOWN] = {{key("down")}, {pad("pad_dpad_down")}};
    t[BIND_BUTTON1] = {{key("z"), key("return"), key("kp_enter"), key("space")}, {pad("pad_a")}};
    t[BIND_BUTTON2] = {{key("x"), key("escape")}, {pad("pad_b")}};
    t[BIND_BUTTON3] = {{key("c")}, {pad("pad_x"), pad("pad_y")}};
    t[BIND_WATCH] = {{key("tab")}, {}};
    return t;
}

void setBindings(const Bindings& t) { table() = t; }

const Bindings& bindings() { return table(); }

int inputByName(const std::string& name) {
    for (const auto& n : detail::INPUT_NAMES)
        if (name == n.name) return n.code;
    return NO_INPUT;
}

std::string inputName(int code) {
    for (const auto& n : detail::INPUT_NAMES)
        if (code == n.code) return n.name;
    return "";
}

bool isPadInput(int code) { return code >= PAD_INPUT_BASE; }

bool inputTypesText(int code) {
    // Letters, digits, space and punctuation; the keypad's characters.
    return (code >= 4 && code <= 39) || (code >= 44 && code <= 56) || (code >= 84 && code <= 87) ||
           (code >= 89 && code <= 99);
}

bool parseBinding(const std::string& text, Binding& out) {
    Binding b;
    if (trim(text) == "none") {
        out = b;
        return true;
    }
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        std::string name = trim(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const int code = inputByName(name);
        if (code == NO_INPUT) return false;
        std::vector<int>& list = isPadInput(code) ? b.pads : b.keys;
        if (std::find(list.begin(), list.end(), code) != list.end()) return false;
        list.push_back(code);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    if (b.keys.size() > static_cast<std::size_t>(MAX_BOUND_KEYS) || b.pads.size() > 1) return false;
    out = b;
    return true;
}

std::string bindingText(const Binding& binding) {
    std::string out;
    for (const auto* list : {&binding.keys, &binding.pads})
        for (int code : *list) out += (out.empty() ? "" : ", ") + inputName(code);
    return out.empty() ? "none" : out;
}

namespace {
// A button the player changed holds what a player may give it, so that it
// can be written as a setting: its two newest keys and its first pad button.
void fitPlayerLimits(Binding& b) {
    if (b.keys.size() > static_cast<std::size_t>(MAX_BOUND_KEYS)) b.keys.resize(MAX_BOUND_KEYS);
    if (b.pads.size() > 1) b.pads.resize(1);
}
}  // namespace

int bindInput(Bindings& t, int button, int code) {
    if (button < 0 || button >= BIND_COUNT || inputName(code).empty()) return -1;
    int from = -1;
    for (int b = 0; b < BIND_COUNT; ++b) {
        if (b == button) continue;
        for (auto* list : {&t[b].keys, &t[b].pads}) {
            auto it = std::find(list->begin(), list->end(), code);
            if (it != list->end()) {
                list->erase(it);
                fitPlayerLimits(t[b]);
                from = b;
            }
        }
    }
    Binding& mine = t[button];
    if (isPadInput(code)) {
        mine.pads = {code};
    } else {
        mine.keys.erase(std::remove(mine.keys.begin(), mine.keys.end(), code), mine.keys.end());
        mine.keys.insert(mine.keys.begin(), code);
    }
    fitPlayerLimits(mine);
    return from;
}

std::uint32_t boundWord(const Bindings& t, const std::function<bool(int)>& down) {
    std::uint32_t w = 0;
    for (int b = 0; b < BIND_COUNT; ++b)
        for (const auto* list : {&t[b].keys, &t[b].pads})
            for (int code : *list)
                if (down(code)) w |= boundButtonBit(b);
    // Their codes, looked up once: the word is built every frame.
    static const std::vector<std::pair<int, std::uint32_t>> extras = [] {
        std::vector<std::pair<int, std::uint32_t>> v;
        for (const auto& e : EXTRA_BITS) v.emplace_back(inputByName(e.name), e.bit);
        return v;
    }();
    for (const auto& [c, bit] : extras)
        if (down(c)) w |= bit;
    return w;
}

int takePressedInput() {
    auto& s = detail::state();
    return s.initialised ? s.backend->takePressed() : NO_INPUT;
}

bool isInputDown(int code) {
    auto& s = detail::state();
    return s.initialised && code != NO_INPUT && s.backend->inputDown(code);
}

}  // namespace kit
