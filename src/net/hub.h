// The pack hub on the ranking server, from the game's side: the requests
// (the list of packs, a pack's zip, sharing a pack, liking one) and the
// readers of their replies. Every reply is untrusted text: a reader takes
// only what has the exact shape it expects, and calls anything else junk.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "frame/language.h"
#include "platform/http.h"

namespace hub {

// The most a list's reply, a verdict's, and a pack's zip may hold.
constexpr std::size_t LIST_REPLY_MAX = 64 * 1024;
constexpr std::size_t VERDICT_REPLY_MAX = 4 * 1024;
constexpr std::size_t PACK_ZIP_MAX = 4u << 20;
// A page of the list holds this many packs at most.
constexpr int PACKS_PER_PAGE = 20;
// Fields of a listed pack at most, in bytes of UTF-8.
constexpr std::size_t LISTED_TEXT_MAX = 120;
// The search text at most, in bytes of UTF-8.
constexpr std::size_t SEARCH_MAX = 60;

// A pack's short code: 6 to 9 upper-case letters and digits. Nothing else
// goes into a request's path.
bool validCode(const std::string& code);

// One pack of a list.
struct Listed {
    std::string code, name, title, author;
    int version = 0, stages = 0;
    long long downloads = 0, players = 0, clears = 0, likes = 0;
    std::string date;
};
// "code<TAB>name<TAB>title<TAB>author<TAB>version<TAB>stages<TAB>downloads
// <TAB>players<TAB>clears<TAB>likes<TAB>date" lines. False (and out empty)
// for anything else: a field missing or too many, a bad code or name,
// texts that are not UTF-8 or hold a control character, numbers out of
// range, more than a page.
bool parsePackList(const std::string& text, std::vector<Listed>& out);

enum class Sort { NEW, POPULAR, LIKED };

// The requests, to the ranking server in use.
kit::HttpRequest listRequest(Sort sort, const std::string& searchUtf8, int page);
kit::HttpRequest packRequest(const std::string& code);
// The zip as a file field "pack" of a multipart form, with the account's
// ID and password.
kit::HttpRequest publishRequest(const std::string& zipBytes, const std::string& fileName);
kit::HttpRequest likeRequest(const std::string& code);

// What the server said of a shared pack.
struct Published {
    enum Kind { PUBLISHED, REFUSED, LOGIN, TOO_LARGE, BUSY, NO_ANSWER, JUNK } kind = JUNK;
    std::string code;
    int version = 0, stages = 0;
    std::string reason;  // REFUSED: the server's words (one line, cut)
    long long retryAfter = -1;
};
Published readPublished(const kit::HttpResult& result, const std::string& body, bool cut);
std::string publishedLine(const Published& p);

// What the server said of a like.
struct Liked {
    enum Kind { LIKED, NEEDS_CLEAR, REFUSED, LOGIN, GONE, BUSY, NO_ANSWER, JUNK } kind = JUNK;
    long long likes = 0;
    std::string reason;
};
Liked readLiked(const kit::HttpResult& result, const std::string& body, bool cut);
std::string likedLine(const Liked& l);

// The texts of the hub, in one place.
namespace text {
inline constexpr language::Text ONLINE = {"オンラインでパックを探す", "Find packs online"};
inline constexpr language::Text TITLE = {"オンラインのステージパック", "Stage packs online"};
inline constexpr language::Text SORT_NEW = {"新着", "Newest"};
inline constexpr language::Text SORT_POPULAR = {"人気", "Popular"};
inline constexpr language::Text SORT_LIKED = {"いいね順", "Most liked"};
inline constexpr language::Text SEARCH = {"検索:", "Search:"};
inline constexpr language::Text SEARCH_ALL = {"（すべて）", "(everything)"};
inline constexpr language::Text SEARCH_LABEL = {"パックを検索（題名・作者・名前・コード）", "Search packs (title, author, name or code)"};
inline constexpr language::Text SEARCH_ALLOWED = {"英数字・日本語（60バイトまで）", "Letters, digits, Japanese (up to 60 bytes)"};
inline constexpr language::Text BOX_KEYS = {"Enter：決定　Esc：やめる　Backspace：1文字消す",
                                            "Enter: done  Esc: cancel  Backspace: erase"};
inline constexpr language::Text BOX_REFUSED = {"この文字は使えません", "That character cannot be used"};
inline constexpr language::Text BOX_GRID = {"A:入力  B:消す  START:決定  BACK:やめる",
                                            "A: type  B: erase  START: done  BACK: cancel"};
inline constexpr language::Text PAGE = {"%dページ", "Page %d"};
inline constexpr language::Text NEXT_PAGE = {"次のページ", "Next page"};
inline constexpr language::Text PREVIOUS_PAGE = {"前のページ", "Previous page"};
inline constexpr language::Text CARD_BY = {"%s 作　%dステージ", "by %s  %d stages"};
inline constexpr language::Text CARD_COUNTS = {"遊んだ人 %lld  クリア %lld  いいね %lld",
                                               "players %lld  clears %lld  likes %lld"};
inline constexpr language::Text INSTALLED = {"インストール済み", "installed"};
inline constexpr language::Text INSTALLED_ALREADY = {"%s はインストール済みです", "%s is installed already."};
inline constexpr language::Text NEWER = {"新しい版 %d があります", "version %d is out"};
inline constexpr language::Text EMPTY = {"見つかりませんでした", "No packs found."};
inline constexpr language::Text LOADING = {"読み込み中…", "Loading..."};
inline constexpr language::Text NO_ANSWER = {"サーバーから応答がありません", "The ranking server does not answer."};
inline constexpr language::Text JUNK = {"サーバーの返事が読めません", "The ranking server's answer makes no sense."};
inline constexpr language::Text GONE = {"このパックはもうサーバーにありません", "That pack is no longer on the server."};
inline constexpr language::Text DOWNLOADING = {"%s をダウンロード中…", "Downloading %s..."};
inline constexpr language::Text UPDATED = {"%s を版 %d に更新しました（記録はそのまま）",
                                           "%s is now version %d (your times and clears stay)"};
inline constexpr language::Text HINT = {"%s:決定  %s:戻る  ←→:並べ替え", "%s: choose  %s: back  Left/Right: order"};
// sharing a pack
inline constexpr language::Text SHARE_HINT = {"%s:共有する", "%s: share online"};
inline constexpr language::Text SHARING = {"%s を共有中…", "Sharing %s..."};
inline constexpr language::Text NEED_ACCOUNT = {"共有するにはランキングIDを設定してください",
                                                "Set a RANKING ID first to share packs."};
inline constexpr language::Text PUBLISHED = {"共有しました：コード %s（版 %d、%dステージ）",
                                             "Shared: code %s (version %d, %d stages)"};
inline constexpr language::Text REFUSED = {"共有できませんでした（%s）", "Not shared: %s"};
inline constexpr language::Text LOGIN = {"IDかパスワードが違います", "Wrong ID or password."};
inline constexpr language::Text TOO_LARGE = {"パックが大きすぎて共有できません（4MBまで）",
                                             "The pack is too large to share (4 MB at most)."};
inline constexpr language::Text BUSY = {"サーバーが混雑中です。あとでもう一度", "The server is busy: try again later."};
// liking a pack
inline constexpr language::Text LIKE = {"このパックに「いいね」する", "Like this pack"};
inline constexpr language::Text LIKING = {"送信中…", "Sending..."};
inline constexpr language::Text LIKED = {"いいねしました（いいね %lld）", "Liked (likes: %lld)"};
inline constexpr language::Text LIKE_NEEDS_CLEAR = {"このパックのステージをクリアするといいねできます",
                                                    "Clear a stage of this pack first, then you can like it."};
inline constexpr language::Text LIKE_REFUSED = {"いいねできません（%s）", "Not liked: %s"};
}  // namespace text

}  // namespace hub
