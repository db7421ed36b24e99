// Every screen of the game, shot by the real loop headless, against the
// pictures they must show: in Japanese exactly what the game always showed
// (recorded before the English mode existed), in English the reviewed
// English screens. VELMORA_UPDATE_SCREENS=1 rewrites the expected files
// from this build instead of comparing (then look at them before you
// commit them).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "net/loopback_server.h"
#include "net/net.h"
#include "net/ranking_parse.h"
#include "support/temp_game.h"

namespace fs = std::filesystem;

namespace {

const fs::path SCREENS_DIR = fs::path(SOURCE_DIR) / "tests" / "screens";

struct Shot {
    long long frame;
    const char* name;
};

// One run of the game and the screens it passes through.
struct ScreenRun {
    const char* name;
    std::vector<std::string> args;  // besides --frames, --input and --shot
    long long frames;
    std::string input;  // input script, "@FILE" for a file, "" for none
    std::vector<Shot> shots;
    bool served = false;  // against a ranking server with scripted replies
    // The server's replies when served (nullptr: the ranking's, scriptServer).
    void (*script)(LoopbackServer&) = nullptr;
};

// From the start: the logo and the opening story.
// From the title: the map and its dialog, options, both help pages,
// credits, the ranking screen while it waits and after it gave up, the
// ranking ID screen, its ID box open over it, a refused ID and an upload
// under way (to a server that is not there).
const char* const MENU_KEYS =
    "125 z\n127 -\n"                                                  // skip the opening
    "150 z\n152 -\n"                                                  // map
    "200 x\n202 -\n240 left\n242 -\n270 z\n272 -\n"                   // dialog, yes: back to the title
    "300 down\n302 -\n310 z\n312 -\n340 x\n342 -\n"                   // options
    "360 down\n362 -\n370 z\n372 -\n400 right\n402 -\n430 x\n432 -\n" // help
    "450 down\n452 -\n460 z\n462 -\n490 x\n492 -\n"                   // credits
    "510 down\n512 -\n520 z\n522 -\n590 z\n592 -\n620 x\n622 -\n"     // ranking: total, then stage page
    "640 down\n642 -\n650 z\n652 -\n"                                 // ranking ID
    "670 down\n672 -\n680 z\n682 -\n"                                 // type a refused ID
    "700 down\n702 -\n710 down\n712 -\n720 z\n722 -\n";               // upload: shown, then back

// Against a ranking server: both ranking pages with rows, then uploads
// refused for an unknown user, accepted, and refused as too soon.
const char* const SERVED_KEYS =
    "125 z\n127 -\n"                                                  // skip the opening
    "150 down\n152 -\n160 down\n162 -\n170 down\n172 -\n180 down\n182 -\n"
    "190 z\n192 -\n270 z\n272 -\n300 x\n302 -\n"                     // ranking, stage page, back
    "320 down\n322 -\n330 z\n332 -\n"                                 // ranking ID
    "345 down\n347 -\n350 down\n352 -\n355 down\n357 -\n365 z\n367 -\n" // upload: no such user
    "390 z\n392 -\n400 z\n402 -\n"                                   // back, upload: sent
    "425 z\n427 -\n435 z\n437 -\n";                                  // back, upload: too soon

std::string numberList(int n, int start) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(start + i);
    return s;
}

// The replies of a ranking server with two players.
void scriptServer(LoopbackServer& server) {
    std::string scores = "2,ann,900,bob,800";
    for (int i = 1; i < RANK_STAGE_CATEGORIES * RANK_STAGES_SENT; ++i) scores += ",0";
    server.always({200, scores, {}, "/usercreate/getscore_v21.php"});
    server.always({200, "2,ann,5000,bob,4000,1,bob,3,1,cid,60", {}, "/usercreate/getcommonscore_v21.php"});
    server.push({200, "N", {}, "/usercreate/setscore_v21.php"});
    server.push({200, numberList(UPLOAD_REPLY_COUNT, 1000), {}, "/usercreate/setscore_v21.php"});
}

