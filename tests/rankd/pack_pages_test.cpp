// The pack hub's pages as rendered from the store's structs: what a path
// asks for, both languages, every upload text escaped, empty lists, paging
// links, a pack's stages with their pictures and records, and a 404 page
// for a code nobody published.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack_code.h"
#include "pack_hub_fixture.h"
#include "pack_pages.h"

using namespace pack_pages_test;
using rankd::PackPageAsk;
using rankd::PackSort;

namespace {

// Counts non-overlapping matches, because each search resumes after the end of the previous match:
// "aa" is found once in "aaa". The tests use it to count elements such as `<article` and `<svg
// class="stage"`.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Builds a distinct summary for index i. The code's last two letters are taken from the alphabet
// at i % 25 and i / 25, so i = 26 gives letters 1 and 1, and every i below 625 gets its own pair.
// Version 1, three stages and the index-bearing author explain the list expectations "version 1",
// "Stages <b>3</b>" and "by maker0".
rankd::PackSummary summary(int i) {
    rankd::PackSummary p;
    p.code = "CAMX" + std::string(1, rankd::PACK_CODE_ALPHABET[i % 25]) + std::string(1, rankd::PACK_CODE_ALPHABET[i / 25]);
    p.name = "pack" + std::to_string(i);
    p.title = "Pack number " + std::to_string(i);
    p.author = "maker" + std::to_string(i);
    p.version = 1;
    p.stages = 3;
    p.published = 1765700000 + i;
    return p;
}

// Returns n summaries in index order; n = 0 gives the empty list the empty-page tests use.
std::vector<rankd::PackSummary> summaries(int n) {
    std::vector<rankd::PackSummary> out;
    for (int i = 0; i < n; ++i) out.push_back(summary(i));
    return out;
}

// Adds an Accept-Language header only when one is given, so calls without it exercise the default
// language.
rankd::Request get(const std::string& path, const std::string& query = "", const std::string& accept = "") {
    rankd::Request r;
    r.method = "GET";
    r.path = path;
    r.query = query;
    if (!accept.empty()) r.headers.emplace_back("Accept-Language", accept);
    return r;
}

// The cases show the parsing rules. The query's page is 1-based and the ask's is 0-based ("page=3"
// gives 2, "page=1" gives 0). A page that is zero, negative, has trailing characters or is too
// large falls back to 0, and an unknown sort falls back to New. The search text is trimmed, '+'
// and %20 become spaces, control bytes become spaces, and invalid UTF-8 yields no text. A
// 300-character query is ignored whole, so even its sort=liked is lost.
TEST(PackPages, ThePathAndQueryAskForAListOrAPack) {
    // 98 bytes plus a three-byte letter make 101. The expected text keeps only the 98 'a's, so a
    // letter that would cross the cap is dropped whole, not split.
    const std::string long_text = std::string(98, 'a') + "\xE3\x81\x82";  // a Japanese letter across the cap
    const struct {
        const char* path;
        std::string query;
        PackPageAsk::Kind kind;
        PackSort sort;
        std::string text;
        int page;
        const char* code;
    } cases[] = {
        {"/usercreate/packs/", "", PackPageAsk::LIST, PackSort::New, "", 0, ""},
        {"/usercreate/packs", "", PackPageAsk::LIST, PackSort::New, "", 0, ""},
        {"/usercreate/packs/", "sort=popular", PackPageAsk::LIST, PackSort::Popular, "", 0, ""},
        {"/usercreate/packs/", "sort=liked&page=3", PackPageAsk::LIST, PackSort::Liked, "", 2, ""},
        {"/usercreate/packs/", "sort=oldest&page=1", PackPageAsk::LIST, PackSort::New, "", 0, ""},
        {"/usercreate/packs/", "q=+Castle%20Keep+&page=2", PackPageAsk::LIST, PackSort::New, "Castle Keep", 1, ""},
        {"/usercreate/packs/", "q=%E5%9F%8E", PackPageAsk::LIST, PackSort::New, "城", 0, ""},
        {"/usercreate/packs/", "q=a%0Ab%00c", PackPageAsk::LIST, PackSort::New, "a b c", 0, ""},
        {"/usercreate/packs/", "q=%FF%FE", PackPageAsk::LIST, PackSort::New, "", 0, ""},
        {"/usercreate/packs/", "q=" + long_text, PackPageAsk::LIST, PackSort::New, std::string(98, 'a'), 0, ""},
        {"/usercreate/packs/", "page=0", PackPageAsk::LIST, PackSort::New, "", 0, ""},
        {"/usercreate/packs/", "page=-4", PackPageAsk::LIST, PackSort::New, "", 0, ""},
        {"/usercreate/packs/", "page=2x", PackPageAsk::LIST, PackSort::New, "", 0, ""},
        {"/usercreate/packs/", "page=99999999999", PackPageAsk::LIST, PackSort::New, "", 0, ""},
        {"/usercreate/packs/", "q=" + std::string(300, 'x') + "&sort=liked", PackPageAsk::LIST, PackSort::New, "", 0, ""},
        {"/usercreate/packs/CAMEL7", "", PackPageAsk::PACK, PackSort::New, "", 0, "CAMEL7"},
        {"/usercreate/packs/camel7", "", PackPageAsk::PACK, PackSort::New, "", 0, "CAMEL7"},
        {"/usercreate/packs/CAM", "", PackPageAsk::NONE, PackSort::New, "", 0, ""},
        {"/usercreate/packs/C0MEL7", "", PackPageAsk::NONE, PackSort::New, "", 0, ""},
        {"/usercreate/packs/CAMEL7/", "", PackPageAsk::NONE, PackSort::New, "", 0, ""},
        {"/usercreate/packs/../ranking", "", PackPageAsk::NONE, PackSort::New, "", 0, ""},
        {"/usercreate/packsCAMEL7", "", PackPageAsk::NONE, PackSort::New, "", 0, ""},
        {"/usercreate/ranking/", "", PackPageAsk::NONE, PackSort::New, "", 0, ""},
    };
    // The trace keeps only the first 40 query characters so the 300-character case stays readable.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + "?" + c.query.substr(0, 40));
        // A pack path must be exactly one segment of the code's length. Lower case is upcased,
        // while a trailing slash, "..", a missing slash or a bad letter all give NONE with an
        // empty code.
        const PackPageAsk ask = rankd::packPageAsk(c.path, c.query);
        EXPECT_EQ(ask.kind, c.kind);
        EXPECT_EQ(ask.query.sort, c.sort);
        EXPECT_EQ(ask.query.text, c.text);
        EXPECT_EQ(ask.query.page, c.page);
        EXPECT_EQ(ask.code, c.code);
    }
}

