// The settings file: lines kept as written, typed reads with defaults, the
// file rewritten atomically only with what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "support/work_dir.h"

namespace fs = std::filesystem;

namespace {

// Resets the settings state before and after each test, so a file loaded or a value set in one
// test is never seen by the next. WorkDir gives each test a fresh folder.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { settings::reset(); }
    void TearDown() override { settings::reset(); }
    testing_support::WorkDir dir_{"velmora-settings"};
};

TEST(SettingsFile, ReadsKeysAndKeepsEveryOtherLine) {
    // The lines cover a CRLF end, a blank line, a padded key and value, a ';' comment holding '=',
    // a line without '=', and a key given twice.
    const std::string text =
        "# my settings\r\n"
        "\n"
        "  language = English  \n"
        "; an old way of commenting = still a comment\n"
        "key_left=a\n"
        "no equals sign here\n"
        "future_key = 7\n"
        "key_left = b\n";
    auto f = settings::File::parse(text);
    // Spaces around both the key and the value are trimmed off.
    EXPECT_EQ(f.get("language"), "English");
    EXPECT_EQ(f.get("key_left"), "b") << "the last line of a key counts";
    EXPECT_EQ(f.get("; an old way of commenting"), std::nullopt);
    EXPECT_EQ(f.get("missing"), std::nullopt);
    // keys() lists each key once, in order of first appearance; the second key_left adds nothing.
    EXPECT_EQ(f.keys(), (std::vector<std::string>{"language", "key_left", "future_key"}));
    // Unchanged, the text comes back line for line (line ends made LF).
    EXPECT_EQ(f.text(),
              "# my settings\n\n  language = English  \n; an old way of commenting = still a comment\n"
              "key_left=a\nno equals sign here\nfuture_key = 7\nkey_left = b\n");

    // Only the last key_left line is rewritten, in the form "key = value"; "key_left=a" stays as
    // written.
    f.set("key_left", "c");    // changes the line that counts, in place
    f.set("language", "English");  // same value: the line stays as written
    f.set("ghost", "1");       // new keys go at the end
    EXPECT_EQ(f.text(),
              "# my settings\n\n  language = English  \n; an old way of commenting = still a comment\n"
              "key_left=a\nno equals sign here\nfuture_key = 7\nkey_left = c\nghost = 1\n");
    // get gives nothing afterwards although key_left had two lines, so erase removes every line of
    // the key.
    f.erase("key_left");
    EXPECT_EQ(f.get("key_left"), std::nullopt);
    // The rewritten text parses back into an equal File.
    EXPECT_EQ(settings::File::parse(f.text()), f);
}

TEST_F(Settings, MissingFileMeansDefaultsAndNoFileIsWritten) {
    // load returns false when settings.ini does not exist. The getters then return their defaults,
    // and neither file is created.
    EXPECT_FALSE(settings::load());
    EXPECT_EQ(settings::getInt("show_timer", 0, 1, 0), 0);
    EXPECT_EQ(settings::getChoice("language", {"Japanese", "English"}, "Japanese"), "Japanese");
    EXPECT_EQ(settings::getText("ranking_server", "localhost:8080"), "localhost:8080");
    EXPECT_FALSE(fs::exists("settings.ini"));
    EXPECT_FALSE(fs::exists("log.txt"));
}

struct TypedCase {
    const char* value;
    // Taken from getInt with range 0 to 100, inclusive at both ends, and default 42.
    int expected;  // what getInt(key, 0, 100, 42) gives
    bool logged;
};

