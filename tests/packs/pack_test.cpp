// Packs as folders: names, pack.ini, the stages on disk, proofs and the
// player's progress in a pack.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pack_fixture.h"

namespace {

using namespace pack_test;

TEST(PackName, OnlyAFolderNameThatStaysInPacks) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"castle", true}, {"Castle_2-b", true}, {"a", true},
        {"", false}, {"..", false}, {".", false}, {"../up", false}, {"a/b", false}, {"a\\b", false},
        {"-flag", false}, {".hidden", false}, {"sp ace", false}, {"名前", false},
    };
    for (const auto& c : cases) EXPECT_EQ(packs::validName(c.name), c.valid) << c.name;
    EXPECT_TRUE(packs::validName(std::string(packs::PACK_NAME_MAX, 'x')));
    EXPECT_FALSE(packs::validName(std::string(packs::PACK_NAME_MAX + 1, 'x')));
}

TEST(PackIni, ReadsItsKeysWithDefaults) {
    const struct {
        const char* text;
        const char* title;
        const char* version;
        std::vector<int> order;
    } cases[] = {
        {"title = Towers\nauthor = Me\nversion = 3\nstages = 2 0 1\n", "Towers", "3", {2, 0, 1}},
        {"stages = 4, 1,2\n", "named", "1", {4, 1, 2}},
        // A number twice, words and numbers out of range are left out.
        {"stages = 1 1 x -3 1000 0\n", "named", "1", {1, 0}},
        {"# nothing\n", "named", "1", {}},
        {"", "named", "1", {}},
        // Read as they are written back (found by fuzz_pack_stage): an empty
        // version is 1, and the screen's one line holds no control
        // character, not even a carriage return left at the end.
        {"version =\n", "named", "1", {}},
        {"title = Towers\r\r\n", "Towers", "1", {}},
        {"title = \x01 Tow\x7f" "ers \x1b\nversion = 2\t\r\r\n", "Towers", "2", {}},
        {"title = \x01\n", "named", "1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        packs::Pack p;
        p.name = "named";
        packs::readPackIni(c.text, p);
        EXPECT_EQ(p.title, c.title);
        EXPECT_EQ(p.version, c.version);
        EXPECT_EQ(p.order, c.order);
    }
    packs::Pack p{"n", "packs/n", "A title = with equals", "Author", "7", {3, 1}};
    packs::Pack back;
    back.name = "n";
    packs::readPackIni(packs::packIniText(p), back);
    EXPECT_EQ(back.title, p.title);
    EXPECT_EQ(back.author, p.author);
    EXPECT_EQ(back.version, p.version);
    EXPECT_EQ(back.order, p.order);
    EXPECT_EQ(back.floats, 0);
    EXPECT_EQ(packs::packIniText(p).find("floats"), std::string::npos) << "no key for none";
}

// The floats a pack gives on its stages: 0 to 6 as written, more as 6,
// less or not a number as none.
TEST(PackIni, FloatsAreKeptFromZeroToSix) {
    const struct {
        const char* text;
        int floats;
    } cases[] = {{"floats = 3\n", 3}, {"floats = 6\n", 6}, {"floats = 9\n", 6},  {"floats = -2\n", 0},
                 {"floats = two\n", 0}, {"floats = 2x\n", 0}, {"", 0}};
    for (const auto& c : cases) {
        packs::Pack p;
        packs::readPackIni(c.text, p);
        EXPECT_EQ(p.floats, c.floats) << c.text;
    }
    for (int n = 0; n <= packs::PACK_FLOATS_MAX; ++n) {
        packs::Pack p;
        p.title = "T";
        p.floats = n;
        packs::Pack back;
        packs::readPackIni(packs::packIniText(p), back);
        EXPECT_EQ(back.floats, n);
    }
}

TEST(PackFolder, CreateLoadAndListThePlayersPacks) {
    PlayerFolder folder;
    packs::Pack made;
    std::string why;
    ASSERT_TRUE(packs::createPack("zeta", "Zeta", "Z", made, why)) << why;
    EXPECT_EQ(made.dir, "packs/zeta");
    EXPECT_TRUE(fs::exists(folder.path("packs/zeta/pack.ini")));
    ASSERT_TRUE(packs::createPack("alpha", "", "A", made, why)) << why;
    EXPECT_EQ(made.title, "alpha") << "the title defaults to the name";

    // Refused: a name taken, a name that leaves packs/; nothing written.
    EXPECT_FALSE(packs::createPack("zeta", "again", "", made, why));
    EXPECT_NE(why.find("already"), std::string::npos) << why;
    EXPECT_EQ(folder.read("packs/zeta/pack.ini").find("again"), std::string::npos);
    for (const char* bad : {"../escape", "a/b", ""}) {
        EXPECT_FALSE(packs::createPack(bad, "t", "", made, why)) << bad;
        EXPECT_FALSE(fs::exists(folder.path("escape")));
    }

    // A folder without pack.ini and a stray file are no packs.
    fs::create_directories(folder.path("packs/empty"));
    folder.write("packs/notes.txt", "x");
    const std::vector<packs::Pack> list = packs::listPacks();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "alpha");
    EXPECT_EQ(list[1].name, "zeta");
    EXPECT_EQ(list[1].title, "Zeta");
    EXPECT_EQ(list[1].author, "Z");

    packs::Pack loaded;
    EXPECT_TRUE(packs::loadPack("zeta", loaded, why)) << why;
    loaded.order = {1, 0};
    loaded.version = "2";
    ASSERT_TRUE(packs::savePackIni(loaded, why)) << why;
    packs::Pack again;
    ASSERT_TRUE(packs::loadPack("zeta", again, why));
    EXPECT_EQ(again.order, (std::vector<int>{1, 0}));
    EXPECT_EQ(again.version, "2");
    EXPECT_FALSE(packs::loadPack("empty", again, why));
    EXPECT_FALSE(packs::loadPack("../packs/zeta", again, why));
}

