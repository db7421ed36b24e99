// The headless runner's input scripts: keys held from a frame on and what
// the mouse does, as text. Machine-free, so any build can read the replays.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/headless.h"
#include "platform/kit_internal.h"

namespace kit {

// Replays every pointer step up to and including frame, starting from a default state, so the
// steps must be in frame order. For example, with MOVE 100 200, PRESS left at frame 5 and RELEASE
// left at 6, frame 5 gives inside at (100, 200) with the left bit set, and frame 6 the same place
// with no buttons.
PointerState pointerAt(const std::vector<PointerStep>& steps, long long frame) {
    PointerState p;
    for (const PointerStep& s : steps) {
        // The first later step ends the scan; parseInputScript's final sort is what makes this
        // stop correct.
        if (s.frame > frame) break;
        switch (s.kind) {
        case PointerStep::MOVE:
            p.x = s.x;
            p.y = s.y;
            p.inside = true;
            break;
        case PointerStep::LEAVE: p.inside = false; break;
        case PointerStep::PRESS: p.buttons |= s.button; break;
        case PointerStep::RELEASE: p.buttons &= ~s.button; break;
        case PointerStep::WHEEL:
            // Only steps of this very frame count, since the wheel is the notches turned since the
            // last frame, not a running total.
            if (s.frame == frame) p.wheel += s.wheel;
            break;
        }
    }
    return p;
}

namespace {

// Maps a button word to its pointer bit; on an unknown word out is left as it was and false comes
// back.
bool pointerButton(const std::string& name, std::uint32_t& out) {
    if (name == "left") out = POINTER_LEFT;
    else if (name == "right") out = POINTER_RIGHT;
    else if (name == "middle") out = POINTER_MIDDLE;
    else return false;
    return true;
}

// Accepts only a whole decimal number within lo..hi: "12x", "" and out-of-range values all give
// false with out untouched.
bool smallNumber(const std::string& text, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

// A mouse line's words after the frame; false (and error) when it is not one.
bool parsePointerLine(long long f, const std::vector<std::string>& w, std::vector<PointerStep>& out,
                      std::string& error) {
    // Starts empty so the branches below can tell whether place already wrote its more exact
    // message before falling back to a general one.
    error.clear();
    const std::string& verb = w[0];
    // Reads words at and at + 1 as an on-screen X and Y, and writes the range message to error
    // when either is missing or off the picture.
    auto place = [&](std::size_t at, int& x, int& y) {
        if (w.size() > at + 1 && smallNumber(w[at], 0, SCREEN_W - 1, x) && smallNumber(w[at + 1], 0, SCREEN_H - 1, y))
            return true;
        error = "expected '" + verb + " X Y' with X 0.." + std::to_string(SCREEN_W - 1) + " and Y 0.." +
                std::to_string(SCREEN_H - 1);
        return false;
    };
    // Every verb starts from a MOVE at this frame; press, release and wheel only overwrite the
    // kind and the fields they use.
    PointerStep step{f, PointerStep::MOVE};
    if (verb == "mouse") {
        if (w.size() == 2 && w[1] == "off") {
            step.kind = PointerStep::LEAVE;
        } else if (w.size() != 3 || !place(1, step.x, step.y)) {
            if (error.empty()) error = "expected 'mouse X Y' or 'mouse off'";
            return false;
        }
        out.push_back(step);
        return true;
    }
    if (verb == "press" || verb == "release") {
        if (w.size() != 2 || !pointerButton(w[1], step.button)) {
            error = "expected '" + verb + " left', 'right' or 'middle'";
            return false;
        }
        step.kind = verb == "press" ? PointerStep::PRESS : PointerStep::RELEASE;
        out.push_back(step);
        return true;
    }
    if (verb == "click") {
        std::uint32_t button = POINTER_LEFT;
        if ((w.size() != 3 && w.size() != 4) || !place(1, step.x, step.y)) {
            if (error.empty()) error = "expected 'click X Y [BUTTON]'";
            return false;
        }
        if (w.size() == 4 && !pointerButton(w[3], button)) {
            error = "expected 'click X Y [left|right|middle]'";
            return false;
        }
        out.push_back(step);
        // The release one frame later keeps the button held for exactly one frame: "10 click 5 5"
        // gives frame 10 the button and frame 11 none.
        out.push_back({f, PointerStep::PRESS, 0, 0, button});
        out.push_back({f + 1, PointerStep::RELEASE, 0, 0, button});
        return true;
    }
    if (verb == "wheel") {
        if (w.size() != 2 || !smallNumber(w[1], -1000, 1000, step.wheel)) {
            error = "expected 'wheel N' with N -1000..1000";
            return false;
        }
        step.kind = PointerStep::WHEEL;
        out.push_back(step);
        return true;
    }
    // A line of more than one word whose first word is no pointer verb is neither a pointer line
    // nor a key line.
    error = "expected 'FRAME KEYS'";
    return false;
}

}  // namespace

// Takes keys only: mouse lines are still checked, so a bad one fails the whole script, but their
// steps are dropped.
bool parseInputScript(const std::string& text, std::vector<InputStep>& out, std::string& error) {
    std::vector<PointerStep> ignored;
    return parseInputScript(text, out, ignored, error);
}

// Both outputs are cleared first; on failure they keep the steps read before the bad line, and
// error names that line's number.
bool parseInputScript(const std::string& text, std::vector<InputStep>& out, std::vector<PointerStep>& pointer,
                      std::string& error) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    long long last = 0;
    out.clear();
    pointer.clear();
    while (std::getline(in, line)) {
        ++lineNo;
        // Strips a CR so scripts saved with CRLF line ends read the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        // Blank and comment lines are skipped but still counted, so error line numbers match the
        // file.
        if (start == std::string::npos || line[start] == '#') continue;
        std::istringstream ls(line.substr(start));
        std::string frameText, keys, word;
        ls >> frameText >> keys;
        // More than one word after the frame makes it a pointer line, as in "30 click 100 200
        // right".
        std::vector<std::string> words{keys};
        while (ls >> word) words.push_back(word);
        if (keys.empty()) {
            error = "input line " + std::to_string(lineNo) + ": expected 'FRAME KEYS'";
            return false;
        }
        char* end = nullptr;
        long long f = std::strtoll(frameText.c_str(), &end, 10);
        // Rejects trailing characters ("12a") and negative frames.
        if (*end != 0 || f < 0) {
            error = "input line " + std::to_string(lineNo) + ": bad frame number '" + frameText + "'";
            return false;
        }
        // Equal frames are allowed; key lines and pointer lines share this one order.
        if (f < last) {
            error = "input line " + std::to_string(lineNo) + ": frame numbers must not decrease";
            return false;
        }
        last = f;
        if (words.size() > 1) {
            if (!parsePointerLine(f, words, pointer, error)) {
                error = "input line " + std::to_string(lineNo) + ": " + error;
                return false;
            }
            continue;
        }
        InputStep step{f, 0, false};
        if (keys == "close") {
            // The player closes the window.
            step.close = true;
        } else if (keys != "-") {
            std::size_t pos = 0;
            // Splits "lshift+a" into "lshift" and "a"; the break below ends the loop after the
            // last name.
            while (pos <= keys.size()) {
                std::size_t plus = keys.find('+', pos);
                std::string name = keys.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos);
                // The lookup comes first, but f1 and the button: names below are checked before
                // any key code is used.
                const int code = inputByName(name);
                if (name == "f1") step.f1 = true;
                // The game's buttons themselves, whatever keys are bound to
                // them: recorded runs use these.
                else if (name == "button:left") step.direct |= IN_LEFT;
                else if (name == "button:right") step.direct |= IN_RIGHT;
                else if (name == "button:up") step.direct |= IN_UP;
                else if (name == "button:down") step.direct |= IN_DOWN;
                else if (name == "button:1") step.direct |= IN_BUTTON1;
                else if (name == "button:2") step.direct |= IN_BUTTON2;
                else if (name == "button:3") step.direct |= IN_BUTTON3;
                else if (name == "button:watch") step.direct |= IN_WATCH;
                else if (name == "button:board") step.direct |= IN_BOARD;
                // Any key of the key set, read through the bindings of the run.
                else if (code != NO_INPUT) {
                    // A key named twice, as in "a+a", is kept once.
                    if (std::find(step.keys.begin(), step.keys.end(), code) == step.keys.end())
                        step.keys.push_back(code);
                } else {
                    error = "input line " + std::to_string(lineNo) + ": unknown key '" + name + "'";
                    return false;
                }
                if (plus == std::string::npos) break;
                pos = plus + 1;
            }
        }
        // Held keys go through the default bindings, not any table set for the run, and are OR-ed
        // with the button: bits named directly.
        step.word = step.direct | boundWord(defaultBindings(), [&](int c) {
                        return std::find(step.keys.begin(), step.keys.end(), c) != step.keys.end();
                    });
        out.push_back(step);
    }
    // A click's release lands one frame on, perhaps after lines of that
    // frame: the steps go in frame order, each frame's in the order written.
    std::stable_sort(pointer.begin(), pointer.end(),
                     [](const PointerStep& a, const PointerStep& b) { return a.frame < b.frame; });
    return true;
}

}  // namespace kit
