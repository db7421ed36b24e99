/*
 * Builds the service's HTML pages as strings: pageHead and pageFoot wrap every page with the
 * shared style, the language switch and the footer links, and leaderboardPage and registrationPage
 * fill the part between them. pageLang picks the language from the query, then the lang cookie,
 * then Accept-Language, reading each with pairValue. leaderboardPage draws one table per ranking
 * category, pairing the Category tables with the lists in Rankings by index. registrationMessage
 * turns the service's English messages into Japanese through MESSAGES. browserGame is the one
 * shared state: linkBrowserGame sets it and every pageFoot call reads it.
 */
#include "pages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>

#include "boards.h"
#include "form.h"
#include "web_folder.h"

namespace rankd {

namespace {

// The manor's navy and gold, as the game's finished look paints its panels.
const char* const STYLE =
    "<style>\n"
    ":root{color-scheme:dark}\n"
    "body{margin:0;background:#0b1430;color:#efe6cf;line-height:1.5;"
    "font-family:system-ui,-apple-system,\"Hiragino Sans\",\"Noto Sans CJK JP\",\"IPAGothic\",sans-serif}\n"
    "header{background:#111d46;border-bottom:2px solid #d4a531;padding:.5em 1em;display:flex;flex-wrap:wrap;"
    "align-items:center;justify-content:space-between;gap:.4em}\n"
    "header .site{color:#f2c14e;font-weight:bold;font-size:1.15em;text-decoration:none;letter-spacing:.05em}\n"
    ".lang a{color:#efe6cf;margin-left:.7em}\n"
    ".lang a.here{color:#f2c14e;font-weight:bold;text-decoration:none}\n"
    "main{max-width:44em;margin:0 auto;padding:.4em 1em 1.5em}\n"
    "h1,h2{color:#f2c14e;font-weight:normal;border-bottom:1px solid #6b5620;padding-bottom:.15em}\n"
    "h1{font-size:1.45em}h2{font-size:1.15em;margin-top:1.4em}\n"
    "a{color:#f6d77f}\n"
    ".wide{overflow-x:auto}\n"
    "table{border-collapse:collapse;width:100%;margin-bottom:1em;background:#111d46}\n"
    "th{color:#f2c14e;font-weight:normal;border-bottom:2px solid #d4a531}\n"
    "th,td{padding:.35em .5em;border-bottom:1px solid #2a3766;text-align:left;overflow-wrap:anywhere}\n"
    "td.n,th.n{text-align:right;white-space:nowrap}\n"
    "nav a{display:inline-block;min-width:2em;margin:.15em;padding:.35em .5em;border:1px solid #d4a531;"
    "border-radius:4px;text-align:center;text-decoration:none;color:#efe6cf}\n"
    "nav a.here{background:#d4a531;color:#0b1430}\n"
    "label{color:#f2c14e}\n"
    "input{font-size:1em;padding:.45em;border:1px solid #d4a531;border-radius:4px;background:#f8f3e4;color:#0b1430;"
    "width:100%;max-width:20em;box-sizing:border-box}\n"
    "button{font-size:1em;padding:.5em 1.6em;border:0;border-radius:4px;background:#d4a531;color:#0b1430;"
    "font-weight:bold}\n"
    ".bad{color:#ff9a8a}.good{color:#a6e3a0}\n"
    "footer{max-width:44em;margin:0 auto;padding:.6em 1em 2em;border-top:1px solid #6b5620}\n"
    "@media (max-width:32em){body{font-size:15px}main,header,footer{padding-left:.5em;padding-right:.5em}"
    "th,td{padding:.3em .25em}nav a{min-width:1.6em;padding:.3em .35em}}\n"
    "</style>\n";

// A ranking category's heading and column unit, each indexed by Lang (EN 0, JA 1); time makes
// value() print the number as hours:minutes:seconds instead of a plain count.
struct Category {
    const char* title[LANGS];
    const char* unit[LANGS];
    bool time;
};
// The game's map calls the second total "total retries", and so does the page.
const Category STAGE_CATEGORIES[RANKING_STAGE_CATEGORIES] = {
    {{"High score", "ハイスコア"}, {"points", "点"}, false},
    {{"Plays", "プレイ回数"}, {"plays", "回"}, false},
    {{"Deaths", "死亡回数"}, {"deaths", "回"}, false},
    {{"Fewest retries", "最少リトライ"}, {"retries", "回"}, false},
};
// Entry c heads r.totals[c] in leaderboardPage, as STAGE_CATEGORIES[c] heads r.stages[c], so
// reordering either table puts headings over the wrong lists.
const Category TOTAL_CATEGORIES[RANKING_TOTAL_CATEGORIES] = {
    {{"Total score", "総得点"}, {"points", "点"}, false},
    {{"Total retries", "総リトライ"}, {"retries", "回"}, false},
    {{"Play time", "プレイ時間"}, {"time", "時間"}, true},
};

// With time set, v is seconds: 3725 gives 3725/3600 = 1, (3725/60)%60 = 2 and 3725%60 = 5, so
// "1:02:05"; hours are not padded and may run past two digits.
std::string value(long long v, bool time) {
    if (!time) return std::to_string(v);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", v / 3600, (v / 60) % 60, v % 60);
    return buf;
}

// One category's heading and its list; an empty list gets the heading and a "nobody yet" line
// instead of a table.
std::string table(Lang lang, const Category& c, const RankList& list) {
    std::string out = "<h2>" + std::string(c.title[lang]) + "</h2>\n";
    if (list.empty()) return out + "<p>" + tr(lang, "Nobody yet.", "まだ誰もいません。") + "</p>\n";
    out += "<div class=\"wide\"><table><tr><th class=\"n\">#</th><th>" + std::string(tr(lang, "Name", "名前")) +
           "</th><th class=\"n\">" + c.unit[lang] + "</th></tr>\n";
    // Ranks are list positions from 1, so equal values still get different ranks; only the name
    // needs escaping, as the value is always digits and colons.
    int rank = 0;
    for (const RankEntry& e : list)
        out += "<tr><td class=\"n\">" + std::to_string(++rank) + "</td><td>" + htmlEscape(e.name) +
               "</td><td class=\"n\">" + value(e.value, c.time) + "</td></tr>\n";
    return out + "</table></div>\n";
}

// "ja" from "ja-JP", lower case.
std::string primaryTag(std::string tag) {
    // "ja-JP" is cut to "ja" and "EN" lowered to "en"; only ASCII capitals change, so other bytes
    // pass through.
    const std::size_t dash = tag.find('-');
    if (dash != std::string::npos) tag.resize(dash);
    for (char& c : tag) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tag;
}

// Only spaces and tabs are trimmed; a blank or empty string gives "".
std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The value of name in "a=1; b=2" or "a=1&b=2" (split by sep), "" if none.
std::string pairValue(const std::string& list, char sep, const std::string& name) {
    // The <= lets an empty last item after a trailing separator be visited; at then passes the
    // size and the loop ends.
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find(sep, at);
        if (end == std::string::npos) end = list.size();
        // Trimming lets cookie items like " lang=ja" after "; " match. For "a=1&lang=ja" and name
        // "lang", "a=1" fails and "lang=ja" returns "ja".
        const std::string item = trimmed(list.substr(at, end - at));
        // The name must start the item and be followed by '=', so "xlang=ja" or "language=ja"
        // never match; the first matching item wins.
        if (item.compare(0, name.size() + 1, name + "=") == 0) return item.substr(name.size() + 1);
        at = end + 1;
    }
    return "";
}

// Atomic because request threads read it in pageFoot while it may be set elsewhere.
std::atomic<bool> browserGame{false};

// Case-sensitive: only "ja" and "en" count, and "" or "JA" give -1; Accept-Language tags are
// lowered by primaryTag first, query and cookie values are not.
int langNamed(const std::string& v) { return v == "ja" ? JA : v == "en" ? EN : -1; }

// Registration messages in Japanese, by the English the service says; a
// message that goes on (a character) keeps its end.
const struct {
    // Matched as a prefix of the service's message; see registrationMessage for when a longer
    // message still counts.
    const char* english;
    const char* japanese;
} MESSAGES[] = {
    {"Please enter an ID.", "IDを入力してください。"},
    {"The ID is not valid text.", "IDが正しい文字列ではありません。"},
    {"The ID may not hold spaces, commas or control characters.", "IDに空白・カンマ・制御文字は使えません。"},
    {"The ID holds a character the game cannot show: ", "IDにゲームで表示できない文字があります："},
    {"The ID is too long: at most 32 letters, digits or signs, or 16 Japanese characters.",
     "IDが長すぎます：半角32文字まで（全角なら16文字まで）です。"},
    {"That ID is taken. Please choose another.", "そのIDは使われています。別のIDにしてください。"},
    {"The password must be 8 to 32 printable characters.", "パスワードは半角の8～32文字にしてください。"},
    {"The form is too large.", "フォームが大きすぎます。"},
    {"The server is busy. Please try again in a few seconds.", "サーバーが混み合っています。少し待ってからもう一度どうぞ。"},
    {"Too many accounts were made from your address. Please try again later.",
     "このアドレスから作られたアカウントが多すぎます。しばらくしてからもう一度どうぞ。"},
    {"The server could not read its store. Please try again.", "サーバーが記録を読めませんでした。もう一度どうぞ。"},
    {"The server could not create the account. Please try again.", "サーバーがアカウントを作れませんでした。もう一度どうぞ。"},
    {"The server could not store the account. Please try again.", "サーバーがアカウントを保存できませんでした。もう一度どうぞ。"},
};

}  // namespace

