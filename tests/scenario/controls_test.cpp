// Key bindings in the real game: settings.ini decides which key jumps, and
// the CONTROLS screen rebinds every button and is still left with Escape.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/progress.h"
#include "frame/settings.h"
#include "support/temp_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempGame;

using testing_support::readFile;

// A script with every press of one key replaced by another.
std::string withKey(const std::string& script, const std::string& from, const std::string& to) {
    std::istringstream in(script);
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string frame, keys;
        if (line.empty() || line[0] == '#' || !(ls >> frame >> keys)) {
            out += line + "\n";
            continue;
        }
        std::string changed;
        std::size_t pos = 0;
        for (;;) {
            std::size_t plus = keys.find('+', pos);
            std::string name = keys.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos);
            changed += (changed.empty() ? "" : "+") + (name == from ? to : name);
            if (plus == std::string::npos) break;
            pos = plus + 1;
        }
        out += frame + " " + changed + "\n";
    }
    return out;
}

int stageStateSaved(const TempGame& g, int stage) {
    const std::string saved = g.read(PROGRESS_FILE);
    if (saved.size() != PROGRESS_FILE_SIZE) return -1;
    clearProgress();
    progressFromBytes(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
    return stageState[stage];
}

// The first stage can only be cleared by jumping: its recorded run clears
// it with the key that jumps, and not with one that does not.
TEST(Controls, JumpFollowsTheBindingOfSettingsIni) {
    const std::string replay = readFile(fs::path(SOURCE_DIR) / "tests" / "replays" / "stage0.txt");
    ASSERT_NE(replay.find("right+z"), std::string::npos) << "the run jumps with z";
    const struct {
        const char* settings;
        const char* key;
        bool clears;
        bool logged;
    } cases[] = {
        {nullptr, "z", true, false},
        {"# jump on A\nbind_button1 = a\n", "a", true, false},
        {"# jump on A\nbind_button1 = a\n", "z", false, false},
        {"bind_button1 = a, bogus\n", "z", true, true},  // a bad value: the defaults, and a line in the log
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings ? c.settings : "(no settings)") + " pressing " + c.key);
        TempGame g;
        resetProgress();
        advCut = 1;
        const auto record = progressToBytes();
        g.write(PROGRESS_FILE, std::string(record.begin(), record.end()));
        if (c.settings) g.write("settings.ini", c.settings);
        g.write("run.txt", withKey(replay, "z", c.key));
        auto r = g.run({"--stage", "0", "--frames", "800", "--input", "run.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(stageStateSaved(g, 0) == STAGE_CLEARED, c.clears) << r.out;
        EXPECT_NE(r.out.find(c.clears ? "scene=3" : "scene=2"), std::string::npos) << r.out;
        if (c.settings) {
            EXPECT_EQ(g.read("settings.ini"), c.settings) << "playing never rewrites the settings";
        }
        const std::string log = fs::exists(g.path("log.txt")) ? g.read("log.txt") : "";
        EXPECT_EQ(log.find("bind_button1 = a, bogus") != std::string::npos, c.logged) << log;
    }
}

TEST(Controls, EveryButtonRebound_EscapeStillLeavesAndTheNewKeysActAtOnce) {
    TempGame g;
    std::ostringstream s;
    long long f = 130;
    auto press = [&](const char* key) {
        s << f << ' ' << key << '\n' << f + 1 << " -\n";
        f += 4;
    };
    press("z");  // cuts the opening short
    f = 140;
    press("down");
    f = 150;
    press("z");   // the options
    press("up");  // wraps to the last line, the look
    press("up");  // the language
    press("up");  // CONTROLS
    press("z");
    // Each button twice, so that none keeps a key it had; down and button 1
    // move the cursor and open a line with their new keys once rebound.
    const char* next = "down";
    const char* open = "z";
    const struct {
        const char* first;
        const char* second;
    } lines[] = {{"g", "h"}, {"i", "j"}, {"k", "l"}, {"m", "n"}, {"o", "p"}, {"t", "u"}, {"1", "2"}, {"3", "4"}};
    for (int i = 0; i < 8; ++i) {
        if (i > 0) press(next);
        press(open);
        press(lines[i].first);
        if (i == 4) open = "o";  // button 1 is now o and z
        press(open);
        press(lines[i].second);
        if (i == 3) next = "n";
        if (i == 4) open = "p";
    }
    press("escape");  // back on the options, on their CONTROLS line
    const long long escapeAt = f - 4;
    press("x");       // no longer button 2: stays
    press("n");       // down: the language line
    press("u");       // button 2: saves and leaves for the title
    g.write("keys.txt", s.str());

    auto r = g.run({"--frames", std::to_string(escapeAt + 2), "--input", "keys.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("scene=1"), std::string::npos) << "Escape left the controls for the options: " << r.out;
    const settings::File file = settings::File::parse(g.read("settings.ini"));
    const struct {
        const char* key;
        const char* value;
    } saved[] = {
        {"bind_left", "h, g, pad_dpad_left"}, {"bind_right", "j, i, pad_dpad_right"},
        {"bind_up", "l, k, pad_dpad_up"},     {"bind_down", "n, m, pad_dpad_down"},
        {"bind_button1", "p, o, pad_a"},      {"bind_button2", "u, t, pad_b"},
        {"bind_button3", "2, 1, pad_x, pad_y"},  // both default pad buttons kept      {"bind_watch", "4, 3"},
    };
    for (const auto& k : saved) EXPECT_EQ(file.get(k.key), k.value) << k.key;
    EXPECT_FALSE(fs::exists(g.path(PROGRESS_FILE))) << "nothing has left the options yet";

    // Again from the start, the keys of the script as they were.
    fs::remove(g.path("settings.ini"));
    r = g.run({"--frames", std::to_string(f + 4), "--input", "keys.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("scene=0"), std::string::npos) << "the new button 2 left the options: " << r.out;
    EXPECT_EQ(g.read(PROGRESS_FILE).size(), PROGRESS_FILE_SIZE) << "and saved on the way";
    EXPECT_EQ(settings::File::parse(g.read("settings.ini")).get("language"), std::nullopt)
        << "passing over the language line changes nothing";
}

}  // namespace
