// velmora-verify as a speedrunner checking a record would run it: on the
// kept run of a real clear, on the same run with its header edited or its
// input cut, and against a stage whose table changed by one byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/temp_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::TempGame;

struct Verdict {
    int stage = -1;
    std::string result;
    long long frames = -1;
    int score = -1;
    std::string fingerprint;
};

Verdict parse(const std::string& out) {
    Verdict v;
    std::smatch m;
    const std::regex line("^stage=(\\d+) result=(clear|dead|stopped) frames=(\\d+) score=(-?\\d+) fingerprint=([0-9a-f]+)\\n$");
    if (!std::regex_match(out, m, line)) return v;
    v.stage = std::stoi(m[1]);
    v.result = m[2];
    v.frames = std::stoll(m[3]);
    v.score = std::stoi(m[4]);
    v.fingerprint = m[5];
    return v;
}

class VerifyCli : public ::testing::Test {
protected:
    // Stage 0 cleared through the real game: its kept run.
    void SetUp() override {
        const fs::path replay = fs::path(SOURCE_DIR) / "tests" / "replays" / "stage0.txt";
        const RunResult r = game.run({"--stage", "0", "--frames", "760", "--input", replay.string()});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        runText = readFile(game.path() / "runs" / "stage0.txt");
        ASSERT_FALSE(runText.empty());
    }
    RunResult verify(const std::string& text, const fs::path& content = {}) {
        game.write("check.txt", text);
        std::vector<std::string> args = {VERIFY_BIN};
        if (!content.empty()) args.insert(args.end(), {"--content", content.string()});
        args.push_back((game.path() / "check.txt").string());
        return testing_support::runProgram(game.path(), args);
    }
    static std::string withHeader(std::string text, const std::string& key, const std::string& value) {
        const std::size_t at = text.find("# " + key + " ");
        const std::size_t end = text.find('\n', at);
        return text.replace(at, end - at, "# " + key + " " + value);
    }
    TempGame game;
    std::string runText;
};

TEST_F(VerifyCli, AKeptClearIsAClear) {
    const RunResult r = verify(runText);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const Verdict v = parse(r.out);
    ASSERT_EQ(v.result, "clear") << r.out;
    EXPECT_EQ(v.stage, 0);
    // The time the game kept and the fingerprint it wrote.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(runText, m, std::regex("# time (\\d+)")));
    EXPECT_EQ(v.frames, std::stoll(m[1]));
    ASSERT_TRUE(std::regex_search(runText, m, std::regex("# fingerprint ([0-9a-f]+)")));
    EXPECT_EQ(v.fingerprint, m[1].str());
    EXPECT_GT(v.score, 10000) << "with the coin";

}

TEST_F(VerifyCli, ACutRunDoesNotClear) {
    // The last input lines removed: the run ends well before the goal.
    std::string cut = runText;
    for (int i = 0; i < 4; ++i) cut.erase(cut.rfind('\n', cut.size() - 2) + 1);
    const RunResult r = verify(cut);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const Verdict v = parse(r.out);
    EXPECT_TRUE(v.result == "dead" || v.result == "stopped") << r.out;
}

TEST_F(VerifyCli, RefusesWhatItCannotPlay) {
    // A copy of the content with one byte of stage 0's table changed.
    const fs::path content = game.path() / "changed";
    fs::create_directories(content / "data2");
    fs::create_directory_symlink(fs::path(GAME_DIR) / "data", content / "data");
    for (const auto& e : fs::directory_iterator(fs::path(GAME_DIR) / "data2"))
        if (e.is_regular_file()) fs::copy_file(e.path(), content / "data2" / e.path().filename());
    std::string table = readFile(content / "data2" / "btable0.tsv");
    const std::size_t digit = table.find_first_of("123456789", table.find('\n') + 1);
    table[digit] = table[digit] == '9' ? '8' : static_cast<char>(table[digit] + 1);
    game.write("changed/data2/btable0.tsv", table);

    struct Case {
        const char* name;
        std::string text;
        fs::path content;
        const char* why;
    };
    // The clear's last line lets go at the goal: held on 40 frames more.
    const std::size_t lastLine = runText.rfind('\n', runText.size() - 2) + 1;
    const long long end = std::stoll(runText.substr(lastLine));
    std::string afterClear = withHeader(runText, "frames", std::to_string(end + 40));
    afterClear.replace(afterClear.rfind(" -\n"), 3, " button:right\n" + std::to_string(end + 40) + " -\n");
    const Case cases[] = {
        {"changed table", runText, content, "other rules or another stage"},
        {"not a run", "hello\n", {}, "not a run file"},
        {"no such stage", withHeader(withHeader(runText, "stage", "77"), "fingerprint", "0000000000000000"), {},
         "stage 77 does not exist"},
        {"seven floats", withHeader(runText, "floats", "7"), {}, "floats 7"},
        {"fourth outfit", withHeader(runText, "chara", "3"), {}, "outfit 3"},
        {"an outfit beyond int", withHeader(runText, "chara", "4294967296"), {}, "chara 4294967296 out of range"},
        // A clear the file misstates: the game would not Watch it.
        {"a time edited", withHeader(runText, "time", "1"), {}, "claims 0:00.01, plays "},
        {"a frame count edited", withHeader(runText, "frames", "99"), {}, "claims 99 frames of input"},
        {"input after the clear", afterClear, {}, "input goes on for 40 frames after the clear"},
        // Nine megabytes of comment: read no further than a run can reach.
        {"too large", runText + "# " + std::string(9u << 20, 'x') + "\n", {}, "too large for a run"},
    };
    for (const Case& c : cases) {
        const RunResult r = verify(c.text, c.content);
        EXPECT_EQ(r.exitCode, 2) << c.name << ": " << r.out;
        EXPECT_EQ(r.out.rfind("refused: ", 0), 0u) << c.name << ": " << r.out;
        EXPECT_NE(r.out.find(c.why), std::string::npos) << c.name << ": " << r.out;
    }
}

}  // namespace
