// The service's pages in a real browser: headless Chromium, driven over its
// DevTools pipe the way a player would use it. The player registers
// through the form, uploads from the game, and finds the name on the
// leaderboard, on a phone-sized screen, with every stage linked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ranking_protocol.h"
#include "rankd_harness.h"
#include "run_files.h"
#include "support/chromium.h"
#include "support/work_dir.h"
#include "web_publish.h"

using namespace rankd_test;
using namespace testing_support;

namespace {

TEST(Browser, RegisterOnThePageUploadFromTheGameSeeTheNameOnTheLeaderboard) {
    testing_support::WorkDir dir{"velmora-browser"};
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    const std::string site = "http://127.0.0.1:" + std::to_string(server.port());
    Chromium browser(dir.path() / "profile");
    ASSERT_TRUE(browser.ok()) << "headless Chromium did not start (install-deps installs chromium)";
    // A phone's screen.
    browser.call("Emulation.setDeviceMetricsOverride",
                 "{\"width\":360,\"height\":740,\"deviceScaleFactor\":2,\"mobile\":true}", true);

    // An ID with a space: the form will not send it, and when sent anyway
    // the server says why.
    ASSERT_TRUE(browser.open(site + "/usercreate/"));
    EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
    browser.type("id", "ナギ サ");
    browser.type("password", "umi-no-oto");
    EXPECT_EQ(browser.eval("document.querySelector('form').checkValidity()"), "false");
    browser.eval("document.querySelector('form').submit()");
    ASSERT_TRUE(browser.waitFor("document.body.innerText.includes('may not hold spaces')"));

    // The real registration, through the button.
    ASSERT_TRUE(browser.open(site + "/usercreate/"));
    browser.type("id", "ナギサ");
    browser.type("password", "umi-no-oto");
    browser.eval("document.querySelector('button[type=submit]').click()");
    ASSERT_TRUE(browser.waitFor("document.body.innerText.includes('Account ナギサ created')"))
        << browser.eval("document.body.innerText");

    // The game uploads a record.
    GameFolder game(dir.path());
    game.writeSave(3200, 4);
    GameFolder::Outcome r = game.run(GameFolder::accountAndUpload(),
                                     {"--frames", "210", "--typed", "ナギサ", "--typed", "umi-no-oto", "--ranking-host",
                                      "127.0.0.1:" + std::to_string(server.port())});
    ASSERT_EQ(r.exitCode, 0) << r.out;

    // The leaderboard lists the name, links every stage, and fits a phone.
    ASSERT_TRUE(browser.open(site + "/usercreate/ranking/"));
    EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
    EXPECT_EQ(browser.eval("document.querySelector('table td:nth-child(2)').innerText"), "ナギサ");
    EXPECT_EQ(browser.eval("document.querySelector('table td:nth-child(3)').innerText"), "3200");
    EXPECT_EQ(browser.eval("document.querySelectorAll('nav a').length"), std::to_string(RANKING_STAGES + 1));
    // Stage 1's page, by its link.
    browser.eval("[...document.querySelectorAll('nav a')].find(a => a.innerText === '1').click()");
    ASSERT_TRUE(browser.waitFor("location.pathname === '/usercreate/ranking/1' && document.readyState === 'complete'"));
    EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
    EXPECT_EQ(browser.eval("document.querySelectorAll('table')[1].querySelector('td:nth-child(2)').innerText"), "ナギサ")
        << "the plays list: " << browser.eval("document.body.innerText");
    EXPECT_EQ(browser.eval("document.querySelectorAll('table')[1].querySelector('td:nth-child(3)').innerText"), "4");
    // Stage 2 has nobody yet.
    ASSERT_TRUE(browser.open(site + "/usercreate/ranking/2"));
    EXPECT_EQ(browser.eval("document.querySelectorAll('table').length"), "0");
}

// The time board of a stage: reached from the stage's ranking page, the
// time as m:ss.cc, a name that looks like markup shown as text, and the
// run's download link giving the file as uploaded.
TEST(Browser, TheTimeBoardOfAStageShowsTheRunsWithTheirFiles) {
    const StageZeroRuns& runs = stageZeroRuns();
    ASSERT_TRUE(runs.error.empty()) << runs.error;
    testing_support::WorkDir dir{"velmora-browser-times"};
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    const std::string site = "http://127.0.0.1:" + std::to_string(server.port());
    const std::string markup = "<i>&amp;\"x'";
    for (const std::string& id : {std::string("nagi"), markup}) {
        ASSERT_EQ(post(server.port(), RANKING_REGISTER_PATH, registration(id, "umi-no-oto")).status, 200);
        ASSERT_EQ(post(server.port(), "/api/runs", runForm(id, "umi-no-oto", id == markup ? runs.slower : runs.clear)).status,
                  200);
    }
    Chromium browser(dir.path() / "profile");
    ASSERT_TRUE(browser.ok()) << "headless Chromium did not start (install-deps installs chromium)";
    browser.call("Emulation.setDeviceMetricsOverride",
                 "{\"width\":360,\"height\":740,\"deviceScaleFactor\":2,\"mobile\":true}", true);

    ASSERT_TRUE(browser.open(site + "/usercreate/ranking/1"));
    browser.eval("[...document.querySelectorAll('a')].find(a => a.innerText === 'Time board of stage 1').click()");
    ASSERT_TRUE(browser.waitFor("location.pathname === '/usercreate/times/1' && document.readyState === 'complete'"));
    EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
    const auto cell = [&](int row, int column) {
        return browser.eval("document.querySelectorAll('table tr')[" + std::to_string(row) + "].cells[" +
                            std::to_string(column) + "].innerText");
    };
    char time[64];
    std::snprintf(time, sizeof time, "%lld:%02lld.%02lld", runs.frames / 3600, runs.frames / 60 % 60,
                  runs.frames % 60 * 100 / 60);
    EXPECT_EQ(cell(1, 0), "1");
    EXPECT_EQ(cell(1, 1), time);
    EXPECT_EQ(cell(1, 2), "nagi");
    EXPECT_EQ(cell(1, 3), "0") << "floats";
    EXPECT_EQ(cell(2, 2), markup) << "a name is text, never markup";
    EXPECT_EQ(browser.eval("document.querySelectorAll('table i').length"), "0");
    // The download link of the second run gives its file.
    const std::string href = browser.eval("document.querySelectorAll('table tr')[2].querySelector('a').href");
    EXPECT_EQ(href, site + "/api/run/0/2");
    EXPECT_EQ(roundTrip(server.port(), request("GET", "/api/run/0/2")).body, runs.slower);

    // The list of every stage, from the overall ranking, names the record.
    ASSERT_TRUE(browser.open(site + "/usercreate/ranking/"));
    browser.eval("[...document.querySelectorAll('a')].find(a => a.innerText === 'Time boards of every stage').click()");
    ASSERT_TRUE(browser.waitFor("location.pathname === '/usercreate/times/' && document.readyState === 'complete'"));
    EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
    EXPECT_EQ(cell(1, 1), time);
    EXPECT_EQ(cell(1, 2), "nagi");
    EXPECT_EQ(cell(1, 3), "2") << "players on the board";

    // The switch: the board in Japanese, still fitting the phone, the
    // outfit by name; the choice holds on the next page.
    ASSERT_TRUE(browser.open(site + "/usercreate/times/1"));
    browser.eval("[...document.querySelectorAll('header a')].find(a => a.innerText === '日本語').click()");
    ASSERT_TRUE(browser.waitFor("document.documentElement.lang === 'ja' && document.readyState === 'complete'"));
    EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
    EXPECT_EQ(cell(1, 2), "nagi");
    EXPECT_EQ(cell(1, 4), "紺") << "the outfit";
    ASSERT_TRUE(browser.open(site + "/usercreate/ranking/"));
    EXPECT_EQ(browser.eval("document.documentElement.lang"), "ja");
    EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
}

// Records, from before the page's own scripts run, everything the console
// would show as an error: exceptions, rejections, console.error, and
// elements whose file did not load.
const char* const ERROR_RECORDER =
    "window.pageErrors = [];"
    "addEventListener('error', e => pageErrors.push('error: ' + (e.message || (e.target && (e.target.src || "
    "e.target.href)))), true);"
    "addEventListener('unhandledrejection', e => pageErrors.push('rejection: ' + e.reason));"
    "{ const original = console.error;"
    "  console.error = (...a) => { pageErrors.push('console: ' + a.join(' ')); original.apply(console, a); }; }";

// A page of our own as a build leaves it: a script that instantiates a
// wasm module as a stream (which needs the wasm type) and reads a data
// file, then says so.
void writeOwnPage(const std::filesystem::path& dir) {
    const auto put = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    };
    std::filesystem::create_directories(dir);
    put("index.html",
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>loading</title><link rel=\"icon\" href=\"data:,\">"
        "</head><body><canvas id=\"canvas\" width=\"640\" height=\"480\"></canvas><script src=\"app.js\"></script>"
        "</body></html>\n");
    put("app.js",
        "(async function () {\n"
        "  const wasm = await WebAssembly.instantiateStreaming(fetch('app.wasm'));\n"
        "  const data = await (await fetch('app.data')).arrayBuffer();\n"
        "  document.title = 'answer ' + wasm.instance.exports.answer() + ', data ' + data.byteLength;\n"
        "  window.Module = {calledRun: true};\n"
        "})();\n" +
            std::string(2000, ' ') + "\n");
    // (module (func (export "answer") (result i32) i32.const 42))
    put("app.wasm", std::string("\0asm\1\0\0\0"
                                "\x01\x05\x01\x60\x00\x01\x7f"
                                "\x03\x02\x01\x00"
                                "\x07\x0a\x01\x06" "answer" "\x00\x00"
                                "\x0a\x06\x01\x04\x00\x41\x2a\x0b",
                                39));
    std::string data;
    for (int i = 0; i < 30000; ++i) data += static_cast<char>("velmora"[i % 7]);
    put("app.data", data);
}

