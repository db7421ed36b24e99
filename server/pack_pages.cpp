/*
 * Turns requests under PACKS_PATH into HTML pages of the pack hub. packPageAsk reads the path and
 * query into a PackPageAsk: a list with its sort, search and page, a pack code, or nothing. The
 * caller fills the structs from a store and passes them to packListResponse or packResponse. Those
 * render packListPage or packPage and wrap the result in page(). The TABS table works in both
 * directions: it turns the sort word into a PackSort when parsing, and back into a word when
 * packListLink builds the tab and page links. A pack's page opens its zip again with packcheck to
 * draw each stage, and it gathers the cell kinds it draws into a legend.
 */
#include "pack_pages.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "form.h"
#include "pack_code.h"
#include "packcheck/packcheck.h"
#include "runs.h"
#include "service.h"
#include "stage_picture.h"

namespace rankd {

namespace {

// Every page here is served with this type, the 404 page too, because the bodies hold Japanese
// text as UTF-8.
const char* const PAGE_TYPE = "text/html; charset=utf-8";

// The pack pages' own rules beside the site's: cards rather than wide
// tables, so that a phone shows every count without scrolling sideways.
const char* const PACK_STYLE =
    ".pack{background:#111d46;border:1px solid #2a3766;border-left:3px solid #d4a531;border-radius:4px;"
    "padding:.45em .8em;margin:.8em 0}\n"
    ".pack h2{margin:.1em 0;border:0;padding:0;font-size:1.1em;overflow-wrap:anywhere}\n"
    "h1{overflow-wrap:anywhere}\n"
    ".by{color:#c9bfa6;margin:.2em 0;overflow-wrap:anywhere}\n"
    ".counts{display:flex;flex-wrap:wrap;gap:.2em 1.1em;margin:.3em 0}\n"
    ".counts b{color:#f2c14e;font-weight:normal}\n"
    "nav.tabs a{min-width:5em}\n"
    "form.search{display:flex;flex-wrap:wrap;gap:.4em;margin:.8em 0}\n"
    "form.search button{padding:.45em 1.2em}\n"
    "a.button{display:inline-block;padding:.5em 1.4em;border-radius:4px;background:#d4a531;color:#0b1430;"
    "font-weight:bold;text-decoration:none}\n"
    ".picture{overflow-x:auto;margin:.3em 0}\n"
    "svg.stage{display:block;box-sizing:border-box;width:100%;height:auto;border:1px solid #6b5620}\n"
    ".by time{white-space:nowrap}\n"
    ".legend{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:.3em 1.1em}\n"
    ".legend i{display:inline-block;width:.9em;height:.9em;margin-right:.35em;vertical-align:-.1em;"
    "border:1px solid #6b5620}\n";

// One list ordering. word is what ?sort= carries, and name holds the tab's label for each Lang.
struct Tab {
    PackSort sort;
    const char* word;  // in the query
    const char* name[LANGS];
};
// Tabs appear in this order. A sort word not in this table leaves the list at PackQuery's default,
// New.
const Tab TABS[] = {
    {PackSort::New, "new", {"Newest", "新着"}},
    {PackSort::Popular, "popular", {"Popular", "人気"}},
    {PackSort::Liked, "liked", {"Most liked", "いいね順"}},
};

// Indexed by CellKind value and then by Lang, so the rows must follow CellKind's order or the
// legend names the wrong colour. The legend starts at Scenery, so the rows before it are never
// shown.
const char* const KIND_NAMES[CELL_KINDS][LANGS] = {
    {"Nothing", "なし"},      {"Scenery", "背景"},      {"Wall", "壁"},       {"Moving block", "動く足場"},
    {"Falling block", "落ちる足場"}, {"Ice", "氷"},     {"Spring", "ばね"},   {"Bounce", "はずむ床"},
    {"Knife", "ナイフ"},      {"Gem", "宝石"},          {"Coin", "コイン"},   {"Checkpoint", "中間地点"},
    {"Goal", "ゴール"},       {"Start", "スタート"},
};

// Percent-encodes a value for a link's query.
std::string urlEncode(const std::string& s) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, so each byte of a UTF-8 character is encoded on its own: "é" (C3 A9) becomes
    // "%C3%A9".
    for (unsigned char c : s) {
        // The unreserved characters of URI syntax pass unchanged; every other byte, including
        // space, becomes %XX.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits first, then the low four, in upper-case hex: a space (0x20) gives
            // "%20".
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// A search as typed, kept to what can be matched: UTF-8 (else nothing),
// control characters as spaces, the ends trimmed, at most PACK_SEARCH_MAX
// bytes cut at a character's start.
std::string searchText(std::string text) {
    // Invalid UTF-8 comes back as "", which the list treats as no search at all.
    if (!validUtf8(text)) return "";
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    // A byte whose top bits are 10 continues a character. Stepping back past such bytes lands on a
    // character's first byte, so a character is never split. Example: 99 ASCII bytes followed by a
    // 3-byte character at bytes 99..101. text[100] is a continuation byte, so end moves back to
    // 99, and the result is 99 bytes.
    if (text.size() > PACK_SEARCH_MAX) {
        std::size_t end = PACK_SEARCH_MAX;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    // Only spaces are trimmed. A text that is all spaces (or all control characters) is no search.
    const std::size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

// For an ISO 8601 text, the first ten characters are the YYYY-MM-DD date without the time.
std::string date(long long seconds) { return isoDate(seconds).substr(0, 10); }

// label goes in unescaped, so callers pass only the fixed texts from tr; n is a number.
std::string count(const char* label, long long n) {
    return std::string("<span>") + label + " <b>" + std::to_string(n) + "</b></span>";
}

// Always the same five counts in the same order, each as label plus number.
std::string counts(Lang lang, const PackSummary& p) {
    return "<p class=\"counts\">" + count(tr(lang, "Stages", "ステージ"), p.stages) +
           count(tr(lang, "Players", "プレイヤー"), p.players) + count(tr(lang, "Clears", "クリア"), p.clears) +
           count(tr(lang, "Likes", "いいね"), p.likes) + count(tr(lang, "Downloads", "ダウンロード"), p.downloads) +
           "</p>\n";
}

// "by AUTHOR · code · version · date", the upload's texts escaped.
std::string byline(Lang lang, const PackSummary& p) {
    std::string out = "<p class=\"by\">";
    // With no author, the "by" part and its separator are left out, so the line starts at the
    // code.
    if (!p.author.empty())
        out += lang == JA ? "作者：" + htmlEscape(p.author) + " · " : "by " + htmlEscape(p.author) + " · ";
    out += std::string(tr(lang, "code ", "コード ")) + "<b>" + htmlEscape(p.code) + "</b> · " +
           tr(lang, "version ", "バージョン ") + std::to_string(p.version) + " · <time>" + date(p.published) + "</time>";
    return out + "</p>\n";
}

// Valid codes hold only alphabet characters, so the encoding leaves them as they are.
std::string packHref(const std::string& code) { return std::string(PACKS_PATH) + urlEncode(code); }

// Stages are kept from 0 and shown from 1: stage 0 reads "Stage 1".
std::string stageLabel(Lang lang, int stage) { return tr(lang, "Stage ", "ステージ ") + std::to_string(stage + 1); }

std::string record(Lang lang, const PackStageRecord& r) {
    // frames of 0 (or less) means no verified clear, so neither name nor time is shown.
    if (r.frames <= 0) return tr(lang, "Nobody has cleared it yet.", "まだ誰もクリアしていません。");
    const std::string players = std::to_string(r.entries);
    // Only the English text changes for one player ("1 player"); the holder's name is escaped.
    return lang == JA ? "記録 <b>" + formatFrames(r.frames) + "</b>（" + htmlEscape(r.name) + "）· " + players + " 人"
                      : "Record <b>" + formatFrames(r.frames) + "</b> by " + htmlEscape(r.name) + " · " + players +
                            (r.entries == 1 ? " player" : " players");
}

// Every response in this file is built here, so all of them share the content type and the headers
// pageHeaders adds.
Response page(const Request& request, int status, std::string body) {
    Response r;
    r.status = status;
    r.contentType = PAGE_TYPE;
    r.body = std::move(body);
    pageHeaders(r, request);
    return r;
}

}  // namespace

PackPageAsk packPageAsk(const std::string& path, const std::string& query) {
    PackPageAsk ask;
    const std::string base = PACKS_PATH;
    // Both "/usercreate/packs/" and the same path without its last slash give the list.
    if (path == base || path == base.substr(0, base.size() - 1)) {
        ask.kind = PackPageAsk::LIST;
        Form form;
        // A query too large for any of our forms asks for the first page.
        if (!parseForm(query, form)) return ask;
        // An absent or unknown sort word keeps the default sort, New.
        const std::string sort = field(form, "sort");
        for (const Tab& t : TABS)
            if (sort == t.word) ask.query.sort = t.sort;
        // The search is cleaned before any store sees it; an empty result means no search.
        ask.query.text = searchText(field(form, "q"));
        int page = 0;
        // Pages are numbered from 1 in links, as people count them.
        if (parseInt(field(form, "page"), page) && page >= 1 && page <= 1000000) ask.query.page = page - 1;
        return ask;
    }
    // A path outside PACKS_PATH stays NONE, which servePackPage answers with the 404 page.
    if (path.compare(0, base.size(), base) != 0) return ask;
    // A code typed in lower case is still the pack's.
    std::string code = path.substr(base.size());
    for (char& c : code)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // A bad code stays NONE, so the store is never asked about it.
    if (!validPackCode(code)) return ask;
    ask.kind = PackPageAsk::PACK;
    ask.code = code;
    return ask;
}

// Always starts with the sort word. The separators are "&amp;" because the link goes inside an
// href. The page is written from 1, so Popular with search "a b" on page 1 gives
// "?sort=popular&amp;q=a%20b&amp;page=2".
std::string packListLink(const PackQuery& query) {
    std::string link = "?sort=";
    for (const Tab& t : TABS)
        if (t.sort == query.sort) link += t.word;
    if (!query.text.empty()) link += "&amp;q=" + urlEncode(query.text);
    // The first page carries no page parameter.
    if (query.page > 0) link += "&amp;page=" + std::to_string(query.page + 1);
    return link;
}

std::string packListPage(Lang lang, const PackQuery& query, const std::vector<PackSummary>& packs) {
    const std::string heading = tr(lang, "Stage packs", "ステージパック");
    std::string out = pageHead(lang, heading, PACK_STYLE) + "<h1>" + heading + "</h1>\n<p>" +
                      tr(lang,
                         "Packs of stages made and shared by players. Each stage was cleared by its maker, and the "
                         "server played every proof again before publishing it.",
                         "プレイヤーが作って公開したステージのパックです。どのステージも作者がクリアしていて、"
                         "公開の前にサーバーがその記録をもう一度プレイして確かめています。") +
                      "</p>\n";
    // The search keeps the tab; a new search starts from its first page.
    out += std::string("<form class=\"search\" method=\"get\" action=\"") + PACKS_PATH +
           "\" role=\"search\"><input type=\"search\" id=\"q\" name=\"q\" maxlength=\"100\" value=\"" +
           htmlEscape(query.text) + "\" placeholder=\"" +
           tr(lang, "Title, author, name or code", "タイトル・作者・名前・コード") + "\" aria-label=\"" +
           tr(lang, "Search packs", "パックを検索") + "\">";
    // The hidden field carries the current tab's word, so a search keeps the ordering.
    for (const Tab& t : TABS)
        if (t.sort == query.sort) out += std::string("<input type=\"hidden\" name=\"sort\" value=\"") + t.word + "\">";
    out += std::string("<button type=\"submit\">") + tr(lang, "Search", "検索") + "</button></form>\n<nav class=\"tabs\">";
    for (const Tab& t : TABS) {
        // Each tab keeps the search text but goes back to the first page, since page numbers of
        // another ordering mean other packs.
        PackQuery q = query;
        q.sort = t.sort;
        q.page = 0;
        out += std::string("<a href=\"") + PACKS_PATH + packListLink(q) + "\"" +
               (t.sort == query.sort ? " class=\"here\"" : "") + ">" + t.name[lang] + "</a> ";
    }
    out += "</nav>\n";
    // The text is shown escaped, as cleaned by searchText, not as typed.
    if (!query.text.empty())
        out += "<p>" +
               (lang == JA ? "「" + htmlEscape(query.text) + "」の検索結果"
                           : "Packs matching \u201C" + htmlEscape(query.text) + "\u201D") +
               "</p>\n";
    // At most PACKS_PER_PAGE cards, however many the store gives.
    const std::size_t shown = std::min<std::size_t>(packs.size(), PACKS_PER_PAGE);
    if (shown == 0) {
        // A later page comes first, so paging past the end says "No more packs." even while a
        // search is on.
        const char* none = query.page > 0        ? tr(lang, "No more packs.", "これ以上パックはありません。")
                           : !query.text.empty() ? tr(lang, "No pack matches.", "見つかりませんでした。")
                                                 : tr(lang, "No packs yet.", "まだパックがありません。");
        out += std::string("<p class=\"none\">") + none + "</p>\n";
    }
    for (std::size_t i = 0; i < shown; ++i) {
        const PackSummary& p = packs[i];
        out += "<article class=\"pack\"><h2><a href=\"" + packHref(p.code) + "\">" + htmlEscape(p.title) +
               "</a></h2>\n" + byline(lang, p) + counts(lang, p) + "</article>\n";
    }
    // A full page may have another after it; the store says when asked.
    const bool more = packs.size() >= static_cast<std::size_t>(PACKS_PER_PAGE);
    // The page bar appears only when there is a previous page or maybe a next one; a single short
    // page has none.
    if (query.page > 0 || more) {
        out += "<nav class=\"pages\">";
        PackQuery q = query;
        if (query.page > 0) {
            q.page = query.page - 1;
            out += std::string("<a rel=\"prev\" href=\"") + PACKS_PATH + packListLink(q) + "\">" +
                   tr(lang, "\u2190 Previous", "\u2190 前へ") + "</a> ";
        }
        // The current page number, counted from 1 as in the links.
        out += "<span>" + (lang == JA ? std::to_string(query.page + 1) + " ページ" : "Page " + std::to_string(query.page + 1)) +
               "</span>";
        if (more) {
            q.page = query.page + 1;
            out += std::string(" <a rel=\"next\" href=\"") + PACKS_PATH + packListLink(q) + "\">" +
                   tr(lang, "Next \u2192", "次へ \u2192") + "</a>";
        }
        out += "</nav>\n";
    }
    out += std::string("<p>") +
           tr(lang, "In the game, STAGE PACKS \u2192 ONLINE finds these packs and installs them in one press.",
              "ゲームの STAGE PACKS \u2192 ONLINE でこれらのパックを探して、ボタンひとつで入れられます。") +
           "</p>\n";
    return out + pageFoot(lang);
}

std::string packPage(Lang lang, const PackDetail& pack) {
    const PackSummary& p = pack.summary;
    std::string out = pageHead(lang, p.title, PACK_STYLE) + "<p><a href=\"" + PACKS_PATH + "\">" +
                      tr(lang, "\u2190 Stage packs", "\u2190 ステージパック") + "</a></p>\n<h1>" + htmlEscape(p.title) +
                      "</h1>\n" + byline(lang, p) + counts(lang, p);
    // Encoded once here and used for the button and for every earlier version's link.
    const std::string code = urlEncode(p.code);
    // The download attribute suggests the pack's name plus ".zip" as the file name; the name is
    // escaped because it comes from the upload.
    out += std::string("<p><a class=\"button\" href=\"") + PACK_DOWNLOAD_PATH + code + "\" download=\"" +
           htmlEscape(p.name) + ".zip\">" + tr(lang, "Download", "ダウンロード") + "</a></p>\n";
    // The latest version has the button, so only the others are linked. Versions {1,2,3} with
    // latest 3 give links 1 and 2, oldest first.
    std::string older;
    for (int v : pack.versions)
        if (v != p.version)
            older += std::string(" <a href=\"") + PACK_DOWNLOAD_PATH + code + "/" + std::to_string(v) + "\">" +
                     std::to_string(v) + "</a>";
    if (!older.empty()) out += std::string("<p>") + tr(lang, "Earlier versions:", "以前のバージョン：") + older + "</p>\n";
    out += "<p>" +
           (lang == JA ? "ゲームの STAGE PACKS \u2192 ONLINE でコード <b>" + htmlEscape(p.code) +
                             "</b> を検索すると、そのまま入れられます。"
                       : "In the game, search STAGE PACKS \u2192 ONLINE for <b>" + htmlEscape(p.code) +
                             "</b> to install it in one press.") +
           "</p>\n";

    // The pictures come from the stage files of the zip players download,
    // read by the rules as a run reads them.
    packcheck::ZipPack zip;
    std::string why;
    // If the zip cannot be read, every stage gets empty StageBytes and so the "no picture" note,
    // while its record is still shown.
    const bool readable = packcheck::readZipBytes(pack.zip, zip, why);
    // Starts all false and gathers, over every stage drawn, which cell kinds appear, for the
    // legend.
    std::array<bool, CELL_KINDS> seen{};
    std::string stages;
    for (const PackStageRecord& r : pack.records) {
        const std::string label = stageLabel(lang, r.stage);
        stages += "<section class=\"stage\"><h2>" + label + "</h2>\n";
        const StageBytes bytes = readable ? packcheck::zipStage(zip, r.stage) : StageBytes{};
        // A picture is drawn only when at least one of the stage's files is present in the zip.
        if (std::find(std::begin(bytes.present), std::end(bytes.present), true) != std::end(bytes.present)) {
            // map.columns also sets the box's width below: a stage 40 columns wide gets 200 to 960
            // pixels.
            const StageMap map = stageMap(bytes);
            // An OR over the stages, so a kind stays in the legend once any stage has it.
            for (int k = 0; k < CELL_KINDS; ++k) seen[static_cast<std::size_t>(k)] |= map.has(static_cast<CellKind>(k));
            // At least a few pixels a cell, so that a long stage scrolls in
            // its box rather than shrinking to a line; at most a few dozen,
            // so that one screen's stage does not fill a desktop's.
            stages += "<div class=\"picture\"><div style=\"min-width:" + std::to_string(map.columns * 5) +
                      "px;max-width:" + std::to_string(map.columns * 24) + "px\">" +
                      stageSvg(map, p.title + " \u2013 " + label) + "</div></div>\n";
            // map.cut tells that the picture does not show the whole stage.
            if (map.cut) stages += std::string("<p>") + tr(lang, "(The stage goes on past the picture.)", "（絵の外にも続きます）") + "</p>\n";
        } else {
            stages += std::string("<p class=\"bad\">") + tr(lang, "No picture: the stage's files cannot be read.",
                                                             "絵はありません：ステージのファイルを読めません。") +
                      "</p>\n";
        }
        // The record is shown whether or not the picture could be drawn.
        stages += "<p>" + record(lang, r) + "</p></section>\n";
    }
    // With no records, the whole stage section is this single note; seen stays all false, so no
    // legend follows.
    if (pack.records.empty()) stages = std::string("<p>") + tr(lang, "This pack has no stages.", "ステージがありません。") + "</p>\n";
    out += std::string("<h2>") + tr(lang, "Stages", "ステージ") + "</h2>\n";
    std::string legend;
    // From Scenery on, only the kinds some picture holds, each with cellColour's colour and its
    // name in the page's language.
    for (int k = static_cast<int>(CellKind::Scenery); k < CELL_KINDS; ++k)
        if (seen[static_cast<std::size_t>(k)])
            legend += std::string("<li><i style=\"background:") + cellColour(static_cast<CellKind>(k)) + "\"></i>" +
                      KIND_NAMES[k][lang] + "</li>";
    // The legend sits under the Stages heading, before the first stage.
    if (!legend.empty()) out += "<ul class=\"legend\">" + legend + "</ul>\n";
    return out + stages + pageFoot(lang);
}

std::string packMissingPage(Lang lang) {
    const std::string heading = tr(lang, "No such pack", "パックが見つかりません");
    // Served with status 404, both for an unknown code and for a path that is no code at all.
    return pageHead(lang, heading, PACK_STYLE) + "<h1>" + heading + "</h1>\n<p>" +
           tr(lang, "There is no pack at this address: the code may be mistyped, or the pack was taken down.",
              "このアドレスにパックはありません。コードの打ち間違いか、パックが取り下げられたのかもしれません。") +
           "</p>\n<p><a href=\"" + PACKS_PATH + "\">" + tr(lang, "Every stage pack", "ステージパックの一覧") +
           "</a></p>\n" + pageFoot(lang);
}

Response packListResponse(const Request& request, const PackQuery& query, const std::vector<PackSummary>& packs) {
    Response r = page(request, 200, packListPage(pageLangOf(request), query, packs));
    // Lets clients and caches reuse the list for five seconds.
    r.headers.emplace_back("Cache-Control", "max-age=5");
    return r;
}

Response packResponse(const Request& request, const std::optional<PackDetail>& pack) {
    // No pack, for example one unknown or taken down, gives the 404 page and not an empty pack
    // page.
    if (!pack) return packMissingResponse(request);
    Response r = page(request, 200, packPage(pageLangOf(request), *pack));
    r.headers.emplace_back("Cache-Control", "max-age=5");
    return r;
}

// Also the answer to any path that packPageAsk cannot read.
Response packMissingResponse(const Request& request) {
    return page(request, 404, packMissingPage(pageLangOf(request)));
}

}  // namespace rankd
