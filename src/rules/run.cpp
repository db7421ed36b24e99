/*
 * Reads, writes and judges run files. formatRun writes a header and one "FRAME BUTTONS" line
 * wherever the held buttons change, closed by a released line at the frame count. parseRun reads
 * such text back into one input word per frame and keeps the header's time and frame count as
 * claims. playRun feeds those words to a per-thread ActionWorld until the stage is cleared or
 * left, and judgeRun puts runFitsStage, playRun and the claim checks together into one Judgement.
 */
#include "rules/run.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "rules/action_world.h"

namespace runs {

namespace {

// A button's index here is its bit in the input word, so formatRun and parseKeys agree only while
// this order stays the same.
const char* const BUTTON_NAMES[7] = {"button:down", "button:left", "button:right", "button:up",
                                     "button:1",    "button:2",    "button:3"};

constexpr const char* MAGIC = "# velmora run";

bool parseInt(const std::string& s, long long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s.c_str(), &end, 10);
    // strtoll would skip leading spaces and take a '+', so the first character must be a digit or
    // '-'; trailing text fails through *end, and an overflow fails through errno.
    return errno == 0 && *end == 0 && (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-');
}

// Button names joined by '+', or "-" for none; an empty name (as in "a++b" or a trailing '+')
// matches no button, so it fails.
bool parseKeys(const std::string& keys, std::uint8_t& word) {
    word = 0;
    if (keys == "-") return true;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t plus = keys.find('+', pos);
        const std::string name = keys.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos);
        bool found = false;
        for (int b = 0; b < 7; ++b) {
            if (name == BUTTON_NAMES[b]) {
                word |= static_cast<std::uint8_t>(1u << b);
                found = true;
            }
        }
        if (!found) return false;
        if (plus == std::string::npos) return true;
        pos = plus + 1;
    }
}

bool isHex(const std::string& s) {
    // Only lower-case digits, as toHex writes them, up to the 64 digits of a whole SHA-256.
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
    return true;
}


}  // namespace

int floatsFromText(const std::string& written) {
    int floats = 0;
    const char* end = written.data() + written.size();
    const auto [stop, err] = std::from_chars(written.data(), end, floats);
    // The whole text must be a number: "9" gives 6, "-2" gives 0, and " 3", "+3", "3x", empty text
    // or a number too large for an int all give 0.
    return err == std::errc() && stop == end ? std::clamp(floats, 0, FLOATS_MAX) : 0;
}

std::string formatTime(long long frames) {
    if (frames < 0) frames = 0;
    char buf[48];
    // At 60 frames a second, 3725 frames are 1 minute, 62 % 60 = 2 seconds and 5 frames, 5 * 100 /
    // 60 = 8 hundredths: "1:02.08".
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%02lld", frames / 3600, (frames / 60) % 60, (frames % 60) * 100 / 60);
    return buf;
}

std::string formatRun(const Run& run) {
    std::string s = MAGIC;
    s += "\n# stage " + std::to_string(run.stage);
    s += "\n# chara " + std::to_string(run.chara);
    s += "\n# version " + run.version;
    s += "\n# floats " + std::to_string(run.floats);
    if (!run.fingerprint.empty()) s += "\n# fingerprint " + run.fingerprint;
    // A file read without a time is written without one: no claim is made up.
    if (run.time >= 0) s += "\n# time " + std::to_string(run.time) + " (" + formatTime(run.time) + ")";
    s += "\n# frames " + std::to_string(run.frames()) + "\n";
    // Only changes are written, so words {0,0,1,1} give "0 -" and "2 button:down", and the closing
    // line "4 -".
    int last = -1;
    for (std::size_t f = 0; f < run.words.size(); ++f) {
        const int w = run.words[f] & RUN_BUTTONS;
        if (w == last) continue;
        last = w;
        std::string keys;
        for (int b = 0; b < 7; ++b) {
            if (!(w & (1 << b))) continue;
            if (!keys.empty()) keys += '+';
            keys += BUTTON_NAMES[b];
        }
        s += std::to_string(f) + " " + (keys.empty() ? "-" : keys) + "\n";
    }
    // Everything let go after the goal; the last line also tells a whole
    // file from one cut short.
    s += std::to_string(run.words.size()) + " -\n";
    return s;
}

