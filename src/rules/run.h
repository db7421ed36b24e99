// A run: the input that played a stage, as a text file, and the verdict of
// playing it again with the rules. The file is an input script of the
// headless runner ("F KEYS" lines, frame 0 being the stage's first frame,
// the start panel) that names only the game's buttons, so it plays the same
// whatever keys the player has bound. Its "#" header names the stage, the
// outfit, the floats the player had and the fingerprint of the rules and
// stage it was played against; its time and frame count are claims, which
// playing the run checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rules/stage.h"

namespace runs {

// Frames of the longest run: ten minutes of play at 60 frames a second,
// far beyond any stage. The game, the ranking server and velmora-verify
// all stop here, so a run one of them keeps the others take.
constexpr long long MAX_RUN_FRAMES = 10LL * 60 * 60;
// The game's buttons a run holds: bits 0..6 of the input word.
constexpr std::uint32_t RUN_BUTTONS = 0x7F;
// One float for every ten coins, and each of the 60 stages has one coin.
constexpr int FLOATS_MAX = 6;
constexpr int CHARA_COUNT = 3;

// The floats a stage pack gives on its stages, as its pack.ini writes the
// number: a whole number held to 0..FLOATS_MAX, anything else none. The
// game, the pack checks and velmora-verify read it alike.
int floatsFromText(const std::string& written);

struct Run {
    int stage = -1;
    int chara = 0;
    std::string version;
    int floats = 0;
    // Frames of play from the start (or the last restart from the
    // beginning) to the goal, as the file claims.
    long long time = 0;
    // Empty when the file names none (files older than fingerprints).
    std::string fingerprint;
    // The input word of every update from the stage's first frame up to
    // and including the one that reached the goal.
    std::vector<std::uint8_t> words;

    // What the header claimed beside the time (-1: no such line), and
    // whether the last line let every button go, as a whole file's does.
    long long claimedFrames = -1;
    bool endsReleased = false;

    long long frames() const { return static_cast<long long>(words.size()); }
    bool operator==(const Run&) const = default;
};

// "m:ss.cc" of a number of frames at 60 a second.
std::string formatTime(long long frames);

std::string formatRun(const Run& run);
// Reads a run file of any stage. Refuses what cannot be read as one (with
// a short reason in why); the header's claims are kept to be checked.
bool parseRun(const std::string& text, Run& out, std::string& why);

struct Verdict {
    enum Result { CLEAR, DEAD, STOPPED };
    Result result = STOPPED;
    // Frames of play the run took (its time), and its score when it ended.
    long long frames = 0;
    // Input words played up to the end: fewer than the run holds when it
    // cleared (or died for good) before its input ran out.
    long long steps = 0;
    int score = 0;
    std::string fingerprint;
    // Of a clear: the stage its goal opens, the coin, the continues used.
    int nextStage = 0;
    int coin = 0;
    int continues = 0;
};

const char* resultName(Verdict::Result r);

// Whether the run may be played against this stage: floats and an outfit
// the game can give, and no fingerprint of other rules or another stage.
bool runFitsStage(const Run& run, const StageBytes& stage, std::string& why);
// Plays the run with the rules: the verdict of its input, whatever its
// header says.
Verdict playRun(const Run& run, const StageBytes& stage);

// The one test of a run that the game (Watch, ghosts, kept bests, proofs),
// the ranking server and velmora-verify all apply, so that a run one of
// them takes is taken by every other: it fits the stage, clears it, claims
// exactly the time and input frames it plays, holds no input after the
// clear and lets every button go at its end.
struct Judgement {
    enum Kind {
        VALID,
        OTHER_RULES,  // its fingerprint names other rules or another stage
        UNFIT,        // floats or an outfit the game cannot give: not played
        NOT_CLEARED,  // played: dead, or its input ends before the goal
        FALSE_CLAIM,  // played to a clear, but its header or input does not match it
    };
    Kind kind = UNFIT;
    Verdict verdict;  // of play (NOT_CLEARED, FALSE_CLAIM and VALID)
    std::string why;  // a short reason, unless VALID
};
Judgement judgeRun(const Run& run, const StageBytes& stage);

}  // namespace runs