TEST_F(Settings, BadValuesGiveTheDefaultWithOneLogLine) {
    // Accepted are in-range digits, including both bounds and a leading '+'. Out of range, empty,
    // non-digit, trailing-junk, decimal and overflowing texts give the default.
    const std::vector<TypedCase> cases = {
        {"7", 7, false},         {"0", 0, false},   {"100", 100, false}, {"+5", 5, false},
        {"101", 42, true},       {"-1", 42, true},  {"", 42, true},      {"seven", 42, true},
        {"7x", 42, true},        {"3.5", 42, true}, {"99999999999999", 42, true},
    };
    for (const TypedCase& c : cases) {
        fs::remove("log.txt");
        dir_.write("settings.ini", std::string("volume = ") + c.value + "\n");
        ASSERT_TRUE(settings::load());
        EXPECT_EQ(settings::getInt("volume", 0, 100, 42), c.expected) << c.value;
        // Read twice so that the single log line below proves a bad value is logged once, not on
        // every read.
        EXPECT_EQ(settings::getInt("volume", 0, 100, 42), c.expected) << c.value;
        const std::string log = dir_.read("log.txt");
        if (c.logged) {
            EXPECT_NE(log.find("volume = " + std::string(c.value)), std::string::npos) << c.value;
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "logged once: " << c.value;
        } else {
            EXPECT_EQ(log, "") << c.value;
        }
        // Reading and rejecting a value never rewrites settings.ini.
        EXPECT_EQ(dir_.read("settings.ini"), std::string("volume = ") + c.value + "\n") << "the file is left alone";
    }
    // getChoice matches "english" without regard to case and returns the listed spelling
    // "English". "2" is no boolean, so getBool gives its default.
    dir_.write("settings.ini", "language = english\nghost = 2\n");
    settings::load();
    EXPECT_EQ(settings::getChoice("language", {"Japanese", "English"}, "Japanese"), "English");
    EXPECT_FALSE(settings::getBool("ghost", false));
}

TEST_F(Settings, SavingRewritesAtomicallyKeepingCommentsAndUnknownKeys) {
    dir_.write("settings.ini", "# bindings below\nkey_jump = a\nsomething_new = yes\n");
    ASSERT_TRUE(settings::load());
    // Only the key_jump line changes; the comment and the unknown key stay.
    ASSERT_TRUE(settings::setAndSave("key_jump", "space"));
    EXPECT_EQ(dir_.read("settings.ini"), "# bindings below\nkey_jump = space\nsomething_new = yes\n");
    // The folder holds only settings.ini afterwards, so the save leaves no temporary file behind.
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().filename(), "settings.ini") << "no temporary file left behind";

    // A folder in the file's place: the save fails, is logged, and the
    // setting still holds for this run.
    fs::remove("settings.ini");
    // A folder with the file's name makes the write fail. setAndSave then returns false, keeps the
    // new value in memory and logs the failure.
    fs::create_directory("settings.ini");
    EXPECT_FALSE(settings::setAndSave("key_jump", "x"));
    EXPECT_EQ(settings::getText("key_jump", ""), "x");
    EXPECT_NE(dir_.read("log.txt").find("settings.ini could not be written"), std::string::npos);
}

TEST(SettingsFile, AByteOrderMarkIsNoPartOfTheFirstKeyAndKeysHaveNoCase) {
    // The text starts with a byte-order mark, has a CRLF end and uses upper-case keys.
    auto f = settings::File::parse("\xEF\xBB\xBFLanguage = English\r\nSHOW_TIMER=1\n# Ghost = 1\n");
    EXPECT_EQ(f.get("language"), "English");
    EXPECT_EQ(f.get("show_timer"), "1");
    EXPECT_EQ(f.get("Show_Timer"), "1");
    EXPECT_EQ(f.get("ghost"), std::nullopt) << "a comment stays a comment";
    // Keys are stored lower-cased.
    EXPECT_EQ(f.keys(), (std::vector<std::string>{"language", "show_timer"}));
    EXPECT_EQ(f.text(), "\xEF\xBB\xBFLanguage = English\nSHOW_TIMER=1\n# Ghost = 1\n") << "kept as written";
    // set rewrites the player's Language line as "language = Japanese" after the mark, and the
    // mark itself is kept.
    f.set("language", "Japanese");  // the line the player wrote, not a second one
    // erase matches keys without regard to case, as get does.
    f.erase("Show_timer");
    EXPECT_EQ(f.text(), "\xEF\xBB\xBFlanguage = Japanese\n# Ghost = 1\n");
    EXPECT_EQ(settings::File::parse(f.text()), f);
    EXPECT_EQ(settings::File::parse("\xEF\xBB\xBF").text(), "\xEF\xBB\xBF");
    // A mark after the first byte is part of the key, so no "ghost" key is found.
    EXPECT_EQ(settings::File::parse("x\xEF\xBB\xBFghost = 1\n").get("ghost"), std::nullopt)
        << "only the file's first bytes can be a byte-order mark";
}

