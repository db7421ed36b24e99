// The pack pages as velmora-rankd serves them from its store: packs
// published into the store it shares with the test are listed, searched
// and shown, a taken-down pack is gone from the list and its page at once,
// and the pages read well in Chromium on a phone.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "support/chromium.h"
#include "pack_hub_fixture.h"
#include "pack_store.h"
#include "rankd_harness.h"
#include "store.h"
#include "support/work_dir.h"

using namespace pack_pages_test;
using namespace rankd_test;
using namespace testing_support;

namespace {

const std::string HOSTILE = "<script>document.title='owned'</script>Keep";

// Counts non-overlapping matches, resuming after each one.
std::size_t occurrencesOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The test opens the same database file the server uses in the work directory. Packs published or
// taken down through `store` are therefore what the running server reads. The "maker" account is
// created first because publishing needs an existing account.
class PackSite : public ::testing::Test {
protected:
    void SetUp() override {
        // Checks that the server started, showing its error log if not, before the store is
        // opened.
        ASSERT_GT(server.port(), 0) << server.errorLog();
        std::string error;
        // The server's own store: the default file in its folder.
        store = rankd::openStore((dir.path() / "rankd.db").string(), 1, error);
        ASSERT_TRUE(store) << error;
        ASSERT_EQ(store->createAccount("maker", "hash-of-maker"), rankd::Store::Created::Ok);
    }

    // Publishes a pack of real stage files; its code (its zip kept in zips).
    std::string publish(const std::string& name, const std::string& title, std::initializer_list<int> stages) {
        // Used only for its zip of real stage files; the code it is given is empty and the store
        // assigns the real one.
        const rankd::PackDetail made = publishedPack("", name, title, "Ilse", stages);
        rankd::PackRelease r;
        r.account = "maker";
        r.name = name;
        r.title = title;
        r.author = "Ilse";
        // Each stage gets a fingerprint that names the stage index.
        for (int s : stages) r.stages.emplace_back(s, "fingerprint-" + std::to_string(s));
        r.zip = made.zip;
        r.published = static_cast<long long>(std::time(nullptr));
        std::string code;
        int version = 0;
        EXPECT_EQ(store->packs().publish(r, code, version), rankd::PackStore::Published::Ok);
        // The zip is kept under the assigned code so the download can later be compared byte for
        // byte.
        zips[code] = r.zip;
        return code;
    }

    // Goes over real HTTP to the server's port, unlike the direct calls in the page tests.
    Reply get(const std::string& path) { return roundTrip(server.port(), request("GET", path)); }

    // Members initialise in declaration order, so the work directory exists before the server
    // starts in it and before SetUp opens the store.
    testing_support::WorkDir dir{"velmora-pack-site"};
    Rankd server{dir.path(), {}};
    std::unique_ptr<rankd::Store> store;
    std::map<std::string, std::string> zips;
};

// The same published data is checked through HTTP and then in a browser at phone size. The
// taken-down pack must vanish without any restart.
TEST_F(PackSite, TheServerListsShowsAndForgetsPacksFromItsStore) {
    const std::string meadow = publish("meadow", "Meadow walk", {0, 1});
    const std::string hostile = publish("hostile", HOSTILE, {0, 1, 2});
    ASSERT_FALSE(meadow.empty());
    ASSERT_FALSE(hostile.empty());

    const struct {
        const char* what;
        std::string path;
        int status;
        std::vector<std::string> has, hasNot;
    } steps[] = {
        {"the list", "/usercreate/packs/", 200, {"Meadow walk", "&lt;script&gt;document.title"}, {"<script>"}},
        {"a search", "/usercreate/packs/?q=MEADOW", 200, {"Meadow walk"}, {"&lt;script&gt;"}},
        {"a search for nothing", "/usercreate/packs/?q=nothing+here", 200, {"No pack matches."}, {"Meadow walk"}},
        {"a pack", "/usercreate/packs/" + meadow, 200,
         {"<h1>Meadow walk</h1>", "href=\"/api/pack/" + meadow + "\"", "<h2>Stage 2</h2>"}, {"No picture"}},
        {"the hostile pack", "/usercreate/packs/" + hostile, 200, {"<h1>&lt;script&gt;", "<h2>Stage 3</h2>"},
         {"<script>"}},
        {"a code nobody published", "/usercreate/packs/XXXXXX", 404, {"No such pack"}, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const Reply r = get(s.path);
        EXPECT_EQ(r.status, s.status) << r.body.substr(0, 300);
        EXPECT_EQ(r.headers.at("content-type"), "text/html; charset=utf-8");
        for (const std::string& w : s.has) EXPECT_NE(r.body.find(w), std::string::npos) << w;
        for (const std::string& w : s.hasNot) EXPECT_EQ(r.body.find(w), std::string::npos) << w;
    }
    // The hostile pack has three stages, so its page draws three stage pictures.
    EXPECT_EQ(occurrencesOf(get("/usercreate/packs/" + hostile).body, "<svg class=\"stage\""), 3u);

    // Taken down: gone from the list and its page at once.
    std::string said;
    // Version 0 takes down the whole pack rather than one version.
    ASSERT_EQ(store->packs().setDown(hostile, 0, true, static_cast<long long>(std::time(nullptr)), said),
              rankd::PackStore::Found::Yes);
    EXPECT_EQ(get("/usercreate/packs/" + hostile).status, 404);
    const Reply list = get("/usercreate/packs/");
    EXPECT_EQ(list.body.find("document.title"), std::string::npos);
    EXPECT_NE(list.body.find("Meadow walk"), std::string::npos);

    // In a phone's browser.
    Chromium browser(dir.path() / "profile");
    ASSERT_TRUE(browser.ok()) << "headless Chromium did not start (install-deps installs chromium)";
    browser.screen(360, 740, true);
    const std::string site = "http://127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(browser.open(site + "/usercreate/packs/"));
    EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
    // `eval` answers as a string. Only the meadow pack remains after the takedown, hence one card.
    EXPECT_EQ(browser.eval("document.querySelectorAll('article.pack').length"), "1");
    // Clicks the card's title link, then waits until the browser is on that pack's page and has
    // finished loading.
    browser.eval("document.querySelector('article.pack h2 a').click()");
    ASSERT_TRUE(browser.waitFor("location.pathname === '/usercreate/packs/" + meadow +
                                "' && document.readyState === 'complete'"));
    EXPECT_EQ(browser.eval(FITS_A_PHONE), "true");
    // The meadow pack has two stages, so two pictures are drawn.
    EXPECT_EQ(browser.eval("document.querySelectorAll('svg.stage').length"), "2");
    EXPECT_EQ(browser.eval("document.querySelector('h1').innerText"), "Meadow walk");
    // Its download link gives the zip as published.
    const std::string href = browser.eval("document.querySelector('a.button').href");
    ASSERT_EQ(href, site + "/api/pack/" + meadow);
    // The site prefix is stripped so the same href is fetched as a path over HTTP.
    const Reply zip = get(href.substr(site.size()));
    EXPECT_EQ(zip.status, 200);
    EXPECT_EQ(zip.body, zips[meadow]);
}

}  // namespace
