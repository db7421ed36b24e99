// A pack as a zip: exported whole, installed whole, and every bad zip
// refused with its reason and nothing of it left in packs/.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <deque>
#include <utility>

#include "frame/language.h"
#include "pack_fixture.h"
#include "packs/pack_words.h"

namespace {

using namespace pack_test;

// The entries of a zip by name.
std::map<std::string, std::string> readZip(const fs::path& path) {
    // Opens the zip read-only; if the open fails, EXPECT_NE records the failure without stopping,
    // and the empty map returned makes the caller's own count and lookup checks fail instead of
    // crashing.
    std::map<std::string, std::string> out;
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    EXPECT_NE(z, nullptr);
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        // st.size is the unpacked size libzip reports for the entry, so the buffer is sized to
        // hold the whole entry before it is read.
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, data.data(), data.size());
        zip_fclose(f);
        // Keys are full paths inside the zip, such as castle/pack.ini, which is how the export
        // test looks its entries up.
        out[st.name] = data;
    }
    // zip_discard closes the archive without writing anything back, which is all a read-only open
    // needs.
    zip_discard(z);
    return out;
}

// Makes the zip's entry name declare size bytes unpacked, in both of its
// headers, as a zip bomb does.
void declareSize(const fs::path& path, const std::string& name, std::uint32_t size) {
    // Reads the whole zip as raw bytes so that header fields can be overwritten in place and the
    // file rewritten unchanged apart from them.
    std::string bytes = testing_support::readFile(path);
    // For each header with the given signature, sizeAt, nameLenAt and nameAt are byte offsets from
    // the signature to the unpacked-size field, the 2-byte name length and the name itself.
    auto patch = [&](const char* signature, std::size_t sizeAt, std::size_t nameLenAt, std::size_t nameAt) {
        // Every occurrence of the signature is tried, stepping 4 bytes past each match. A match
        // that falls inside data rather than a header is skipped unless its name bytes happen to
        // equal name.
        for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
            std::uint16_t len = 0;
            std::memcpy(&len, bytes.data() + at + nameLenAt, 2);
            // Only headers whose name matches exactly, len bytes long, are patched, so every other
            // entry keeps its true size.
            if (bytes.compare(at + nameAt, len, name) != 0) continue;
            // The 4-byte size is copied in the host's byte order into a field that the zip format
            // stores little-endian.
            std::memcpy(bytes.data() + at + sizeAt, &size, 4);
        }
    };
    // In a local file header (PK 3 4), the unpacked size sits at offset 22, the name length at 26
    // and the name at 30.
    patch("PK\x03\x04", 22, 26, 30);
    // In a central directory header (PK 1 2), the same fields sit at 24, 28 and 46. Patching both
    // makes the two headers agree on the false size.
    patch("PK\x01\x02", 24, 28, 46);
    // Overwrites the zip in binary mode, so its length and every other byte stay as makeZip wrote
    // them.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Shared base of the zip tests, including the two parameterized suites below, which add the
// leftover check to it.
class ZipTest : public ::testing::Test {
protected:
    // Nothing of a refused install is left: no pack, no half folder.
    void expectNothingInstalled(const PlayerFolder& folder) {
        // A refused install must add no pack.
        EXPECT_TRUE(packs::listPacks().empty());
        // The error_code form makes a missing packs folder give an empty loop instead of throwing.
        // Plain files in packs/, such as a dropped zip, are allowed; only folders count as
        // leftovers.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder.path("packs"), ec))
            EXPECT_FALSE(e.is_directory()) << "left behind: " << e.path();
    }
};