TEST_F(Settings, UnknownKeysAreLoggedOnceEachAndKeptInTheFile) {
    const std::string text =
        "\xEF\xBB\xBFLanguage = English\nvolume = 3\nGhost = 1\nVOLUME = 4\nbind_jump = a\n"
        "\x01odd\x7F = 1\nbind_left = left\n";
    dir_.write("settings.ini", text);
    ASSERT_TRUE(settings::load());
    settings::logUnknownKeys();
    EXPECT_EQ(settings::getChoice("language", {"Japanese", "English"}, "Japanese"), "English");
    EXPECT_TRUE(settings::getBool("ghost", false));
    EXPECT_EQ(dir_.read("log.txt"),
              "settings.ini: unknown key \"volume\" is ignored\n"
              "settings.ini: unknown key \"bind_jump\" is ignored\n"
              "settings.ini: unknown key \"?odd?\" is ignored\n");
    EXPECT_EQ(dir_.read("settings.ini"), text) << "the file is left alone";
    ASSERT_TRUE(settings::setAndSave("ghost", "0"));
    // Unknown lines survive the rewrite.
    EXPECT_NE(dir_.read("settings.ini").find("volume = 3\n"), std::string::npos) << "and kept when rewritten";
}

// Every key the game reads is in the README's table, and no other.
TEST(SettingsFile, TheKnownKeysAreTheReadmesTable) {
    // SOURCE_DIR is supplied at build time. The table is taken from the "## Settings file" heading
    // up to the next "## " heading.
    const std::string readme = testing_support::readFile(fs::path(SOURCE_DIR) / "README.md");
    const std::size_t from = readme.find("## Settings file");
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = readme.find("\n## ", from + 1);
    std::vector<std::string> listed;
    // Each row starting "| `" gives the text between its backticks; at + 4 skips "\n| `". For
    // example, "\n| `look` |" gives "look".
    for (std::size_t at = readme.find("\n| `", from); at < to; at = readme.find("\n| `", at + 1)) {
        const std::size_t end = readme.find('`', at + 4);
        listed.push_back(readme.substr(at + 4, end - at - 4));
    }
    // Both lists are sorted, so the order of the table does not matter, but a key listed twice
    // would still fail.
    std::vector<std::string> known(settings::KNOWN_KEYS, settings::KNOWN_KEYS + settings::KNOWN_KEY_COUNT);
    std::sort(listed.begin(), listed.end());
    std::sort(known.begin(), known.end());
    EXPECT_EQ(known, listed);
}

TEST_F(Settings, AHugeFileIsReadUpToItsLimitWithOneLogLineAndNeverRewritten) {
    const std::size_t limit = settings::MAX_READ;
    const struct {
        const char* what;
        std::string text;
        bool cut;
        bool ghostRead;  // the ghost = 1 line lies within the part read
    } cases[] = {
        {"a file of exactly the limit", "ghost = 1\n# " + std::string(limit - 13, 'x') + "\n", false, true},
        {"one byte more", "ghost = 1\n# " + std::string(limit - 12, 'x') + "\n", true, true},
        {"an 8 MB line after the setting", "ghost = 1\nname = " + std::string(8u << 20, 'y') + "\n", true, true},
        {"an 8 MB line before it", "name = " + std::string(8u << 20, 'y') + "\nghost = 1\n", true, false},
        {"a value cut at the limit is not read",
         "# " + std::string(limit - 12, 'x') + "\nghost = 1\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("log.txt");
        dir_.write("settings.ini", c.text);
        ASSERT_TRUE(settings::load());
        EXPECT_EQ(settings::getBool("ghost", false), c.ghostRead);
        const std::string log = fs::exists("log.txt") ? dir_.read("log.txt") : "";
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.cut ? 1 : 0) << log;
        // The text held in memory never exceeds the limit.
        EXPECT_EQ(settings::current().text().size() <= limit, true);
        // Changed in the game: kept for this run, the file as it was.
        EXPECT_EQ(settings::setAndSave("show_timer", "1"), !c.cut);
        EXPECT_TRUE(settings::getBool("show_timer", false));
        if (c.cut) {
            EXPECT_EQ(fs::file_size("settings.ini"), c.text.size()) << "the rest of the file is not lost";
            settings::setAndSave("show_timer", "0");
            const std::string after = dir_.read("log.txt");
            // One line for the cut and one for the refusal; the second refused save adds nothing.
            EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 2) << "the refused save is told once: " << after;
        }
        settings::reset();
    }
}

}  // namespace
