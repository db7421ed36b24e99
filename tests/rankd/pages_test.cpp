// The web pages in the reader's language, as one styled site, and the
// game's own registration beside the page: the same rules, the same store.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pages.h"
#include "protocol/ranking_protocol.h"
#include "rankd_harness.h"
#include "support/work_dir.h"

using namespace rankd_test;

namespace {

// The order is query switch, then lang cookie, then Accept-Language, then English. An unknown
// value at any level falls through to the next level, as "lang=xx" and "lang=klingon" do. Tags
// match without regard to case ("JA"), but only whole tags ("jab" does not). A q=0 entry is
// excluded, and a list holding only Japanese of the two known languages gives Japanese even at a
// low weight.
TEST(RankdPages, TheLanguageIsTheSwitchsThenTheCookiesThenTheBrowsers) {
    const struct {
        const char* query;
        const char* cookie;
        const char* accept;
        rankd::Lang lang;
    } cases[] = {
        {"", "", "", rankd::EN},
        {"", "", "ja", rankd::JA},
        {"", "", "ja-JP,ja;q=0.9,en-US;q=0.8,en;q=0.7", rankd::JA},
        {"", "", "en-US,en;q=0.9,ja;q=0.8", rankd::EN},
        {"", "", "fr-FR,fr;q=0.9,ja;q=0.5", rankd::JA},  // of the two we have, Japanese
        {"", "", "de, ja;q=0", rankd::EN},                // q=0: not wanted
        {"", "", "JA", rankd::JA},
        {"", "", "jab", rankd::EN},  // another language altogether
        {"", "lang=ja", "en", rankd::JA},
        {"", "theme=dark; lang=en", "ja", rankd::EN},
        {"", "lang=xx", "ja", rankd::JA},
        {"lang=en", "lang=ja", "ja", rankd::EN},
        {"x=1&lang=ja", "", "en", rankd::JA},
        {"lang=klingon", "", "ja", rankd::JA},
    };
    // The query comes without its "?" and the cookie as the raw Cookie header value.
    for (const auto& c : cases)
        EXPECT_EQ(rankd::pageLang(c.query, c.cookie, c.accept), c.lang)
            << "query " << c.query << ", cookie " << c.cookie << ", accept " << c.accept;
}

// Each test gets its own server in a fresh work folder, started with no extra options. SetUp fails
// with the server's error log when no port was learned.
class RankdSite : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(server.port(), 0) << server.errorLog(); }
    // A GET over a new connection. The request always carries Connection: close, and the headers
    // must end each line with "\r\n".
    Reply get(const std::string& path, const std::string& headers = "") {
        return roundTrip(server.port(), request("GET", path, "", headers));
    }
    testing_support::WorkDir dir{"velmora-rankd-pages"};
    Rankd server{dir.path(), {}};
};

// Every case runs on each of these pages, including a numbered ranking page and a numbered times
// page.
const char* const PAGES[] = {"/usercreate/",       "/usercreate/ranking/", "/usercreate/ranking/3", "/usercreate/times/",
                             "/usercreate/times/1", "/usercreate/packs/"};

