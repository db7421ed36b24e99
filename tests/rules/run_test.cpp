// Runs as files and their verdicts: what the reader takes and refuses, and
// playing a run says what it did whatever its header claims.
#include <gtest/gtest.h>

#include <string>

#include "rules/run.h"
#include "rules/sha256.h"
#include "rules/rules_fixture.h"

namespace {

using namespace rules_test;

// A floor, a goal ahead of the start, and optionally a knife before it.
StageBytes goalStage(bool knife) {
    // Clears every stage the test wrote before, because these are plain TESTs without the
    // RulesTest fixture: the StageBytes handed back then hold only what this call writes.
    fixtureStages().clear();
    const Row k = knifeBlock(3);
    writeTable(5, {plainBlock(1), goalBlock(2), k});
    // A 20x15 grid with a floor on row 14. At 32 pixels a cell, the start lies at x 64, the knife
    // at column 6 (x 192) and the goal at column 10 (x 320), so a walk right meets the knife
    // before the goal.
    Grid g(20, 15);
    g.floor(14, 1);
    g.at(10, 13) = 2;
    if (knife) g.at(6, 13) = 3;
    writeStage(5, g, 64, 400, 10000);
    // fixtureStage also stamps number 5 into the bytes. The caller gets a copy, so a later
    // goalStage call cannot change it.
    return fixtureStage(5);
}

// Walks right from the first frame of play to the goal.
runs::Run walkRun(const StageBytes& stage, long long frames) {
    // Words before START_PANEL_FRAMES stay 0 while the start panel shows, and every later word
    // holds right. If frames is START_PANEL_FRAMES or less, every word is 0. The fingerprint comes
    // from the same stage, so runFitsStage sees a match.
    runs::Run run;
    run.stage = stage.number;
    run.version = "test";
    run.fingerprint = stage.fingerprint();
    run.words.assign(static_cast<std::size_t>(frames), 0);
    for (long long f = START_PANEL_FRAMES; f < frames; ++f) run.words[static_cast<std::size_t>(f)] = IN_RIGHT;
    return run;
}

// The run that stops exactly at the goal, as the game keeps it.
runs::Run clearingRun(const StageBytes& stage) {
    // Plays a long walk once to learn where the clear happens. It then cuts the input to the start
    // panel plus v.frames frames of play and writes that count as the time. If the input ran on
    // past the goal, judgeRun would call it a false claim.
    runs::Run run = walkRun(stage, 1000);
    const runs::Verdict v = runs::playRun(run, stage);
    EXPECT_EQ(v.result, runs::Verdict::CLEAR);
    // Worked example: if the verdict were a clear after 200 frames, 200 frames of play plus the
    // start panel are kept and time becomes 200.
    run.words.resize(static_cast<std::size_t>(START_PANEL_FRAMES + v.frames));
    run.time = v.frames;
    return run;
}

TEST(Sha256, KnownDigests) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    // The failure message prints only the input's length, so the 1000-byte case does not flood the
    // output. The digest is compared as lowercase hex.
    for (const auto& [text, hex] : cases) {
        Sha256 h;
        h.add(text);
        const auto d = h.finish();
        EXPECT_EQ(toHex(d.data(), d.size()), hex) << text.size() << " bytes";
    }
}

TEST(Fingerprint, NamesTheStageBytes) {
    // A fingerprint is 16 characters and depends only on the bytes, so a copied StageBytes gives
    // the same one.
    const StageBytes a = goalStage(false);
    EXPECT_EQ(a.fingerprint().size(), 16u);
    EXPECT_EQ(a.fingerprint(), StageBytes(a).fingerprint());
    for (int k = 0; k < STAGE_FILE_COUNT; ++k) {
        StageBytes b = a;
        // Flips the lowest bit of the middle byte of each file. goalStage writes all three files,
        // so none of them is empty here.
        b.bytes[k][b.bytes[k].size() / 2] ^= 1;
        EXPECT_NE(b.fingerprint(), a.fingerprint()) << "file " << k;
    }
    // A missing file is not an empty one.
    StageBytes empty, missing;
    // Both stages hold no bytes and differ only in the present flag, so the fingerprint has to
    // take presence into account, not just content.
    empty.present[STAGE_BACK] = true;
    EXPECT_NE(empty.fingerprint(), missing.fingerprint());
}

