// The bindings table and the input word built through it, shared by both
// backends so that a key means the same in a window and in a headless run.
#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "platform/input_names.h"
#include "platform/kit.h"

namespace kit {
namespace {

// Both helpers do the same lookup; a name missing from the input names gives NO_INPUT, and the
// defaults then hold that code as it is.
int key(const char* name) { return inputByName(name); }
int pad(const char* name) { return inputByName(name); }

// Keys and pad buttons that always set the extra bits 7 to 14 of the word,
// whatever the bindings say.
struct ExtraBit {
    const char* name;
    std::uint32_t bit;
};
// Keys and pad buttons share bits 7 to 12, so "a" and pad_leftshoulder both set bit 7; bits 13 and
// 14 come only from "r" and "v".
const ExtraBit EXTRA_BITS[] = {
    {"a", 1u << 7},  {"s", 1u << 8},  {"q", 1u << 9},  {"w", 1u << 10},  {"d", 1u << 11},
    {"e", 1u << 12}, {"r", 1u << 13}, {"v", 1u << 14},
    {"pad_leftshoulder", 1u << 7}, {"pad_rightshoulder", 1u << 8}, {"pad_back", 1u << 9},
    {"pad_start", 1u << 10},        {"pad_leftstick", 1u << 11},     {"pad_rightstick", 1u << 12},
};

// Built from the defaults on first use; setBindings overwrites it, and it is the table
// inputBindings returns while the menu keys are off.
Bindings& table() {
    static Bindings t = defaultBindings();
    return t;
}

// The table with Return on button 1 and Escape on button 2 only.
Bindings withMenuKeys(Bindings t) {
    const int ret = inputByName("return"), esc = inputByName("escape");
    for (Binding& b : t) std::erase_if(b.keys, [&](int c) { return c == ret || c == esc; });
    t[BIND_BUTTON1].keys.insert(t[BIND_BUTTON1].keys.begin(), ret);
    t[BIND_BUTTON2].keys.insert(t[BIND_BUTTON2].keys.begin(), esc);
    return t;
}

// Starts from the defaults and is rebuilt by setBindings, so it always follows the main table.
Bindings& menuTable() {
    static Bindings t = withMenuKeys(defaultBindings());
    return t;
}

// Off at start; while on, inputBindings serves the menu table instead of the main one.
bool& menuKeysOn() {
    static bool on = false;
    return on;
}

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    // The length runs from the first to the last character that is not a space or tab, so inner
    // blanks stay.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

// An index outside the known buttons gives 0, so boundWord adds nothing for it.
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
        case BIND_BOARD: return IN_BOARD;
        default: return 0;
    }
}

// Each entry is {keys, pads}; BUTTON1 starts with four keys and BUTTON3 with two pads, more than
// the limits maxBoundKeys and maxBoundPads start from.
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
    t[BIND_BOARD] = {{key("b")}, {}};
    return t;
}

// Both tables are written, so the menu table stays derived from the bindings just set.
void setBindings(const Bindings& t) {
    table() = t;
    menuTable() = withMenuKeys(t);
}

const Bindings& bindings() { return table(); }

void setMenuKeys(bool on) { menuKeysOn() = on; }

const Bindings& inputBindings() { return menuKeysOn() ? menuTable() : table(); }

// The larger of MAX_BOUND_KEYS and the button's default count, so a default list longer than the
// limit still parses. BUTTON1 gets at least 4. The defaults are rebuilt on each call.
int maxBoundKeys(int button) {
    if (button < 0 || button >= BIND_COUNT) return MAX_BOUND_KEYS;
    return std::max<int>(MAX_BOUND_KEYS, static_cast<int>(defaultBindings()[button].keys.size()));
}

// Only BUTTON3 allows two pads, from its two defaults; every other button allows one.
int maxBoundPads(int button) {
    if (button < 0 || button >= BIND_COUNT) return 1;
    return std::max<int>(1, static_cast<int>(defaultBindings()[button].pads.size()));
}

// True for each index from BIND_LEFT through BIND_BUTTON2; bindInput keeps at least one key on
// these.
bool bindingNeedsKey(int button) { return button >= BIND_LEFT && button <= BIND_BUTTON2; }

// A linear scan that returns the first match and compares case-sensitively, which is why
// parseBinding lowercases first.
int inputByName(const std::string& name) {
    for (const auto& n : detail::INPUT_NAMES)
        if (name == n.name) return n.code;
    return NO_INPUT;
}

