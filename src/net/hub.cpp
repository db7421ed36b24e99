/*
 * Builds the pack hub's requests to the ranking server and reads its replies into plain structs
 * and lines for the screen. Requests start from world::serverRequest, and a pack code enters a
 * path only after validCode. The like and publish requests carry the account's ID and password.
 * Readers sort a reply first by whether an answer came at all, then by HTTP status. Only a 200
 * whose first line has the exact expected words succeeds; any other shape keeps the default JUNK
 * kind. publishedLine and likedLine turn a result into the text shown in the language in use.
 */
#include "net/hub.h"

#include <cstdio>

#include "net/http_client.h"
#include "net/net.h"
#include "net/world.h"
#include "packcheck/packcheck.h"

namespace hub {

namespace {

// Bounds for what is read: counts up to twelve digits, versions up to a million, a refusal reason
// up to REASON_MAX bytes, a listed date up to DATE_MAX bytes.
constexpr long long COUNT_MAX = 999999999999LL;
constexpr long long VERSION_MAX = 1000000;
constexpr std::size_t REASON_MAX = 160;
constexpr std::size_t DATE_MAX = 32;

// A listed text must be no longer than LISTED_TEXT_MAX bytes and must pass world::printableUtf8.
// mayBeEmpty lets the author field alone be empty.
bool listedText(const std::string& s, bool mayBeEmpty) {
    return (mayBeEmpty || !s.empty()) && s.size() <= LISTED_TEXT_MAX && world::printableUtf8(s);
}

// "key=value" with the value a number in lo..hi.
bool keyNumber(const std::string& word, const char* key, long long lo, long long hi, long long& out) {
    // rfind(prefix, 0) can only match at position 0, so this is a starts-with test. Example:
    // "likes=12" with key "likes" hands "12" and the bounds to world::number.
    const std::string prefix = std::string(key) + "=";
    return word.rfind(prefix, 0) == 0 && world::number(word.substr(prefix.size()), lo, hi, out);
}

// The reason after "refused: " on the first line, or "?" when it is no
// line a screen may show.
std::string refusalReason(const std::string& first) {
    // 9 is the length of "refused: ". A first line without that prefix is taken whole as the
    // reason. Example: "refused: stage 3 fails" gives "stage 3 fails".
    std::string reason = first.rfind("refused: ", 0) == 0 ? first.substr(9) : first;
    if (reason.empty() || reason.size() > REASON_MAX || !world::printableUtf8(reason)) reason = "?";
    return reason;
}

std::string firstLine(const std::string& body) {
    // With no newline in the body, find gives npos, and substr then takes the whole body.
    std::string first = body.substr(0, body.find('\n'));
    // Drops the carriage return of a CRLF line end, so the words compare exactly.
    if (!first.empty() && first.back() == '\r') first.pop_back();
    return first;
}

// A failed step, or a reply with no status, is no answer; this is decided before any status is
// read.
bool unanswered(const kit::HttpResult& result) {
    return result.failedStep != kit::HttpStep::None || result.status == 0;
}

// The account's fields of a form: the ID in UTF-8, as the server keeps IDs
// (only the old score forms are read as the game's own encoding).
std::vector<FormPart> accountParts() {
    // The third field of each part is the file name. It is left empty for plain fields, so
    // buildMultipart adds no filename or content type to them.
    return {{"id", world::accountName(), ""}, {"password", world::netPasswordText(), ""}};
}

}  // namespace

bool validCode(const std::string& code) {
    // 6 to 9 characters, each A-Z or 0-9; lower case fails. Only these characters pass, so a valid
    // code needs no encoding in a path.
    if (code.size() < 6 || code.size() > 9) return false;
    for (char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

bool parsePackList(const std::string& text, std::vector<Listed>& out) {
    // out is cleared at once and filled only at the end, so any rejected line leaves it empty
    // rather than partly filled.
    out.clear();
    std::vector<Listed> packs;
    for (const std::string& line : world::replyLines(text)) {
        // This is checked before a line is read, so a 21st line fails the whole list.
        if (static_cast<int>(packs.size()) >= PACKS_PER_PAGE) return false;
        const std::vector<std::string> f = world::split(line, '\t');
        // Exactly eleven tab-separated fields. A tab inside a text field would shift the rest and
        // fail the line.
        if (f.size() != 11) return false;
        Listed p;
        long long version = 0, stages = 0;
        // The version starts at 1; stages may run from 1 to one more than STAGE_NUMBER_MAX; counts
        // may be zero. The date is only checked for length and printability.
        if (!validCode(f[0]) || !packcheck::validName(f[1]) || !listedText(f[2], false) || !listedText(f[3], true) ||
            !world::number(f[4], 1, VERSION_MAX, version) ||
            !world::number(f[5], 1, packcheck::STAGE_NUMBER_MAX + 1, stages) ||
            !world::number(f[6], 0, COUNT_MAX, p.downloads) || !world::number(f[7], 0, COUNT_MAX, p.players) ||
            !world::number(f[8], 0, COUNT_MAX, p.clears) || !world::number(f[9], 0, COUNT_MAX, p.likes) ||
            f[10].size() > DATE_MAX || !world::printableUtf8(f[10]))
            return false;
        p.code = f[0];
        p.name = f[1];
        p.title = f[2];
        p.author = f[3];
        // These casts stay within int because the ranges checked above do.
        p.version = static_cast<int>(version);
        p.stages = static_cast<int>(stages);
        p.date = f[10];
        packs.push_back(std::move(p));
    }
    out = std::move(packs);
    return true;
}

kit::HttpRequest listRequest(Sort sort, const std::string& searchUtf8, int page) {
    // Any sort other than POPULAR or LIKED asks for "new".
    const char* order = sort == Sort::POPULAR ? "popular" : sort == Sort::LIKED ? "liked" : "new";
    std::string path = std::string("/api/packs?sort=") + order;
    // formEncode percent-encodes the search byte by byte, so spaces, '&' and non-ASCII text cannot
    // split the query.
    if (!searchUtf8.empty()) path += "&q=" + formEncode(searchUtf8.c_str());
    // A negative page is sent as page 0.
    path += "&page=" + std::to_string(page < 0 ? 0 : page);
    return world::serverRequest("GET", path);
}

kit::HttpRequest packRequest(const std::string& code) {
    // A code that is not one never reaches the path: the request asks for nothing.
    kit::HttpRequest r = world::serverRequest("GET", "/api/pack/" + (validCode(code) ? code : std::string("-")));
    // A pack of 4 MB on a slow line.
    r.totalTimeoutMs = 60000;
    return r;
}

kit::HttpRequest publishRequest(const std::string& zipBytes, const std::string& fileName) {
    // buildMultipart then writes both the body and the content type, with a boundary found in no
    // part's data.
    kit::HttpRequest r = world::serverRequest("POST", "/api/packs");
    std::vector<FormPart> parts = accountParts();
    parts.push_back({"pack", zipBytes, fileName});
    r.body = buildMultipart(parts, r.contentType);
    // The server plays every stage's proof before it answers.
    r.totalTimeoutMs = 60000;
    return r;
}

kit::HttpRequest likeRequest(const std::string& code) {
    kit::HttpRequest r =
        world::serverRequest("POST", "/api/pack/" + (validCode(code) ? code : std::string("-")) + "/like");
    // A plain urlencoded form, unlike the multipart publish request, so the content type is set by
    // hand here.
    r.body = "id=" + formEncode(world::accountName().c_str()) + "&password=" + formEncode(world::netPasswordText().c_str());
    r.contentType = HTTP_FORM_CONTENT_TYPE;
    r.totalTimeoutMs = 30000;
    return r;
}

Published readPublished(const kit::HttpResult& result, const std::string& body, bool cut) {
    Published p;
    // retryAfter is copied before anything else, so a BUSY result still carries the server's wait.
    p.retryAfter = result.retryAfter;
    if (unanswered(result)) {
        p.kind = Published::NO_ANSWER;
        return p;
    }
    const std::string first = firstLine(body);
    // The status picks the kind first. A body is parsed only for 200, and any status not listed
    // stays JUNK.
    switch (result.status) {
        case 401: p.kind = Published::LOGIN; return p;
        case 413: p.kind = Published::TOO_LARGE; return p;
        case 429:
        case 503: p.kind = Published::BUSY; return p;
        case 400:
        case 422:
            p.kind = Published::REFUSED;
            p.reason = refusalReason(first);
            return p;
        case 200: break;
        default: return p;
    }
    const std::vector<std::string> words = world::split(first, ' ');
    long long version = 0, stages = 0;
    // Success needs four space-separated words in order: "published pack=CODE version=N stages=M".
    // A cut body never succeeds, even when its first line fits. Example: "published pack=AB12CD
    // version=3 stages=10" gives code AB12CD, version 3 and 10 stages.
    if (cut || words.size() != 4 || words[0] != "published" || words[1].rfind("pack=", 0) != 0 ||
        !validCode(words[1].substr(5)) || !keyNumber(words[2], "version", 1, VERSION_MAX, version) ||
        !keyNumber(words[3], "stages", 1, packcheck::STAGE_NUMBER_MAX + 1, stages))
        return p;
    p.kind = Published::PUBLISHED;
    // 5 is the length of "pack=".
    p.code = words[1].substr(5);
    p.version = static_cast<int>(version);
    p.stages = static_cast<int>(stages);
    return p;
}

std::string publishedLine(const Published& p) {
    // snprintf is bounded by sizeof line, so a longer result is cut rather than written past the
    // buffer.
    char line[320];
    switch (p.kind) {
        case Published::PUBLISHED:
            // language::shown picks the Japanese or the English format, and both take the same
            // arguments in the same order.
            std::snprintf(line, sizeof line, language::shown(text::PUBLISHED), p.code.c_str(), p.version, p.stages);
            return line;
        case Published::REFUSED:
            std::snprintf(line, sizeof line, language::shown(text::REFUSED), p.reason.c_str());
            return line;
        case Published::LOGIN: return language::shown(text::LOGIN);
        case Published::TOO_LARGE: return language::shown(text::TOO_LARGE);
        case Published::BUSY: return language::shown(text::BUSY);
        case Published::NO_ANSWER: return language::shown(text::NO_ANSWER);
        // JUNK leaves the switch and gets the JUNK text below.
        case Published::JUNK: break;
    }
    return language::shown(text::JUNK);
}

Liked readLiked(const kit::HttpResult& result, const std::string& body, bool cut) {
    Liked l;
    // Unlike Published, no Retry-After wait is kept for a like.
    if (unanswered(result)) {
        l.kind = Liked::NO_ANSWER;
        return l;
    }
    const std::string first = firstLine(body);
    switch (result.status) {
        case 401: l.kind = Liked::LOGIN; return l;
        case 404: l.kind = Liked::GONE; return l;
        case 429:
        case 503: l.kind = Liked::BUSY; return l;
        // A 403 is shown as the need to clear a stage of the pack first.
        case 403:
            l.kind = Liked::NEEDS_CLEAR;
            return l;
        case 400:
        case 422:
            l.kind = Liked::REFUSED;
            l.reason = refusalReason(first);
            return l;
        case 200: break;
        default: return l;
    }
    const std::vector<std::string> words = world::split(first, ' ');
    // Success is exactly "liked likes=N" with N at least 1. likes is reset to 0 in case keyNumber
    // wrote to it before the line was judged junk.
    if (cut || words.size() != 2 || words[0] != "liked" || !keyNumber(words[1], "likes", 1, COUNT_MAX, l.likes)) {
        l.likes = 0;
        return l;
    }
    l.kind = Liked::LIKED;
    return l;
}

std::string likedLine(const Liked& l) {
    char line[320];
    switch (l.kind) {
        // %lld matches the long long likes.
        case Liked::LIKED: std::snprintf(line, sizeof line, language::shown(text::LIKED), l.likes); return line;
        case Liked::NEEDS_CLEAR: return language::shown(text::LIKE_NEEDS_CLEAR);
        case Liked::REFUSED:
            std::snprintf(line, sizeof line, language::shown(text::LIKE_REFUSED), l.reason.c_str());
            return line;
        case Liked::LOGIN: return language::shown(text::LOGIN);
        case Liked::GONE: return language::shown(text::GONE);
        case Liked::BUSY: return language::shown(text::BUSY);
        case Liked::NO_ANSWER: return language::shown(text::NO_ANSWER);
        case Liked::JUNK: break;
    }
    return language::shown(text::JUNK);
}

}  // namespace hub