// Carries a pack through export, the in-memory checks and an install into a second folder.
TEST_F(ZipTest, ExportedPackInstallsWholeInAnotherFolder) {
    // The export folder lies outside both player folders, so the zip outlives the maker's folder
    // when the block below ends.
    testing_support::TempDir exports;
    const fs::path zip = exports.path() / "castle.zip";
    {
        PlayerFolder maker;
        // Stages 0, 1 and 2 are made here; the play order set next differs from the numeric order,
        // so the test can see the order survive the trip.
        packs::Pack p = makePack(maker, "castle", {0, 1, 2});
        p.order = {2, 0, 1};
        std::string why;
        ASSERT_TRUE(packs::savePackIni(p, why));
        // The maker's own runs and progress stay with the maker.
        maker.write("packs/castle/runs/stage0.txt", "mine");
        // Writes the maker's progress for stage 0, which the export must leave out.
        packs::markCleared(p, 0, packs::readPackStage(p, 0));
        maker.write("packs/castle/block.png", "a picture");
        ASSERT_TRUE(packs::exportPack(p, zip.string(), why)) << why;
        const auto entries = readZip(zip);
        // The 14 entries are pack.ini, nine entries for the three stages, three proofs and
        // block.png. A runs file or progress.ini would raise the count.
        EXPECT_EQ(entries.size(), 1u + 9u + 3u + 1u);
        EXPECT_TRUE(entries.count("castle/pack.ini"));
        EXPECT_TRUE(entries.count("castle/proof/stage2.txt"));
        EXPECT_TRUE(entries.count("castle/block.png"));
        EXPECT_FALSE(entries.count("castle/runs/stage0.txt"));
        EXPECT_FALSE(entries.count("castle/progress.ini"));
        // The stage data crosses the export byte for byte.
        EXPECT_EQ(entries.at("castle/_stage1.csv"), maker.read("packs/castle/_stage1.csv"));
    }
    // The zip's bytes as the ranking server receives them pass the same checks.
    {
        // Fresh result objects; readZipBytes works on the file's bytes in memory, not on a path.
        packcheck::ZipPack read;
        packcheck::CheckedPack checked;
        std::string why;
        ASSERT_TRUE(packcheck::readZipBytes(testing_support::readFile(zip), read, why)) << why;
        ASSERT_TRUE(packcheck::checkPack(read, checked, why)) << why;
        EXPECT_EQ(read.name, "castle");
        EXPECT_EQ(checked.ini.title, "Title of castle");
        EXPECT_EQ(checked.ini.author, "Someone");
        // The order from pack.ini (2, 0, 1) comes through, while checked.stages lists the stage
        // numbers 0, 1, 2.
        EXPECT_EQ(checked.ini.order, (std::vector<int>{2, 0, 1}));
        EXPECT_EQ(checked.stages, (std::vector<int>{0, 1, 2}));
        ASSERT_EQ(checked.found.size(), 3u);
        // One verdict per stage, and each must be PROVEN.
        for (const auto& [key, verdict] : checked.found) EXPECT_EQ(verdict, packs::Proof::PROVEN) << key;
    }
    PlayerFolder player;
    std::string message, name;
    // The name argument is optional; the floats test below calls installZip without it.
    ASSERT_TRUE(packs::installZip(zip.string(), message, &name)) << message;
    EXPECT_EQ(name, "castle");
    // The message opens with the install line and stays on one line, as the next check requires.
    EXPECT_EQ(message.find("installed pack castle"), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
    const auto list = packs::listPacks();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].title, "Title of castle");
    EXPECT_EQ(packs::playOrder(list[0]), (std::vector<int>{2, 0, 1}));
    for (int s : {0, 1, 2}) EXPECT_EQ(packs::proofState(list[0], s), packs::Proof::PROVEN) << s;
    // Neither the maker's runs nor a score file appear in the player's folder after the install.
    EXPECT_FALSE(fs::exists(player.path("packs/castle/runs")));
    EXPECT_FALSE(fs::exists(player.path("HiScore.dat")));
}

// A pack's proofs are judged with the floats its pack.ini gives, by the
// install and the ranking server alike: a pack whose proofs were played with
// those floats goes in and keeps them; one played with others is refused.
TEST_F(ZipTest, AZipsProofsMustBePlayedWithThePacksFloats) {
    // Each case pairs the floats written into pack.ini with the floats the proofs were played
    // with. A null refusal means the zip must be taken.
    const struct {
        int packFloats, proofFloats;
        const char* refusal;  // nullptr: installed
    } cases[] = {
        {0, 0, nullptr},
        {3, 3, nullptr},
        {3, 0, "the proof of stage 0 does not clear it: played with 0 floats, but the pack gives 3"},
        {0, 6, "the proof of stage 0 does not clear it: played with 6 floats, but the pack gives 0"},
    };
    // Each case gets its own temporary shelf and folders, so nothing from one case reaches the
    // next.
    for (const auto& c : cases) {
        // Names the case in any failure, for example "pack 3, proofs 0".
        SCOPED_TRACE("pack " + std::to_string(c.packFloats) + ", proofs " + std::to_string(c.proofFloats));
        testing_support::TempDir shelf;
        const fs::path zip = shelf.path() / "floaty.zip";
        {
            PlayerFolder maker;
            packs::Pack p = makePack(maker, "floaty", {0, 1}, false);
            p.floats = c.packFloats;
            std::string why;
            ASSERT_TRUE(packs::savePackIni(p, why)) << why;
            Files files;
            for (int s : {0, 1}) {
                // The proofs are written by hand rather than recorded, so that their floats can
                // differ from the pack's.
                runs::Run run = walkingRun(packs::readPackStage(p, s));
                run.floats = c.proofFloats;
                maker.write(packs::proofPath(p, s), runs::formatRun(run));
            }
            // Zips every regular file of the pack under a leading floaty/. generic_string gives
            // forward slashes on any platform.
            for (const auto& e : fs::recursive_directory_iterator(maker.path("packs/floaty")))
                if (e.is_regular_file())
                    files.emplace_back("floaty/" + fs::relative(e.path(), maker.path("packs/floaty")).generic_string(),
                                       testing_support::readFile(e.path()));
            makeZip(zip, files);
        }
        packcheck::ZipPack read;
        packcheck::CheckedPack checked;
        std::string served;
        // && stops at the first failure, so served holds the refusal from whichever step failed.
        const bool taken = packcheck::readZipBytes(testing_support::readFile(zip), read, served) &&
                           packcheck::checkPack(read, checked, served);
        EXPECT_EQ(taken, c.refusal == nullptr) << served;
        // The pack's floats are read from pack.ini even when the proofs are refused, so
        // checked.ini is filled before the proofs are judged.
        EXPECT_EQ(checked.ini.floats, c.packFloats);

        PlayerFolder player;
        std::string message;
        EXPECT_EQ(packs::installZip(zip.string(), message), c.refusal == nullptr) << message;
        if (c.refusal) {
            // The install and the in-memory check must refuse with the very same text, prefix
            // included.
            EXPECT_EQ(served, std::string("refused: ") + c.refusal);
            EXPECT_EQ(message, std::string("refused: ") + c.refusal);
            expectNothingInstalled(player);
            // English is switched on only for this check and switched off again before the next
            // case.
            language::setEnglishForTests(true);
            // The technical reason names stage 0 while the player's line names stage 1, because
            // players count stages from 1.
            EXPECT_EQ(packs::playerReason(message),
                      "The proof of stage 1 was played with other floats than the pack gives "
                      "(prove it again after changing them)");
            language::setEnglishForTests(false);
            // A refused case has nothing listed, so the list checks below are skipped.
            continue;
        }
        const auto list = packs::listPacks();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].floats, c.packFloats);
        for (int s : {0, 1}) EXPECT_EQ(packs::proofState(list[0], s), packs::Proof::PROVEN) << s;
        // Playing stage 0 of the installed pack uses the floats from pack.ini.
        EXPECT_EQ(packs::playContext(list[0], 0, 0).floats, c.packFloats) << "played with the pack's floats";
    }
}

