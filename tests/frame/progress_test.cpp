/*
 * Tests the routines that keep the game's progress in HiScore.dat. They cover the defaults used
 * when there is no file, the fixed little-endian and unpadded byte offset of every field,
 * byte-for-byte round trips through the file, short and over-long files, clamping of edited
 * settings, and a save that cannot write or must choose file permissions. The tests work on the
 * global progress variables directly and plant or inspect raw file bytes through the helpers
 * below. Fixture tests start from clearProgress in a fresh folder; the layout and coin tests call
 * clearProgress themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/progress.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces any existing file with exactly these bytes; used to plant hand-made or edited records.
void writeFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Decodes a little-endian 32-bit int at off, so off + 3 must lie inside b. The top byte is widened
// to uint32 before the 24-bit shift so the shift cannot overflow a signed int. Example: bytes 04
// 03 02 01 give 0x01020304.
int intAt(const std::vector<std::uint8_t>& b, std::size_t off) {
    return static_cast<int>(b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (std::uint32_t(b[off + 3]) << 24));
}

// Each test runs in its own empty folder, like a fresh game folder.
class Progress : public ::testing::Test {
protected:
    // Zeroes every progress variable before each test so values from an earlier test cannot leak
    // into the next.
    void SetUp() override { clearProgress(); }
    // Relative names used below, such as HiScore.dat and log.txt, land in this folder.
    testing_support::WorkDir dir_{"velmora-progress"};
};

TEST_F(Progress, NoFileGivesTheDefaults) {
    // There is no HiScore.dat here, so loading must fall back to the defaults rather than leave
    // the zeros from SetUp.
    loadProgress();
    EXPECT_EQ(stageState[0], STAGE_OPEN);
    for (int i = 1; i <= 24; ++i) EXPECT_EQ(stageState[i], STAGE_LOCKED) << i;
    for (int i = 25; i < STAGE_MAX; ++i) EXPECT_EQ(stageState[i], STAGE_HIDDEN) << i;
    EXPECT_EQ(bgmVolume, 50);
    EXPECT_EQ(seVolume, 50);
    EXPECT_EQ(windowMode, 0);
    EXPECT_EQ(stageMinRetry[7], 9999);
    EXPECT_EQ(netStageMinRetry[59], 9999);
    EXPECT_EQ(stageCoin[3], -1);
    saveProgress();
    // Even a record of defaults is written at the full fixed size.
    EXPECT_EQ(fs::file_size("HiScore.dat"), PROGRESS_FILE_SIZE);
}

TEST_F(Progress, LayoutOffsetsAreLittleEndianAndUnpadded) {
    // resetProgress, unlike clearProgress, leaves the default values, so stageState[0] is
    // STAGE_OPEN, bgmVolume is 50 and stageCoin[0] is -1 in the checks below.
    resetProgress();
    playTime = 0x01020304;
    stageScore[59] = 77;
    currentStage = 12;
    netId[0] = 'A';
    netMaxScore = 1234;
    netTotalRetry = -5;
    auto b = progressToBytes();
    ASSERT_EQ(b.size(), PROGRESS_FILE_SIZE);
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(b[3], 0x01);
    // stageScore starts at 12, so entry 59 sits at 12 + 4 * 59 = 248, the last four bytes before
    // stageState at 252.
    EXPECT_EQ(intAt(b, 12 + 4 * 59), 77);
    EXPECT_EQ(intAt(b, 252), STAGE_OPEN);
    EXPECT_EQ(intAt(b, 1212), -1);
    EXPECT_EQ(intAt(b, 1452), 12);
    EXPECT_EQ(intAt(b, 1464), 50);
    EXPECT_EQ(intAt(b, 2196), 9999);
    EXPECT_EQ(b[2436], 'A');
    // netMaxScore at 2502 is not a multiple of 4, which proves the record carries no alignment
    // padding after the two 33-byte texts.
    EXPECT_EQ(intAt(b, 2502), 1234);
    EXPECT_EQ(intAt(b, 2510), -5);
}

// The file layout: every field, where it starts and how long it is. Each
// field in turn holds a pattern of its own while all others are zero; the
// pattern must come out at exactly its offset and nowhere else, and read
// back into that field alone.
struct LayoutField {
    const char* name;
    std::size_t offset;
    std::size_t size;
    // Points at the global variable or array itself, so memcpy through it writes the field's bytes
    // exactly as the file stores them.
    void* data;
};

// Offsets run back to back, each starting at the previous offset plus size; e.g. netId 2436 + 33 =
// 2469 = netPassword. Every 240-byte field is 60 four-byte entries. The last field ends at 2510 +
// 4 = 2514.
const LayoutField LAYOUT[] = {
    {"playTime", 0, 4, &playTime},
    {"totalRetry", 4, 4, &totalRetry},
    {"maxScore", 8, 4, &maxScore},
    {"stageScore", 12, 240, stageScore},
    {"stageState", 252, 240, stageState},
    {"stageDeath", 492, 240, stageDeath},
    {"stagePlay", 732, 240, stagePlay},
    {"stageMinRetry", 972, 240, stageMinRetry},
    {"stageCoin", 1212, 240, stageCoin},
    {"currentStage", 1452, 4, &currentStage},
    {"selectedChara", 1456, 4, &selectedChara},
    {"windowMode", 1460, 4, &windowMode},
    {"bgmVolume", 1464, 4, &bgmVolume},
    {"seVolume", 1468, 4, &seVolume},
    {"advCut", 1472, 4, &advCut},
    {"netStageScore", 1476, 240, netStageScore},
    {"netStageDeath", 1716, 240, netStageDeath},
    {"netStagePlay", 1956, 240, netStagePlay},
    {"netStageMinRetry", 2196, 240, netStageMinRetry},
    {"netId", 2436, 33, netId},
    {"netPassword", 2469, 33, netPassword},
    {"netMaxScore", 2502, 4, &netMaxScore},
    {"netPlayTime", 2506, 4, &netPlayTime},
    {"netTotalRetry", 2510, 4, &netTotalRetry},
};

// The patterns are copied into the fields as the file holds them.
static_assert(std::endian::native == std::endian::little);

TEST(ProgressLayout, EveryFieldSitsAtItsOffsetAndNowhereElse) {
    // Keeps the table in step with the record: exactly 24 fields, with the last ending at
    // PROGRESS_FILE_SIZE.
    ASSERT_EQ(std::size(LAYOUT), 24u);
    EXPECT_EQ(LAYOUT[23].offset + LAYOUT[23].size, PROGRESS_FILE_SIZE);
    for (std::size_t f = 0; f < std::size(LAYOUT); ++f) {
        const LayoutField& field = LAYOUT[f];
        SCOPED_TRACE(field.name);
        // Bytes no other field could hold: the field's number and the
        // position inside it.
        std::vector<std::uint8_t> pattern(field.size);
        // Byte i of field f is ((f + 1) << 3) XOR (i * 7 + 1), cut to 8 bits. For playTime (f =
        // 0), byte 0 is 8 ^ 1 = 9 and byte 2 is 8 ^ 15 = 7.
        for (std::size_t i = 0; i < field.size; ++i) pattern[i] = static_cast<std::uint8_t>(((f + 1) << 3) ^ (i * 7 + 1));
        // All other fields are zero, so the written record must be zeros except for this field's
        // span.
        clearProgress();
        std::memcpy(field.data, pattern.data(), field.size);
        const std::vector<std::uint8_t> bytes = progressToBytes();
        ASSERT_EQ(bytes.size(), PROGRESS_FILE_SIZE);
        std::vector<std::uint8_t> expected(PROGRESS_FILE_SIZE, 0);
        std::copy(pattern.begin(), pattern.end(), expected.begin() + static_cast<std::ptrdiff_t>(field.offset));
        EXPECT_EQ(bytes, expected) << "written";

        // And back: only this field takes the bytes.
        clearProgress();
        // Reads the expected record into freshly zeroed fields. The field must get the pattern
        // back, and every other field must stay all zero.
        progressFromBytes(expected.data(), expected.size());
        EXPECT_EQ(std::memcmp(field.data, pattern.data(), field.size), 0) << "read";
        for (const LayoutField& other : LAYOUT) {
            // Compared by address, so only the field under test is skipped.
            if (&other == &field) continue;
            const auto* p = static_cast<const std::uint8_t*>(other.data);
            EXPECT_TRUE(std::all_of(p, p + other.size, [](std::uint8_t b) { return b == 0; }))
                << other.name << " took bytes of " << field.name;
        }
    }
}

TEST_F(Progress, SaveThenLoadRestoresEveryByte) {
    // A file with every byte different, including the bytes after the zero
    // terminators of the two texts.
    std::vector<std::uint8_t> original(PROGRESS_FILE_SIZE);
    // Byte i is (i * 7 + 3) mod 256, so neighbouring bytes always differ.
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Keep the settings within their ranges so loading does not clamp them,
    // and scores under the cap.
    auto putInt = [&](std::size_t off, int v) {
        // Writes v little-endian at off, the inverse of intAt.
        for (int k = 0; k < 4; ++k) original[off + k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k));
    };
    // Scores of 1000 to 1059 lie far under the 200000 cap shown in ScoreCapIsAppliedAfterTheWrite.
    for (int i = 0; i < STAGE_MAX; ++i) putInt(12 + 4 * i, 1000 + i);
    // currentStage 33, selectedChara 2, windowMode 1, bgmVolume 85, seVolume 5 and advCut 1 are
    // all values the load keeps unchanged.
    putInt(1452, 33);
    putInt(1456, 2);
    putInt(1460, 1);
    putInt(1464, 85);
    putInt(1468, 5);
    putInt(1472, 1);
    // netId is "xxxx" ending at byte 4, and the pattern bytes after the zero stay in place.
    original[2436 + 4] = 0;  // netId "xxxx" then a zero, then leftovers
    original[2469 + 2] = 0;
    writeFile("HiScore.dat", original);

    loadProgress();
    EXPECT_EQ(netId[4], 0);
    EXPECT_NE(netId[10], 0) << "bytes after the terminator are kept";
    fs::remove("HiScore.dat");
    // The file is removed first, so the save writes a new file, and every byte must equal the
    // planted one.
    saveProgress();
    EXPECT_EQ(readFile("HiScore.dat"), original);
}

TEST_F(Progress, ScoreCapIsAppliedAfterTheWrite) {
    resetProgress();
    stageScore[4] = 250000;
    saveProgress();
    // Offset 12 + 16 is stageScore[4]. The save writes the value as it stood and lowers it in
    // memory only afterwards, so the cap reaches the file on the next save.
    EXPECT_EQ(intAt(readFile("HiScore.dat"), 12 + 16), 250000) << "written as it was";
    EXPECT_EQ(stageScore[4], 200000) << "lowered in memory";
    saveProgress();
    EXPECT_EQ(intAt(readFile("HiScore.dat"), 12 + 16), 200000);
}

TEST_F(Progress, ShortFileTakesDefaultsPastItsEnd) {
    resetProgress();
    stageScore[0] = 4321;
    playTime = 99;
    auto full = progressToBytes();
    // Cut inside stageState: stage 0's state and every later field are gone.
    std::vector<std::uint8_t> cut(full.begin(), full.begin() + 252);
    writeFile("HiScore.dat", cut);
    // Zeroed first, so passing checks prove that the fields past the cut got defaults rather than
    // kept zeros.
    clearProgress();
    loadProgress();
    EXPECT_EQ(playTime, 99);
    EXPECT_EQ(stageScore[0], 4321);
    EXPECT_EQ(stageState[0], STAGE_OPEN) << "stage 0 must stay playable";
    EXPECT_EQ(stageMinRetry[0], 9999);
    EXPECT_EQ(bgmVolume, 50);
}

TEST_F(Progress, BytesPastTheRecordAreIgnored) {
    resetProgress();
    totalRetry = 8;
    auto bytes = progressToBytes();
    // 100 bytes of 0xEE follow the 2514-byte record. netTotalRetry, the last field, must stay 0
    // and not take any of them.
    bytes.insert(bytes.end(), 100, 0xEE);
    writeFile("HiScore.dat", bytes);
    clearProgress();
    loadProgress();
    EXPECT_EQ(totalRetry, 8);
    EXPECT_EQ(netTotalRetry, 0);
}

TEST_F(Progress, OutOfRangeSettingsFromAnEditedFileAreClamped) {
    resetProgress();
    auto bytes = progressToBytes();
    auto putInt = [&](std::size_t off, int v) {
        for (int k = 0; k < 4; ++k) bytes[off + k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k));
    };
    // Each value lies outside its range; the offsets come from the layout table above.
    putInt(1452, 700);   // currentStage
    putInt(1456, -3);    // selectedChara
    putInt(1464, 1000);  // bgmVolume
    putInt(1468, -20);   // seVolume
    putInt(1472, 5);     // advCut
    writeFile("HiScore.dat", bytes);
    loadProgress();
    EXPECT_GE(currentStage, 0);
    EXPECT_LT(currentStage, STAGE_MAX);
    EXPECT_GE(selectedChara, 0);
    EXPECT_LE(selectedChara, 2);
    // The volumes go to the nearest bound, 1000 to 100 and -20 to 0, while the stage and character
    // are only required to land in range.
    EXPECT_EQ(bgmVolume, 100);
    EXPECT_EQ(seVolume, 0);
    EXPECT_EQ(advCut, 0) << "shown as OFF, so it loads as OFF and the options can switch it on";
}

TEST_F(Progress, FailedSaveKeepsTheOldFile) {
    resetProgress();
    playTime = 1;
    saveProgress();
    auto before = readFile("HiScore.dat");
    // The temporary file cannot be created (a folder is in its way).
    fs::create_directory("HiScore.dat.tmp");
    playTime = 2;
    saveProgress();
    EXPECT_EQ(readFile("HiScore.dat"), before);
    const auto log = readFile("log.txt");
    EXPECT_NE(std::string(log.begin(), log.end()).find("HiScore.dat could not be written"), std::string::npos)
        << "a failed save is logged";
}

TEST_F(Progress, ANewSaveIsThePlayersAloneAndAnOldOneKeepsItsMode) {
    // The file holds the ranking password.
    const mode_t umaskBefore = ::umask(022);
    resetProgress();
    saveProgress();
    EXPECT_EQ(fs::status("HiScore.dat").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A mode the player chose survives every save.
    fs::permissions("HiScore.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    playTime = 3;
    saveProgress();
    EXPECT_EQ(fs::status("HiScore.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Confirms the second save really wrote its data, so the kept mode is not from a skipped
    // write.
    EXPECT_EQ(intAt(readFile("HiScore.dat"), 0), 3);
    ::umask(umaskBefore);
}

TEST(CountCoins, CountsOnlyEntriesEqualToOne) {
    clearProgress();
    // clearProgress left every coin at 0; setting them to -1 makes the later 0 and 2 the only
    // other values tried.
    for (int& c : stageCoin) c = -1;
    stageCoin[0] = 1;
    stageCoin[1] = 1;
    stageCoin[2] = -1;
    // Only entries equal to 1 count: -1, 0 and 2 are all left out.
    EXPECT_EQ(countCoins(), 2);
    stageCoin[3] = 2;
    stageCoin[4] = 0;
    EXPECT_EQ(countCoins(), 2);
}

}  // namespace