TEST(PackFolder, StagesAreTheNumbersOnDiskPlayedInTheIniOrder) {
    PlayerFolder folder;
    packs::Pack p = makePack(folder, "order", {0, 2, 5}, false);
    // Unrelated files, a cache copy and a half stage named oddly are no stages.
    folder.write("packs/order/btable.tsv", "");
    folder.write("packs/order/_stagex.csv", "");
    folder.write("packs/order/notes.txt", "");
    folder.write("packs/order/_stage7_.csv", "32,32,20,15,0\r\n");
    EXPECT_EQ(packs::stagesOf(p), (std::vector<int>{0, 2, 5, 7}));
    EXPECT_EQ(packs::playOrder(p), (std::vector<int>{0, 2, 5, 7}));
    p.order = {5, 9, 0};
    EXPECT_EQ(packs::playOrder(p), (std::vector<int>{5, 0, 2, 7})) << "9 is not on disk";
}

TEST(PackProof, AStageIsProvenByARunThatClearsItAsItIsNow) {
    PlayerFolder folder;
    packs::Pack p = makePack(folder, "proofs", {0, 1}, false);
    EXPECT_EQ(packs::proofState(p, 0), packs::Proof::NONE);

    std::string why;
    const runs::Run clear = walkingRun(packs::readPackStage(p, 0));
    ASSERT_GT(clear.time, 0);
    ASSERT_TRUE(packs::recordProof(p, 0, clear, why)) << why;
    EXPECT_TRUE(fs::exists(folder.path("packs/proofs/proof/stage0.txt")));
    EXPECT_EQ(packs::proofState(p, 0), packs::Proof::PROVEN);
    EXPECT_EQ(packs::proofState(p, 1), packs::Proof::NONE);

    // Refused, and nothing written: a run of another stage, a run that
    // stops short of the goal, a run claiming another time.
    runs::Run other = walkingRun(packs::readPackStage(p, 1));
    EXPECT_FALSE(packs::recordProof(p, 0, other, why));
    runs::Run shortRun = clear;
    shortRun.words.resize(shortRun.words.size() - 5);
    EXPECT_FALSE(packs::recordProof(p, 1, walkingRun(packs::readPackStage(p, 1), 70), why));
    EXPECT_FALSE(packs::recordProof(p, 0, shortRun, why));
    runs::Run boasting = clear;
    boasting.time -= 1;
    EXPECT_FALSE(packs::recordProof(p, 0, boasting, why));
    EXPECT_EQ(packs::proofState(p, 1), packs::Proof::NONE);
    EXPECT_EQ(packs::proofState(p, 0), packs::Proof::PROVEN);

    // The stage changed: the old proof no longer clears it.
    folder.writeStage(p.dir, 0, 15);
    EXPECT_EQ(packs::proofState(p, 0), packs::Proof::FAILS);
    packs::dropProof(p, 0);
    EXPECT_EQ(packs::proofState(p, 0), packs::Proof::NONE);
    folder.write("packs/proofs/proof/stage1.txt", "not a run");
    EXPECT_EQ(packs::proofState(p, 1), packs::Proof::FAILS);
}

// A proof's run, made to wait extra frames on the start panel first.
std::string waitingProof(const runs::Run& clear, long long wait) {
    runs::Run run = clear;
    run.words.insert(run.words.begin() + START_PANEL_FRAMES, static_cast<std::size_t>(wait), 0);
    run.time += wait;  // the clock runs while she waits
    return runs::formatRun(run);
}

