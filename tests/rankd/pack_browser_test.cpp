// The pack pages in a real browser, served through the server's own HTTP
// layer from a store of packs in memory: at a desktop's and a phone's
// size, the list pages through and searches, a pack shows a picture of
// each stage scaled to the screen, a hostile title is text, and nothing
// makes the page scroll sideways.
#include <gtest/gtest.h>

#include <string>

#include "support/chromium.h"
#include "http.h"
#include "pack_code.h"
#include "pack_hub_fixture.h"
#include "pack_pages.h"
#include "support/work_dir.h"

using namespace pack_pages_test;
using namespace testing_support;

namespace {

const std::string HOSTILE = "<script>document.title='owned'</script><b>Keep</b>";

// 24 plain packs, a hostile one published last, and one of a long stage.
MemoryPacks hub() {
    MemoryPacks store;
    const std::string letters = rankd::PACK_CODE_ALPHABET;
    for (int i = 0; i < 24; ++i) {
        rankd::PackDetail d = publishedPack("PACK" + letters.substr(static_cast<std::size_t>(i), 1) + "7",
                                            "pack" + std::to_string(i), "Meadow " + std::to_string(i), "Ilse", {0});
        d.summary.published += i;
        store.packs.push_back(d);
    }
    rankd::PackDetail hostile = publishedPack("HERE47", "hostile", HOSTILE, "<i>mallory</i>", {0, 1, 2});
    hostile.summary.published += 1000;
    store.packs.push_back(hostile);
    rankd::PackDetail longOne = publishedPack("LMN347", "long", "Long road", "Ilse", {});
    pack_test::Files files{{"long/pack.ini", "title = Long road\r\n"}};
    addStage(files, "long", 0, 190, true, 200);
    longOne.zip = zipBytes(files);
    longOne.records.push_back({0, "", 0, 0});
    store.packs.push_back(longOne);
    return store;
}

TEST(PackBrowser, TheListAndAPackReadWellOnADesktopAndAPhone) {
    MemoryPacks store = hub();
    rankd::HttpServer http(rankd::HttpLimits{});
    http.route("/usercreate/packs*", {"GET", "HEAD"}, [&store](const std::shared_ptr<rankd::Exchange>& ex) {
        ex->respond(rankd::servePackPage(store, ex->request));
    });
    std::string error;
    const int port = http.start("127.0.0.1", 0, error);
    ASSERT_GT(port, 0) << error;
    const std::string site = "http://127.0.0.1:" + std::to_string(port);
    testing_support::TempDir dir{"velmora-pack-browser"};
    Chromium browser(dir.path() / "profile");
    ASSERT_TRUE(browser.ok()) << "headless Chromium did not start (install-deps installs chromium)";

    const struct {
        const char* what;
        int width, height;
        bool mobile;
    } screens[] = {{"desktop", 1280, 800, false}, {"phone", 360, 740, true}};
    for (const auto& s : screens) {
        SCOPED_TRACE(s.what);
        browser.screen(s.width, s.height, s.mobile);
        const auto count = [&](const std::string& selector) {
            return browser.eval("document.querySelectorAll(" + jsonString(selector) + ").length");
        };

        // The newest first: the hostile title, as text.
        ASSERT_TRUE(browser.open(site + "/usercreate/packs/"));
        EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
        EXPECT_EQ(count("article.pack"), "20");
        EXPECT_EQ(browser.eval("document.querySelector('article.pack h2 a').innerText"), HOSTILE);
        EXPECT_EQ(count("article h2 a *, article .by i"), "0") << "markup of the upload's";
        EXPECT_NE(browser.eval("document.title"), "owned");
        // Every card inside the screen.
        EXPECT_EQ(browser.eval("[...document.querySelectorAll('article.pack')].every(a => "
                               "a.getBoundingClientRect().right <= window.innerWidth)"),
                  "true");

        // The next page by its link, then the liked tab.
        browser.eval("document.querySelector('a[rel=next]').click()");
        ASSERT_TRUE(browser.waitFor("location.search === '?sort=new&page=2' && document.readyState === 'complete'"));
        EXPECT_EQ(count("article.pack"), "6");
        EXPECT_EQ(count("a[rel=next]"), "0");
        EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
        browser.eval("[...document.querySelectorAll('nav.tabs a')].find(a => a.innerText === 'Most liked').click()");
        ASSERT_TRUE(browser.waitFor("location.search === '?sort=liked' && document.readyState === 'complete'"));
        EXPECT_EQ(browser.eval("document.querySelector('nav.tabs a.here').innerText"), "Most liked");

        // A search by the box.
        browser.type("q", "road");
        browser.eval("document.querySelector('form.search button').click()");
        ASSERT_TRUE(browser.waitFor("location.search.includes('q=road') && document.readyState === 'complete'"));
        EXPECT_EQ(count("article.pack"), "1");
        EXPECT_EQ(browser.eval("document.querySelector('article.pack h2 a').innerText"), "Long road");
        EXPECT_EQ(browser.eval("document.getElementById('q').value"), "road");

        // The hostile pack's page: its title as text, a picture of each
        // stage, whole on the screen and in the stage's proportions.
        ASSERT_TRUE(browser.open(site + "/usercreate/packs/HERE47"));
        EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
        EXPECT_EQ(browser.eval("document.querySelector('h1').innerText"), HOSTILE);
        EXPECT_EQ(browser.eval("document.title"), HOSTILE);
        EXPECT_EQ(count("svg.stage"), "3");
        EXPECT_EQ(browser.eval("[...document.querySelectorAll('svg.stage')].every(p => { const r = "
                               "p.getBoundingClientRect(); return r.width > 90 && r.right <= window.innerWidth && "
                               "Math.abs(r.height / r.width - 15 / 20) < 0.05; })"),
                  "true");
        // Drawn: the floor, the goal, and a knife on the second stage.
        EXPECT_EQ(browser.eval("document.querySelectorAll('svg.stage')[1].querySelectorAll('path').length"), "4");
        EXPECT_EQ(browser.eval("document.querySelector('a.button').href"), site + "/api/pack/HERE47");
        EXPECT_EQ(browser.eval("document.querySelector('section.stage p').innerText"), "Record 0:12.50 by nagi · 3 players");

        // A long stage scrolls in its own box; the page does not.
        ASSERT_TRUE(browser.open(site + "/usercreate/packs/LMN347"));
        EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
        EXPECT_EQ(count("svg.stage"), "1");
        const std::string scrolls = browser.eval("(() => { const b = document.querySelector('.picture'); "
                                                 "return b.scrollWidth > b.clientWidth; })()");
        EXPECT_EQ(scrolls, "true");

        // A code nobody published.
        ASSERT_TRUE(browser.open(site + "/usercreate/packs/CAMEL9"));
        EXPECT_EQ(browser.eval("document.querySelector('h1').innerText"), "No such pack");
        EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
    }

    // The switch: the pack in Japanese, still fitting the phone.
    ASSERT_TRUE(browser.open(site + "/usercreate/packs/HERE47"));
    browser.eval("[...document.querySelectorAll('header a')].find(a => a.innerText === '日本語').click()");
    ASSERT_TRUE(browser.waitFor("document.documentElement.lang === 'ja' && document.readyState === 'complete'"));
    EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
    EXPECT_EQ(browser.eval("document.querySelector('a.button').innerText"), "ダウンロード");
    EXPECT_EQ(browser.eval("document.querySelector('h1').innerText"), HOSTILE);
    http.stop();
}

}  // namespace