TEST_F(ZipTest, OnlyAWhollyProvenPackIsExported) {
    PlayerFolder folder;
    packs::Pack p = makePack(folder, "half", {0, 1});
    // Stage 1 left without a proof makes the pack only partly proven.
    packs::dropProof(p, 1);
    std::string why;
    const fs::path zip = folder.path("exports/half.zip");
    EXPECT_FALSE(packs::exportPack(p, zip.string(), why));
    EXPECT_NE(why.find("stage 1 is not proven"), std::string::npos) << why;
    // A refused export leaves no zip, not even a partial one.
    EXPECT_FALSE(fs::exists(zip));
    // A pack created with no stages at all is refused as well.
    packs::Pack empty;
    ASSERT_TRUE(packs::createPack("empty", "", "", empty, why));
    EXPECT_FALSE(packs::exportPack(empty, folder.path("exports/empty.zip").string(), why));
}

TEST_F(ZipTest, AReinstallReplacesTheStagesAndKeepsThePlayersProgress) {
    PlayerFolder folder;
    const fs::path zip = folder.path("new.zip");
    // The first install holds only stage 0; the zip sits outside packs/.
    makeZip(zip, packFiles("tower", {0}));
    std::string message;
    ASSERT_TRUE(packs::installZip(zip.string(), message)) << message;
    // Player data written after the first install, which the second install must keep.
    folder.write("packs/tower/runs/stage0.txt", "my best");
    folder.write("packs/tower/progress.ini", "stage0 = abc\n");
    // The same path is overwritten with a zip of stages 0 and 1, so the second install replaces
    // the first.
    makeZip(zip, packFiles("tower", {0, 1}));
    ASSERT_TRUE(packs::installZip(zip.string(), message)) << message;
    packs::Pack p;
    ASSERT_TRUE(packs::loadPack("tower", p, message));
    EXPECT_EQ(packs::stagesOf(p), (std::vector<int>{0, 1}));
    EXPECT_EQ(folder.read("packs/tower/runs/stage0.txt"), "my best");
    EXPECT_EQ(folder.read("packs/tower/progress.ini"), "stage0 = abc\n");
    // Only the pack folder remains in packs/, with no backup or temporary folder beside it.
    for (const auto& e : fs::directory_iterator(folder.path("packs")))
        EXPECT_EQ(e.path().filename(), "tower") << "left behind: " << e.path();
}

// What stands in packs/castle before a zip of castle by "Someone" comes.
struct Before {
    // Used as the test's name through the instantiation below.
    const char* name;
    // Makes packs/castle (with a stage 7 of its own) in the folder.
    void (*make)(const PlayerFolder& folder);
    // True only when the zip must replace what stands there.
    bool replaced;
    const char* says;  // the refusal's reason
};