bool parseRun(const std::string& text, Run& out, std::string& why) {
    std::istringstream in(text);
    std::string line;
    // Refusing at the first problem, each reason is written into why; out is left untouched unless
    // the whole text reads.
    if (!std::getline(in, line)) {
        why = "empty";
        return false;
    }
    // Lines may end in CRLF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != MAGIC) {
        why = "not a run file";
        return false;
    }
    Run run;
    // The header's numbers, and the largest each may be; a line not given
    // leaves its value unset.
    struct HeaderNumber {
        const char* key;
        long long max;
        long long value;
        bool given;
    };
    // Every value starts at -1, so a missing time or frames line reaches Run as -1, which judgeRun
    // reports as no claim.
    HeaderNumber numbers[] = {
        {"stage", 1000000, -1, false},       {"chara", 1000000, -1, false},
        {"floats", 1000000, -1, false},      {"time", MAX_RUN_FRAMES, -1, false},
        {"frames", MAX_RUN_FRAMES, -1, false},
    };
    HeaderNumber& fileStage = numbers[0];
    HeaderNumber& chara = numbers[1];
    HeaderNumber& floats = numbers[2];
    HeaderNumber& time = numbers[3];
    HeaderNumber& claimedFrames = numbers[4];
    struct Step {
        long long frame;
        std::uint8_t word;
    };
    std::vector<Step> steps;
    int lineNo = 1;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::istringstream ls(line);
        if (line[0] == '#') {
            std::string hash, key, value;
            // Only the first word after the key is read, so "# time 3725 (1:02.08)" gives 3725 and
            // the readable time is ignored; an unknown key is skipped, and a repeated key
            // overwrites the value before it.
            ls >> hash >> key >> value;
            HeaderNumber* target = nullptr;
            for (HeaderNumber& n : numbers)
                if (key == n.key) target = &n;
            if (key == "version") {
                run.version = value;
            } else if (key == "fingerprint") {
                if (!isHex(value)) {
                    why = "line " + std::to_string(lineNo) + ": bad fingerprint";
                    return false;
                }
                run.fingerprint = value;
            } else if (target) {
                if (!parseInt(value, target->value)) {
                    why = "line " + std::to_string(lineNo) + ": bad " + key;
                    return false;
                }
                // Said apart from a missing line: a wrong number is not an
                // incomplete header.
                if (target->value < 0 || target->value > target->max) {
                    // A time or length past the cap is the one reason a run
                    // of real play is refused: say it in those words.
                    const bool tooLong = target->max == MAX_RUN_FRAMES && target->value > target->max;
                    why = "line " + std::to_string(lineNo) + ": " +
                          (tooLong ? key + " " + value + ": longer than ten minutes of play" : key + " " + value + " out of range");
                    return false;
                }
                target->given = true;
            }
            continue;
        }
        std::string frameText, keys, extra;
        ls >> frameText >> keys;
        long long f = 0;
        Step step{0, 0};
        // A line with one word, or with a third word, is refused as well as a bad frame number or
        // button name.
        if (keys.empty() || (ls >> extra) || !parseInt(frameText, f) || f < 0 || !parseKeys(keys, step.word)) {
            why = "line " + std::to_string(lineNo) + ": not 'FRAME BUTTONS'";
            return false;
        }
        // Frames must rise strictly; formatRun never writes two lines for one frame, since its
        // closing frame is past every change.
        if (!steps.empty() && f == steps.back().frame) {
            why = "line " + std::to_string(lineNo) + ": a second line for frame " + std::to_string(f);
            return false;
        }
        if (!steps.empty() && f < steps.back().frame) {
            why = "line " + std::to_string(lineNo) + ": frames out of order";
            return false;
        }
        if (f > MAX_RUN_FRAMES) {
            why = "line " + std::to_string(lineNo) + ": longer than ten minutes of play";
            return false;
        }
        step.frame = f;
        steps.push_back(step);
    }
    for (const HeaderNumber* n : {&fileStage, &chara, &floats}) {
        if (!n->given) {
            why = std::string("header incomplete: no ") + n->key;
            return false;
        }
    }
    // The first line must be frame 0 so that every frame gets a word, and a last frame of at least
    // 1 means the run holds at least one frame.
    if (steps.empty() || steps.front().frame != 0 || steps.back().frame < 1) {
        why = "no input";
        return false;
    }
    run.stage = static_cast<int>(fileStage.value);
    run.chara = static_cast<int>(chara.value);
    run.floats = static_cast<int>(floats.value);
    run.time = time.value;
    run.claimedFrames = claimedFrames.value;
    // The last line's frame ends the run; its buttons hold no further frame.
    const long long frames = steps.back().frame;
    run.endsReleased = steps.back().word == 0;
    run.words.assign(static_cast<std::size_t>(frames), 0);
    for (std::size_t i = 0; i + 1 < steps.size(); ++i)
        for (long long f = steps[i].frame; f < steps[i + 1].frame; ++f)
            run.words[static_cast<std::size_t>(f)] = steps[i].word;
    out = std::move(run);
    return true;
}