// From the title to STAGE PACKS, with nothing installed: its ONLINE row,
// the hub's list of packs in it, then ordered by likes.
const char* const HUB_KEYS =
    "125 z\n127 -\n"                                                  // skip the opening
    "150 down\n152 -\n160 down\n162 -\n170 down\n172 -\n180 down\n182 -\n190 down\n192 -\n200 down\n202 -\n"
    "215 z\n217 -\n"                                                  // STAGE PACKS
    "235 z\n237 -\n"                                                  // ONLINE
    "265 right\n267 -\n275 right\n277 -\n";                        // popular, then most liked

// The hub's list: three packs, whatever the order asked.
void scriptHub(LoopbackServer& server) {
    server.always({200,
                   "K7M3XR\tcastle\t夜の城 Night Castle\tMika\t2\t5\t40\t12\t30\t7\t2026-12-14\n"
                   "ACD346\tcaves\tCrystal Caves\tRen\t1\t3\t10\t4\t6\t2\t2026-12-10\n"
                   "D4E6F7\tsky\tSky Steps\tAoi\t1\t8\t3\t1\t0\t0\t2026-12-01\n",
                   {},
                   "/api/packs"});
}

const char* const RETRY_KEYS = "0 right\n100 c\n101 -\n250 right\n252 -\n";

// The lines of a replay (without comments), and the frame of its last one.
std::vector<std::string> replayLines(int stage, long long& last) {
    std::ifstream in(SOURCE_DIR "/tests/replays/stage" + std::to_string(stage) + ".txt");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        lines.push_back(line);
        last = std::atoll(line.c_str());
    }
    return lines;
}

std::vector<ScreenRun> screenRuns() {
    long long last = 0;
    replayLines(0, last);
    // Stage 10's replay four fifths of the way, past its continue point,
    // then self-destruct: the retry panel offers to continue.
    long long continueEnd = 0;
    std::vector<std::string> climb = replayLines(10, continueEnd);
    const long long destruct = continueEnd * 8 / 10;
    std::string continueInput;
    for (const std::string& l : climb)
        if (std::atoll(l.c_str()) < destruct) continueInput += l + "\n";
    continueInput += std::to_string(destruct) + " c\n" + std::to_string(destruct + 1) + " -\n";
    return {
        {"opening", {}, 1560, "", {{59, "logo"}, {1550, "story"}}},
        {"menus",
         {"--ranking-host", "127.0.0.1:1", "--typed", "a b"},
         730,
         MENU_KEYS,
         {{140, "title"}, {190, "map"}, {235, "map-dialog"}, {260, "map-dialog-yes"}, {330, "options"},
          {390, "help1"}, {420, "help2"}, {480, "credits"}, {528, "ranking-wait"}, {580, "ranking-total"},
          {610, "ranking-stage"}, {660, "account"}, {679, "account-on-id"}, {680, "account-id-box"},
          {690, "account-refused-id"}, {720, "account-sending"}}},
        {"stage", {"--stage", "13"}, 700, "@" SOURCE_DIR "/tests/replays/stage13.txt",
         {{30, "stage-start"}, {600, "stage-play"}}},
        {"retry", {"--stage", "20"}, 270, RETRY_KEYS, {{230, "retry-from-start"}, {265, "retry-stage-select"}}},
        {"clear", {"--stage", "0"}, last - 2, "@" SOURCE_DIR "/tests/replays/stage0.txt",
         {{last - 3, "stage-clear"}}},
        {"continue", {"--stage", "10"}, destruct + 110, continueInput, {{destruct + 100, "retry-continue"}}},
        {"served",
         {},
         450,
         SERVED_KEYS,
         {{260, "ranking-rows-total"}, {290, "ranking-rows-stage"}, {380, "account-no-user"}, {415, "account-sent"},
          {445, "account-too-soon"}},
         true},
        {"hub", {}, 290, HUB_KEYS, {{225, "packs"}, {255, "packs-online"}, {285, "packs-online-liked"}}, true, scriptHub},
    };
}

struct Pixels {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
};

