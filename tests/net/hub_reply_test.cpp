// The pack hub's replies read as untrusted text: the list of packs, a
// shared pack's verdict and a like's, each from good, junk, truncated and
// hostile replies; and the requests the game sends for them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/hub.h"
#include "net/net.h"
#include "net/ranking_server.h"
#include "frame/progress.h"
#include "platform/kit.h"

namespace {

// Eleven tab-separated fields, in this order: code, name, title, author, version, stages,
// downloads, players, clears, likes, date. The indexes passed to with() below follow this order,
// so 0 is the code and 10 is the date.
const char* const GOOD_LINE = "K7M3XR\tcastle\tThe Castle\tMika\t2\t5\t40\t12\t30\t7\t2026-12-14";

// A result carrying only an HTTP code, with every other field left at its default.
kit::HttpResult status(int code) {
    kit::HttpResult r;
    r.status = code;
    return r;
}

// A result whose send step failed and whose status is left at its default; the readers below turn
// it into NO_ANSWER.
kit::HttpResult silent() {
    kit::HttpResult r;
    r.failedStep = kit::HttpStep::Send;
    return r;
}

// n copies of GOOD_LINE, each ending in "\n". A page of PACKS_PER_PAGE lines and one line more
// test the page limit.
std::string lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::string(GOOD_LINE) + "\n";
    return text;
}

TEST(PackList, ReadsEveryFieldOfALine) {
    std::vector<hub::Listed> got;
    // A CRLF ending is accepted, and the '\r' does not end up in the date.
    ASSERT_TRUE(hub::parsePackList(std::string(GOOD_LINE) + "\r\n", got));
    ASSERT_EQ(got.size(), 1u);
    const hub::Listed& p = got[0];
    EXPECT_EQ(p.code, "K7M3XR");
    EXPECT_EQ(p.name, "castle");
    EXPECT_EQ(p.title, "The Castle");
    EXPECT_EQ(p.author, "Mika");
    EXPECT_EQ(p.version, 2);
    EXPECT_EQ(p.stages, 5);
    EXPECT_EQ(p.downloads, 40);
    EXPECT_EQ(p.players, 12);
    EXPECT_EQ(p.clears, 30);
    EXPECT_EQ(p.likes, 7);
    EXPECT_EQ(p.date, "2026-12-14");
}

TEST(PackList, TakesOnlyWholeWellFormedPages) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        std::size_t packs;
    };
    const std::string good = GOOD_LINE;
    // Splits GOOD_LINE at its tabs, replaces the field at the given index, and rejoins the fields
    // with tabs and a newline. For example, with(0, "K7M3X") gives the good line with a
    // five-character code.
    auto with = [&](int field, const std::string& value) {
        std::vector<std::string> f;
        std::size_t from = 0;
        // 'at' finds the next tab and 'from' moves past it; the text after the last tab is pushed
        // once the loop ends.
        for (std::size_t at; (at = good.find('\t', from)) != std::string::npos; from = at + 1)
            f.push_back(good.substr(from, at - from));
        f.push_back(good.substr(from));
        f[static_cast<std::size_t>(field)] = value;
        std::string line;
        for (std::size_t i = 0; i < f.size(); ++i) line += (i ? "\t" : "") + f[i];
        return line + "\n";
    };
    // One bad line rejects the whole page, so each failing case expects zero packs, even a good
    // line followed by junk. A full page expecting 20 means PACKS_PER_PAGE is 20 here.
    const Case cases[] = {
        {"nothing found", "", true, 0},
        {"blank lines between", "\n" + good + "\n\n" + good + "\n", true, 2},
        {"a full page", lines(hub::PACKS_PER_PAGE), true, 20},
        {"Japanese title", with(2, "お城"), true, 1},
        {"empty author", with(3, ""), true, 1},
        {"more than a page", lines(hub::PACKS_PER_PAGE + 1), false, 0},
        {"a field missing", good.substr(0, good.rfind('\t')) + "\n", false, 0},
        {"a field too many", good + "\textra\n", false, 0},
        {"truncated in the middle of a line", good.substr(0, 20), false, 0},
        {"an HTML error page", "<html><body>Bad Gateway</body></html>\n", false, 0},
        {"code too short", with(0, "K7M3X"), false, 0},
        {"code climbing out of the path", with(0, "../../x"), false, 0},
        {"code in lower case", with(0, "k7m3xr"), false, 0},
        {"name with a slash", with(1, "a/b"), false, 0},
        {"empty title", with(2, ""), false, 0},
        {"title with an escape sequence", with(2, "evil\x1b[2J"), false, 0},
        {"title that is not UTF-8", with(2, "\xff\xfe"), false, 0},
        {"overlong UTF-8 slash in the author", with(3, "\xc0\xaf"), false, 0},
        {"title past the limit", with(2, std::string(hub::LISTED_TEXT_MAX + 1, 'a')), false, 0},
        {"version zero", with(4, "0"), false, 0},
        {"negative stages", with(5, "-5"), false, 0},
        {"count past 12 digits", with(9, "1234567890123"), false, 0},
        {"count with a sign", with(6, "+4"), false, 0},
        {"count with a space", with(7, " 4"), false, 0},
        {"date past its limit", with(10, std::string(40, '1')), false, 0},
        {"a good line, then junk", good + "\nnot a pack\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The vector starts with three entries, so a result of zero packs proves the parser
        // empties it on failure and on an empty page instead of leaving stale entries.
        std::vector<hub::Listed> got(3);
        EXPECT_EQ(hub::parsePackList(c.text, got), c.ok);
        EXPECT_EQ(got.size(), c.packs);
    }
}

