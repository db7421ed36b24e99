// The browser build of the game in headless Chromium: the page loads
// without a console error, plays an input script by frame number from the
// opening through a clear of the first stage, draws on its canvas exactly
// the pictures the native headless runner draws for the same frames and
// input, and after a reload finds the clear kept in the browser's storage;
// the save taken from the page restores in another browser, which refuses
// what is not a save of the page's.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "support/chromium.h"
#include "support/temp_game.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Chromium;
using testing_support::TempGame;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A folder served over HTTP on the loopback, one request at a time, with
// the content types a browser needs (wasm is compiled as it streams only
// when served as application/wasm).
class StaticSite {
public:
    explicit StaticSite(fs::path root) : root_(std::move(root)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StaticSite() {
        stop_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

private:
    void serve() {
        while (!stop_) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            answer(c);
            ::close(c);
        }
    }
    void answer(int c) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) return;
            head.append(buf, static_cast<std::size_t>(n));
        }
        std::istringstream line(head);
        std::string verb, target;
        line >> verb >> target;
        target = target.substr(0, target.find('?'));
        if (target == "/") target = "/index.html";
        const fs::path file = root_ / target.substr(1);
        std::string status = "200 OK", body;
        if (verb != "GET" || target.find("..") != std::string::npos || !fs::is_regular_file(file))
            status = "404 Not Found";
        else
            body = readAll(file);
        const std::string ext = file.extension().string();
        const char* type = ext == ".html" ? "text/html; charset=utf-8"
                           : ext == ".js" ? "text/javascript"
                           : ext == ".wasm" ? "application/wasm"
                                            : "application/octet-stream";
        const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                                  "\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
        for (std::size_t at = 0; at < reply.size();) {
            const ssize_t n = ::write(c, reply.data() + at, reply.size() - at);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }
    fs::path root_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string urlEncoded(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::vector<std::uint8_t> fromBase64(const std::string& text) {
    std::vector<std::uint8_t> out;
    unsigned bits = 0;
    int count = 0;
    for (char ch : text) {
        int v = ch >= 'A' && ch <= 'Z' ? ch - 'A'
                : ch >= 'a' && ch <= 'z' ? ch - 'a' + 26
                : ch >= '0' && ch <= '9' ? ch - '0' + 52
                : ch == '+' ? 62
                : ch == '/' ? 63
                            : -1;
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return out;
}

// The bytes a JavaScript expression gives (a Uint8Array), as base64.
std::string base64Of(const std::string& bytes) {
    return "(() => { const b = " + bytes +
           "; let s = ''; for (let i = 0; i < b.length; i += 0x8000) "
           "s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000)); return btoa(s); })()";
}

// The page's copy of its canvas at a frame (R, G, B, A bytes), as base64.
std::string shotExpression(long long frame) { return base64Of("Module.velmora.shots[" + std::to_string(frame) + "]"); }

// What the page's restore says of the bytes an expression gives: "" when
// it took them.
std::string restoreOutcome(Chromium& browser, const std::string& bytes) {
    browser.eval("(window.outcome = undefined, Module.velmora.restoreSave(" + bytes + ").then(w => window.outcome = w))");
    if (!browser.waitFor("window.outcome !== undefined")) return "(no answer)";
    return browser.eval("window.outcome");
}

// Pixels of the page's canvas that differ from the native picture.
long long differingPixels(const std::vector<std::uint8_t>& rgba, const kit::detail::DecodedPicture& native) {
    if (native.w != 640 || native.h != 480 || rgba.size() != 640u * 480u * 4u) return -1;
    long long differ = 0;
    for (std::size_t i = 0; i < native.px.size(); ++i) {
        const std::uint32_t p = native.px[i];
        const std::uint8_t* q = &rgba[i * 4];
        if (q[0] != ((p >> 16) & 0xFF) || q[1] != ((p >> 8) & 0xFF) || q[2] != (p & 0xFF)) ++differ;
    }
    return differ;
}

bool waitLong(Chromium& browser, const std::string& condition, int seconds) {
    for (int tries = 0; tries < seconds / 10; ++tries)
        if (browser.waitFor(condition)) return true;
    return false;
}

// Console errors and exceptions the page raised.
std::vector<std::string> pageErrors(const Chromium& browser) {
    std::vector<std::string> errors;
    for (const std::string& e : browser.events())
        if (e.find("\"Runtime.exceptionThrown\"") != std::string::npos ||
            (e.find("\"Runtime.consoleAPICalled\"") != std::string::npos &&
             e.find("\"type\":\"error\"") != std::string::npos))
            errors.push_back(e.substr(0, 400));
    return errors;
}

int stageState0(const std::string& save) {
    if (save.size() < 256) return -1;
    const auto* b = reinterpret_cast<const unsigned char*>(save.data()) + 252;
    return static_cast<int>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24));
}