// The browser build as velmora-rankd serves it: the folder the build step
// makes (VELMORA_WEB_SITE names the game's; a page of our own otherwise),
// loaded at /play/ with nothing on the console, every file found and the
// compressed ones unpacked by the browser.
TEST(BrowserPlay, ThePageLoadsFromTheServerWithNoConsoleError) {
    testing_support::WorkDir dir{"velmora-browser-play"};
    std::filesystem::path site;
    bool ownPage = false;
    if (const char* given = std::getenv("VELMORA_WEB_SITE")) {
        site = given;
    } else {
        ownPage = true;
        writeOwnPage(dir.path() / "page");
        site = dir.path() / "site";
        std::vector<rankd::PublishedFile> files;
        std::string error;
        ASSERT_TRUE(rankd::publishWeb((dir.path() / "page").string(), site.string(), {}, files, error)) << error;
    }
    Rankd server(dir.path(), {"--web", site.string()});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/play/";
    Chromium browser(dir.path() / "profile");
    ASSERT_TRUE(browser.ok()) << "headless Chromium did not start (install-deps installs chromium)";
    browser.call("Page.enable", "{}", true);
    browser.call("Page.addScriptToEvaluateOnNewDocument", "{\"source\":" + jsonString(ERROR_RECORDER) + "}", true);

    // The game's data is megabytes: up to a minute for it to arrive and start.
    const auto started = [&] {
        bool ready = false;
        for (int tries = 0; tries < 6 && !ready; ++tries)
            ready = browser.waitFor("window.Module !== undefined && Module.calledRun === true");
        return ready;
    };
    ASSERT_TRUE(browser.open(url));
    EXPECT_TRUE(started()) << "title " << browser.eval("document.title") << "; errors "
                           << browser.eval("pageErrors.join('\\n')");
    if (ownPage) {
        EXPECT_EQ(browser.eval("document.title"), "answer 42, data 30000");
    }
    EXPECT_EQ(browser.eval("pageErrors.join('\\n')"), "");
    // Every file came whole from the server; the renamed ones by their new
    // names, the data gzip-compressed on the wire.
    EXPECT_EQ(browser.eval("performance.getEntriesByType('resource').filter(r => r.responseStatus !== 200)"
                           ".map(r => r.name + ' ' + r.responseStatus).join('\\n')"),
              "");
    EXPECT_EQ(browser.eval("performance.getEntriesByType('navigation')[0].responseStatus"), "200");
    if (ownPage) {
        EXPECT_EQ(browser.eval("performance.getEntriesByType('resource').filter(r => /\\/app\\.[0-9a-f]{16}\\.(js|wasm|data)$/"
                               ".test(r.name)).length"),
                  "3");
        EXPECT_EQ(browser.eval("performance.getEntriesByType('resource').filter(r => r.name.endsWith('.data') && "
                               "r.encodedBodySize < r.decodedBodySize / 10).length"),
                  "1")
            << "the data's gzip sibling was not what came";
    }
    // Reloaded, the page is checked by its ETag and the rest comes from the cache.
    ASSERT_TRUE(browser.open(url));
    EXPECT_TRUE(started());
    EXPECT_EQ(browser.eval("pageErrors.join('\\n')"), "");
}

}  // namespace