// Only an exact lang=ja or lang=en item counts; anything else, or no lang item, gives -1.
int queryLang(const std::string& query) { return langNamed(pairValue(query, '&', "lang")); }

Lang pageLang(const std::string& query, const std::string& cookie, const std::string& acceptLanguage) {
    // The query wins over the cookie, so following the switch's link shows the new language at
    // once.
    if (int q = queryLang(query); q >= 0) return static_cast<Lang>(q);
    if (int c = langNamed(pairValue(cookie, ';', "lang")); c >= 0) return static_cast<Lang>(c);
    // The highest quality among English and Japanese; the first on a tie.
    double best[LANGS] = {-1, -1};
    // Accept-Language items are split at commas, each as "tag;q=value"; tags other than English
    // and Japanese are skipped.
    std::size_t at = 0;
    while (at < acceptLanguage.size()) {
        std::size_t end = acceptLanguage.find(',', at);
        if (end == std::string::npos) end = acceptLanguage.size();
        const std::string item = acceptLanguage.substr(at, end - at);
        at = end + 1;
        const std::size_t semi = item.find(';');
        // With no ';', semi is npos and substr takes the whole item.
        const int lang = langNamed(primaryTag(trimmed(item.substr(0, semi))));
        if (lang < 0) continue;
        double q = 1;
        if (semi != std::string::npos) {
            // The parameters after the first ';' are read as ';'-separated pairs, so "ja;q=0.8"
            // gives "0.8".
            const std::string v = pairValue(item.substr(semi + 1), ';', "q");
            // A q that is not a number reads as 0 and is then dropped like q=0.
            if (!v.empty()) q = std::strtod(v.c_str(), nullptr);
        }
        // q=0 and negative values never count; a language listed twice keeps its highest quality.
        if (q > 0 && q > best[lang]) best[lang] = q;
    }
    // A tie, including neither language listed (both -1), gives English: "ja,en;q=0.9" gives
    // Japanese, "fr-FR" gives English.
    return best[JA] > best[EN] ? JA : EN;
}