const char* resultName(Verdict::Result r) {
    switch (r) {
    case Verdict::CLEAR: return "clear";
    case Verdict::DEAD: return "dead";
    // Any value other than CLEAR or DEAD reads as "stopped".
    default: return "stopped";
    }
}

bool runFitsStage(const Run& run, const StageBytes& stage, std::string& why) {
    if (run.floats < 0 || run.floats > FLOATS_MAX) {
        why = "floats " + std::to_string(run.floats) + " (the game gives at most " + std::to_string(FLOATS_MAX) + ")";
        return false;
    }
    if (run.chara < 0 || run.chara >= CHARA_COUNT) {
        why = "outfit " + std::to_string(run.chara) + " (the game has " + std::to_string(CHARA_COUNT) + ")";
        return false;
    }
    // A run with no fingerprint is taken against any stage.
    if (!run.fingerprint.empty() && run.fingerprint != stage.fingerprint()) {
        why = "made for other rules or another stage (fingerprint " + run.fingerprint + ", this stage is " +
              stage.fingerprint() + ")";
        return false;
    }
    return true;
}

Verdict playRun(const Run& run, const StageBytes& stage) {
    // One world is some megabytes of fixed tables: kept for the thread's
    // later verdicts.
    thread_local ActionWorld world;
    // The thread_local world still holds the last run's state, so it is reset before the stage is
    // loaded.
    world.reset();
    world.beginRun(stage, run.floats);
    long long steps = 0;
    for (std::uint8_t w : run.words) {
        world.step(w & RUN_BUTTONS);
        // Counts the word that cleared the stage too, so a clear on the last word leaves steps
        // equal to run.frames().
        ++steps;
        if (world.run.cleared || world.run.leave != LEAVE_NONE) break;
    }
    Verdict v;
    v.steps = steps;
    v.fingerprint = stage.fingerprint();
    v.frames = world.run.playFrames;
    v.score = world.run.score;
    if (world.run.cleared) {
        v.result = Verdict::CLEAR;
        v.nextStage = world.run.nextStage;
        v.coin = world.run.coinFlag;
        v.continues = world.run.cont.continues;
    } else if (world.run.phase == PHASE_DEATH || world.run.phase == PHASE_RETRY || world.run.leave == LEAVE_TO_MAP) {
        v.result = Verdict::DEAD;
    } else {
        v.result = Verdict::STOPPED;
    }
    return v;
}

Judgement judgeRun(const Run& run, const StageBytes& stage) {
    Judgement j;
    if (!runFitsStage(run, stage, j.why)) {
        // The kind follows the fingerprint alone, whichever of runFitsStage's tests wrote why.
        const bool otherStage = !run.fingerprint.empty() && run.fingerprint != stage.fingerprint();
        j.kind = otherStage ? Judgement::OTHER_RULES : Judgement::UNFIT;
        return j;
    }
    j.verdict = playRun(run, stage);
    const Verdict& v = j.verdict;
    j.kind = Judgement::NOT_CLEARED;
    if (v.result == Verdict::DEAD) {
        j.why = "does not clear: dead after " + std::to_string(v.frames) + " frames";
        return j;
    }
    if (v.result == Verdict::STOPPED) {
        j.why = "does not clear: the input ends after " + std::to_string(v.frames) + " frames, before the goal";
        return j;
    }
    // A clear: every claim must be what was played, or a board would rank
    // and serve a file that every player's game then refuses.
    j.kind = Judgement::FALSE_CLAIM;
    // The claims are checked in this order and only the first mismatch is told; e.g. 500 words
    // that clear on the 480th give "input goes on for 20 frames after the clear".
    if (run.time < 0) {
        j.why = "the header claims no time";
    } else if (run.time != v.frames) {
        j.why = "claims " + formatTime(run.time) + ", plays " + formatTime(v.frames);
    } else if (v.steps != run.frames()) {
        j.why = "input goes on for " + std::to_string(run.frames() - v.steps) + " frames after the clear";
    } else if (run.claimedFrames != run.frames()) {
        j.why = run.claimedFrames < 0 ? std::string("the header claims no frame count")
                                      : "claims " + std::to_string(run.claimedFrames) + " frames of input, holds " +
                                            std::to_string(run.frames());
    } else if (!run.endsReleased) {
        j.why = "the input is not let go at its end";
    } else {
        j.kind = Judgement::VALID;
    }
    return j;
}

}  // namespace runs
