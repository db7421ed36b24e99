// The seven story scripts as the build writes them, and the build step's
// refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/language.h"
#include "platform/kit.h"
#include "story/adv.h"
#include "story/stories.h"
#include "support/headless_kit.h"
#include "support/run_program.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;

using testing_support::readFile;

const int STORY_NUMBERS[] = {0, 1, 2, 3, 4, 5, 7};

// The staging of a script: every line but the text lines, page by page.
std::vector<std::string> staging(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        CadvScript probe;
        probe.takeLine(l.c_str());
        if (probe.pageLineCount == 0) out.push_back(l);
    }
    return out;
}

class StoryContent : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { language::setEnglishForTests(GetParam()); }
    void TearDown() override { language::setEnglishForTests(false); }
};

INSTANTIATE_TEST_SUITE_P(Languages, StoryContent, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "English" : "Japanese"; });

TEST_P(StoryContent, ScriptsAreCrLfShiftJisPagesThatFitTheWindow) {
    const bool english = GetParam();
    testing_support::HeadlessKit k;  // for the font's widths
    kit::setFontSize(16);
    ASSERT_GT(kit::getStringWidth("あ"), 0) << "no font: widths could not be checked";
    for (int n : STORY_NUMBERS) {
        fs::path path = fs::path(GAME_DIR) / advScriptPath(n);
        std::string text = readFile(path);
        ASSERT_FALSE(text.empty()) << path;
        // Every line ends in CR LF, and there is no lone LF.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << path << " byte " << i;
            }
        }
        ASSERT_GE(text.size(), 4u);
        EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n") << path << ": the last page is closed";

        // Read it as the scene does, page by page.
        std::vector<std::string> lines;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t e = text.find("\r\n", pos);
            lines.push_back(text.substr(pos, e - pos));
            pos = e + 2;
        }
        CadvScript s;
        int handles[PORTRAIT_COUNT];
        for (int p = 0; p < PORTRAIT_COUNT; ++p) handles[p] = 10 + p;
        s.setPortraitImages(handles);
        s.start();
        std::size_t next = 0;
        int pages = 0;
        bool shown[PORTRAIT_COUNT] = {};
        while (next < lines.size()) {
            // Count the text lines of the page before the interpreter drops any.
            int textLines = 0;
            CadvScript probe;
            for (std::size_t i = next; i < lines.size() && !lines[i].empty(); ++i) {
                probe.pageLineCount = 0;
                probe.takeLine(lines[i].c_str());
                if (probe.pageLineCount == 1) {
                    ++textLines;
                    std::string utf8 = kit::sjisToUtf8(lines[i]);
                    EXPECT_EQ(kit::utf8ToSjis(utf8), lines[i]) << path << ": not clean Shift_JIS";
                    EXPECT_LE(84 + kit::getStringWidth(utf8.c_str()), 640 - 84) << path << ": " << utf8;
                    if (english) {
                        for (unsigned char c : lines[i]) ASSERT_LT(c, 0x80) << path << ": not English: " << utf8;
                    }
                }
            }
            EXPECT_GE(textLines, 1) << path << " page " << pages;
            EXPECT_LE(textLines, PAGE_LINE_MAX) << path << " page " << pages;
            s.readPage([&](char* buf, int size) {
                if (next >= lines.size()) return false;
                std::strncpy(buf, lines[next++].c_str(), size - 1);
                buf[size - 1] = 0;
                return true;
            });
            for (int i = 0; i < ADV_PLACE_COUNT; ++i)
                for (int p = 0; p < PORTRAIT_COUNT; ++p)
                    if (s.placeImage[i] == handles[p]) shown[p] = true;
            while (s.pageLoaded) s.tick();
            ++pages;
        }
        EXPECT_GE(pages, 5) << path;
        if (english) {
            // The same pictures, places and sounds, page for page, as the
            // Japanese story: only the words differ.
            language::setEnglishForTests(false);
            std::string japanese = readFile(fs::path(GAME_DIR) / advScriptPath(n));
            language::setEnglishForTests(true);
            std::vector<std::string> jaLines;
            for (std::size_t p = 0, e; p < japanese.size(); p = e + 2) {
                e = japanese.find("\r\n", p);
                jaLines.push_back(japanese.substr(p, e - p));
            }
            EXPECT_EQ(staging(lines), staging(jaLines)) << path;
        }
        // All five characters appear in every story.
        EXPECT_TRUE(shown[PORTRAIT_YUKIKA]) << path;
        EXPECT_TRUE(shown[PORTRAIT_KASUMI]) << path;
        EXPECT_TRUE(shown[PORTRAIT_ILSE]) << path;
        EXPECT_TRUE(shown[PORTRAIT_VERUNA_0] || shown[PORTRAIT_VERUNA_1]) << path;
        EXPECT_TRUE(shown[PORTRAIT_NAGISA_0] || shown[PORTRAIT_NAGISA_1] || shown[PORTRAIT_NAGISA_2] ||
                    shown[PORTRAIT_NAGISA_3])
            << path;
    }
}