// The same bytes in all, moved from one file to the next: another stage.
TEST(Fingerprint, TellsApartFilesThatJoinIntoTheSameBytes) {
    const StageBytes a = goalStage(false);
    for (int k = 0; k + 1 < STAGE_FILE_COUNT; ++k) {
        StageBytes b = a;
        // Moves the last byte of file k to the front of file k+1. The joined bytes stay equal,
        // which the ASSERT checks, so a hash of the joined bytes alone would fail this test.
        b.bytes[k + 1].insert(0, 1, b.bytes[k].back());
        b.bytes[k].pop_back();
        ASSERT_EQ(b.bytes[0] + b.bytes[1] + b.bytes[2], a.bytes[0] + a.bytes[1] + a.bytes[2]);
        EXPECT_NE(b.fingerprint(), a.fingerprint()) << "a byte moved from file " << k << " to the next";
    }
}

TEST(RunFile, WrittenAndReadBack) {
    const StageBytes stage = goalStage(false);
    runs::Run run = clearingRun(stage);
    // A chara and floats other than 0 show that these fields are written out and read back, not
    // just left at their defaults.
    run.chara = 2;
    run.floats = 3;
    runs::Run back;
    std::string why;
    ASSERT_TRUE(runs::parseRun(runs::formatRun(run), back, why)) << why;
    EXPECT_EQ(back.words, run.words);
    EXPECT_EQ(back.stage, run.stage);
    EXPECT_EQ(back.chara, 2);
    EXPECT_EQ(back.floats, 3);
    EXPECT_EQ(back.time, run.time);
    EXPECT_EQ(back.fingerprint, stage.fingerprint());
    // claimedFrames is read from the file's frame-count header and must equal frames() of the run
    // that was written. endsReleased holds because the formatted input ends with a line of no
    // buttons.
    EXPECT_EQ(back.claimedFrames, run.frames());
    EXPECT_TRUE(back.endsReleased);
}

// One refused file: name becomes the test's name, text is fed to parseRun, and why must appear
// somewhere in the reason given.
struct BadFile {
    const char* name;
    std::string text;
    const char* why;
};

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, AreRefusedWithAReason) {
    runs::Run run;
    std::string why;
    EXPECT_FALSE(runs::parseRun(GetParam().text, run, why));
    // Only a substring is checked, so the reason may carry more detail than the case names.
    EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
}

// The smallest header parseRun accepts: the magic line, stage, chara and floats. Bad cases add one
// faulty header line or input lines after it.
const std::string HEAD = "# velmora run\n# stage 5\n# chara 0\n# floats 0\n";

