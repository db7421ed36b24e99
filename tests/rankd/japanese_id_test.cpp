// Ranking IDs in Japanese: the game's ID box and the registration page
// refuse the same characters, and a Japanese player registers on the page
// (UTF-8), uploads from the game (CP932) and is listed by name.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/progress.h"
#include "net/net.h"
#include "platform/headless.h"
#include "platform/kit.h"
#include "platform/text_input.h"
#include "protocol/ranking_protocol.h"
#include "rankd_harness.h"
#include "support/work_dir.h"
#include "text.h"

using namespace rankd_test;

namespace {

// Whether the game takes ch into its ID: the box holds it and the
// account scene does not refuse the ID.
bool gameTakes(const std::string& ch) {
    // A fresh box for each character, so an earlier refusal leaves nothing behind; insert returns
    // how many characters the box took, so 1 means this character is held.
    kit::TextInputBox box(RANKING_TEXT_MAX, false);
    if (box.insert(ch) != 1) return false;
    // The box holds UTF-8, but the check runs on the bytes converted to the game's character set,
    // the same form the game keeps its ID in.
    std::string sjis = kit::utf8ToSjis(box.text());
    return !idHoldsRefused(sjis.c_str());
}

// Each character is judged twice, by the page's idProblem (an empty reply means the ID is
// accepted) and by the game through gameTakes, and both verdicts must equal taken.
TEST(JapaneseIds, TheGameAndThePageRefuseTheSameCharacters) {
    struct Case {
        const char* ch;
        bool taken;
    };
    // Full-width tilde is taken while the similar wave dash is refused, so the two sides must
    // agree character by character, not by how a character looks.
    const Case cases[] = {
        {"a", true},   {"Z", true},   {"7", true},   {"_", true},   {"'", true},    {"%", true},
        {"\\", true},  {"ナ", true},  {"ｶ", true},   {"漢", true},  {"①", true},   {"～", true},
        {"Ω", true},   {" ", false},  {",", false},  {"　", false}, {"\t", false},  {"\x7f", false},
        {"😀", false}, {"é", false},  {"〜", false}, {"€", false},  {"한", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ch);
        bool page = rankd::idProblem(std::string("x") + c.ch + "y").empty();
        EXPECT_EQ(page, c.taken);
        EXPECT_EQ(gameTakes(c.ch), c.taken);
    }
    // The same length: 32 bytes in the game's character set.
    EXPECT_TRUE(rankd::idProblem(std::string(32, 'a')).empty());
    EXPECT_FALSE(rankd::idProblem(std::string(33, 'a')).empty());
    std::string kana;
    for (int i = 0; i < 16; ++i) kana += "ナ";
    // Sixteen katakana are 48 bytes in UTF-8 but 32 in the game's two-byte character set, so the
    // page counts length in the game's encoding: 32 bytes pass and one more ASCII letter, 33,
    // fails.
    EXPECT_TRUE(rankd::idProblem(kana).empty());
    EXPECT_FALSE(rankd::idProblem(kana + "a").empty());
    kit::TextInputBox box(RANKING_TEXT_MAX, false);
    // The box stops at the same point: it takes the sixteen kana, refuses the trailing a, and
    // reports 16.
    EXPECT_EQ(box.insert(kana + "a"), 16);
}

// The note is set by an insert that drops a character and cleared by the next insert that drops
// none, or by a backspace.
TEST(JapaneseIds, TheBoxSaysWhenItRefusesACharacter) {
    kit::TextInputBox box(RANKING_TEXT_MAX, false);
    EXPECT_EQ(box.insert("ナ😀"), 1);
    EXPECT_TRUE(box.refusedNote());
    EXPECT_EQ(box.insert("ギ"), 1);
    EXPECT_FALSE(box.refusedNote());
    box.insert("é");
    EXPECT_TRUE(box.refusedNote());
    box.backspace();
    EXPECT_FALSE(box.refusedNote());
    // The backspace removed ギ; é never entered the box, so only ナ is left.
    EXPECT_EQ(box.text(), "ナ");
}

// Reads four bytes at offset in host byte order; memcpy avoids an unaligned read. The caller keeps
// offset + 4 within bytes.
std::int32_t intAt(const std::string& bytes, std::size_t offset) {
    std::int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

TEST(JapaneseIds, APlayerRegistersOnThePageUploadsFromTheGameAndIsListedByName) {
    testing_support::WorkDir dir{"velmora-japanese"};
    GameFolder game(dir.path());
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    // Registration goes through the page with the ID in UTF-8, and the reply page repeats the ID.
    Reply page = post(server.port(), RANKING_REGISTER_PATH, registration("ナギサ", "umi-no-oto"));
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_NE(page.body.find("ナギサ"), std::string::npos);

    game.writeSave(2500, 2);
    // The game is run for 210 frames, types the ID and then the password, and talks to this server
    // as its ranking host.
    GameFolder::Outcome r = game.run(GameFolder::accountAndUpload(),
                                     {"--frames", "210", "--typed", "ナギサ", "--typed", "umi-no-oto", "--ranking-host",
                                      "127.0.0.1:" + std::to_string(server.port())});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::string saved = game.save();
    ASSERT_EQ(saved.size(), PROGRESS_FILE_SIZE);
    std::string cp932;
    ASSERT_TRUE(rankd::utf8ToCp932("ナギサ", cp932));
    // The ID is read from offset 2436 as a NUL-terminated string and must equal the CP932 bytes of
    // the same name.
    EXPECT_EQ(std::string(saved.c_str() + 2436), cp932) << "the ID is kept in the game's character set";
    EXPECT_EQ(intAt(saved, 1476), 2500) << "the server accepted the upload (netStageScore[0])";

    // The game's lists carry the name in CP932, the leaderboard in UTF-8.
    Reply common = post(server.port(), RANKING_COMMON_PATH, RANKING_DOWNLOAD_FORM);
    // The raw CP932 bytes of the name sit twice in the comma-separated reply, beside the uploaded
    // 2500.
    EXPECT_EQ(common.body, "1," + cp932 + ",2500,1," + cp932 + ",0,0,1");
    Reply board = roundTrip(server.port(), request("GET", "/usercreate/ranking/"));
    EXPECT_NE(board.body.find("<td>ナギサ</td>"), std::string::npos);
    // The page is English: only the players' names may be Japanese, never
    // the headings of the lists.
    int headings = 0;
    // Each pass finds the next <h2>, takes the text up to its </h2> (at + 4 skips the tag) and
    // requires every byte to be ASCII; moving at to end lets the next search start past this
    // heading.
    for (std::size_t at = 0; (at = board.body.find("<h2>", at)) != std::string::npos; ++headings) {
        std::size_t end = board.body.find("</h2>", at);
        ASSERT_NE(end, std::string::npos);
        const std::string heading = board.body.substr(at + 4, end - at - 4);
        for (unsigned char c : heading) EXPECT_LT(c, 0x80) << "not English: " << heading;
        at = end;
    }
    EXPECT_EQ(headings, RANKING_TOTAL_CATEGORIES);
}

// Red pixels where the account scene says an ID was refused.
int refusalPixels() {
    // The screen is row-major with a stride of SCREEN_W. The band is rows 168 to 179 and columns
    // 30 to 329, 3600 pixels, and a pixel counts when its low 24 bits are pure red.
    const std::uint32_t* px = kit::screenPixels();
    int n = 0;
    for (int y = 168; y < 180; ++y)
        for (int x = 30; x < 330; ++x)
            if ((px[y * kit::SCREEN_W + x] & 0xFFFFFF) == 0xFF0000) ++n;
    return n;
}

TEST(JapaneseIds, TheAccountSceneKeepsTheOldIdWhenTheNewOneHoldsARefusedCharacter) {
    testing_support::WorkDir dir{"velmora-net"};
    // Progress starts clean and netId holds a known ID, so a refused new ID shows as netId left
    // unchanged.
    kit::setFileRoots("", "");
    clearProgress();
    resetProgress();
    std::strcpy(netId, "old-id");
    std::vector<kit::InputStep> steps;
    // Down is pressed at frame 5, then button 1 at 7, 9 and 11; each press is released on the
    // following frame.
    for (long long f : {5LL, 7LL, 9LL, 11LL}) {
        steps.push_back({f, f == 5 ? kit::IN_DOWN : kit::IN_BUTTON1, false});
        steps.push_back({f + 1, 0, false});
    }
    kit::HeadlessOptions o;
    o.input = steps;
    // The first two strings hold a comma and an ideographic space, both refused above; only the
    // third is acceptable.
    o.typed = {"ナギ,サ", "ナギ　サ", "ナギサ"};
    o.drawAll = true;
    kit::selectHeadlessBackend(o);
    ASSERT_EQ(kit::init(), 0);
    CsceneNet scene;
    scene.enter();
    // One frame is input, clear, update, draw and flip, in that order, so refusalPixels reads what
    // the latest draw put on screen.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            kit::processMessage();
            kit::clearScreen();
            scene.update();
            scene.draw();
            kit::flip();
        }
    };
    frames(6);
    EXPECT_FALSE(scene.idWasRefused());
    EXPECT_EQ(refusalPixels(), 0);
    // Each pair of frames reaches the next button press, at 7 and then at 9. With the two refused
    // strings, netId stays old-id and the refusal is drawn in red.
    for (int typed = 0; typed < 2; ++typed) {
        SCOPED_TRACE(typed);
        frames(2);
        EXPECT_STREQ(netId, "old-id");
        EXPECT_TRUE(scene.idWasRefused());
        EXPECT_GT(refusalPixels(), 20);
    }
    frames(2);
    // The third press, at 11, accepts ナギサ, and netId then holds its Shift_JIS bytes.
    EXPECT_EQ(std::string(netId), kit::utf8ToSjis("ナギサ"));
    EXPECT_FALSE(scene.idWasRefused());
    EXPECT_EQ(refusalPixels(), 0);
    kit::end();
}

}  // namespace