// The title is escaped but style goes in as raw CSS, in a second style element only when it is
// non-empty, after the site's rules so it can override them.
std::string pageHead(Lang lang, const std::string& title, const char* style) {
    std::string out = std::string("<!DOCTYPE html>\n<html lang=\"") + (lang == JA ? "ja" : "en") +
                      "\"><head><meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                      "<title>" +
                      htmlEscape(title) + "</title>\n" + STYLE + (*style ? std::string("<style>\n") + style + "</style>\n" : "") +
                      "</head><body>\n<header><a class=\"site\" href=\"" +
                      LEADERBOARD_PATH + "\">" + tr(lang, "Velmora ranking", "ヴェルモラ ランキング") +
                      "</a><span class=\"lang\">";
    // The switch: the same page in the other language (remembered by a cookie).
    out += std::string("<a href=\"?lang=ja\" lang=\"ja\"") + (lang == JA ? " class=\"here\"" : "") + ">日本語</a>";
    // The switch links are "?lang=…" alone, so they keep the path but replace any other query
    // parameters.
    out += std::string("<a href=\"?lang=en\" lang=\"en\"") + (lang == EN ? " class=\"here\"" : "") + ">English</a>";
    return out + "</span></header>\n<main>\n";
}

// Read by every later pageFoot; pages already built, such as cached leaderboards, keep the footer
// they were made with.
void linkBrowserGame(bool on) { browserGame = on; }