// Only a ?lang= switch sets the lang cookie. A cookie or an Accept-Language header alone picks the
// language without setting one.
TEST_F(RankdSite, EveryPageComesInEitherLanguageAsOneStyledSiteForAPhone) {
    const struct {
        const char* headers;
        const char* query;
        const char* htmlLang;
        const char* word;  // of the footer, in that language
        const char* cookie;  // Set-Cookie's start, "" for none
    } cases[] = {
        {"", "", "<html lang=\"en\">", "Make an account", ""},
        {"Accept-Language: ja-JP,ja;q=0.9\r\n", "", "<html lang=\"ja\">", "アカウントを作る", ""},
        {"Accept-Language: ja\r\n", "?lang=en", "<html lang=\"en\">", "Make an account", "lang=en;"},
        {"", "?lang=ja", "<html lang=\"ja\">", "アカウントを作る", "lang=ja;"},
        {"Cookie: lang=ja\r\n", "", "<html lang=\"ja\">", "アカウントを作る", ""},
    };
    for (const char* path : PAGES)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(path) + c.query + " " + c.headers);
            Reply page = get(std::string(path) + c.query, c.headers);
            ASSERT_EQ(page.status, 200) << page.body;
            // rfind(..., 0) == 0 is a prefix test: the body must open with the doctype followed at
            // once by the html tag in the chosen language.
            EXPECT_EQ(page.body.rfind("<!DOCTYPE html>\n" + std::string(c.htmlLang), 0), 0u) << page.body.substr(0, 80);
            EXPECT_NE(page.body.find(c.word), std::string::npos);
            EXPECT_NE(page.body.find("name=\"viewport\" content=\"width=device-width"), std::string::npos);
            EXPECT_NE(page.body.find("@media (max-width:"), std::string::npos) << "nothing for a narrow screen";
            // The site's colours: navy ground, gold headings.
            EXPECT_NE(page.body.find("background:#0b1430"), std::string::npos);
            EXPECT_NE(page.body.find("color:#f2c14e"), std::string::npos);
            // The switch, on every page.
            EXPECT_NE(page.body.find("href=\"?lang=ja\""), std::string::npos);
            EXPECT_NE(page.body.find("href=\"?lang=en\""), std::string::npos);
            // Vary must name Accept-Language because the same path gives different bytes for
            // different values of that header.
            EXPECT_NE(page.headers["vary"].find("Accept-Language"), std::string::npos);
            const auto cookie = page.headers.find("set-cookie");
            // With a switch, the Set-Cookie value must begin with "lang=xx;". Without a switch,
            // there must be no Set-Cookie header at all.
            if (*c.cookie) {
                ASSERT_NE(cookie, page.headers.end());
                EXPECT_EQ(cookie->second.rfind(c.cookie, 0), 0u) << cookie->second;
            } else {
                EXPECT_EQ(cookie, page.headers.end());
            }
        }
}

// The API path and the page path share one account store and one set of ID and password rules. An
// ID made through either one is taken for the other, and the API answers in the reader's language
// too.
TEST_F(RankdSite, TheGameRegistersThroughTheSameRulesAsThePage) {
    const std::string api = RANKING_REGISTER_API_PATH;
    const struct {
        const char* what;
        std::string path, form, headers;
        int status;
        std::string says;  // the body's start
    } steps[] = {
        {"a new account", api, registration("nagisa", "pass-word-1"), "", 200, "ok\n"},
        {"the same ID again", api, registration("nagisa", "another-pw"), "", 409, "That ID is taken"},
        {"the page knows it too", RANKING_REGISTER_PATH, registration("nagisa", "another-pw"), "", 409, "<!DOCTYPE"},
        {"made on the page", RANKING_REGISTER_PATH, registration("ilse", "pass-word-1"), "", 200, "<!DOCTYPE"},
        {"then taken for the game", api, registration("ilse", "pass-word-2"), "", 409, "That ID is taken"},
        {"a space in the ID", api, registration("a b", "pass-word-1"), "", 400, "The ID may not hold spaces"},
        {"no ID", api, registration("", "pass-word-1"), "", 400, "Please enter an ID."},
        {"an ID too long", api, registration(std::string(33, 'a'), "pass-word-1"), "", 400, "The ID is too long"},
        {"a short password", api, registration("veruna", "short"), "", 400, "The password must be 8 to 32"},
        {"in Japanese", api, registration("veruna", "short"), "Accept-Language: ja\r\n", 400, "パスワードは半角の8～32文字"},
        {"a Japanese ID", api, registration("ゆきか", "pass-word-1"), "", 200, "ok\n"},
        {"taken, in Japanese", api, registration("ゆきか", "pass-word-1"), "Accept-Language: ja\r\n", 409, "そのIDは使われています"},
    };
    // The steps run in order and depend on each other: "the same ID again" and "then taken for the
    // game" need the accounts made earlier.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Reply r = roundTrip(server.port(), request("POST", s.path, s.form, s.headers));
        EXPECT_EQ(r.status, s.status) << r.body;
        EXPECT_EQ(r.body.rfind(s.says, 0), 0u) << r.body;
        // The API's reply is one line of plain UTF-8 text, while the page path answers with an
        // HTML document.
        if (s.path == api) {
            EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
            EXPECT_EQ(std::count(r.body.begin(), r.body.end(), '\n'), 1) << "one line";
        }
    }
    // The accounts made for the game log in to upload.
    EXPECT_EQ(numbers(post(server.port(), RANKING_UPLOAD_PATH, uploadForm("nagisa", "pass-word-1", 900)).body).size(),
              static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS));
    // The registration API takes only POST, so a GET gets 405.
    EXPECT_EQ(roundTrip(server.port(), request("GET", api)).status, 405);
}

}  // namespace
