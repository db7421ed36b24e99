// The pack hub's store on SQLite and on a real PostgreSQL server: codes and
// versions, zips byte for byte, lists and searches, counts, takedowns and
// the operator's changes, each the same on both.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "pack_code.h"
#include "pg_server.h"
#include "store.h"
#include "support/work_dir.h"

using rankd::PackQuery;
using rankd::PackRelease;
using rankd::PackSort;
using rankd::PackStore;
using rankd::Store;

namespace {

// Runs each test on both backends. SQLite uses a file in the work directory, while PostgreSQL uses
// a fresh database on a shared server, so no test sees another's packs. Three accounts exist for
// publishing, clearing and liking.
class PackStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "sqlite") {
            where = (dir.path() / "rankd.db").string();
        } else {
            rankd_test::PgServer& pg = rankd_test::PgServer::shared();
            ASSERT_TRUE(pg.ok()) << pg.error();
            where = pg.newDatabase();
        }
        std::string error;
        store = rankd::openStore(where, 3, error);
        ASSERT_TRUE(store) << error;
        for (const char* id : {"maker", "other", "player"})
            ASSERT_EQ(store->createAccount(id, std::string("hash-") + id), Store::Created::Ok);
    }

    // A two-stage release whose fingerprints are "f0-" and "f1-" plus the name. Its zip ends with
    // name and title, so different releases have different zips.
    PackRelease release(const std::string& account, const std::string& name, const std::string& title = "A Castle",
                        long long published = 1000) {
        PackRelease r;
        r.account = account;
        r.name = name;
        r.title = title;
        r.author = "Author of " + name;
        r.floats = 2;
        r.stages = {{0, "f0-" + name}, {1, "f1-" + name}};
        // Every byte value, NUL included: zips are kept as bytes.
        for (int i = 0; i < 512; ++i) r.zip += static_cast<char>(i % 256);
        r.zip += name + title;
        r.published = published;
        return r;
    }

    // Fails the test on any result but Ok, yet still returns whatever code and version came back.
    std::pair<std::string, int> publish(const PackRelease& r) {
        std::string code;
        int version = 0;
        EXPECT_EQ(store->packs().publish(r, code, version), PackStore::Published::Ok) << r.name;
        return {code, version};
    }

    // Lists one page for a sort, text and page, returning the codes in the order the store gives
    // them.
    std::vector<std::string> codesOf(PackSort sort, const std::string& text = "", int page = 0) {
        std::vector<std::string> codes;
        for (const auto& s : store->listPacks(PackQuery{sort, text, page})) codes.push_back(s.code);
        return codes;
    }

    testing_support::WorkDir dir{"velmora-pack-store"};
    std::string where;
    std::unique_ptr<Store> store;
};

// Names each instance after its backend.
std::string nameOf(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

// The code is derived from account and pack name, so a second release of the same name keeps the
// code and gets version 2. packZip with version 0 serves the latest version, a named version
// serves that one, and version 3 or an unknown code finds nothing.
TEST_P(PackStoreTest, APackKeepsItsCodeAcrossVersionsAndEachVersionItsZip) {
    const PackRelease first = release("maker", "castle");
    const auto [code, v1] = publish(first);
    EXPECT_EQ(code, rankd::packCode("maker", "castle", rankd::PACK_CODE_MIN));
    EXPECT_EQ(v1, 1);
    const PackRelease second = release("maker", "castle", "A Castle, again", 2000);
    const auto [code2, v2] = publish(second);
    EXPECT_EQ(code2, code);
    EXPECT_EQ(v2, 2);
    // Another maker's pack of the same name is another pack.
    const auto [otherCode, otherVersion] = publish(release("other", "castle"));
    EXPECT_NE(otherCode, code);
    EXPECT_EQ(otherVersion, 1);

    struct Case {
        int asked;
        int version;
        const std::string* zip;
    };
    for (const Case& c : {Case{0, 2, &second.zip}, Case{1, 1, &first.zip}, Case{2, 2, &second.zip}}) {
        std::string zip;
        int version = 0;
        ASSERT_EQ(store->packs().packZip(code, c.asked, zip, version), PackStore::Found::Yes) << c.asked;
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(zip, *c.zip) << "byte for byte, version " << c.asked;
    }
    std::string zip;
    int version = 0;
    EXPECT_EQ(store->packs().packZip(code, 3, zip, version), PackStore::Found::No);
    EXPECT_EQ(store->packs().packZip("HHHHHH", 0, zip, version), PackStore::Found::No);
    // Publishing for an account that does not exist is refused; zip and version are reused only as
    // outputs.
    PackStore::Published noOne = store->packs().publish(release("nobody", "x"), zip, version);
    EXPECT_EQ(noOne, PackStore::Published::NoAccount);

    // The detail shows the latest version's title and time, lists every version in order, and has
    // one record per stage. A record's frames stay 0 until someone clears the stage.
    const auto detail = store->packDetail(code);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->summary.title, "A Castle, again");
    EXPECT_EQ(detail->summary.version, 2);
    EXPECT_EQ(detail->summary.stages, 2);
    EXPECT_EQ(detail->summary.published, 2000);
    EXPECT_EQ(detail->versions, (std::vector<int>{1, 2}));
    EXPECT_EQ(detail->zip, second.zip);
    ASSERT_EQ(detail->records.size(), 2u);
    EXPECT_EQ(detail->records[1].stage, 1);
    EXPECT_EQ(detail->records[1].frames, 0) << "nobody has cleared it yet";
}