// A pack made here and never marked as installed, titled "My castle" by Someone. ASSERT_TRUE
// returns only from this helper, while the test records the failure.
void ownCastle(const PlayerFolder& folder) {
    packs::Pack p;
    std::string why;
    ASSERT_TRUE(packs::createPack("castle", "My castle", "Someone", p, why)) << why;
    // Stage 7 is used because the zip holds only stage 0, so the stage list shows which pack is
    // left.
    folder.writeStage(p.dir, 7);
}

void installedCastle(const PlayerFolder& folder, const std::string& author) {
    ownCastle(folder);
    // Adds the install mark with the given author, which turns the maker's own pack into an
    // install.
    ASSERT_TRUE(packs::writeInstallMark(folder.path("packs/castle").string(), author));
}

// Four states of packs/castle. Only an unedited earlier install by the same author may be
// replaced.
const Before BEFORE[] = {
    {"TheMakersOwnPack", ownCastle, false, "was not installed from a zip"},
    {"AnotherAuthorsInstall", [](const PlayerFolder& f) { installedCastle(f, "Another"); }, false,
     "by Another is installed; this one is by Someone"},
    {"AnInstallEditedSince", [](const PlayerFolder& f) {
         // Installed by Someone, then its mark dropped, so it is refused just like the maker's own
         // pack.
         installedCastle(f, "Someone");
         packs::Pack p;
         std::string why;
         ASSERT_TRUE(packs::loadPack("castle", p, why));
         packs::dropInstallMark(p);
     }, false, "was not installed from a zip"},
    {"AnEarlierInstallOfTheSamePack", [](const PlayerFolder& f) { installedCastle(f, "Someone"); }, true, ""},
};

// Runs the same test once for each entry of BEFORE.
class SameNamedZip : public ZipTest, public ::testing::WithParamInterface<Before> {};

TEST_P(SameNamedZip, ReplacesOnlyAnEarlierInstallOfTheSamePack) {
    PlayerFolder folder;
    GetParam().make(folder);
    // The stage 7 bytes are kept so that a refusal can be shown to leave them untouched.
    const std::string stage7 = folder.read("packs/castle/_stage7.csv");
    const fs::path zip = folder.path("castle.zip");
    // The zip's pack is by Someone, with the title "Title of src" and stage 0.
    makeZip(zip, packFiles("castle", {0}));
    std::string message;
    packs::Pack p;
    if (GetParam().replaced) {
        ASSERT_TRUE(packs::installZip(zip.string(), message)) << message;
        ASSERT_TRUE(packs::loadPack("castle", p, message));
        EXPECT_EQ(packs::stagesOf(p), (std::vector<int>{0}));
        EXPECT_EQ(p.title, "Title of src");
        std::string author;
        // After a replace, the install mark carries the zip's author.
        EXPECT_TRUE(packs::readInstallMark(folder.path("packs/castle").string(), author));
        EXPECT_EQ(author, "Someone");
    } else {
        EXPECT_FALSE(packs::installZip(zip.string(), message));
        // The message names the pack first; the case's reason follows further on.
        EXPECT_EQ(message.find("refused: a pack named castle"), 0u) << message;
        EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
        ASSERT_TRUE(packs::loadPack("castle", p, message));
        EXPECT_EQ(p.title, "My castle");
        EXPECT_EQ(packs::stagesOf(p), (std::vector<int>{7}));
        // A refused install leaves the old stage file exactly as it was.
        EXPECT_EQ(folder.read("packs/castle/_stage7.csv"), stage7);
    }
    // No backup or half install is left beside it.
    for (const auto& e : fs::directory_iterator(folder.path("packs")))
        EXPECT_EQ(e.path().filename(), "castle") << "left behind: " << e.path();
}

// Each case's name field becomes the test's name.
INSTANTIATE_TEST_SUITE_P(Zip, SameNamedZip, ::testing::ValuesIn(BEFORE),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZipTest, AZipCannotCarryTheInstallMark) {
    PlayerFolder folder;
    Files files = packFiles("castle", {0});
    // An entry named installed.ini inside the zip is refused as a file a pack does not have.
    files.emplace_back("castle/installed.ini", "installed = 1\nauthor = Someone\n");
    makeZip(folder.path("castle.zip"), files);
    std::string message;
    EXPECT_FALSE(packs::installZip(folder.path("castle.zip").string(), message));
    EXPECT_NE(message.find("a file a pack does not"), std::string::npos) << message;
}