// The frame the stage began on: the run's frames less the rules' updates
// its trace counted since the stage began.
long long stageBegan(const TempGame& game, std::vector<std::string> args, long long frames) {
    args.insert(args.end(), {"--frames", std::to_string(frames), "--rules-trace", "trace.txt"});
    if (game.run(args).exitCode != 0) return -1;
    std::istringstream trace(readAll(game.dir() / "trace.txt"));
    long long updates = -1;
    for (std::string line; std::getline(trace, line);)
        if (line.rfind("begin ", 0) == 0) updates = 0;
        else if (updates >= 0) ++updates;
    return updates < 0 ? -1 : frames - updates;
}

// The lines of an input script with their frames moved by shift; the
// frame of the last one in last.
std::string shifted(const std::string& script, long long shift, long long& last) {
    std::istringstream in(script);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.find(' ');
        last = std::stoll(line.substr(0, space)) + shift;
        out += std::to_string(last) + line.substr(space) + "\n";
    }
    return out;
}

struct Shot {
    long long frame;
    fs::path native;
};

// Runs the page with a script and compares its canvas at each shot's frame
// with the native picture.
void expectNativePictures(Chromium& browser, const std::string& site, const std::string& script,
                          const std::vector<Shot>& shots, long long runTo) {
    std::string frames;
    for (const Shot& s : shots) frames += (frames.empty() ? "" : ",") + std::to_string(s.frame);
    ASSERT_TRUE(browser.open(site + "/index.html?input=" + urlEncoded(script) + "&shots=" + frames));
    ASSERT_TRUE(waitLong(browser, "Module.velmora.framesShown > " + std::to_string(runTo), 300))
        << "the page showed " << browser.eval("Module.velmora.framesShown") << " frames; its line says "
        << browser.eval("document.getElementById('status').textContent");
    for (const Shot& s : shots) {
        SCOPED_TRACE("frame " + std::to_string(s.frame));
        kit::detail::DecodedPicture native;
        ASSERT_TRUE(kit::detail::decodePicture(s.native.string(), native));
        const std::vector<std::uint8_t> page = fromBase64(browser.eval(shotExpression(s.frame)));
        EXPECT_EQ(differingPixels(page, native), 0) << "of " << page.size() / 4 << " pixels";
    }
}

// From the logo to the map, as a player's keys: the title, then the map.
const char* const TO_THE_MAP = "125 z\n128 -\n150 z\n152 -\n";
const long long ON_THE_MAP = 260;