TEST(PackCode, OnlyUpperCaseLettersAndDigitsOfSixToNine) {
    struct Case {
        const char* code;
        bool ok;
    };
    // Six and nine characters pass; five and ten fail. Lower case, a slash, a space and the empty
    // string fail too.
    const Case cases[] = {{"ABC346", true}, {"ABC346789", true}, {"ABC34", false}, {"ABC3467890", false},
                          {"abc346", false}, {"ABC/46", false},   {"ABC 46", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(hub::validCode(c.code), c.ok) << c.code;
}

TEST(PublishVerdict, ReadsEachReplyOfTheServer) {
    struct Case {
        const char* what;
        kit::HttpResult result;
        std::string body;
        bool cut;
        hub::Published::Kind kind;
        std::string code, reason;
        int version, stages;
    };
    // The status picks the kind: 200 with a well-formed line gives PUBLISHED, 422 REFUSED, 401
    // LOGIN, 413 TOO_LARGE, 429 and 503 BUSY, and a failed send or status 0 NO_ANSWER. A refusal
    // reason with control bytes, or 400 bytes long, becomes "?". Any other status, or any flaw in
    // the 200 line, gives JUNK with every field empty or zero.
    const Case cases[] = {
        {"published", status(200), "published pack=K7M3XR version=2 stages=5\n", false, hub::Published::PUBLISHED,
         "K7M3XR", "", 2, 5},
        {"published, CRLF", status(200), "published pack=K7M3XR version=1 stages=1\r\n", false,
         hub::Published::PUBLISHED, "K7M3XR", "", 1, 1},
        {"refused with the reason", status(422), "refused: stage 2's proof does not clear it\n", false,
         hub::Published::REFUSED, "", "stage 2's proof does not clear it", 0, 0},
        {"refused with a hostile reason", status(422), "refused: \x1b]0;owned\x07\n", false, hub::Published::REFUSED,
         "", "?", 0, 0},
        {"refused with a reason too long", status(422), "refused: " + std::string(400, 'x'), false,
         hub::Published::REFUSED, "", "?", 0, 0},
        {"wrong password", status(401), "unauthorized\n", false, hub::Published::LOGIN, "", "", 0, 0},
        {"too large", status(413), "too large\n", false, hub::Published::TOO_LARGE, "", "", 0, 0},
        {"too many uploads", status(429), "wait\n", false, hub::Published::BUSY, "", "", 0, 0},
        {"busy", status(503), "", false, hub::Published::BUSY, "", "", 0, 0},
        {"no answer", silent(), "", false, hub::Published::NO_ANSWER, "", "", 0, 0},
        {"a head without a status", status(0), "", false, hub::Published::NO_ANSWER, "", "", 0, 0},
        {"cut short", status(200), "published pack=K7M3XR version=2 stages=5\n", true, hub::Published::JUNK, "", "",
         0, 0},
        {"truncated line", status(200), "published pack=K7M3XR vers", false, hub::Published::JUNK, "", "", 0, 0},
        {"a code that is not one", status(200), "published pack=../etc version=2 stages=5", false,
         hub::Published::JUNK, "", "", 0, 0},
        {"version zero", status(200), "published pack=K7M3XR version=0 stages=5", false, hub::Published::JUNK, "",
         "", 0, 0},
        {"a word too many", status(200), "published pack=K7M3XR version=2 stages=5 extra", false,
         hub::Published::JUNK, "", "", 0, 0},
        {"an HTML page", status(200), "<html>hello</html>", false, hub::Published::JUNK, "", "", 0, 0},
        {"another status", status(500), "published pack=K7M3XR version=2 stages=5", false, hub::Published::JUNK, "",
         "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cut flag is checked as well: a well-formed 200 body read with cut set still comes
        // out as JUNK.
        const hub::Published p = hub::readPublished(c.result, c.body, c.cut);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.code, c.code);
        EXPECT_EQ(p.reason, c.reason);
        EXPECT_EQ(p.version, c.version);
        EXPECT_EQ(p.stages, c.stages);
    }
}

TEST(LikeVerdict, ReadsEachReplyOfTheServer) {
    struct Case {
        const char* what;
        kit::HttpResult result;
        std::string body;
        bool cut;
        hub::Liked::Kind kind;
        long long likes;
    };
    // LIKED needs status 200, exactly one line of "liked likes=N" and N above zero. 403 means a
    // stage must be cleared first, 404 that the pack is gone. A missing, zero or non-numeric
    // count, trailing control bytes, a cut body or any other status gives JUNK with likes at 0.
    const Case cases[] = {
        {"liked", status(200), "liked likes=3\n", false, hub::Liked::LIKED, 3},
        {"no clear yet", status(403), "refused: clear a stage of this pack first\n", false, hub::Liked::NEEDS_CLEAR,
         0},
        {"wrong password", status(401), "", false, hub::Liked::LOGIN, 0},
        {"taken down", status(404), "not found\n", false, hub::Liked::GONE, 0},
        {"busy", status(429), "", false, hub::Liked::BUSY, 0},
        {"no answer", silent(), "", false, hub::Liked::NO_ANSWER, 0},
        {"cut short", status(200), "liked likes=3", true, hub::Liked::JUNK, 0},
        {"no count", status(200), "liked\n", false, hub::Liked::JUNK, 0},
        {"zero likes after a like", status(200), "liked likes=0\n", false, hub::Liked::JUNK, 0},
        {"a count that is no number", status(200), "liked likes=lots\n", false, hub::Liked::JUNK, 0},
        {"hostile bytes", status(200), "liked likes=3\x1b[2J", false, hub::Liked::JUNK, 0},
        {"another status", status(302), "liked likes=3\n", false, hub::Liked::JUNK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const hub::Liked l = hub::readLiked(c.result, c.body, c.cut);
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.likes, c.likes);
    }
}

TEST(HubLines, EachVerdictHasItsOwnLineInBothLanguages) {
    hub::Published published;
    published.kind = hub::Published::PUBLISHED;
    published.code = "K7M3XR";
    published.version = 2;
    published.stages = 5;
    hub::Published refused;
    refused.kind = hub::Published::REFUSED;
    refused.reason = "the zip holds ../x";
    struct Case {
        bool english;
        hub::Published p;
        std::string line;
    };
    const Case cases[] = {
        {true, published, "Shared: code K7M3XR (version 2, 5 stages)"},
        {false, published, "共有しました：コード K7M3XR（版 2、5ステージ）"},
        {true, refused, "Not shared: the zip holds ../x"},
        {false, refused, "共有できませんでした（the zip holds ../x）"},
    };
    for (const Case& c : cases) {
        // The language is global state, so it is set before each line is built and set back to
        // false at the end so later tests do not run in English.
        language::setEnglishForTests(c.english);
        EXPECT_EQ(hub::publishedLine(c.p), c.line);
    }
    // Every other kind has a line of its own, in each language.
    for (bool english : {false, true}) {
        language::setEnglishForTests(english);
        std::vector<std::string> seen;
        for (hub::Published::Kind k : {hub::Published::LOGIN, hub::Published::TOO_LARGE, hub::Published::BUSY,
                                       hub::Published::NO_ANSWER, hub::Published::JUNK}) {
            hub::Published p;
            p.kind = k;
            const std::string line = hub::publishedLine(p);
            EXPECT_FALSE(line.empty());
            // Each line is compared with every earlier one, so any two kinds sharing a line fail.
            for (const std::string& s : seen) EXPECT_NE(s, line);
            seen.push_back(line);
        }
        hub::Liked liked;
        liked.kind = hub::Liked::LIKED;
        liked.likes = 4;
        // The count must appear in the like line in both languages.
        EXPECT_NE(hub::likedLine(liked).find('4'), std::string::npos);
    }
    language::setEnglishForTests(false);
}

TEST(HubRequests, PathsCarryOnlyCheckedCodesAndEncodedText) {
    // Every built request takes its port from this call, which is why each case expects 8123.
    setRankingServer("127.0.0.1", 8123);
    struct Case {
        const char* what;
        kit::HttpRequest request;
        std::string verb, path;
    };
    // Search text is percent-encoded as UTF-8 bytes, spaces and '&' included. A code that fails
    // validCode becomes "-" in the path, so it never adds path segments or a query. Lists and
    // packs use GET; likes and sharing use POST.
    const Case cases[] = {
        {"newest, first page", hub::listRequest(hub::Sort::NEW, "", 0), "GET", "/api/packs?sort=new&page=0"},
        {"popular, searched", hub::listRequest(hub::Sort::POPULAR, "お城 & co", 2), "GET",
         "/api/packs?sort=popular&q=%E3%81%8A%E5%9F%8E%20%26%20co&page=2"},
        {"liked", hub::listRequest(hub::Sort::LIKED, "", 1), "GET", "/api/packs?sort=liked&page=1"},
        {"a pack", hub::packRequest("K7M3XR"), "GET", "/api/pack/K7M3XR"},
        {"a pack whose code is not one", hub::packRequest("../../etc"), "GET", "/api/pack/-"},
        {"a like", hub::likeRequest("K7M3XR"), "POST", "/api/pack/K7M3XR/like"},
        {"a like on a code that is not one", hub::likeRequest("a?b=c"), "POST", "/api/pack/-/like"},
        {"sharing", hub::publishRequest("zip", "castle.zip"), "POST", "/api/packs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.request.verb, c.verb);
        EXPECT_EQ(c.request.path, c.path);
        EXPECT_EQ(c.request.port, 8123);
    }
}

TEST(HubRequests, TheAccountGoesAsTheServerKeepsIdsInUtf8) {
    const std::string sjis = kit::utf8ToSjis("みか");
    // netId and netPassword are global buffers of NET_TEXT_SIZE bytes. Zeroing first leaves the
    // Shift_JIS bytes copied below terminated, and zeroing again at the end keeps the account out
    // of later tests.
    std::memset(netId, 0, NET_TEXT_SIZE);
    std::memcpy(netId, sjis.data(), sjis.size());
    std::strcpy(netPassword, "p&w");
    // The id is converted back to UTF-8 and percent-encoded, and '&' in the password is encoded
    // too, so neither can break the form into extra fields.
    EXPECT_EQ(hub::likeRequest("K7M3XR").body, "id=%E3%81%BF%E3%81%8B&password=p%26w");
    const kit::HttpRequest publish = hub::publishRequest("zip", "c.zip");
    // The multipart body carries the same values unencoded: UTF-8 text and the raw password.
    EXPECT_NE(publish.body.find("name=\"id\"\r\n\r\nみか\r\n"), std::string::npos);
    EXPECT_NE(publish.body.find("name=\"password\"\r\n\r\np&w\r\n"), std::string::npos);
    std::memset(netId, 0, NET_TEXT_SIZE);
    std::memset(netPassword, 0, NET_TEXT_SIZE);
}

TEST(Multipart, EachPartIsFramedAndNoBoundaryOccursInAPart) {
    struct Case {
        const char* what;
        std::vector<FormPart> parts;
    };
    // Data holding candidate boundary strings forces the builder to choose another boundary. A
    // name with CRLF in it must not start a header line of its own.
    const Case cases[] = {
        {"fields and a file", {{"id", "mika", ""}, {"password", "p&ss=word", ""}, {"pack", "PK\x03\x04zip", "c.zip"}}},
        {"a part holding the first boundary", {{"pack", "--velmora-form-0\r\n", "c.zip"}}},
        {"parts holding the first two boundaries", {{"a", "velmora-form-0", ""}, {"b", "velmora-form-1", ""}}},
        {"a name trying to add a header", {{"id\"\r\nX-Evil: 1", "v", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string type;
        const std::string body = buildMultipart(c.parts, type);
        const std::string prefix = "multipart/form-data; boundary=";
        // The content type has to begin with the prefix; rfind at position 0 is a starts-with
        // test.
        ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
        const std::string boundary = type.substr(prefix.size());
        for (const FormPart& p : c.parts) EXPECT_EQ(p.data.find(boundary), std::string::npos);
        // The body is each part between the boundaries, and the closing one.
        std::size_t at = 0;
        for (const FormPart& p : c.parts) {
            // Four extra characters: the two leading dashes and the CRLF after the boundary.
            ASSERT_EQ(body.compare(at, boundary.size() + 4, "--" + boundary + "\r\n"), 0) << body;
            // The blank line ends this part's headers; the data starts four bytes later.
            const std::size_t head = body.find("\r\n\r\n", at);
            ASSERT_NE(head, std::string::npos);
            const std::string headers = body.substr(at, head - at);
            EXPECT_EQ(headers.find("\r\nX-Evil"), std::string::npos) << headers;
            // filename= appears exactly when the part has a file name.
            EXPECT_EQ(headers.find("filename=") != std::string::npos, !p.fileName.empty()) << headers;
            EXPECT_EQ(body.compare(head + 4, p.data.size(), p.data), 0);
            at = head + 4 + p.data.size();
            ASSERT_EQ(body.compare(at, 2, "\r\n"), 0);
            at += 2;
        }
        EXPECT_EQ(body.substr(at), "--" + boundary + "--\r\n");
    }
}

}  // namespace