// An install cut off between moving the old pack aside and the new one in:
// the old pack comes back; cut off after both, the backup is let go.
TEST_F(ZipTest, ABackupLeftByACutInstallIsPutBack) {
    PlayerFolder folder;
    installedCastle(folder, "Someone");
    const std::string stage7 = folder.read("packs/castle/_stage7.csv");
    // Moving the pack to its backup folder with nothing put in its place looks like an install cut
    // off halfway.
    fs::rename(folder.path("packs/castle"), packs::backupFolder("castle"));
    // Listing the packs is enough to restore the backup, and the backup folder is gone afterwards.
    const auto list = packs::listPacks();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "castle");
    EXPECT_EQ(folder.read("packs/castle/_stage7.csv"), stage7);
    EXPECT_FALSE(fs::exists(packs::backupFolder("castle")));

    // Now both the pack and a backup exist, as after an install cut off at its end.
    fs::create_directories(packs::backupFolder("castle"));
    // Written at its literal path, which must be where backupFolder("castle") points for the
    // checks below to test anything.
    folder.write("packs/.backup-castle/pack.ini", "title = old\n");
    ASSERT_EQ(packs::listPacks().size(), 1u);
    // The current pack (My castle) is kept and the backup's title (old) is discarded.
    EXPECT_EQ(packs::listPacks()[0].title, "My castle");
    EXPECT_FALSE(fs::exists(packs::backupFolder("castle")));
}

// The highest stage number a pack may use travels and lists.
TEST_F(ZipTest, APackWithStage999InstallsAndListsIt) {
    Files files;
    {
        PlayerFolder source;
        packs::Pack p;
        std::string why;
        ASSERT_TRUE(packs::createPack("far", "Far", "Someone", p, why)) << why;
        // 999 is the highest stage number a pack may use.
        source.writeStage(p.dir, 999);
        // A walking run over the stage's own grid serves as its proof.
        ASSERT_TRUE(packs::recordProof(p, 999, walkingRun(packs::readPackStage(p, 999)), why)) << why;
        for (const auto& e : fs::recursive_directory_iterator(source.path("packs/far")))
            if (e.is_regular_file())
                files.emplace_back("far/" + fs::relative(e.path(), source.path("packs/far")).generic_string(),
                                   testing_support::readFile(e.path()));
    }
    PlayerFolder player;
    makeZip(player.path("far.zip"), files);
    std::string message;
    ASSERT_TRUE(packs::installZip(player.path("far.zip").string(), message)) << message;
    const auto list = packs::listPacks();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(packs::playOrder(list[0]), (std::vector<int>{999}));
    EXPECT_EQ(packs::proofState(list[0], 999), packs::Proof::PROVEN);
}

// Entries beyond the pack's files (a maker's runs, left out) count too.
TEST_F(ZipTest, AZipOfAtMost4096EntriesIsTaken) {
    // Tries exactly the limit and one entry past it.
    for (const std::size_t count : {packs::ZIP_ENTRIES_MAX, packs::ZIP_ENTRIES_MAX + 1}) {
        SCOPED_TRACE(count);
        PlayerFolder folder;
        Files files = packFiles("many", {0});
        // Empty run files pad the zip to count entries. The install leaves runs/ out, yet every
        // entry counts toward the limit.
        for (std::size_t i = 0; files.size() < count; ++i)
            files.emplace_back("many/runs/r" + std::to_string(i) + ".txt", "");
        makeZip(folder.path("many.zip"), files);
        std::string message;
        const bool installed = packs::installZip(folder.path("many.zip").string(), message);
        if (count <= packs::ZIP_ENTRIES_MAX) {
            EXPECT_TRUE(installed) << message;
        } else {
            EXPECT_FALSE(installed);
            EXPECT_NE(message.find("more than 4096 entries"), std::string::npos) << message;
            // A zip over the limit must leave no pack and no folder behind.
            expectNothingInstalled(folder);
        }
    }
}

struct Refusal {
    const char* name;
    // Changes the files of a good pack named "good" with stages 0 and 1.
    void (*spoil)(Files& files, const fs::path& zip);
    // A substring that must appear in both the install's and the server's refusal.
    const char* says;
};

// Returns the first entry with the given name. When there is none, it records a non-fatal failure
// and returns end().
Files::iterator entry(Files& files, const std::string& name) {
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it->first == name) return it;
    ADD_FAILURE() << "no entry " << name;
    return files.end();
}