// A proof is played once: its verdict is kept by the stage and the proof,
// and a change to either has it played again.
TEST(PackProof, AVerdictIsKeptAndFoundAgainWithoutPlaying) {
    PlayerFolder folder;
    packs::Pack p = makePack(folder, "kept", {0, 1});
    ASSERT_EQ(packs::knownProofState(p, 0), packs::Proof::CHECKING) << "never played yet";
    packs::ProofJob job;
    packs::knownProofState(p, 0, &job);
    EXPECT_EQ(job.stage, 0);
    EXPECT_EQ(job.pack, "kept");
    EXPECT_EQ(job.key, packs::proofKey(0, packs::readPackStage(p, 0), folder.read("packs/kept/proof/stage0.txt"), 0));
    EXPECT_EQ(packs::proofState(p, 0), packs::Proof::PROVEN);
    EXPECT_EQ(packs::knownProofState(p, 0), packs::Proof::PROVEN);
    EXPECT_NE(folder.read(packs::VERDICTS_FILE).find(job.key + " proven"), std::string::npos);

    // The kept verdict is what is believed: a verdict kept as failing is
    // not played again to find otherwise.
    packs::ProofJob other;
    ASSERT_EQ(packs::knownProofState(p, 1, &other), packs::Proof::CHECKING);
    packs::keepVerdict(other.key, packs::Proof::FAILS);
    EXPECT_EQ(packs::proofState(p, 1), packs::Proof::FAILS);

    // Changed proof, changed stage: another key, played afresh.
    folder.write("packs/kept/proof/stage0.txt", folder.read("packs/kept/proof/stage0.txt") + "\n");
    EXPECT_EQ(packs::knownProofState(p, 0), packs::Proof::CHECKING);
    folder.writeStage(p.dir, 0, 15);
    EXPECT_EQ(packs::proofState(p, 0), packs::Proof::FAILS);
    // Read again by a game started afresh (another player's folder first).
    { PlayerFolder elsewhere; EXPECT_TRUE(packs::listPacks().empty()); }
    kit::setFileRoots(folder.path().string(), folder.path().string());
    EXPECT_EQ(packs::knownProofState(p, 1), packs::Proof::FAILS);
}

// Longer than ten minutes of frames: failed unplayed, whatever it does.
TEST(PackProof, AProofLongerThanTenMinutesFails) {
    PlayerFolder folder;
    packs::Pack p = makePack(folder, "long", {0}, false);
    const StageBytes stage = packs::readPackStage(p, 0);
    const runs::Run clear = walkingRun(stage);
    const long long room = packs::PROOF_FRAMES_MAX - clear.frames();
    std::string why;
    EXPECT_EQ(packs::judgeProof(0, stage, waitingProof(clear, room), 0, why), packs::Proof::PROVEN) << why;
    EXPECT_EQ(packs::judgeProof(0, stage, waitingProof(clear, room + 1), 0, why), packs::Proof::FAILS);
    EXPECT_NE(why.find("longer than ten minutes"), std::string::npos) << why;  // said before a frame is played
}