// The footer links are fixed paths; the browser game's link is added only while browserGame is
// true.
std::string pageFoot(Lang lang) {
    std::string out = std::string("</main>\n<footer><a href=\"") + LEADERBOARD_PATH + "\">" +
                      tr(lang, "Score rankings", "スコアランキング") + "</a> · <a href=\"" + TIMES_PATH + "\">" +
                      tr(lang, "Time boards", "タイムボード") + "</a> · <a href=\"/usercreate/packs/\">" +
                      tr(lang, "Stage packs", "ステージパック") + "</a> · <a href=\"/usercreate/\">" +
                      tr(lang, "Make an account", "アカウントを作る") + "</a>";
    if (browserGame)
        out += std::string(" · <a class=\"play\" href=\"") + PLAY_PATH + "\">" +
               tr(lang, "Play in the browser", "ブラウザで遊ぶ") + "</a>";
    return out + "</footer>\n</body></html>\n";
}

// Outfits 0 to 2 have names; any other number shows as "?".
const char* outfitName(Lang lang, int outfit) {
    static const char* const NAMES[3][LANGS] = {{"Navy", "紺"}, {"Tea green", "若草"}, {"Sakura", "桜"}};
    if (outfit < 0 || outfit > 2) return "?";
    return NAMES[outfit][lang];
}

// LEADERBOARD_PATH ends in '/', so both "/usercreate/ranking/" and "/usercreate/ranking" give -1.
int leaderboardStage(const std::string& path) {
    const std::string base = LEADERBOARD_PATH;
    if (path == base || path == base.substr(0, base.size() - 1)) return -1;
    if (path.compare(0, base.size(), base) != 0) return -2;
    std::string rest = path.substr(base.size());
    // One or two digits with no leading zero, so "05", "5/" and "123" give -2; this also keeps
    // stoi from throwing.
    if (rest.empty() || rest.size() > 2 || rest.find_first_not_of("0123456789") != std::string::npos || rest[0] == '0')
        return -2;
    int n = std::stoi(rest);
    // "/usercreate/ranking/5" gives stage 4; a number past STAGES gives -2.
    return n >= 1 && n <= STAGES ? n - 1 : -2;
}

// The navigation marks the current page with class "here": "All" when stage is negative, else the
// stage's number.
std::string leaderboardPage(Lang lang, const Rankings& r, int stage) {
    const std::string heading = tr(lang, "Score rankings", "スコアランキング");
    std::string out = pageHead(lang, heading) + "<h1>" + heading + "</h1>\n<nav>";
    out += std::string("<a href=\"") + LEADERBOARD_PATH + "\"" + (stage < 0 ? " class=\"here\"" : "") + ">" +
           tr(lang, "All", "総合") + "</a>";
    for (int s = 0; s < STAGES; ++s)
        out += std::string(" <a href=\"") + LEADERBOARD_PATH + std::to_string(s + 1) + "\"" +
               (s == stage ? " class=\"here\"" : "") + ">" + std::to_string(s + 1) + "</a>";
    out += "</nav>\n";
    // For the overall page this is "0", but it is only used in the stage branch and the stage's
    // time board link.
    const std::string number = std::to_string(stage + 1);
    if (stage < 0) {
        const std::string players = std::to_string(r.accounts);
        // The two languages word the player count differently, so this line builds each sentence
        // whole rather than through tr.
        out += "<p>" + (lang == JA ? "総合（プレイヤー " + players + " 人）" : "Overall, " + players + " players.") + "</p>\n";
        for (int c = 0; c < RANKING_TOTAL_CATEGORIES; ++c)
            out += table(lang, TOTAL_CATEGORIES[c], r.totals[static_cast<std::size_t>(c)]);
    } else {
        out += "<p>" + std::string(tr(lang, "Stage ", "ステージ ")) + number + "</p>\n";
        for (int c = 0; c < RANKING_STAGE_CATEGORIES; ++c)
            out += table(lang, STAGE_CATEGORIES[c], r.stages[static_cast<std::size_t>(c)][static_cast<std::size_t>(stage)]);
    }
    // The time boards live beside the scores.
    out += std::string("<p><a href=\"") + TIMES_PATH +
           (stage < 0 ? std::string("\">") + tr(lang, "Time boards of every stage", "全ステージのタイムボード")
                      : number + "\">" + tr(lang, "Time board of stage ", "タイムボード：ステージ ") + number) +
           "</a></p>\n";
    return out + pageFoot(lang);
}