// An empty name marks an unknown code; bindInput rejects such codes.
std::string inputName(int code) {
    for (const auto& n : detail::INPUT_NAMES)
        if (code == n.code) return n.name;
    return "";
}

// Every code below PAD_INPUT_BASE counts as a key; this split decides which list a code joins.
bool isPadInput(int code) { return code >= PAD_INPUT_BASE; }

bool inputTypesText(int code) {
    // Letters, digits, space and punctuation; the keypad's characters.
    return (code >= 4 && code <= 39) || (code >= 44 && code <= 56) || (code >= 84 && code <= 87) ||
           (code >= 89 && code <= 99);
}

// Reads "none" or comma-separated names, each trimmed and lowercased. An unknown name, a repeated
// code, or more keys or pads than the button allows fails and leaves out unchanged.
bool parseBinding(const std::string& text, Binding& out, int button) {
    Binding b;
    if (trim(text) == "none") {
        out = b;
        return true;
    }
    std::size_t pos = 0;
    // The test is <= so a segment after a final comma is still read as a name.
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
    // The limits are checked only after every name has been read.
    if (b.keys.size() > static_cast<std::size_t>(maxBoundKeys(button)) ||
        b.pads.size() > static_cast<std::size_t>(maxBoundPads(button)))
        return false;
    out = b;
    return true;
}

// Keys come first, then pads, joined by ", "; an empty binding gives "none", which parseBinding
// reads back as empty.
std::string bindingText(const Binding& binding) {
    std::string out;
    for (const auto* list : {&binding.keys, &binding.pads})
        for (int code : *list) out += (out.empty() ? "" : ", ") + inputName(code);
    return out.empty() ? "none" : out;
}

// Works on a copy and replaces t only on success. Each move is {code, from, to}, where -1 means no
// button. A bad button or an unnamed code returns r as constructed.
BindResult bindInput(Bindings& t, int button, int code) {
    BindResult r;
    if (button < 0 || button >= BIND_COUNT || inputName(code).empty()) return r;
    Bindings next = t;
    int owner = button;
    bool found = false;
    // Removes the code from every other button. If several hold it, owner is the last button
    // found.
    for (int b = 0; b < BIND_COUNT; ++b)
        for (auto* list : {&next[b].keys, &next[b].pads})
            if (auto it = std::find(list->begin(), list->end(), code); it != list->end()) {
                found = true;
                owner = b;
                if (b != button) list->erase(it);
            }
    // The first move is the bound code itself, coming from -1 when no button held it.
    r.moves.push_back({code, found ? owner : -1, button});
    Binding& mine = next[button];
    // A pad replaces all of this button's pads, and each old pad is reported as dropped; BUTTON3
    // thus falls back to a single pad.
    if (isPadInput(code)) {
        for (int p : mine.pads)
            if (p != code) r.moves.push_back({p, button, -1});
        mine.pads = {code};
    } else {
        // A key already here moves to the front instead of appearing twice.
        std::erase(mine.keys, code);
        mine.keys.insert(mine.keys.begin(), code);
        // A button that needs a key keeps one: it takes the other key of
        // this button, so that moving Right to LEFT gives RIGHT the Left key.
        if (owner != button && bindingNeedsKey(owner) && next[owner].keys.empty()) {
            // The button has no second key to give back, so the whole change is refused: keyless
            // names the button that would lose its last key, the moves are cleared, and t is
            // untouched.
            if (mine.keys.size() < 2) {
                r.keyless = owner;
                r.moves.clear();
                return r;
            }
            // The given key is the one that was at the front before this bind.
            const int other = mine.keys[1];
            mine.keys.erase(mine.keys.begin() + 1);
            next[owner].keys.push_back(other);
            r.moves.push_back({other, button, owner});
        }
        // A third key pushes out the oldest (the defaults' extra ones too).
        for (std::size_t i = MAX_BOUND_KEYS; i < mine.keys.size(); ++i) r.moves.push_back({mine.keys[i], button, -1});
        if (mine.keys.size() > static_cast<std::size_t>(MAX_BOUND_KEYS)) mine.keys.resize(MAX_BOUND_KEYS);
    }
    // Committed only here, after every refusal check has passed.
    t = next;
    r.done = true;
    return r;
}

// Calls down for every bound code of every button and ORs in that button's bit, then adds the
// fixed extra bits whatever the bindings are.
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

}  // namespace kit