// A repeated stage row makes the publish fail part-way. Nothing remains: the list is empty, and a
// clean republish starts again at version 1 with the same code.
TEST_P(PackStoreTest, AFailedPublishLeavesNothingBehind) {
    PackRelease broken = release("maker", "broken");
    // The second row of the version fails after the pack and the version
    // were written: the whole publish goes.
    broken.stages.push_back(broken.stages.front());
    std::string code;
    int version = 0;
    EXPECT_EQ(store->packs().publish(broken, code, version), PackStore::Published::Failed);
    EXPECT_TRUE(codesOf(PackSort::New).empty());
    const auto [again, v] = publish(release("maker", "broken"));
    EXPECT_EQ(v, 1) << "no version was left over";
    EXPECT_EQ(again, rankd::packCode("maker", "broken", rankd::PACK_CODE_MIN));
}

// Newest sorts by publish time (300, 200, 100). Liked puts the castle's one like first and then
// orders the unliked by newest. Search ignores case beyond ASCII and matches title, author, name
// and code. % and _ are matched as literal characters, not wildcards.
TEST_P(PackStoreTest, ListsSortSearchAndPage) {
    const std::string castle = publish(release("maker", "castle", "Château ÉTOILE", 100)).first;
    const std::string tower = publish(release("maker", "tower", "Башня", 200)).first;
    const std::string caves = publish(release("other", "caves", "洞窟 100%_", 300)).first;
    // Players clear: two on the tower (one of them long ago), one on the castle.
    const long long now = static_cast<long long>(std::time(nullptr));
    ASSERT_TRUE(store->packs().recordClear(tower, "player", 0, now));
    ASSERT_TRUE(store->packs().recordClear(tower, "other", 1, 10));
    ASSERT_TRUE(store->packs().recordClear(castle, "player", 0, now));
    long long likes = 0;
    ASSERT_EQ(store->packs().like(castle, "player", likes), PackStore::Liked::Ok);

    struct Case {
        const char* label;
        PackSort sort;
        std::string text;
        std::vector<std::string> codes;
    };
    const std::vector<Case> cases = {
        {"newest first", PackSort::New, "", {caves, tower, castle}},
        {"liked first", PackSort::Liked, "", {castle, caves, tower}},
        {"by title, any case (Latin-1)", PackSort::New, "étoile", {castle}},
        {"by title, any case (Cyrillic)", PackSort::New, "БАШНЯ", {tower}},
        {"by title (Japanese)", PackSort::New, "洞窟", {caves}},
        {"wildcards are text", PackSort::New, "100%_", {caves}},
        {"an underscore is no wildcard", PackSort::New, "ch_teau", {}},
        {"by author", PackSort::New, "author of tower", {tower}},
        {"by name", PackSort::New, "CAVES", {caves}},
        {"by code", PackSort::New, tower, {tower}},
        {"by code, any case", PackSort::New, rankd::foldForSearch(tower), {tower}},
        {"no match", PackSort::New, "nothing like it", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(codesOf(c.sort, c.text), c.codes) << c.label;

    // Popular counts the last 30 days only: the tower's old clear is
    // no longer counted, so it ties with the castle and the newer is first.
    EXPECT_EQ(codesOf(PackSort::Popular), (std::vector<std::string>{tower, castle, caves}));
    // The detail counts both of the tower's players and clears, while Popular counted only the
    // recent one.
    const auto summary = store->packDetail(tower)->summary;
    EXPECT_EQ(summary.players, 2);
    EXPECT_EQ(summary.clears, 2);
    EXPECT_EQ(summary.likes, 0);

    // A full page of newer packs (times 400 and up) fills page 0. The three older packs move to
    // page 1, and page 2 is empty.
    for (int i = 0; i < rankd::PACKS_PER_PAGE; ++i) publish(release("player", "p" + std::to_string(i), "page", 400 + i));
    EXPECT_EQ(codesOf(PackSort::New).size(), static_cast<std::size_t>(rankd::PACKS_PER_PAGE));
    EXPECT_EQ(codesOf(PackSort::New, "", 1), (std::vector<std::string>{caves, tower, castle}));
    EXPECT_TRUE(codesOf(PackSort::New, "", 2).empty());
}

// A download counts once per address per day. Tracing the table: a on day 1 gives 1, a again still
// 1, b gives 2, a on day 2 gives 3, and its repeat still 3. b on day 2 gives 4.
TEST_P(PackStoreTest, DownloadsCountOncePerAddressAndDay) {
    const std::string code = publish(release("maker", "castle")).first;
    struct Case {
        const char* address;
        long long day;
        long long downloads;
    };
    const Case cases[] = {{"a", 1, 1}, {"a", 1, 1}, {"b", 1, 2}, {"a", 2, 3}, {"a", 2, 3}, {"b", 2, 4}};
    for (const Case& c : cases) {
        ASSERT_TRUE(store->packs().countDownload(code, c.address, c.day));
        EXPECT_EQ(store->packDetail(code)->summary.downloads, c.downloads) << c.address << " day " << c.day;
    }
}

// A like needs a recorded clear on that pack. Repeating a like leaves the count at 1, while a
// second player who cleared raises it to 2.
TEST_P(PackStoreTest, OnlyAPlayerWithAClearLikesAndOnlyOnce) {
    const std::string code = publish(release("maker", "castle")).first;
    long long likes = -1;
    EXPECT_EQ(store->packs().like(code, "player", likes), PackStore::Liked::NoClear);
    EXPECT_EQ(store->packs().like("HHHHHH", "player", likes), PackStore::Liked::NoPack);
    ASSERT_TRUE(store->packs().recordClear(code, "player", 1, 100));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(store->packs().like(code, "player", likes), PackStore::Liked::Ok);
        EXPECT_EQ(likes, 1) << "a repeated like changes nothing";
    }
    ASSERT_TRUE(store->packs().recordClear(code, "other", 0, 100));
    ASSERT_EQ(store->packs().like(code, "other", likes), PackStore::Liked::Ok);
    EXPECT_EQ(likes, 2);
}

// The second release changes stage 0's fingerprint and the floats. A fingerprint found only in
// version 1 selects version 1, and an unknown one falls back to the latest version. One present in
// both versions resolves to the latest.
TEST_P(PackStoreTest, ARunPicksTheVersionItsFingerprintNames) {
    const std::string code = publish(release("maker", "castle")).first;
    PackRelease second = release("maker", "castle", "again");
    second.stages = {{0, "f0-new"}, {1, "f1-castle"}};
    second.floats = 4;
    publish(second);
    struct Case {
        int stage;
        std::string fingerprint;
        int version;
        int floats;
        std::string found;
    };
    const Case cases[] = {
        {0, "f0-castle", 1, 2, "f0-castle"},  // the older stage
        {0, "f0-new", 2, 4, "f0-new"},
        {0, "unknown", 2, 4, "f0-new"},       // judged against the latest
        {1, "f1-castle", 2, 4, "f1-castle"},  // unchanged: the latest having it
    };
    for (const Case& c : cases) {
        rankd::PackStageRef ref;
        ASSERT_EQ(store->packs().packStage(code, c.stage, c.fingerprint, ref), PackStore::Found::Yes) << c.fingerprint;
        EXPECT_EQ(ref.version, c.version) << c.fingerprint;
        EXPECT_EQ(ref.floats, c.floats) << c.fingerprint;
        EXPECT_EQ(ref.fingerprint, c.found) << c.fingerprint;
        EXPECT_FALSE(ref.zip.empty());
        rankd::PackStageRef bare;
        // With the final argument false, the same version and fingerprint are found but no zip is
        // loaded.
        ASSERT_EQ(store->packs().packStage(code, c.stage, c.fingerprint, bare, false), PackStore::Found::Yes);
        EXPECT_EQ(bare.fingerprint, c.found);
        EXPECT_TRUE(bare.zip.empty());
    }
    rankd::PackStageRef ref;
    // No version has a stage 2, so nothing is found.
    EXPECT_EQ(store->packs().packStage(code, 2, "", ref), PackStore::Found::No);
}

// Taking down version 2 leaves version 1 served and shown. Taking down the whole pack hides it
// from lists, details, downloads and likes, and blocks republishing. Putting both back restores
// version 2, while unknown codes or versions find nothing.
TEST_P(PackStoreTest, ATakenDownPackOrVersionIsGoneAtOnceAndComesBack) {
    const std::string code = publish(release("maker", "castle")).first;
    publish(release("maker", "castle", "second"));
    std::string said, zip;
    int version = 0;
    auto listed = [&] { return codesOf(PackSort::New) == std::vector<std::string>{code}; };

    ASSERT_EQ(store->packs().setDown(code, 2, true, 10, said), PackStore::Found::Yes);
    EXPECT_EQ(said, "version 2 of pack " + code + " taken down");
    ASSERT_EQ(store->packs().packZip(code, 0, zip, version), PackStore::Found::Yes);
    EXPECT_EQ(version, 1) << "the latest version up is served";
    EXPECT_EQ(store->packs().packZip(code, 2, zip, version), PackStore::Found::No);
    EXPECT_EQ(store->packDetail(code)->summary.title, "A Castle");

    ASSERT_EQ(store->packs().setDown(code, 0, true, 11, said), PackStore::Found::Yes);
    EXPECT_EQ(said, "pack " + code + " taken down");
    EXPECT_FALSE(listed());
    EXPECT_FALSE(store->packDetail(code));
    EXPECT_EQ(store->packs().packZip(code, 1, zip, version), PackStore::Found::No);
    long long likes = 0;
    EXPECT_EQ(store->packs().like(code, "player", likes), PackStore::Liked::NoPack);
    // Its maker cannot publish it again meanwhile.
    EXPECT_EQ(store->packs().publish(release("maker", "castle"), zip, version), PackStore::Published::TakenDown);

    ASSERT_EQ(store->packs().setDown(code, 0, false, 12, said), PackStore::Found::Yes);
    ASSERT_EQ(store->packs().setDown(code, 2, false, 13, said), PackStore::Found::Yes);
    EXPECT_TRUE(listed());
    EXPECT_EQ(store->packDetail(code)->summary.version, 2);
    EXPECT_EQ(store->packs().setDown("HHHHHH", 0, true, 14, said), PackStore::Found::No);
    EXPECT_EQ(store->packs().setDown(code, 9, true, 14, said), PackStore::Found::No);

    std::vector<std::pair<long long, std::string>> log;
    ASSERT_TRUE(store->packs().adminLog(log));
    // Four successful changes are logged in order with their times; the two calls that found
    // nothing add no entry.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], std::make_pair(11LL, "pack " + code + " taken down"));
    EXPECT_EQ(log[3].second, "version 2 of pack " + code + " put back");
}

// One player's run sits on both the main stage 0 board and the pack's stage 0 board, keyed by
// packBoardKey. Removing entries by pack touches only the pack board and takes the clear with it.
// An empty code addresses the main board.
TEST_P(PackStoreTest, TheOperatorRenamesBlocksAndRemovesEntries) {
    const std::string code = publish(release("maker", "castle")).first;
    rankd::RunRecord run;
    run.stage = 0;
    run.frames = 500;
    run.text = "run";
    rankd::RunStanding standing;
    // The same player on the main stage 0 and on the pack's stage 0.
    run.fingerprint = "main0";
    ASSERT_EQ(store->keepRun("player", run, standing), Store::RunKept::Ok);
    run.fingerprint = rankd::packBoardKey(code, "f0-castle");
    ASSERT_EQ(store->keepRun("player", run, standing), Store::RunKept::Ok);
    ASSERT_TRUE(store->packs().recordClear(code, "player", 0, 100));
    ASSERT_EQ(store->packDetail(code)->records[0].name, "player");

    std::string said;
    ASSERT_EQ(store->packs().removeEntries(code, 0, "player", 20, said), PackStore::Found::Yes);
    EXPECT_EQ(said, "1 entry of \"player\" removed from the board of stage 0 of pack " + code);
    const auto detail = store->packDetail(code);
    EXPECT_EQ(detail->records[0].entries, 0);
    EXPECT_EQ(detail->records[0].frames, 0);
    EXPECT_EQ(detail->summary.clears, 0) << "the clear went with its entry";
    std::vector<rankd::BoardEntry> entries;
    std::vector<std::string> texts;
    long long size = 0;
    ASSERT_TRUE(store->boardTop(0, "main0", 10, 0, entries, texts, size));
    EXPECT_EQ(size, 1) << "the main stage's board is another board";
    // The entry is already gone, so a second removal finds nothing.
    EXPECT_EQ(store->packs().removeEntries(code, 0, "player", 21, said), PackStore::Found::No);
    ASSERT_EQ(store->packs().removeEntries("", 0, "player", 22, said), PackStore::Found::Yes);
    ASSERT_TRUE(store->boardTop(0, "main0", 10, 0, entries, texts, size));
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(entries.empty());

    // Renaming onto an existing account is refused. A successful rename carries the password hash
    // over to the new name.
    EXPECT_EQ(store->packs().renameAccount("player", "maker", 30, said), PackStore::Renamed::Taken);
    EXPECT_EQ(store->packs().renameAccount("ghost", "g2", 30, said), PackStore::Renamed::NoAccount);
    ASSERT_EQ(store->packs().renameAccount("player", "プレイヤー", 30, said), PackStore::Renamed::Ok);
    EXPECT_EQ(said, "account \"player\" renamed \"プレイヤー\"");
    std::string hash;
    EXPECT_EQ(store->passwordHash("player", hash), Store::Found::No);
    ASSERT_EQ(store->passwordHash("プレイヤー", hash), Store::Found::Yes);
    EXPECT_EQ(hash, "hash-player");

    // Blocking prefixes the hash with "blocked:" only once, however often it is repeated, and
    // unblocking restores the plain hash.
    for (bool twice : {false, true}) {
        ASSERT_EQ(store->packs().blockAccount("maker", true, 40, said), PackStore::Found::Yes) << twice;
        ASSERT_EQ(store->passwordHash("maker", hash), Store::Found::Yes);
        EXPECT_EQ(hash, "blocked:hash-maker") << "blocking twice blocks once";
    }
    ASSERT_EQ(store->packs().blockAccount("maker", false, 41, said), PackStore::Found::Yes);
    EXPECT_EQ(said, "account \"maker\" unblocked");
    ASSERT_EQ(store->passwordHash("maker", hash), Store::Found::Yes);
    EXPECT_EQ(hash, "hash-maker");
    EXPECT_EQ(store->packs().blockAccount("ghost", true, 42, said), PackStore::Found::No);
}

// Folds Latin-1, Latin Extended-A, Greek, Cyrillic and fullwidth letters to lower case. CJK text,
// symbols such as × and ÷, and invalid bytes pass through unchanged. Ÿ also stays as it is, as the
// second case expects.
TEST(PackSearch, TextIsFoldedToLowerCaseWhereItHasCase) {
    const std::pair<std::string, std::string> cases[] = {
        {"CASTLE", "castle"},     {"ÉTOILE Ÿ", "étoile Ÿ"}, {"ĀĂĄ Ĺ Ž", "āăą ĺ ž"}, {"ΣΟΦΙΑ", "σοφια"},
        {"БАШНЯ Ё", "башня ё"},   {"ＡＢＣ", "ａｂｃ"},     {"城の塔", "城の塔"},       {"\xff\xfe A", "\xff\xfe a"},
        {"×÷", "×÷"},
    };
    for (const auto& [text, folded] : cases) EXPECT_EQ(rankd::foldForSearch(text), folded) << text;
}

// Every PackStoreTest runs once on each backend, with each instance named after its backend.
INSTANTIATE_TEST_SUITE_P(Stores, PackStoreTest, ::testing::Values("sqlite", "postgresql"), nameOf);

}  // namespace