// Each case spoils the good pack in one way and names a piece of its expected reason.
const Refusal REFUSALS[] = {
    {"ParentPath", [](Files& f, const fs::path&) { f.emplace_back("good/../../evil.txt", "x"); },
     "leaves the pack's folder"},
    {"ParentPathAtTop", [](Files& f, const fs::path&) { f.emplace_back("../good/pack.ini", "x"); },
     "leaves the pack's folder"},
    {"AbsolutePath", [](Files& f, const fs::path&) { f.emplace_back("/tmp/good/pack.ini", "x"); },
     "leaves the pack's folder"},
    {"TwoFolders", [](Files& f, const fs::path&) { f.emplace_back("other/pack.ini", "x"); }, "one folder"},
    {"UnknownFile", [](Files& f, const fs::path&) { f.emplace_back("good/run.sh", "x"); }, "a file a pack does not"},
    {"UnsafeName", [](Files& f, const fs::path&) {
         // Replaces the leading "good" of each path, so good/pack.ini becomes a b/pack.ini, and
         // every entry stays in one folder.
         for (auto& e : f) e.first = "a b" + e.first.substr(4);
     }, "not a pack name"},
    {"DeclaredBomb", [](Files& f, const fs::path&) {
         // The entry really holds one byte more than ZIP_ENTRY_MAX, and its headers say so
         // honestly.
         entry(f, "good/proof/stage0.txt")->second = std::string(packs::ZIP_ENTRY_MAX + 1, '\0');
     }, "more than a pack's file may hold"},
    {"LyingBomb", nullptr, "zip bomb"},
    {"ProofDoesNotClear", [](Files& f, const fs::path&) {
         // Stage 1's proof given as stage 0's: another stage's run.
         entry(f, "good/proof/stage0.txt")->second = entry(f, "good/proof/stage1.txt")->second;
     }, "the proof of stage 0 does not clear it"},
    {"ProofOfAnEditedStage", [](Files& f, const fs::path&) {
         std::string& grid = entry(f, "good/_stage1.csv")->second;
         // Moves the first "2" of that cell pattern two cells to the left. Both strings are 9
         // characters long, so nothing else in the grid shifts, and the recorded proof no longer
         // fits the stage.
         grid.replace(grid.find("0,0,0,0,2"), 9, "0,0,2,0,0");
     }, "the proof of stage 1 does not clear it"},
    {"ProofLongerThanTenMinutes", [](Files& f, const fs::path&) {
         // A clearing proof that first waits on the start panel past the cap.
         std::string& text = entry(f, "good/proof/stage0.txt")->second;
         runs::Run run;
         std::string why;
         ASSERT_TRUE(runs::parseRun(text, run, why)) << why;
         // Inserts PROOF_FRAMES_MAX zero words after the first START_PANEL_FRAMES words, so the
         // rest of the run is kept but now runs past the cap.
         run.words.insert(run.words.begin() + START_PANEL_FRAMES, static_cast<std::size_t>(packs::PROOF_FRAMES_MAX), 0);
         text = runs::formatRun(run);
     }, "longer than ten minutes of play"},
    {"NoProof", [](Files& f, const fs::path&) { f.erase(entry(f, "good/proof/stage1.txt")); },
     "stage 1 has no proof"},
    {"StageFileMissing", [](Files& f, const fs::path&) { f.erase(entry(f, "good/_stage1_.csv")); },
     "stage 1 is missing _stage1_.csv"},
    {"OrderedStageMissing", [](Files& f, const fs::path&) {
         // Names a stage 2 in pack.ini that has no files in the zip.
         entry(f, "good/pack.ini")->second += "stages = 0 1 2\n";
     }, "stage 2 named in pack.ini's stages is missing"},
    {"NoPackIni", [](Files& f, const fs::path&) { f.erase(entry(f, "good/pack.ini")); }, "no pack.ini"},
    {"NoStages", [](Files& f, const fs::path&) {
         // Keeps pack.ini alone, so the pack has no stage files and no proofs.
         std::erase_if(f, [](const auto& e) { return e.first != "good/pack.ini"; });
     }, "holds no stage"},
    // Named apart here, the same once written (libzip makes no such zip,
    // and reads none).
    {"TwiceTheSameFile", [](Files& f, const fs::path&) { f.emplace_back("good/pack.inX", "title = again\n"); },
     "not a zip file that can be read"},
};

class ZipRefusals : public ZipTest, public ::testing::WithParamInterface<Refusal> {
protected:
    // The case's bad zip, made from a good pack in the player's folder.
    fs::path refusedZip(PlayerFolder& folder) {
        // Every case starts from the same good pack with stages 0 and 1.
        Files files = packFiles("good", {0, 1});
        const fs::path zip = folder.path("bad.zip");
        if (GetParam().spoil) {
            GetParam().spoil(files, zip);
            makeZip(zip, files);
            std::string bytes = testing_support::readFile(zip);
            // After the zip is written, every good/pack.inX is rewritten to good/pack.ini by
            // changing the byte at index 12. This gives two entries of one name, and the lengths
            // stay the same so the offsets remain valid. Zips without that name pass through
            // unchanged.
            for (std::size_t at; (at = bytes.find("good/pack.inX")) != std::string::npos;) bytes[at + 12] = 'i';
            std::ofstream(zip, std::ios::binary) << bytes;
        } else {
            // A megabyte that says it is a hundred bytes.
            entry(files, "good/proof/stage0.txt")->second = std::string(1 << 20, 'a');
            makeZip(zip, files);
            // Both headers then claim 100 bytes, so only the actual bytes read out can show the
            // lie.
            declareSize(zip, "good/proof/stage0.txt", 100);
        }
        return zip;
    }
};