bool readPng(const fs::path& path, Pixels& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out.w = static_cast<int>(image.width);
    out.h = static_cast<int>(image.height);
    out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

// FNV-1a over the size and the pixels: the same picture, the same number,
// whatever the PNG encoder made of it.
std::string pixelHash(const Pixels& p) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (int v : {p.w, p.h})
        for (int k = 0; k < 4; ++k) mix(static_cast<std::uint8_t>(v >> (8 * k)));
    for (std::uint8_t b : p.rgba) mix(b);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

std::map<std::string, std::string> readHashes(const fs::path& path) {
    std::map<std::string, std::string> m;
    std::ifstream in(path);
    std::string name, hash;
    while (in >> name >> hash) m[name] = hash;
    return m;
}

bool updating() {
    const char* v = std::getenv("VELMORA_UPDATE_SCREENS");
    return v && *v == '1';
}

// The account screen names the registration page with the server's port,
// which the scripted server picks anew each run: that line is painted over
// before a served account screen is compared.
void hideAddressLine(Pixels& p) {
    constexpr int TOP = 370, BOTTOM = 390;
    for (int y = TOP; y < BOTTOM && y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(y) * p.w + x) * 4];
            px[0] = px[1] = px[2] = 0;
            px[3] = 255;
        }
}

// Runs every screen run in a fresh game folder with the given settings
// file ("" for none) and returns the screens' pixels by name.
std::map<std::string, Pixels> shootAll(const std::string& settingsText) {
    std::map<std::string, Pixels> shots;
    for (const ScreenRun& run : screenRuns()) {
        testing_support::TempGame game;
        if (!settingsText.empty()) std::ofstream(game.dir() / "settings.ini") << settingsText;
        std::vector<std::string> args = run.args;
        std::unique_ptr<LoopbackServer> server;
        if (run.served) {
            server = std::make_unique<LoopbackServer>();
            (run.script ? run.script : scriptServer)(*server);
            args.insert(args.end(), {"--ranking-host", "127.0.0.1:" + std::to_string(server->port())});
        }
        args.insert(args.end(), {"--frames", std::to_string(run.frames)});
        const std::string& input = run.input;
        if (!input.empty()) {
            if (input[0] == '@') {
                args.insert(args.end(), {"--input", input.substr(1)});
            } else {
                std::ofstream(game.dir() / "keys.txt") << input;
                args.insert(args.end(), {"--input", (game.dir() / "keys.txt").string()});
            }
        }
        for (const Shot& s : run.shots)
            args.insert(args.end(), {"--shot", std::to_string(s.frame) + ":" + (game.dir() / s.name).string() + ".png"});
        // VELMORA_SCREENS_HEADLESS: shoot with another build's runner (the
        // build before a change, to record the screens it showed).
        const char* other = std::getenv("VELMORA_SCREENS_HEADLESS");
        if (other && *other) args.insert(args.begin(), other);
        auto r = other && *other ? testing_support::runProgram(game.dir(), args) : game.run(args);
        EXPECT_EQ(r.exitCode, 0) << run.name << ": " << r.out;
        for (const Shot& s : run.shots) {
            Pixels p;
            EXPECT_TRUE(readPng(game.dir() / (std::string(s.name) + ".png"), p)) << run.name << ": no shot " << s.name;
            if (run.served && std::string(s.name).rfind("account", 0) == 0) hideAddressLine(p);
            shots[s.name] = std::move(p);
        }
    }
    return shots;
}

TEST(Screens, JapaneseScreensAreTheOnesTheGameAlwaysShowed) {
    const fs::path expected = SCREENS_DIR / "japanese.txt";
    // No settings file, and one that names Japanese: the same screens.
    for (const char* settingsText : {"", "language = Japanese\n"}) {
        SCOPED_TRACE(std::string("settings.ini: ") + (*settingsText ? settingsText : "none"));
        auto shots = shootAll(settingsText);
        if (updating()) {
            std::ofstream out(expected);
            for (const auto& [name, p] : shots) out << name << ' ' << pixelHash(p) << '\n';
            GTEST_SKIP() << "wrote " << expected;
        }
        auto hashes = readHashes(expected);
        ASSERT_EQ(hashes.size(), shots.size()) << expected;
        for (const auto& [name, p] : shots) {
            EXPECT_EQ(p.w, 640) << name;
            EXPECT_EQ(pixelHash(p), hashes[name]) << name << " differs from the Japanese screen";
        }
    }
}

