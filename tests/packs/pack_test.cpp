// Packs as folders: names, pack.ini, the stages on disk, proofs and the
// player's progress in a pack.
#include <gtest/gtest.h>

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