TEST_P(ZipRefusals, RefusedWithItsReasonAndNothingInstalled) {
    PlayerFolder folder;
    const fs::path zip = refusedZip(folder);
    std::string message;
    EXPECT_FALSE(packs::installZip(zip.string(), message));
    EXPECT_EQ(message.find("refused: "), 0u) << message;
    // The case's own reason must appear, not just any refusal.
    EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
    expectNothingInstalled(folder);
    // packs/good/../../evil.txt would land on the folder's evil.txt; the second check covers one
    // level higher.
    EXPECT_FALSE(fs::exists(folder.path("evil.txt")));
    EXPECT_FALSE(fs::exists(folder.path("../evil.txt")));
    // The ranking server judges the zip's bytes, held in memory, by the same checks.
    packcheck::ZipPack read;
    packcheck::CheckedPack checked;
    std::string served;
    // The same zip is judged again from its bytes in memory, as the server would do.
    const bool taken = packcheck::readZipBytes(testing_support::readFile(zip), read, served) &&
                       packcheck::checkPack(read, checked, served);
    EXPECT_FALSE(taken);
    EXPECT_EQ(served.find("refused: "), 0u) << served;
    EXPECT_NE(served.find(GetParam().says), std::string::npos) << served;
}

INSTANTIATE_TEST_SUITE_P(Zip, ZipRefusals, ::testing::ValuesIn(REFUSALS),
                         [](const auto& info) { return std::string(info.param.name); });

// What the player reads of each refusal (in English here; stages counted
// from 1), whatever the technical reason says.
const std::map<std::string, std::string> PLAYER_REASONS = {
    {"ParentPath", "This zip is not laid out as a stage pack"},
    {"ParentPathAtTop", "This zip is not laid out as a stage pack"},
    {"AbsolutePath", "This zip is not laid out as a stage pack"},
    {"TwoFolders", "This zip is not laid out as a stage pack"},
    {"UnknownFile", "This zip is not laid out as a stage pack"},
    {"UnsafeName", "This zip is not laid out as a stage pack"},
    {"DeclaredBomb", "It is too large for a stage pack"},
    {"LyingBomb", "It is too large for a stage pack"},
    {"ProofDoesNotClear", "The proof of stage 1 does not clear it (the stage may have changed after it was proven)"},
    {"ProofOfAnEditedStage", "The proof of stage 2 does not clear it (the stage may have changed after it was proven)"},
    {"NoProof", "Stage 2 is not proven yet: clear it from its start"},
    {"StageFileMissing", "A file of stage 2 is missing"},
    {"OrderedStageMissing", "A file of stage 3 is missing"},
    {"NoPackIni", "This zip is not laid out as a stage pack"},
    {"NoStages", "The pack holds no stage"},
    {"TwiceTheSameFile", "It is not a zip file, or it is damaged"},
};

TEST_P(ZipRefusals, ThePlayerReadsTheReasonInTheirOwnLanguageAndWords) {
    PlayerFolder folder;
    const fs::path zip = refusedZip(folder);
    std::string message;
    ASSERT_FALSE(packs::installZip(zip.string(), message));
    language::setEnglishForTests(true);
    const std::string english = packs::playerReason(message);
    language::setEnglishForTests(false);
    const std::string japanese = packs::playerReason(message);
    // Cases missing from the map, such as ProofLongerThanTenMinutes, are checked only against the
    // general rules below.
    const auto expected = PLAYER_REASONS.find(GetParam().name);
    if (expected != PLAYER_REASONS.end()) {
        EXPECT_EQ(english, expected->second) << message;
    }
    // "log.txt" appears only in the fallback line for reasons nobody foresaw, so every case must
    // be matched to a reason of its own.
    EXPECT_EQ(english.find("log.txt"), std::string::npos) << "not told apart: " << message;
    // Neither language may show an entry path, the technical "refused" prefix or a stage numbered
    // from zero.
    for (const std::string& said : {english, japanese}) {
        EXPECT_EQ(said.find("good/"), std::string::npos) << said;
        EXPECT_EQ(said.find("refused"), std::string::npos) << said;
        EXPECT_EQ(said.find("stage 0"), std::string::npos) << said;
    }
    // The Japanese line is Japanese: most of it is not ASCII.
    const auto ascii = std::count_if(japanese.begin(), japanese.end(), [](char c) { return (c & 0x80) == 0; });
    // Fewer than a third of the bytes may be ASCII; for example, a 30-byte line may hold at most 9
    // of them.
    EXPECT_LT(ascii * 3, static_cast<long>(japanese.size())) << japanese;
    EXPECT_NE(japanese, english);
}

