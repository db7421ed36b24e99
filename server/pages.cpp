#include "pages.h"

#include <cstdio>

#include "boards.h"
#include "form.h"

namespace rankd {

namespace {

const char* const HEAD =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>%s</title>\n"
    "<style>\n"
    "body{font-family:sans-serif;max-width:40em;margin:0 auto;padding:0 .6em;line-height:1.4}\n"
    "table{border-collapse:collapse;width:100%%;margin-bottom:1em}\n"
    "th,td{padding:.25em .4em;border-bottom:1px solid #ccc;text-align:left;overflow-wrap:anywhere}\n"
    "td.n,th.n{text-align:right;white-space:nowrap}\n"
    "nav a{display:inline-block;min-width:2em;margin:.15em;padding:.35em .5em;border:1px solid #99a;"
    "text-align:center;text-decoration:none}\n"
    "nav a.here{background:#335;color:#fff}\n"
    "input{font-size:1em;width:100%%;max-width:20em;box-sizing:border-box}\n"
    ".bad{color:#a00}.good{color:#060}\n"
    "</style></head><body>\n";

std::string head(const char* title) {
    char buf[1536];
    std::snprintf(buf, sizeof buf, HEAD, title);
    return buf;
}

struct Category {
    const char* title;
    const char* unit;
};
// The page is English (lang="en"); the game's map calls the second total
// "total retries", and so does the page.
const Category STAGE_CATEGORIES[RANKING_STAGE_CATEGORIES] = {
    {"High score", "points"},
    {"Plays", "plays"},
    {"Deaths", "deaths"},
    {"Fewest retries", "retries"},
};
const Category TOTAL_CATEGORIES[RANKING_TOTAL_CATEGORIES] = {
    {"Total score", "points"},
    {"Total retries", "retries"},
    {"Play time", "time"},
};

std::string value(long long v, const char* unit) {
    if (std::string(unit) != "time") return std::to_string(v);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", v / 3600, (v / 60) % 60, v % 60);
    return buf;
}

std::string table(const Category& c, const RankList& list) {
    std::string out = "<h2>" + std::string(c.title) + "</h2>\n";
    if (list.empty()) return out + "<p>Nobody yet.</p>\n";
    out += "<table><tr><th class=\"n\">#</th><th>Name</th><th class=\"n\">" + std::string(c.unit) + "</th></tr>\n";
    int rank = 0;
    for (const RankEntry& e : list)
        out += "<tr><td class=\"n\">" + std::to_string(++rank) + "</td><td>" + htmlEscape(e.name) +
               "</td><td class=\"n\">" + value(e.value, c.unit) + "</td></tr>\n";
    return out + "</table>\n";
}

}  // namespace

int leaderboardStage(const std::string& path) {
    const std::string base = LEADERBOARD_PATH;
    if (path == base || path == base.substr(0, base.size() - 1)) return -1;
    if (path.compare(0, base.size(), base) != 0) return -2;
    std::string rest = path.substr(base.size());
    if (rest.empty() || rest.size() > 2 || rest.find_first_not_of("0123456789") != std::string::npos || rest[0] == '0')
        return -2;
    int n = std::stoi(rest);
    return n >= 1 && n <= STAGES ? n - 1 : -2;
}

std::string leaderboardPage(const Rankings& r, int stage) {
    std::string out = head("Velmora ranking") + "<h1>Velmora ranking</h1>\n<nav>";
    out += std::string("<a href=\"") + LEADERBOARD_PATH + "\"" + (stage < 0 ? " class=\"here\"" : "") + ">All</a>";
    for (int s = 0; s < STAGES; ++s)
        out += std::string(" <a href=\"") + LEADERBOARD_PATH + std::to_string(s + 1) + "\"" +
               (s == stage ? " class=\"here\"" : "") + ">" + std::to_string(s + 1) + "</a>";
    out += "</nav>\n";
    if (stage < 0) {
        out += "<p>Overall, " + std::to_string(r.accounts) + " players.</p>\n";
        for (int c = 0; c < RANKING_TOTAL_CATEGORIES; ++c) out += table(TOTAL_CATEGORIES[c], r.totals[static_cast<std::size_t>(c)]);
    } else {
        out += "<p>Stage " + std::to_string(stage + 1) + "</p>\n";
        for (int c = 0; c < RANKING_STAGE_CATEGORIES; ++c)
            out += table(STAGE_CATEGORIES[c], r.stages[static_cast<std::size_t>(c)][static_cast<std::size_t>(stage)]);
    }
    // The time boards live beside the scores.
    out += std::string("<p><a href=\"") + TIMES_PATH + (stage < 0 ? "\">Time boards of every stage" : std::to_string(stage + 1) + "\">Time board of stage " + std::to_string(stage + 1)) + "</a></p>\n";
    out += "<p><a href=\"/usercreate/\">Make an account</a></p>\n</body></html>\n";
    return out;
}

std::string registrationPage(const std::string& message, bool good, const std::string& id) {
    std::string out = head("Velmora ranking: new account") + "<h1>Velmora ranking: new account</h1>\n";
    if (!message.empty())
        out += std::string("<p class=\"") + (good ? "good" : "bad") + "\"><strong>" + htmlEscape(message) +
               "</strong></p>\n";
    out +=
        "<form method=\"post\" action=\"/usercreate/\" accept-charset=\"UTF-8\">\n"
        "<p><label for=\"id\">ID: up to 32 letters, digits or signs, or 16 Japanese characters; "
        "no spaces or commas</label><br>\n"
        "<input id=\"id\" name=\"id\" maxlength=\"32\" pattern=\"[^\\s,]+\" required autocomplete=\"username\" value=\"" +
        htmlEscape(id) +
        "\"></p>\n"
        "<p><label for=\"password\">Password: 8 to 32 characters (letters, digits, signs, spaces)</label><br>\n"
        "<input id=\"password\" name=\"password\" type=\"password\" minlength=\"8\" maxlength=\"32\" required "
        "autocomplete=\"new-password\"></p>\n"
        "<p><button type=\"submit\">Create account</button></p>\n"
        "</form>\n"
        "<p>Then enter the same ID and password on the game's account screen. Use a password of its own: the game "
        "sends it without encryption.</p>\n"
        "<p><a href=\"" +
        std::string(LEADERBOARD_PATH) + "\">See the rankings</a></p>\n</body></html>\n";
    return out;
}

std::string pageHead(const char* title) { return head(title); }

}  // namespace rankd