// English pages get the message unchanged; otherwise the first MESSAGES entry that matches wins.
std::string registrationMessage(Lang lang, const std::string& english) {
    if (lang == EN) return english;
    for (const auto& m : MESSAGES) {
        const std::size_t n = std::strlen(m.english);
        // An entry matches the whole message, or a longer one only when the entry ends in a space:
        // "…cannot show: é" becomes the Japanese text plus "é", while other longer messages fall
        // through untranslated.
        if (english.compare(0, n, m.english) == 0 && (english.size() == n || m.english[n - 1] == ' '))
            return m.japanese + english.substr(n);
    }
    // "Account kai created." (size 20) passes the checks, and substr(8, 20 - 8 - 9 = 3) takes
    // "kai" into the Japanese sentence; the size test demands at least one character of ID.
    const std::string created = "Account ";
    if (english.compare(0, created.size(), created) == 0 && english.size() > created.size() + 9 &&
        english.compare(english.size() - 9, 9, " created.") == 0)
        return "アカウント " + english.substr(created.size(), english.size() - created.size() - 9) + " を作りました。";
    // Messages not matched stay in English rather than being lost.
    return english;
}

// The message is translated before it is escaped; the typed ID is escaped into the input's value,
// and no password is ever put back into the page.
std::string registrationPage(Lang lang, const std::string& message, bool good, const std::string& id) {
    const std::string heading = tr(lang, "New account", "アカウントを作る");
    std::string out = pageHead(lang, heading) + "<h1>" + heading + "</h1>\n";
    if (!message.empty())
        out += std::string("<p class=\"") + (good ? "good" : "bad") + "\"><strong>" +
               htmlEscape(registrationMessage(lang, message)) + "</strong></p>\n";
    // The maxlength, minlength and pattern attributes only shape what a browser submits; the
    // messages above the form come from the service's own replies.
    out += std::string("<form method=\"post\" action=\"/usercreate/\" accept-charset=\"UTF-8\">\n<p><label for=\"id\">") +
           tr(lang, "ID: up to 32 letters, digits or signs, or 16 Japanese characters; no spaces or commas",
              "ID：半角32文字まで（全角なら16文字まで）。空白とカンマは使えません") +
           "</label><br>\n"
           "<input id=\"id\" name=\"id\" maxlength=\"32\" pattern=\"[^\\s,]+\" required autocomplete=\"username\" value=\"" +
           htmlEscape(id) + "\"></p>\n<p><label for=\"password\">" +
           tr(lang, "Password: 8 to 32 characters (letters, digits, signs, spaces)",
              "パスワード：半角8～32文字（英字・数字・記号・空白）") +
           "</label><br>\n"
           "<input id=\"password\" name=\"password\" type=\"password\" minlength=\"8\" maxlength=\"32\" required "
           "autocomplete=\"new-password\"></p>\n<p><button type=\"submit\">" +
           tr(lang, "Create account", "作成する") + "</button></p>\n</form>\n<p>" +
           tr(lang,
              "Then enter the same ID and password on the game's account screen (RANKING ID), or make the account "
              "there. Use a password of its own: the game sends it without encryption.",
              "作ったIDとパスワードをゲームの RANKING ID 画面に入力してください（アカウントはその画面でも作れます）。"
              "ゲームはパスワードを暗号化せずに送るので、ほかで使っていないパスワードにしてください。") +
           "</p>\n";
    return out + pageFoot(lang);
}

}  // namespace rankd