// Input lines read "FRAME BUTTONS", with "-" for no button. The first line must be frame 0 (see
// NotFromFrameZero), frames must rise, and no frame may appear twice. 4294967296 is 2^32 and
// 4294967301 is 2^32 + 5: read into 32 bits by wrapping, they would turn into chara 0 and the
// valid stage 5, so both must be refused by value.
INSTANTIATE_TEST_SUITE_P(
    Run, BadFiles,
    ::testing::Values(BadFile{"Empty", "", "empty"}, BadFile{"NoMagic", "# velmora\n0 -\n9 -\n", "not a run file"},
                      BadFile{"NoStage", "# velmora run\n# chara 0\n# floats 0\n0 -\n9 -\n", "header incomplete: no stage"},
                      BadFile{"NoFloats", "# velmora run\n# stage 5\n# chara 0\n0 -\n9 -\n", "header incomplete: no floats"},
                      BadFile{"BadNumber", HEAD + "# time x\n0 -\n9 -\n", "bad time"},
                      BadFile{"BadFingerprint", HEAD + "# fingerprint XYZ\n0 -\n9 -\n", "bad fingerprint"},
                      BadFile{"UnknownButton", HEAD + "0 button:9\n9 -\n", "not 'FRAME BUTTONS'"},
                      BadFile{"OutOfOrder", HEAD + "0 -\n9 button:1\n5 -\n", "out of order"},
                      BadFile{"LongerThanTenMinutes", HEAD + "0 -\n36001 -\n", "longer than ten minutes of play"},
                      BadFile{"SameFrameTwice", HEAD + "0 -\n5 button:1\n5 -\n9 -\n", "a second line for frame 5"},
                      // A number in the header that is given but wrong is said to be wrong.
                      BadFile{"NegativeStage", "# velmora run\n# stage -1\n# chara 0\n# floats 0\n0 -\n9 -\n",
                              "stage -1 out of range"},
                      BadFile{"NegativeFloats", "# velmora run\n# stage 5\n# chara 0\n# floats -1\n0 -\n9 -\n",
                              "floats -1 out of range"},
                      BadFile{"OutfitBeyondInt", "# velmora run\n# stage 5\n# chara 4294967296\n# floats 0\n0 -\n9 -\n",
                              "chara 4294967296 out of range"},
                      BadFile{"StageBeyondInt", "# velmora run\n# stage 4294967301\n# chara 0\n# floats 0\n0 -\n9 -\n",
                              "stage 4294967301 out of range"},
                      BadFile{"NegativeTime", HEAD + "# time -1\n0 -\n9 -\n", "time -1 out of range"},
                      BadFile{"FramesBeyondTheCap", HEAD + "# frames 36001\n0 -\n9 -\n", "frames 36001 out of range"},
                      BadFile{"NotFromFrameZero", HEAD + "3 -\n9 -\n", "no input"},
                      BadFile{"NoInput", HEAD, "no input"}),
    [](const ::testing::TestParamInfo<BadFile>& i) { return std::string(i.param.name); });

// The verdict comes from replaying the words against the stage. The header's time and frame count
// are claims that playRun ignores.
TEST(Verdict, AClearIsPlayedNotBelieved) {
    const StageBytes stage = goalStage(false);
    runs::Run run = clearingRun(stage);
    const runs::Verdict truth = runs::playRun(run, stage);
    EXPECT_EQ(truth.result, runs::Verdict::CLEAR);
    EXPECT_GT(truth.frames, 60);
    EXPECT_EQ(truth.fingerprint, stage.fingerprint());
    // The goal block in goalStage's table opens stage 6.
    EXPECT_EQ(truth.nextStage, 6) << "the goal opens the next stage";
    // A header claiming a faster time changes nothing.
    run.time = 1;
    run.claimedFrames = 2;
    const runs::Verdict again = runs::playRun(run, stage);
    EXPECT_EQ(again.frames, truth.frames);
    EXPECT_EQ(again.score, truth.score);
}

TEST(Verdict, ACutRunStopsAndADeathIsDead) {
    const StageBytes stage = goalStage(false);
    runs::Run run = clearingRun(stage);
    // Ten frames short of the clear, the input runs out before the goal, which gives STOPPED, not
    // DEAD. The knife stage, walked without jumping, kills at x 192, short of the goal.
    run.words.resize(run.words.size() - 10);
    EXPECT_EQ(runs::playRun(run, stage).result, runs::Verdict::STOPPED);
    const StageBytes deadly = goalStage(true);
    const runs::Verdict v = runs::playRun(walkRun(deadly, 1000), deadly);
    EXPECT_EQ(v.result, runs::Verdict::DEAD);
}

