// The service's web pages: the registration form, the leaderboard and the
// time boards' frame. Plain HTML with inline style and no script, in
// English or Japanese, styled as one site in the game's navy and gold,
// readable on a phone.
#pragma once

#include <string>

#include "store.h"

namespace rankd {

constexpr const char* LEADERBOARD_PATH = "/usercreate/ranking/";

// The languages of the pages.
enum Lang { EN = 0, JA = 1, LANGS = 2 };

// The language a visitor reads: ?lang=en|ja when the query gives one, else
// the lang cookie that switch left, else the preferred of English and
// Japanese in Accept-Language, else English.
Lang pageLang(const std::string& query, const std::string& cookie, const std::string& acceptLanguage);
// The language the query asks for (the switch), or -1 for none.
int queryLang(const std::string& query);

// One text in both languages.
inline const char* tr(Lang lang, const char* en, const char* ja) { return lang == JA ? ja : en; }

// The registration form, with a message above it when there is one (an
// error when good is false), and the ID typed before. The message is the
// service's English; it is shown in the page's language.
std::string registrationPage(Lang lang, const std::string& message, bool good, const std::string& id = "");
// A message of the registration in the page's language.
std::string registrationMessage(Lang lang, const std::string& english);

// The overall lists (stage -1) or a stage's four lists (0..19), with links
// to every stage.
std::string leaderboardPage(Lang lang, const Rankings& r, int stage);

// The start of every page of the service, up to and including the opening
// of its main part (style: rules of that page's own, added to the site's);
// pageFoot closes it with the links to the other pages.
std::string pageHead(Lang lang, const std::string& title, const char* style = "");
std::string pageFoot(Lang lang);
// Whether the foot links the game in the browser (when the server serves
// it): set once at start, before any page is made.
void linkBrowserGame(bool on);

// An outfit by name, as the game's map shows Nagisa in it.
const char* outfitName(Lang lang, int outfit);

// The stage a leaderboard path names: -1 for the overall page, 0..19 for
// ".../1" to ".../20", -2 for anything else.
int leaderboardStage(const std::string& path);

}  // namespace rankd