// The opening in English through the real loop with no key pressed: the
// story scene leaves only at the end of its script (or at once when it has
// none), so the title must come, and no sooner than every page of the
// English script was shown for its pause.
TEST(StoryContentGame, EnglishOpeningPlaysToItsEndAndHandsOverToTheTitle) {
    testing_support::TempDir dir{"velmora-story-en"};
    std::error_code ec;
    fs::create_directory_symlink(fs::path(GAME_DIR) / "data", dir.path() / "data", ec);
    fs::create_directory_symlink(fs::path(GAME_DIR) / "data2", dir.path() / "data2", ec);
    dir.write("settings.ini", "language = English\n");
    // The scene after so many frames (title 0, story 4).
    auto sceneAfter = [&](long long frames) {
        fs::remove(dir.path() / "HiScore.dat");
        std::string out = testing_support::runHeadless(dir.path(), {"--frames", std::to_string(frames)}).out;
        std::size_t at = out.find("scene=");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
    };
    // Steps shorter than the title's 600 idle frames, so the title is not
    // stepped over into the replayed opening.
    long long end = 0;
    for (long long f = 100; f <= 20000 && end == 0; f += 300)
        if (sceneAfter(f) == 0) end = f;
    ASSERT_GT(end, 0) << "the English opening never handed over to the title";

    language::setEnglishForTests(true);
    std::string script = readFile(fs::path(GAME_DIR) / advScriptPath(0));
    language::setEnglishForTests(false);
    int pages = 0;
    for (std::size_t at = script.find("\r\n\r\n"); at != std::string::npos; at = script.find("\r\n\r\n", at + 4))
        ++pages;
    ASSERT_GE(pages, 5);
    EXPECT_GE(end, static_cast<long long>(pages) * PAGE_WAIT_FRAMES) << "the opening ended before its last page";
}

// The build step that writes the scripts refuses what the scene cannot show.
class StoryConverter : public ::testing::Test {
protected:
    int convert(const std::string& utf8, std::string* out = nullptr) {
        fs::remove(dir_.path("out.txt"));
        dir_.write("in.txt", utf8);
        const int status = testing_support::runProgram(dir_.path(), {STORY_CONVERT_BIN, "in.txt", "out.txt"}, false).exitCode;
        if (out) *out = dir_.read("out.txt");
        return status;
    }
    testing_support::TempDir dir_{"velmora-story"};
};

TEST_F(StoryConverter, RefusesPagesAndLinesTheWindowCannotHold) {
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"five text lines", "一\n二\n三\n四\n五\n\n"},
        {"thirty full-width characters",
         "あいうえおかきくけこあいうえおかきくけこあいうえおかきくけこ\n\n"},
        {"an unknown tag", "<IMAGE_PLACE_5>\nあ\n\n"},
        {"an unknown portrait", "【ナギサ・泣き】\nあ\n\n"},
        {"a page of tags only", "<IMAGE_PLACE_1>\n\n"},
        {"two empty lines", "あ\n\n\nい\n\n"},
        {"a last page left open", "あ\n\nい\n"},
        {"a character Shift_JIS lacks", "\xF0\x9F\x98\x80\n\n"},
    };
    for (const auto& c : refused) EXPECT_EQ(convert(c.text), 1) << c.name;
}

TEST_F(StoryConverter, WritesShiftJisWithCrLf) {
    std::string out;
    ASSERT_EQ(convert("<IMAGE_PLACE_0>\n【ナギサ・通常】\r\nあいうえおかきくけこあいうえおかきくけこあいうえおかきくけ\n\nB\n\n", &out), 0);
    std::string expected = "<IMAGE_PLACE_0>\r\n" + kit::utf8ToSjis("【ナギサ・通常】") + "\r\n" +
                           kit::utf8ToSjis("あいうえおかきくけこあいうえおかきくけこあいうえおかきくけ") +
                           "\r\n\r\nB\r\n\r\n";
    EXPECT_EQ(out, expected);
}

}  // namespace
