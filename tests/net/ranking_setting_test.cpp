// Which ranking server the game talks to: ranking_server in settings.ini,
// with the headless runner's --ranking-host winning over it, for the
// downloads and the registration page alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "loopback_server.h"
#include "net/ranking_server.h"
#include "protocol/ranking_protocol.h"
#include "support/run_program.h"
#include "support/temp_game.h"
#include "support/work_dir.h"

namespace fs = std::filesystem;

namespace {

// A host with an optional port from 1 to 65535 (no port gives 0); an IPv6 address takes no port. A
// scheme, a space, an empty part or a bad port is refused.
TEST(RankingServerAddress, HostAndPortOrRefused) {
    const struct {
        const char* text;
        bool good;
        const char* host;
        int port;
    } cases[] = {
        {"localhost", true, "localhost", 0},
        {"localhost:8080", true, "localhost", 8080},
        {"ranking.example.org:80", true, "ranking.example.org", 80},
        {"127.0.0.1:65535", true, "127.0.0.1", 65535},
        {"::1", true, "::1", 0},  // an IPv6 address takes no port here
        {"", false},
        {":8080", false},
        {"localhost:", false},
        {"localhost:0", false},
        {"localhost:65536", false},
        {"localhost:80x", false},
        {"localhost:-1", false},
        {"http://localhost", false},
        {"local host", false},
    };
    for (const auto& c : cases) {
        std::string host = "unchanged";
        int port = -7;
        // On refusal host and port must keep what the caller passed, which the "unchanged" and -7
        // values show.
        EXPECT_EQ(parseServerAddress(c.text, host, port), c.good) << '"' << c.text << '"';
        if (c.good) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_EQ(host, "unchanged") << c.text;
            EXPECT_EQ(port, -7) << c.text;
        }
    }
}

class RankingServerSetting : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::linkContentWithoutStories(dir);
        // The title's sixth item, the account scene: its registration line
        // registers on the server; the answer dismissed, back on the title,
        // up to the ranking, which downloads.
        std::ostringstream s;
        // Each press holds a key for exactly one frame: the key at frame f, then "-" (no keys) at
        // f + 1.
        auto press = [&](long long f, const char* key) { s << f << ' ' << key << '\n' << f + 1 << " -\n"; };
        for (int i = 0; i < 5; ++i) press(130 + 8 * i, "down");
        press(170, "z");
        press(180, "z");
        press(186, "z");
        press(190, "x");
        press(200, "up");
        press(208, "z");
        std::ofstream(dir / "input.txt") << s.str();
    }
    testing_support::RunResult run(const std::string& settings, std::vector<std::string> extra = {}) {
        std::ofstream(dir / "settings.ini") << settings;
        // The three typed texts fill the registration line's ID, password and password again.
        std::vector<std::string> args = {"--frames", "260", "--input", "input.txt", "--typed", "someone", "--typed",
                                         "pass-word-1", "--typed", "pass-word-1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return testing_support::runHeadless(dir, args);
    }
    // Whether the server was asked to register the account.
    static bool registeredOn(LoopbackServer& s) {
        for (const auto& q : s.requests())
            if (q.path == RANKING_REGISTER_API_PATH) return true;
        return false;
    }

    testing_support::TempDir tempDir{"velmora-rankset"};
    const fs::path dir = tempDir.path();
    // chosen is the server that should get the traffic; other is set up as the one that must get
    // none.
    LoopbackServer chosen, other;
};

TEST_F(RankingServerSetting, TheGameTalksToTheServerOfSettingsIni) {
    ASSERT_GT(chosen.port(), 0);
    auto r = run("# my own ranking\nranking_server = 127.0.0.1:" + std::to_string(chosen.port()) + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(registeredOn(chosen)) << r.out;
    // "scene=9" in the output means the run reached the ranking scene, and every request path must
    // be under /usercreate/ or be the register path.
    EXPECT_NE(r.out.find("scene=9"), std::string::npos) << r.out;
    const auto requests = chosen.requests();
    ASSERT_FALSE(requests.empty()) << "the ranking was asked of the server of the settings";
    for (const auto& q : requests)
        EXPECT_TRUE(q.path.rfind("/usercreate/", 0) == 0 || q.path == RANKING_REGISTER_API_PATH) << q.path;
}

TEST_F(RankingServerSetting, RankingHostWinsOverTheSetting) {
    ASSERT_GT(other.port(), 0);
    // With both given, every request must reach the --ranking-host server and none the one from
    // settings.ini.
    auto r = run("ranking_server = 127.0.0.1:" + std::to_string(other.port()) + "\n",
                 {"--ranking-host", "127.0.0.1:" + std::to_string(chosen.port())});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(registeredOn(chosen)) << r.out;
    EXPECT_GT(chosen.requestCount(), 0);
    EXPECT_EQ(other.requestCount(), 0);
}

TEST_F(RankingServerSetting, ABadSettingIsLoggedAndLeftAlone) {
    // Port 99999 is out of range. The second --frames 185 wins over the 260 given before it, as
    // the "frames=185" check shows.
    auto r = run("ranking_server = 127.0.0.1:99999\n", {"--frames", "185"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("frames=185"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("99999"), std::string::npos) << "the build's server instead: " << r.out;
    std::ifstream log(dir / "log.txt");
    std::stringstream text;
    text << log.rdbuf();
    // The refused line appears in log.txt, but 99999 never shows in the program's output.
    EXPECT_NE(text.str().find("ranking_server = 127.0.0.1:99999"), std::string::npos) << text.str();
}

}  // namespace