// A proof holds for the floats its pack gives and no others: a maker's
// coins must not make a stage that no other player can clear, and a change
// of the pack's floats leaves the old verdict behind.
TEST(PackProof, AProofHoldsForThePacksFloatsAlone) {
    const struct {
        int packFloats, proofFloats;
        bool proven;
    } cases[] = {{0, 0, true}, {3, 3, true}, {6, 6, true}, {0, 3, false}, {3, 0, false}, {3, 6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("pack " + std::to_string(c.packFloats) + ", proof " + std::to_string(c.proofFloats));
        PlayerFolder folder;
        packs::Pack p = makePack(folder, "floaty", {0}, false);
        p.floats = c.packFloats;
        std::string why;
        ASSERT_TRUE(packs::savePackIni(p, why)) << why;
        const StageBytes stage = packs::readPackStage(p, 0);
        runs::Run run = walkingRun(stage);
        run.floats = c.proofFloats;
        ASSERT_TRUE(runs::verifyRun(run, stage, why)) << "the walk clears with any floats: " << why;

        const std::string text = runs::formatRun(run);
        EXPECT_EQ(packs::judgeProof(0, stage, text, c.packFloats, why) == packs::Proof::PROVEN, c.proven) << why;
        if (!c.proven) {
            EXPECT_EQ(why, "played with " + std::to_string(c.proofFloats) + " floats, but the pack gives " +
                               std::to_string(c.packFloats));
        }
        // Recording refuses it, and writes nothing.
        EXPECT_EQ(packs::recordProof(p, 0, run, why), c.proven) << why;
        EXPECT_EQ(fs::exists(folder.path("packs/floaty/proof/stage0.txt")), c.proven);
        if (!c.proven) {
            EXPECT_NE(why.find("floats"), std::string::npos) << why;
        }
        // A proof put there by hand is judged with the pack's floats too.
        folder.write("packs/floaty/proof/stage0.txt", text);
        EXPECT_EQ(packs::proofState(p, 0), c.proven ? packs::Proof::PROVEN : packs::Proof::FAILS);
        // The pack's floats changed: the verdict kept for the old ones is not taken.
        packs::Pack changed = p;
        changed.floats = c.proofFloats == c.packFloats ? (c.packFloats + 1) % 7 : c.proofFloats;
        EXPECT_NE(packs::proofKey(0, stage, text, changed.floats), packs::proofKey(0, stage, text, p.floats));
        EXPECT_EQ(packs::knownProofState(changed, 0), packs::Proof::CHECKING);
        EXPECT_EQ(packs::proofState(changed, 0), c.proven ? packs::Proof::FAILS : packs::Proof::PROVEN);
    }
}

// Proofs played on the checker's thread come back as the frame loop asks,
// each once, with the verdicts the rules give.
TEST(PackProof, TheCheckerPlaysProofsBesideTheCaller) {
    PlayerFolder folder;
    packs::Pack p = makePack(folder, "beside", {0, 1, 2});
    folder.write("packs/beside/proof/stage2.txt", "not a run");
    packs::ProofChecker checker;
    for (int round = 0; round < 2; ++round)
        for (int s : {0, 1, 2}) {
            packs::ProofJob job;
            ASSERT_EQ(packs::knownProofState(p, s, &job), packs::Proof::CHECKING);
            checker.add(std::move(job));
        }
    EXPECT_LE(checker.remaining(), 3u) << "a proof added twice waits once";
    std::map<int, packs::Proof> verdicts;
    for (int i = 0; i < 10000 && verdicts.size() < 3; ++i) {
        for (const auto& r : checker.collect()) {
            EXPECT_EQ(r.pack, "beside");
            EXPECT_TRUE(verdicts.emplace(r.stage, r.proof).second) << "stage " << r.stage << " came back twice";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(verdicts, (std::map<int, packs::Proof>{
                            {0, packs::Proof::PROVEN}, {1, packs::Proof::PROVEN}, {2, packs::Proof::FAILS}}));
    EXPECT_EQ(checker.remaining(), 0u);
    for (int s : {0, 1, 2}) EXPECT_EQ(packs::knownProofState(p, s), verdicts[s]) << "kept: " << s;
}

TEST(PackFolder, OnlyABlockSheetOfTheGamesSizeIsTaken) {
    PlayerFolder folder;
    packs::Pack p = makePack(folder, "sheet", {0}, false);
    EXPECT_EQ(packs::blockSheetOf(p), "") << "none there";
    auto png = [](std::uint32_t w, std::uint32_t h) {
        std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        for (std::uint32_t v : {w, h})
            for (int k = 3; k >= 0; --k) s += static_cast<char>(v >> (8 * k) & 0xFF);
        return s + std::string(20, '\0');
    };
    const struct {
        std::string bytes;
        bool taken;
    } cases[] = {
        {png(320, 320), true}, {png(320, 321), false}, {png(64000, 64000), false}, {png(32, 32), false},
        {"GIF89a" + std::string(30, '\0'), false}, {"\x89PNG", false},
    };
    for (const auto& c : cases) {
        folder.write("packs/sheet/block.png", c.bytes);
        EXPECT_EQ(packs::blockSheetOf(p), c.taken ? "packs/sheet/block.png" : "") << c.bytes.size();
        EXPECT_EQ(packs::playContext(p, 0, 0).blockSheet, packs::blockSheetOf(p));
    }
}

TEST(PackProgress, AClearCountsWhileTheStageIsTheOneCleared) {
    PlayerFolder folder;
    packs::Pack p = makePack(folder, "prog", {0, 1}, false);
    EXPECT_FALSE(packs::isCleared(p, 0));
    packs::markCleared(p, 0, packs::readPackStage(p, 0));
    EXPECT_TRUE(packs::isCleared(p, 0));
    EXPECT_FALSE(packs::isCleared(p, 1));
    folder.writeStage(p.dir, 0, 14);
    EXPECT_FALSE(packs::isCleared(p, 0)) << "an edited stage is not the stage cleared";
    EXPECT_FALSE(fs::exists(folder.path("HiScore.dat")));

    const play::Context c = packs::playContext(p, 1, 11);
    EXPECT_TRUE(c.custom);
    EXPECT_EQ(c.stageFolder, "packs/prog");
    EXPECT_EQ(c.runsFolder, "packs/prog/runs");
    EXPECT_EQ(c.stage, 1);
    EXPECT_EQ(c.returnScene, 11);
    ASSERT_TRUE(c.onClear);
    c.onClear(1, runs::Run{});
    EXPECT_TRUE(packs::isCleared(p, 1));
}

}  // namespace