// Each of the three pages is checked for its doctype and lang attribute, the shared style, the
// pack rules, the language switch and its own words. No page may carry a sample of the other
// language's words.
TEST(PackPages, EveryPageComesInEitherLanguage) {
    // Stages 0 and 1 are shown as "Stage 1" and "Stage 2": headings number a stage by its index
    // plus one.
    const rankd::PackDetail pack = publishedPack("CAMEL7", "castle", "Castle", "Ilse", {0, 1});
    const struct {
        rankd::Lang lang;
        const char* html;
        std::vector<const char*> list, page, missing;
    } cases[] = {
        {rankd::EN, "<html lang=\"en\">",
         {"Stage packs", "Newest", "Popular", "Most liked", "Search", "Stages <b>3</b>", "by maker0", "version 1"},
         {"Download", "Stage 1", "Stage 2", "Record <b>0:12.50</b> by nagi · 3 players", "Nobody has cleared it yet.",
          "Earlier versions:", "Wall", "Goal", "Knife"},
         {"No such pack", "Every stage pack"}},
        {rankd::JA, "<html lang=\"ja\">",
         {"ステージパック", "新着", "人気", "いいね順", "検索", "ステージ <b>3</b>", "作者：maker0", "バージョン 1"},
         {"ダウンロード", "ステージ 1", "ステージ 2", "記録 <b>0:12.50</b>（nagi）· 3 人", "まだ誰もクリアしていません。",
          "以前のバージョン：", "壁", "ゴール", "ナイフ"},
         {"パックが見つかりません", "ステージパックの一覧"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        // The list uses a default query with two summaries, so its words come from summary(0) and
        // summary(1).
        const std::string pages[] = {rankd::packListPage(c.lang, {}, summaries(2)), rankd::packPage(c.lang, pack),
                                     rankd::packMissingPage(c.lang)};
        // Pointers line the expected word lists up with the pages above by index.
        const std::vector<const char*>* words[] = {&c.list, &c.page, &c.missing};
        for (int i = 0; i < 3; ++i) {
            // rfind(..., 0) == 0 means the page starts with the doctype line followed by the html
            // tag for the language.
            EXPECT_EQ(pages[i].rfind(std::string("<!DOCTYPE html>\n") + c.html, 0), 0u) << i;
            // The site's style and switch, with the pack pages' own rules.
            EXPECT_NE(pages[i].find("background:#0b1430"), std::string::npos) << i;
            EXPECT_NE(pages[i].find(".pack{"), std::string::npos) << i;
            // The Japanese switch link is required on the Japanese pages too, so the switch is
            // present whatever the current language is.
            EXPECT_NE(pages[i].find("href=\"?lang=ja\""), std::string::npos) << i;
            for (const char* w : *words[i]) EXPECT_NE(pages[i].find(w), std::string::npos) << i << ": " << w;
        }
        // Nothing of the other language's words.
        for (const auto& other : cases) {
            // A language is only compared with the others, never with itself.
            if (other.lang == c.lang) continue;
            // One sample word per page kind is enough: a sort tab name, the download label and the
            // missing-page heading.
            for (const std::string& page : pages)
                for (const char* w : {other.list[1], other.page[0], other.missing[0]})
                    EXPECT_EQ(page.find(w), std::string::npos) << w;
        }
    }
}

// Every uploaded field is hostile: title, author, pack name, record holder and the search text.
// Each must come out escaped in both languages and on all three pages.
TEST(PackPages, EveryTextOfAnUploadIsShownAsText) {
    rankd::PackDetail pack = publishedPack("H7TTLE", "hostile", "<script>alert('t')</script>",
                                           "\"><img src=x onerror=alert(1)>", {0});
    // A quote in the name is checked later, where it lands inside the download attribute.
    pack.summary.name = "a\"b";
    // A name that already holds an entity must be escaped again, so "&amp;" comes out as
    // "&amp;amp;" and is never passed through as markup.
    pack.records[0].name = "<b>fast</b>&amp;";
    // The search text is reflected into the search box, so it is checked inside an attribute
    // value.
    rankd::PackQuery search;
    search.text = "\"><script>alert(2)</script>";
    for (rankd::Lang lang : {rankd::EN, rankd::JA}) {
        const struct {
            const char* what;
            std::string html;
        } pages[] = {
            {"the list", rankd::packListPage(lang, {}, {pack.summary})},
            {"a search", rankd::packListPage(lang, search, {pack.summary})},
            {"the pack", rankd::packPage(lang, pack)},
        };
        for (const auto& p : pages) {
            SCOPED_TRACE(std::string(p.what) + (lang == rankd::JA ? " ja" : " en"));
            // None of the raw tags may survive on any page.
            EXPECT_EQ(p.html.find("<script"), std::string::npos);
            EXPECT_EQ(p.html.find("<img"), std::string::npos);
            EXPECT_EQ(p.html.find("<b>fast"), std::string::npos);
            // The apostrophe becomes &#39; and the quote &quot;, so escaping covers both attribute
            // quote styles as well as < > and &.
            EXPECT_NE(p.html.find("&lt;script&gt;alert(&#39;t&#39;)&lt;/script&gt;"), std::string::npos);
            EXPECT_NE(p.html.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
        }
        // Only the search page (index 1) echoes the query, inside the box's value attribute.
        EXPECT_NE(pages[1].html.find("value=\"&quot;&gt;&lt;script&gt;alert(2)&lt;/script&gt;\""), std::string::npos);
        EXPECT_NE(pages[2].html.find("&lt;b&gt;fast&lt;/b&gt;&amp;amp;"), std::string::npos);
        // The download file name is the pack name plus ".zip", escaped as an attribute.
        EXPECT_NE(pages[2].html.find("download=\"a&quot;b.zip\""), std::string::npos);
        // The page's title too.
        EXPECT_NE(pages[2].html.find("<title>&lt;script&gt;"), std::string::npos);
    }
}

// The message depends on page and text. On page 0 it is "No packs yet" without text and "No pack
// matches" with text. On any later page it is "No more packs" whether or not there was a search.
TEST(PackPages, AnEmptyListSaysWhy) {
    const struct {
        const char* text;
        int page;
        const char* en;
        const char* ja;
    } cases[] = {
        {"", 0, "No packs yet.", "まだパックがありません。"},
        {"castle", 0, "No pack matches.", "見つかりませんでした。"},
        {"", 3, "No more packs.", "これ以上パックはありません。"},
        {"castle", 1, "No more packs.", "これ以上パックはありません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " page " + std::to_string(c.page));
        rankd::PackQuery q;
        q.text = c.text;
        q.page = c.page;
        const std::string en = rankd::packListPage(rankd::EN, q, {});
        const std::string ja = rankd::packListPage(rankd::JA, q, {});
        EXPECT_NE(en.find(c.en), std::string::npos);
        EXPECT_NE(ja.find(c.ja), std::string::npos);
        // An empty list draws no pack cards at all.
        EXPECT_EQ(occurrences(en, "<article"), 0u);
        // A page past the end still leads back.
        EXPECT_EQ(en.find("rel=\"prev\"") != std::string::npos, c.page > 0);
    }
    // And a list with packs says none of it.
    const std::string some = rankd::packListPage(rankd::EN, {}, summaries(1));
    // The empty-list message is marked with class "none", which must be absent once a pack is
    // shown.
    EXPECT_EQ(some.find("class=\"none\""), std::string::npos);
    // A single summary makes exactly one card.
    EXPECT_EQ(occurrences(some, "<article"), 1u);
}

// A next link appears only when the store returns at least a full page (20 here), and at most 20
// cards are drawn even when 26 come back. Hrefs use 1-based pages with parameters in the order
// sort, q, page. The & is escaped as &amp; in the attribute. The link back to the first page
// leaves out the page parameter.
TEST(PackPages, PagesLinkToTheirNeighboursKeepingTheTabAndSearch) {
    const struct {
        const char* what;
        PackSort sort;
        const char* text;
        int page, packs;
        const char* prev;  // the link's href, "" for none
        const char* next;
        // The number of cards expected, capped at a page's 20.
        std::size_t shown;
    } cases[] = {
        {"one short page", PackSort::New, "", 0, 5, "", "", 5},
        {"a full first page", PackSort::New, "", 0, 20, "", "/usercreate/packs/?sort=new&amp;page=2", 20},
        {"a store giving more than a page", PackSort::Liked, "", 0, 26, "", "/usercreate/packs/?sort=liked&amp;page=2", 20},
        {"the second, full", PackSort::Popular, "", 1, 20, "/usercreate/packs/?sort=popular",
         "/usercreate/packs/?sort=popular&amp;page=3", 20},
        {"the last", PackSort::New, "", 4, 3, "/usercreate/packs/?sort=new&amp;page=4", "", 3},
        {"a search", PackSort::Liked, "a b&c/城", 1, 20, "/usercreate/packs/?sort=liked&amp;q=a%20b%26c%2F%E5%9F%8E",
         "/usercreate/packs/?sort=liked&amp;q=a%20b%26c%2F%E5%9F%8E&amp;page=3", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rankd::PackQuery q;
        q.sort = c.sort;
        q.text = c.text;
        q.page = c.page;
        const std::string html = rankd::packListPage(rankd::EN, q, summaries(c.packs));
        EXPECT_EQ(occurrences(html, "<article"), c.shown);
        // Finding the exact href separately from any rel link tells a wrong href apart from a
        // missing link.
        const std::size_t prev = html.find("<a rel=\"prev\" href=\"" + std::string(c.prev) + "\"");
        const std::size_t next = html.find("<a rel=\"next\" href=\"" + std::string(c.next) + "\"");
        // On failure, prints 300 characters from the paging nav to show which links were drawn.
        EXPECT_EQ(prev != std::string::npos, *c.prev != 0) << html.substr(html.find("<nav class=\"pages"), 300);
        EXPECT_EQ(html.find("rel=\"prev\"") != std::string::npos, *c.prev != 0);
        EXPECT_EQ(next != std::string::npos, *c.next != 0);
        EXPECT_EQ(html.find("rel=\"next\"") != std::string::npos, *c.next != 0);
        // The tabs keep the search and start from its first page, the
        // current one marked.
        for (const char* tab : {"new", "popular", "liked"})
            EXPECT_NE(html.find("href=\"/usercreate/packs/?sort=" + std::string(tab) +
                                (*c.text ? "&amp;q=a%20b%26c%2F%E5%9F%8E" : "") + "\""),
                      std::string::npos)
                << tab;
        // Exactly two elements are marked current, so no other tab or language may be marked.
        EXPECT_EQ(occurrences(html, "class=\"here\""), 2u) << "the tab and the language";
        // The search box says what was searched.
        EXPECT_NE(html.find("id=\"q\" name=\"q\" maxlength=\"100\" value=\"" + std::string(*c.text ? "a b&amp;c/城" : "") + "\""),
                  std::string::npos);
    }
}

// One SVG is drawn per stage the zip holds, and the stage index plus one titles each heading
// (stage 4 becomes "Stage 5"). The legend lists only the kinds of tile present, so a pack without
// knives shows no knife entry. An unreadable zip draws no pictures but still lists its stages with
// a message. A record for a stage missing from the zip gets a heading without a picture.
TEST(PackPages, APackPageDrawsEachStageFromItsZipWithItsRecord) {
    const struct {
        const char* what;
        rankd::PackDetail pack;
        std::size_t pictures;
        std::vector<const char*> has, hasNot;
    } cases[] = {
        {"three stages", publishedPack("CAMEL7", "castle", "Castle", "Ilse", {0, 1, 4}), 3,
         {"<h2>Stage 1</h2>", "<h2>Stage 2</h2>", "<h2>Stage 5</h2>", "aria-label=\"Castle \u2013 Stage 5\"",
          "href=\"/api/pack/CAMEL7\" download=\"castle.zip\"", "<a href=\"/api/pack/CAMEL7/1\">1</a>",
          "Record <b>0:12.50</b>", "<li><i style=\"background:#ff4f4f\"></i>Knife</li>",
          "<li><i style=\"background:#ff8ad8\"></i>Goal</li>"},
         {"/api/pack/CAMEL7/2", "No picture"}},
        {"a stage without a knife: no knife in the legend", publishedPack("CAMEL8", "keep", "Keep", "Ilse", {0}), 1,
         {"<h2>Stage 1</h2>", "Goal</li>"},
         {"Knife</li>", "Stage 2"}},
        {"a zip that cannot be read", [] {
             // The zip bytes are replaced with plain text, so reading the stage files fails for
             // every stage.
             rankd::PackDetail d = publishedPack("CAMEL9", "broken", "Broken", "Ilse", {0, 1});
             d.zip = "not a zip";
             return d;
         }(),
         0, {"No picture: the stage's files cannot be read.", "<h2>Stage 2</h2>"}, {"<svg"}},
        {"a record for a stage the zip lacks", [] {
             rankd::PackDetail d = publishedPack("CAMELA", "gap", "Gap", "Ilse", {0});
             // A record for stage index 6, which the zip lacks, still yields a "Stage 7" heading.
             d.records.push_back({6, "", 0, 0});
             return d;
         }(),
         1, {"<h2>Stage 7</h2>", "No picture"}, {}},
        {"the only version", [] {
             // An empty author and a single listed version: the earlier-versions list is left out,
             // and the byline still shows the code.
             rankd::PackDetail d = publishedPack("CAMELC", "one", "One", "", {0});
             d.versions = {2};
             return d;
         }(),
         1, {"href=\"/api/pack/CAMELC\"", "<p class=\"by\">code <b>CAMELC</b>"}, {"Earlier versions"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases render in English, so the expected words are English only.
        const std::string html = rankd::packPage(rankd::EN, c.pack);
        EXPECT_EQ(occurrences(html, "<svg class=\"stage\""), c.pictures);
        for (const char* w : c.has) EXPECT_NE(html.find(w), std::string::npos) << w;
        for (const char* w : c.hasNot) EXPECT_EQ(html.find(w), std::string::npos) << w;
        // No case changes the counters, so every case expects the same four counts that
        // publishedPack gives.
        EXPECT_NE(html.find("Downloads <b>40</b>"), std::string::npos);
        EXPECT_NE(html.find("Players <b>7</b>"), std::string::npos);
        EXPECT_NE(html.find("Clears <b>12</b>"), std::string::npos);
        EXPECT_NE(html.find("Likes <b>3</b>"), std::string::npos);
    }
}

// MemoryPacks counts list and detail reads, showing which store call each route makes. List paths
// read the list once and pack paths read a detail once. Malformed paths read nothing and get the
// 404 page. Only the lang query sets a cookie, while Accept-Language just picks the language.
// Every reply carries a Vary header naming Accept-Language.
TEST(PackPages, TheRoutesAnswerFromTheStoreWithTheSitesHeaders) {
    MemoryPacks store;
    store.packs.push_back(publishedPack("CAMEL7", "castle", "Castle", "Ilse", {0}));
    const struct {
        const char* what;
        rankd::Request request;
        int status;
        int lists, details;  // the store's reads it makes
        const char* says;
        const char* cookie;  // "" for none
    } cases[] = {
        {"the list", get("/usercreate/packs/"), 200, 1, 0, "Castle</a></h2>", ""},
        {"a search finding nothing", get("/usercreate/packs/", "q=zzz"), 200, 1, 0, "No pack matches.", ""},
        {"in Japanese", get("/usercreate/packs/", "", "ja-JP,ja;q=0.9"), 200, 1, 0, "作者：Ilse", ""},
        {"by the switch", get("/usercreate/packs/CAMEL7", "lang=ja"), 200, 0, 1, "ダウンロード", "lang=ja;"},
        {"a pack", get("/usercreate/packs/CAMEL7"), 200, 0, 1, "<h1>Castle</h1>", ""},
        {"in lower case", get("/usercreate/packs/camel7"), 200, 0, 1, "<h1>Castle</h1>", ""},
        {"a code nobody published", get("/usercreate/packs/CAMEL8"), 404, 0, 1, "No such pack", ""},
        {"in Japanese too", get("/usercreate/packs/CAMEL8", "", "ja"), 404, 0, 1, "パックが見つかりません", ""},
        {"no code at all, the store not asked", get("/usercreate/packs/<script>"), 404, 0, 0, "No such pack", ""},
        {"a deeper path", get("/usercreate/packs/CAMEL7/2"), 404, 0, 0, "No such pack", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The store is shared across cases, so its counters are reset before each request.
        store.lists = store.details = 0;
        const rankd::Response r = rankd::servePackPage(store, c.request);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
        EXPECT_EQ(store.lists, c.lists);
        EXPECT_EQ(store.details, c.details);
        // On failure, prints the first 200 body characters.
        EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body.substr(0, 200);
        // A path holding "<script>" must not be echoed raw into the 404 page.
        EXPECT_EQ(r.body.find("<script>"), std::string::npos);
        bool vary = false;
        std::string cookie;
        for (const auto& [name, value] : r.headers) {
            if (name == "Vary") vary = value.find("Accept-Language") != std::string::npos;
            if (name == "Set-Cookie") cookie = value;
        }
        EXPECT_TRUE(vary);
        if (*c.cookie) {
            // The cookie must start with "lang=ja;"; whatever attributes follow are not checked.
            EXPECT_EQ(cookie.rfind(c.cookie, 0), 0u) << cookie;
        } else {
            EXPECT_EQ(cookie, "");
        }
    }
}

}  // namespace