TEST_F(ZipTest, InstallAndExportLinesSpeakThePlayersWords) {
    language::setEnglishForTests(true);
    const struct {
        std::string said, expected;
    } cases[] = {
        {packs::installedLine("Castle", 3), "Installed \"Castle\" (3 stages)"},
        {packs::installedLine("Castle", 1), "Installed \"Castle\" (1 stage)"},
        {packs::refusedLine("c.zip", "refused: the pack holds no stage"), "c.zip was not installed: The pack holds no stage"},
        {packs::playerReason("stage 1 is not proven: clear it from the start first"),
         "Stage 2 is not proven yet: clear it from its start"},
        {packs::playerReason("cannot write /tmp/x.zip.part"),
         "It could not be saved (check the free space and that the folder can be written)"},
        {packs::playerReason("something nobody foresaw"), "This file cannot be installed (see log.txt)"},
        {packs::playerReason("a pack named castle is already here and was not installed from a zip: rename or "
                             "remove it first"),
         "A pack of the same name is already here: rename or remove it first"},
        {packs::playerReason("a pack named castle by Ann is installed; this one is by Bo"),
         "A pack of the same name by another author is installed"},
    };
    // Each text is built while English is on, before the loop compares them.
    for (const auto& c : cases) EXPECT_EQ(c.said, c.expected);
    // Made again in Japanese: the same facts, other words.
    language::setEnglishForTests(false);
    // Digits and the pack's name stay as they are; only the words change.
    EXPECT_EQ(packs::installedLine("城", 3), "「城」をインストールしました（3 ステージ）");
    EXPECT_EQ(packs::playerReason("stage 1 is not proven: clear it from the start first"),
              "ステージ 2 はまだ証明されていません：最初からクリアしてください");
}

TEST_F(ZipTest, TheMakersOwnRunsAndProgressInAHandMadeZipStayOut) {
    PlayerFolder folder;
    Files files = packFiles("own", {0});
    // A directory entry for runs/, as zip tools write, alongside the maker's run and progress; all
    // of it is dropped without refusing the zip.
    files.emplace_back("own/runs/", "");
    files.emplace_back("own/runs/stage0.txt", "the maker's best");
    files.emplace_back("own/progress.ini", "stage0 = 0\n");
    makeZip(folder.path("own.zip"), files);
    std::string message;
    ASSERT_TRUE(packs::installZip(folder.path("own.zip").string(), message)) << message;
    EXPECT_TRUE(fs::exists(folder.path("packs/own/pack.ini")));
    EXPECT_FALSE(fs::exists(folder.path("packs/own/runs")));
    EXPECT_FALSE(fs::exists(folder.path("packs/own/progress.ini")));
}

TEST_F(ZipTest, NotAZipIsRefused) {
    PlayerFolder folder;
    folder.write("junk.zip", "this is no zip");
    std::string message;
    EXPECT_FALSE(packs::installZip(folder.path("junk.zip").string(), message));
    // A file that is not a zip and a file that does not exist get different reasons.
    EXPECT_NE(message.find("not a zip"), std::string::npos) << message;
    EXPECT_FALSE(packs::installZip(folder.path("missing.zip").string(), message));
    EXPECT_NE(message.find("cannot read"), std::string::npos) << message;
}

TEST_F(ZipTest, ADroppedZipIsOfferedAndNotAgainOnceInstalled) {
    PlayerFolder folder;
    fs::create_directories(folder.path("packs"));
    // Only b.zip is a real pack; a.zip is broken and readme.txt is not a zip.
    makeZip(folder.path("packs/b.zip"), packFiles("bee", {0}));
    folder.write("packs/a.zip", "broken");
    folder.write("packs/readme.txt", "x");
    // Only .zip files in packs/ are offered, in name order.
    EXPECT_EQ(packs::droppedZips(), (std::vector<std::string>{"a.zip", "b.zip"}));
    std::string message;
    EXPECT_FALSE(packs::installDropped("a.zip", message));
    // A name that climbs out of packs/ is refused, even though it leads to b.zip.
    EXPECT_FALSE(packs::installDropped("../b.zip", message));
    ASSERT_TRUE(packs::installDropped("b.zip", message)) << message;
    // After its install, b.zip is no longer offered, while the broken one still is.
    EXPECT_EQ(packs::droppedZips(), (std::vector<std::string>{"a.zip"}));
    ASSERT_EQ(packs::listPacks().size(), 1u);
    EXPECT_EQ(packs::listPacks()[0].name, "bee");
    // The refused one taken off the list, its file kept aside.
    EXPECT_FALSE(packs::setAsideDropped("../a.zip"));
    EXPECT_FALSE(packs::setAsideDropped("readme.txt"));
    ASSERT_TRUE(packs::setAsideDropped("a.zip"));
    EXPECT_TRUE(packs::droppedZips().empty());
    // The refused zip is renamed with .refused added, and its bytes are kept.
    EXPECT_EQ(folder.read("packs/a.zip.refused"), "broken");
}

}  // namespace