TEST(WebPlay, TheGameInThePageDrawsTheNativePicturesAndKeepsAClearAcrossAReloadAndToAnotherBrowser) {
    ASSERT_TRUE(fs::exists(fs::path(PLAY_DIR) / "velmora.wasm")) << "make web builds " << PLAY_DIR;
    TempGame game;
    // The stage's replay, played from the map: where the stage begins when
    // the keys choose it there, against where it begins when started at
    // once. The replay starts two frames on, once the key that chose the
    // stage was let go.
    const std::string replay = readAll(fs::path(SOURCE_DIR) / "tests/replays/stage0.txt");
    const std::string opening = std::string(TO_THE_MAP) + "230 z\n231 -\n";
    game.write("opening.txt", opening);
    const long long direct = stageBegan(game, {"--stage", "0"}, 100);
    const long long chosen = stageBegan(game, {"--input", "opening.txt"}, 900);
    ASSERT_GE(direct, 0);
    ASSERT_GT(chosen, 152) << "the keys chose a stage on the map";
    long long last = 0;
    const std::string script = opening + shifted(replay, chosen + 2 - direct, last);
    const long long end = last + 120;

    // Natively: the clear, and its pictures.
    game.write("play.txt", script);
    const std::vector<Shot> shots = {{40, game.path("logo.png")},
                                     {140, game.path("title.png")},
                                     {ON_THE_MAP, game.path("map.png")},
                                     {chosen + 90, game.path("stage.png")},
                                     {(chosen + last) / 2, game.path("midway.png")},
                                     {end, game.path("after.png")}};
    std::vector<std::string> args = {"--frames", std::to_string(end + 1), "--input", "play.txt"};
    for (const Shot& s : shots) args.insert(args.end(), {"--shot", std::to_string(s.frame) + ":" + s.native.string()});
    const auto played = game.run(args);
    ASSERT_EQ(played.exitCode, 0) << played.out;
    ASSERT_EQ(stageState0(readAll(game.path("HiScore.dat"))), 3) << "the script clears the stage natively";
    // Back on the map, natively, with the clear shown; a new player's map
    // looks otherwise.
    game.write("map.txt", TO_THE_MAP);
    ASSERT_EQ(game.run({"--frames", std::to_string(ON_THE_MAP + 1), "--input", "map.txt", "--shot",
                        std::to_string(ON_THE_MAP) + ":" + game.path("cleared.png").string()})
                  .exitCode,
              0);
    TempGame fresh;
    fresh.write("map.txt", TO_THE_MAP);
    ASSERT_EQ(fresh.run({"--frames", std::to_string(ON_THE_MAP + 1), "--input", "map.txt", "--shot",
                         std::to_string(ON_THE_MAP) + ":" + fresh.path("new.png").string()})
                  .exitCode,
              0);
    ASSERT_NE(readAll(game.path("cleared.png")), readAll(fresh.path("new.png")));

    // The page, served as a host would.
    StaticSite site(PLAY_DIR);
    ASSERT_GT(site.port(), 0);
    const std::string origin = "http://127.0.0.1:" + std::to_string(site.port());
    Chromium browser(game.path("profile"));
    ASSERT_TRUE(browser.ok()) << "headless Chromium did not start (install-deps installs chromium)";
    browser.call("Runtime.enable", "{}", true);
    expectNativePictures(browser, origin, script, shots, end);
    // The clear is in the browser's storage once the page flushed it.
    ASSERT_TRUE(waitLong(browser,
                         "FS.analyzePath('/player/HiScore.dat').exists && Module.velmora.synced > 0 && "
                         "!Module.velmora.syncing",
                         60));

    // A reload: the map shows the stage cleared, as the native map does.
    expectNativePictures(browser, origin, TO_THE_MAP, {{ON_THE_MAP, game.path("cleared.png")}}, ON_THE_MAP);
    EXPECT_EQ(pageErrors(browser), std::vector<std::string>{});

    // The save moves to another browser: taken from this one, restored in
    // one of its own, whose new player's map then shows the clear.
    const std::string save = browser.eval(base64Of("Module.velmora.saveZip()"));
    ASSERT_FALSE(save.empty());
    Chromium other(game.path("other-profile"));
    ASSERT_TRUE(other.ok());
    other.call("Runtime.enable", "{}", true);
    expectNativePictures(other, origin, TO_THE_MAP, {{ON_THE_MAP, fresh.path("new.png")}}, ON_THE_MAP);
    const std::string saved = "Uint8Array.from(atob('" + save + "'), c => c.charCodeAt(0))";
    // Bytes that are not a save of the page's are refused whole. (find:
    // where a name first stands in the zip, in its file's own header.)
    const std::string find =
        "const find = (b, t) => { const s = new TextEncoder().encode(t); "
        "for (let i = 0; i + s.length <= b.length; i++) if (s.every((c, j) => b[i + j] === c)) return i; return -1; }; ";
    const struct {
        const char* what;
        std::string bytes;
        const char* outcome;
    } refused[] = {
        {"nothing", "new Uint8Array(0)", "not a save this page made"},
        {"a zip without the record",
         "(() => { " + find + "const b = " + saved + "; let i; while ((i = find(b, 'HiScore.dat')) >= 0) b[i] = 0x68; return b; })()",
         "not a save this page made"},
        {"a byte of the record changed",
         "(() => { " + find + "const b = " + saved + "; b[find(b, 'HiScore.dat') + 11] ^= 1; return b; })()",
         "the save is damaged"},
        {"a file outside the folder", "(() => { const b = " + saved + "; b.set([46, 46, 47], 30); return b; })()",
         "not a save this page made"},
    };
    for (const auto& r : refused) EXPECT_EQ(restoreOutcome(other, r.bytes), r.outcome) << r.what;
    ASSERT_EQ(restoreOutcome(other, saved), "");
    expectNativePictures(other, origin, TO_THE_MAP, {{ON_THE_MAP, game.path("cleared.png")}}, ON_THE_MAP);
    EXPECT_EQ(pageErrors(other), std::vector<std::string>{});
}

}  // namespace