// runFitsStage checks the header against the rules before any play and says why in why, which is
// reused from case to case.
TEST(Verdict, FloatsOutfitAndFingerprintMustFit) {
    const StageBytes stage = goalStage(false);
    runs::Run run = clearingRun(stage);
    std::string why;
    EXPECT_TRUE(runs::runFitsStage(run, stage, why)) << why;
    struct Case {
        const char* name;
        // A plain function pointer, so each case's lambda must capture nothing.
        void (*edit)(runs::Run&);
        const char* why;
    };
    const Case cases[] = {
        {"seven floats", [](runs::Run& r) { r.floats = runs::FLOATS_MAX + 1; }, "floats 7"},
        {"negative floats", [](runs::Run& r) { r.floats = -1; }, "floats -1"},
        {"fourth outfit", [](runs::Run& r) { r.chara = 3; }, "outfit 3"},
        {"other fingerprint", [](runs::Run& r) { r.fingerprint = "0123456789abcdef"; }, "other rules or another stage"},
    };
    for (const Case& c : cases) {
        runs::Run edited = run;
        c.edit(edited);
        EXPECT_FALSE(runs::runFitsStage(edited, stage, why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
    // No fingerprint at all (a file from before them) is played as it is.
    run.fingerprint.clear();
    EXPECT_TRUE(runs::runFitsStage(run, stage, why));
}

// The one test of a run: every edit of a kept clear that a board must not
// rank, the game not Watch and velmora-verify not pass, and why.
TEST(Judgement, TakesOnlyAClearThatClaimsWhatItPlays) {
    const StageBytes stage = goalStage(false);
    // Each case below is a text file: either formatRun of an edited copy of the kept clear, or the
    // kept text with one substring replaced. All must still parse, so that the judgement, not the
    // reader, refuses them.
    const runs::Run clear = clearingRun(stage);
    struct Case {
        const char* name;
        std::string text;
        runs::Judgement::Kind kind;
        std::string why;
    };
    auto edited = [&](void (*edit)(runs::Run&)) {
        runs::Run r = clear;
        edit(r);
        return runs::formatRun(r);
    };
    const std::string kept = runs::formatRun(clear);
    // std::string::replace throws std::out_of_range if from is not in the kept text, so each
    // replaced case relies on formatRun writing that exact header or line.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = kept;
        return t.replace(t.find(from), from.size(), to);
    };
    const std::string frames = std::to_string(clear.frames());
    // Renaming "# time " or "# frames " to "# note " drops that header while the file still
    // parses. "buttons held at the end" rewrites the final line of no buttons into one that holds
    // right. The VALID case has an empty why, which find always matches.
    const Case cases[] = {
        {"as kept", kept, runs::Judgement::VALID, ""},
        {"a time edited", edited([](runs::Run& r) { r.time = 1; }), runs::Judgement::FALSE_CLAIM, "claims 0:00.01, plays"},
        {"no time", replaced("# time ", "# note "), runs::Judgement::FALSE_CLAIM, "claims no time"},
        {"a frame count edited", replaced("# frames " + frames, "# frames 99"), runs::Judgement::FALSE_CLAIM,
         "claims 99 frames of input, holds " + frames},
        {"no frame count", replaced("# frames ", "# note "), runs::Judgement::FALSE_CLAIM, "claims no frame count"},
        // Its header matches its input, which goes on past the goal.
        {"input after the clear", edited([](runs::Run& r) { r.words.resize(r.words.size() + 30, IN_RIGHT); }),
         runs::Judgement::FALSE_CLAIM, "input goes on for 30 frames after the clear"},
        {"buttons held at the end", replaced(frames + " -\n", frames + " button:right\n"),
         runs::Judgement::FALSE_CLAIM, "not let go"},
        {"cut short", edited([](runs::Run& r) { r.words.resize(r.words.size() - 10); }),
         runs::Judgement::NOT_CLEARED, "the input ends after"},
        {"seven floats", edited([](runs::Run& r) { r.floats = 7; }), runs::Judgement::UNFIT, "floats 7"},
        {"another stage's", edited([](runs::Run& r) { r.fingerprint = "0123456789abcdef"; }),
         runs::Judgement::OTHER_RULES, "other rules or another stage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runs::Run run;
        std::string why;
        ASSERT_TRUE(runs::parseRun(c.text, run, why)) << why;
        const runs::Judgement j = runs::judgeRun(run, stage);
        EXPECT_EQ(j.kind, c.kind) << j.why;
        // Checking a substring keeps the cases free of the exact frame counts that judgeRun puts
        // into its reasons.
        EXPECT_NE(j.why.find(c.why), std::string::npos) << j.why;
        if (c.kind == runs::Judgement::VALID) {
            // For a valid run, the played frames must equal the time clearingRun recorded.
            EXPECT_EQ(j.verdict.frames, clear.time);
        }
    }
    // Death is said as such.
    const StageBytes deadly = goalStage(true);
    runs::Run walker = walkRun(deadly, 1000);
    // The time is set so the header claims one; without it the run could be refused as a false
    // claim before its death is reported.
    walker.time = 100;
    const runs::Judgement dead = runs::judgeRun(walker, deadly);
    EXPECT_EQ(dead.kind, runs::Judgement::NOT_CLEARED);
    EXPECT_NE(dead.why.find("dead after"), std::string::npos) << dead.why;
}

// The knives replace the floor at columns 6 to 9 (x 192 to 319, 128 pixels), and the goal stands
// at column 20 (x 640).
TEST(Verdict, FloatsOfTheRunAreTheFloatsPlayed) {
    // A pit of knives four cells wide: crossed only by floating all the
    // way down from the jump.
    fixtureStages().clear();
    const Row k = knifeBlock(3);
    writeTable(5, {plainBlock(1), goalBlock(2), k});
    Grid g(30, 15);
    g.floor(14, 1);
    for (int c = 6; c < 10; ++c) g.at(c, 14) = 3;
    g.at(20, 13) = 2;
    writeStage(5, g, 64, 400, 10000);
    const StageBytes stage = fixtureStage(5);
    // Played with every float: jump at the edge, float every fourth frame
    // of the fall.
    RecordingWorld w;
    w.floats = runs::FLOATS_MAX;
    w.loadStage(5);
    runs::Run run;
    run.stage = 5;
    // jumped allows only one jump. falling counts the frames spent falling, so the jump button is
    // pressed on every fourth of them.
    bool jumped = false;
    int falling = 0;
    // Recording starts at the first update after loadStage, just as playRun replays from the load,
    // so index f of words matches frame f.
    for (int f = 0; f < 900 && !w.run.cleared && w.run.phase != PHASE_DEATH; ++f) {
        std::uint32_t word = f >= START_PANEL_FRAMES ? IN_RIGHT : 0;
        // The jump comes on the first grounded frame at x 170 or beyond, just before the pit's
        // edge at 192.
        if (word && !jumped && w.run.chara.state == CHARA_GROUND && w.run.chara.x >= 170) {
            word |= IN_BUTTON1;
            jumped = true;
        }
        if (w.run.chara.state == CHARA_FALLING && ++falling % 4 == 0) word |= IN_BUTTON1;
        run.words.push_back(static_cast<std::uint8_t>(word));
        w.play(word);
    }
    ASSERT_TRUE(w.run.cleared);
    // The same words clear the stage with FLOATS_MAX floats but die with none, which shows that
    // playRun plays the run's floats header rather than a fixed number.
    run.floats = runs::FLOATS_MAX;
    EXPECT_EQ(runs::playRun(run, stage).result, runs::Verdict::CLEAR);
    run.floats = 0;
    EXPECT_EQ(runs::playRun(run, stage).result, runs::Verdict::DEAD);
}

}  // namespace