bool writePng(const fs::path& path, const Pixels& p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.w);
    image.height = static_cast<png_uint_32>(p.h);
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) rgb.insert(rgb.end(), &p.rgba[i], &p.rgba[i + 3]);
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

TEST(Screens, EnglishScreensAreTheReviewedOnes) {
    const fs::path dir = SCREENS_DIR / "english";
    auto shots = shootAll("language = English\n");
    auto japanese = readHashes(SCREENS_DIR / "japanese.txt");
    if (updating()) {
        fs::create_directories(dir);
        for (const auto& [name, p] : shots) ASSERT_TRUE(writePng(dir / (name + ".png"), p)) << name;
        GTEST_SKIP() << "wrote " << dir;
    }
    for (const auto& [name, p] : shots) {
        Pixels want;
        ASSERT_TRUE(readPng(dir / (name + ".png"), want)) << "no English screen " << name;
        EXPECT_EQ(pixelHash(p), pixelHash(want)) << name << " differs from " << dir / (name + ".png");
    }
    // Screens that hold Japanese text must have changed; the logo and the
    // stage with its start panel have none and stay as they were.
    const std::set<std::string> textless = {"logo", "stage-start", "stage-play"};
    for (const auto& [name, p] : shots) {
        if (textless.count(name)) {
            EXPECT_EQ(pixelHash(p), japanese[name]) << name;
        } else {
            EXPECT_NE(pixelHash(p), japanese[name]) << name << " still shows the Japanese screen";
        }
    }
}

// The finished look, in both languages: the screens it draws anew are
// the reviewed pictures under finished/<language>/; every other screen
// (the menus, which it leaves alone) is exactly the classic one.
TEST(Screens, FinishedLookScreensAreTheReviewedOnesAndTheMenusTheClassicOnes) {
    const auto japaneseHashes = readHashes(SCREENS_DIR / "japanese.txt");
    for (const char* lang : {"japanese", "english"}) {
        SCOPED_TRACE(lang);
        const bool english = std::string(lang) == "english";
        const fs::path dir = SCREENS_DIR / "finished" / lang;
        auto shots = shootAll(std::string(english ? "language = English\n" : "") + "look = finished\n");
        // What the classic look shows on each screen.
        std::map<std::string, std::string> classic;
        for (const auto& [name, p] : shots) {
            if (!english) {
                classic[name] = japaneseHashes.at(name);
                continue;
            }
            Pixels want;
            if (readPng(SCREENS_DIR / "english" / (name + ".png"), want)) classic[name] = pixelHash(want);
        }
        if (updating()) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            for (const auto& [name, p] : shots)
                if (pixelHash(p) != classic[name]) {
                    ASSERT_TRUE(writePng(dir / (name + ".png"), p)) << name;
                }
            continue;
        }
        int drawnAnew = 0;
        for (const auto& [name, p] : shots) {
            Pixels want;
            if (readPng(dir / (name + ".png"), want)) {
                ++drawnAnew;
                EXPECT_EQ(pixelHash(p), pixelHash(want)) << name << " differs from " << dir / (name + ".png");
                EXPECT_NE(pixelHash(p), classic[name]) << name << " is the classic screen";
            } else {
                EXPECT_EQ(pixelHash(p), classic[name]) << name << " differs from the classic screen";
            }
        }
        // The stage, its panels and the story at least look finished.
        for (const char* name : {"stage-start", "stage-play", "stage-clear", "retry-continue", "story"})
            EXPECT_TRUE(fs::exists(dir / (std::string(name) + ".png"))) << name;
        EXPECT_GE(drawnAnew, 5);
    }
    if (updating()) GTEST_SKIP() << "wrote " << SCREENS_DIR / "finished";
}

}  // namespace
