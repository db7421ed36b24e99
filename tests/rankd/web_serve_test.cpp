// The browser build served at /play/: names decoded and kept inside the
// folder, each file with its type, its precompressed sibling to a client
// that takes it, cached for a year when its name carries its hash and
// checked again by ETag when not; and the pages link it only when served.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "rankd_harness.h"
#include "support/work_dir.h"
#include "web_folder.h"
#include "web_publish.h"

using namespace rankd_test;
namespace fs = std::filesystem;

namespace {

// Each raw target goes through webNameSegments with the PLAY_PATH prefix. When the name is served,
// its folder-relative segments are compared with the expected string, and an empty expected string
// means refused. For example, "/play/data/" ends in a slash, so index.html is appended, giving
// "data|index.html". "/play/%2e%2e/secret" decodes to a ".." segment and is refused, as are
// ".hidden" and "." segments.
TEST(WebNames, OnlyPlainNamesBelowThePrefixAreServed) {
    const struct {
        const char* raw;
        const char* segments;  // joined by '|', "" when refused
    } cases[] = {
        {"/play/", "index.html"},
        {"/play/index.html", "index.html"},
        {"/play/velmora.0123abcd.js", "velmora.0123abcd.js"},
        {"/play/data/title.png", "data|title.png"},
        {"/play/data/", "data|index.html"},
        {"/pl%61y/index%2Ehtml", "index.html"},  // escapes of plain bytes are plain
        {"/play", ""},
        {"/player/index.html", ""},
        {"/other/index.html", ""},
        {"play/index.html", ""},
        {"", ""},
        {"/play/../etc/passwd", ""},
        {"/play/data/../../secret", ""},
        {"/play/%2e%2e/secret", ""},
        {"/play/%2E%2E/secret", ""},
        {"/play/.%2e/secret", ""},
        {"/play/..%2fsecret", ""},
        {"/play/data%2f..%2f..%2fsecret", ""},
        {"/play/%2fetc%2fpasswd", ""},
        {"/play//etc/passwd", ""},
        {"/play/.hidden", ""},
        {"/play/./index.html", ""},
        {"/play/index.html%00.png", ""},
        {"/play/index.html%00", ""},
        {"/play/%", ""},
        {"/play/%4", ""},
        {"/play/%zz", ""},
        {"/play/a\\b", ""},
        {"/play/a%5c..%5csecret", ""},
        {"/play/with space", ""},
        {"/play/caf%C3%A9.png", ""},
        {"/play/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q", ""},  // deeper than any build
    };
    for (const auto& c : cases) {
        std::vector<std::string> segments;
        const bool served = rankd::webNameSegments(c.raw, rankd::PLAY_PATH, segments);
        std::string joined;
        // The segments are joined with '|' so that a whole vector compares as one string against
        // the table.
        for (const std::string& s : segments) joined += (joined.empty() ? "" : "|") + s;
        // A name must be served exactly when its expected string is nonempty, which is tested by
        // its first char.
        EXPECT_EQ(served, *c.segments != '\0') << c.raw;
        // Segments are compared only for served names; a refused name has no expected segments.
        if (served) {
            EXPECT_EQ(joined, c.segments) << c.raw;
        }
    }
}

// The content type comes from the extension without regard to case, as "INDEX.HTML" shows. A name
// counts as hashed when a dotted part of 8 or 16 lower-case hex digits sits between the stem and
// the extension. Seven digits, upper case, a non-hex digit, a bare hex stem, or hex digits in the
// extension's place all count as unhashed.
TEST(WebNames, TypesHashesAndEncodingsAreReadFromTheNamesAndHeaders) {
    const struct {
        const char* name;
        const char* type;
        bool hashed;
    } files[] = {
        {"index.html", "text/html; charset=utf-8", false},
        {"INDEX.HTML", "text/html; charset=utf-8", false},
        {"velmora.3f9a1c2b7d4e5f60.js", "text/javascript; charset=utf-8", true},
        {"velmora.3f9a1c2b7d4e5f60.wasm", "application/wasm", true},
        {"velmora.3f9a1c2b.data", "application/octet-stream", true},
        {"title.0011223344556677.png", "image/png", true},
        {"bgm.aabbccdd.mp3", "audio/mpeg", true},
        {"jump.aabbccdd.wav", "audio/wav", true},
        {"stages.aabbccdd.json", "application/json", true},
        {"velmora.js", "text/javascript; charset=utf-8", false},
        {"velmora.wasm", "application/wasm", false},
        {"0123456789abcdef.js", "text/javascript; charset=utf-8", false},  // the stem is a name, not a hash
        {"velmora.0123abc.js", "text/javascript; charset=utf-8", false},   // 7 digits
        {"velmora.0123ABCD.js", "text/javascript; charset=utf-8", false},  // the build writes lower case
        {"velmora.0123abcg.js", "text/javascript; charset=utf-8", false},
        {"velmora.js.0123abcd", "application/octet-stream", false},        // the hash must not be the extension
        {"README", "application/octet-stream", false},
        {"archive.tar.gz", "application/octet-stream", false},
    };
    for (const auto& f : files) {
        EXPECT_STREQ(rankd::webContentType(f.name), f.type) << f.name;
        EXPECT_EQ(rankd::hasContentHash(f.name), f.hashed) << f.name;
    }

    // Coding names match without regard to case and only as whole tokens, so "brotli" is not br. A
    // q of zero in any spelling, such as 0.000, refuses the coding, and an unreadable q refuses it
    // too. "*" covers codings not named, but a named entry wins, so "gzip;q=0, *" takes br and not
    // gzip. "x-gzip" counts as gzip.
    const struct {
        const char* header;
        bool br, gzip;
    } accepts[] = {
        {"", false, false},
        {"gzip, deflate, br", true, true},
        {"gzip", false, true},
        {"br", true, false},
        {"BR;q=0.5, GZip", true, true},
        {"br;q=0, gzip;q=0.1", false, true},
        {"*", true, true},
        {"*;q=0", false, false},
        {"gzip;q=0, *", true, false},
        {"x-gzip", false, true},
        {"identity", false, false},
        {"br;q=junk", false, false},
        {"brotli, gzipped", false, false},
        {"gzip;q=0.000, br ; q=1.0", true, false},
    };
    for (const auto& a : accepts) {
        EXPECT_EQ(rankd::acceptsEncoding(a.header, "br"), a.br) << a.header;
        EXPECT_EQ(rankd::acceptsEncoding(a.header, "gzip"), a.gzip) << a.header;
    }
}

// The parent folders are created first, so nested names such as data/title.89abcdef.png can be
// written. The temporary stream writes the bytes unchanged and is closed at the end of the
// statement.
void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A build folder of a few files beside secrets it must never give away.
class WebServe : public ::testing::Test {
protected:
    // The folder holds a page and a hashed script, each with a .gz sibling, and the script also
    // has a .br. A wasm file and a png in a subfolder have no siblings, and orphan.js.gz has no
    // plain file beside it. It also holds a dot file, links that lead out of the folder and a
    // pipe. Above the folder, secret.txt and outside/note.txt hold SECRET.
    void SetUp() override {
        const fs::path web = dir.path() / "web";
        writeFile(web / "index.html", INDEX);
        // The page has no .br, so a client that takes both gzip and br gets the gzip file.
        writeFile(web / "index.html.gz", rankd::gzipBytes(INDEX));
        writeFile(web / SCRIPT, script);
        writeFile(web / (std::string(SCRIPT) + ".gz"), rankd::gzipBytes(script));
        // Any bytes: the server never looks inside what it sends.
        writeFile(web / (std::string(SCRIPT) + ".br"), "brotli stand-in " + script.substr(0, 40));
        // The wasm file has no compressed sibling, so even a client taking gzip and br gets its
        // plain bytes.
        writeFile(web / "velmora.00112233aabbccdd.wasm", std::string("\0asm\1\0\0\0", 8) + std::string(300, 'w'));
        writeFile(web / "data" / "title.89abcdef.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
        writeFile(web / "orphan.js.gz", rankd::gzipBytes("no plain file beside it"));
        writeFile(web / ".secret", "hidden");
        writeFile(dir.path() / "secret.txt", SECRET);
        writeFile(dir.path() / "outside" / "note.txt", SECRET);
        // Both links point above web/, and HostilePathsNeverLeaveTheFolder expects 404 for each.
        fs::create_symlink(dir.path() / "secret.txt", web / "link.txt");
        fs::create_directory_symlink(dir.path() / "outside", web / "linked");
        // A gzip client asking for velmora.js must get the plain file, because this link leads out
        // of the folder.
        fs::create_symlink(dir.path() / "secret.txt", web / "velmora.js.gz");  // a sibling that leads out
        writeFile(web / "velmora.js", "plain script");
        // The assert stops SetUp if the pipe cannot be made; the server is expected to answer 404
        // for it.
        ASSERT_EQ(mkfifo((web / "pipe.js").c_str(), 0644), 0);
        server = std::make_unique<Rankd>(dir.path(), std::vector<std::string>{"--web", web.string()});
        // A port of 0 means the server did not start, and errorLog holds the reason.
        ASSERT_GT(server->port(), 0) << server->errorLog();
    }
    // Each request goes out with an empty body over a fresh round trip to the server's port.
    Reply send(const std::string& method, const std::string& target, const std::string& headers = "") {
        return roundTrip(server->port(), request(method, target, "", headers));
    }

    static constexpr const char* INDEX = "<!DOCTYPE html><title>Velmora</title><script src=\"velmora.0123456789abcdef.js\"></script>";
    static constexpr const char* SCRIPT = "velmora.0123456789abcdef.js";
    static constexpr const char* SECRET = "the secret outside the folder";
    // At 2000 semicolons, the first 40 characters that substr takes for the .br body are all
    // semicolons.
    const std::string script = std::string(2000, ';') + "console.log('velmora');";
    // dir is declared before server, so the server is destroyed first, while its folder still
    // exists.
    testing_support::WorkDir dir{"velmora-rankd-web"};
    std::unique_ptr<Rankd> server;
};

// The chosen encoding is br when the client takes it and a .br sibling exists, otherwise gzip
// under the same rule, otherwise none. Hashed names get the immutable policy and others get
// no-cache. Vary, nosniff and an ETag come with every answer, even an unencoded one.
TEST_F(WebServe, EachFileComesWithItsTypeEncodingAndCaching) {
    const std::string immutable = "public, max-age=31536000, immutable";
    const struct {
        const char* method;
        std::string target;
        const char* headers;
        int status;
        const char* type;
        const char* encoding;  // "" for none
        const char* cache;
        std::string body;
    } cases[] = {
        {"GET", "/play/", "", 200, "text/html; charset=utf-8", "", "no-cache", INDEX},
        {"GET", "/play/index.html", "", 200, "text/html; charset=utf-8", "", "no-cache", INDEX},
        {"GET", "/play/", "Accept-Encoding: gzip\r\n", 200, "text/html; charset=utf-8", "gzip", "no-cache", rankd::gzipBytes(INDEX)},
        // No .br beside the page: gzip serves a client that takes both.
        {"GET", "/play/", "Accept-Encoding: gzip, br\r\n", 200, "text/html; charset=utf-8", "gzip", "no-cache",
         rankd::gzipBytes(INDEX)},
        {"GET", std::string("/play/") + SCRIPT, "", 200, "text/javascript; charset=utf-8", "", immutable.c_str(), script},
        {"GET", std::string("/play/") + SCRIPT, "Accept-Encoding: gzip, deflate, br\r\n", 200,
         "text/javascript; charset=utf-8", "br", immutable.c_str(), "brotli stand-in " + script.substr(0, 40)},
        {"GET", std::string("/play/") + SCRIPT, "Accept-Encoding: br;q=0, gzip\r\n", 200,
         "text/javascript; charset=utf-8", "gzip", immutable.c_str(), rankd::gzipBytes(script)},
        {"GET", std::string("/play/") + SCRIPT, "Accept-Encoding: identity\r\n", 200, "text/javascript; charset=utf-8", "",
         immutable.c_str(), script},
        {"GET", "/play/velmora.00112233aabbccdd.wasm", "Accept-Encoding: gzip, br\r\n", 200, "application/wasm", "",
         immutable.c_str(), std::string("\0asm\1\0\0\0", 8) + std::string(300, 'w')},
        {"GET", "/play/data/title.89abcdef.png", "", 200, "image/png", "", immutable.c_str(),
         std::string("\x89PNG\r\n\x1a\n", 8) + "pixels"},
        // A sibling that is a link out of the folder is no sibling.
        {"GET", "/play/velmora.js", "Accept-Encoding: gzip\r\n", 200, "text/javascript; charset=utf-8", "", "no-cache",
         "plain script"},
    };
    // Each case is sent as GET and then as HEAD with the same headers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + c.headers);
        Reply r = send(c.method, c.target, c.headers);
        ASSERT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.headers["content-type"], c.type);
        EXPECT_EQ(r.headers["content-encoding"], c.encoding);
        EXPECT_EQ(r.headers["cache-control"], c.cache);
        EXPECT_EQ(r.headers["vary"], "Accept-Encoding");
        EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
        EXPECT_FALSE(r.headers["etag"].empty());
        // The length is that of the file actually sent; the .br sibling is 16 + 40 = 56 bytes, not
        // the script's 2023.
        EXPECT_EQ(r.headers["content-length"], std::to_string(c.body.size()));
        // A plain comparison prints only the two sizes on failure, never binary bodies.
        EXPECT_TRUE(r.body == c.body) << "body of " << r.body.size() << " bytes, not the file's " << c.body.size();
        // HEAD: the same headers, no body.
        Reply head = send("HEAD", c.target, c.headers);
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(head.headers["content-length"], std::to_string(c.body.size()));
        // HEAD must report the same representation, so its ETag has to equal the GET's.
        EXPECT_EQ(head.headers["etag"], r.headers["etag"]);
        EXPECT_TRUE(head.body.empty());
    }
}

// The body check also means a 404 page must not echo the target, since many targets contain
// "secret.txt". It catches any leak of SECRET, which contains that word.
TEST_F(WebServe, HostilePathsNeverLeaveTheFolder) {
    const struct {
        const char* target;
        int status;
    } cases[] = {
        {"/play/../secret.txt", 404},
        {"/play/%2e%2e/secret.txt", 404},
        {"/play/%2E%2E/secret.txt", 404},
        {"/play/..%2fsecret.txt", 404},
        {"/play/data/..%2F..%2Fsecret.txt", 404},
        {"/play/%2f%2e%2e%2fsecret.txt", 404},
        {"/play//etc/passwd", 404},
        {"/play/%2fetc%2fpasswd", 404},
        {"/play/index.html%00.png", 404},
        {"/play/%00", 404},
        {"/play/link.txt", 404},
        {"/play/linked/note.txt", 404},
        {"/play/.secret", 404},
        {"/play/pipe.js", 404},
        {"/play/data", 404},
        {"/play/data/", 404},  // no listing, no index there
        {"/play/nothing.js", 404},
        {"/play/orphan.js", 404},  // a compressed file alone names nothing
        {"/play", 301},
    };
    for (const auto& c : cases) {
        // Each target is also tried with gzip and br, so a sibling lookup cannot open a way around
        // the refusal.
        for (const char* accept : {"", "Accept-Encoding: gzip, br\r\n"}) {
            SCOPED_TRACE(std::string(c.target) + " " + accept);
            Reply r = send("GET", c.target, accept);
            EXPECT_EQ(r.status, c.status) << r.body;
            EXPECT_EQ(r.body.find("secret"), std::string::npos) << r.body;
        }
    }
    // "/play" without a slash is answered with a 301 that points to "/play/".
    EXPECT_EQ(send("GET", "/play").headers["location"], "/play/");
    // The server is still there, and only GET and HEAD are taken.
    EXPECT_EQ(send("GET", "/play/").status, 200);
    // Any method other than GET or HEAD gets 405, even on a file that exists.
    EXPECT_EQ(send("POST", "/play/index.html").status, 405);
    EXPECT_EQ(send("DELETE", "/play/index.html").status, 405);
}

TEST_F(WebServe, AnUnchangedFileIsNotSentAgain) {
    for (const char* accept : {"", "Accept-Encoding: gzip\r\n"}) {
        SCOPED_TRACE(accept);
        // The test runs once plain and once with gzip, because each representation has its own
        // tag.
        Reply first = send("GET", "/play/", accept);
        ASSERT_EQ(first.status, 200);
        const std::string tag = first.headers["etag"];
        // The tag must start with a quote; the last case builds a near-miss by cutting just before
        // the closing quote.
        ASSERT_EQ(tag.front(), '"');
        // A 304 comes back for the exact tag, its weak "W/" form, the tag inside a list, or "*".
        // Another tag gives 200, and so does a tag missing a character: "\"abc\"" becomes
        // "\"ab\"".
        const struct {
            std::string ifNoneMatch;
            int status;
        } cases[] = {
            {tag, 304},
            {"W/" + tag, 304},
            {"\"other\", " + tag, 304},
            {"*", 304},
            {"\"other\"", 200},
            {tag.substr(0, tag.size() - 2) + "\"", 200},
        };
        for (const auto& c : cases) {
            Reply again = send("GET", "/play/", std::string(accept) + "If-None-Match: " + c.ifNoneMatch + "\r\n");
            EXPECT_EQ(again.status, c.status) << c.ifNoneMatch;
            // A 304 has no body, but it still carries the tag and no-cache.
            EXPECT_EQ(again.body.empty(), c.status == 304) << c.ifNoneMatch;
            EXPECT_EQ(again.headers["etag"], tag);
            EXPECT_EQ(again.headers["cache-control"], "no-cache");
        }
    }
    // The plain and the gzip file are different bytes: different tags.
    EXPECT_NE(send("GET", "/play/").headers["etag"], send("GET", "/play/", "Accept-Encoding: gzip\r\n").headers["etag"]);
    // A new page is a new tag.
    const std::string before = send("GET", "/play/").headers["etag"];
    // Only index.html is rewritten here; the next request is plain, so the stale .gz does not
    // matter.
    writeFile(dir.path() / "web" / "index.html", std::string(INDEX) + "<!-- new build -->");
    Reply changed = send("GET", "/play/", "If-None-Match: " + before + "\r\n");
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.headers["etag"], before);
}

// Each page must carry the exact anchor to /play/ only when a --web folder is served. A server
// started with "off" or with no option links nothing, and answers 404 at /play/.
TEST(WebServeOptions, ThePagesLinkTheGameOnlyWhenItIsServed) {
    testing_support::WorkDir dir{"velmora-rankd-web-link"};
    writeFile(dir.path() / "web" / "index.html", "<!DOCTYPE html><title>Velmora</title>");
    const struct {
        std::vector<std::string> args;
        bool linked;
    } servers[] = {
        {{"--web", (dir.path() / "web").string()}, true},
        {{"--web", "off"}, false},
        {{}, false},  // nothing installed where the build's install puts it
    };
    const struct {
        const char* path;
        const char* link;
    } pages[] = {
        {"/usercreate/ranking/", ">Play in the browser</a>"},
        {"/usercreate/ranking/?lang=ja", ">ブラウザで遊ぶ</a>"},
        {"/usercreate/times/", ">Play in the browser</a>"},
        {"/usercreate/times/1?lang=ja", ">ブラウザで遊ぶ</a>"},
        {"/usercreate/", ">Play in the browser</a>"},
    };
    for (const auto& s : servers) {
        // Each configuration gets its own Rankd, which is destroyed at the end of its loop pass
        // before the next one starts.
        Rankd server(dir.path(), s.args);
        ASSERT_GT(server.port(), 0) << server.errorLog();
        for (const auto& p : pages) {
            SCOPED_TRACE(std::string(p.path) + (s.linked ? " served" : " not served"));
            Reply page = roundTrip(server.port(), request("GET", p.path));
            ASSERT_EQ(page.status, 200);
            // The match covers the class, the href and the start of the link text, so a link
            // elsewhere or with other text does not count.
            EXPECT_EQ(page.body.find(std::string("<a class=\"play\" href=\"/play/\"") + p.link) != std::string::npos,
                      s.linked);
        }
        EXPECT_EQ(roundTrip(server.port(), request("GET", "/play/")).status, s.linked ? 200 : 404);
    }
}

// A folder that does not exist and one without index.html are both refused at start. The server
// then has port 0, and its log names the --web option.
TEST(WebServeOptions, AFolderAskedForMustHoldThePage) {
    testing_support::WorkDir dir{"velmora-rankd-web-missing"};
    fs::create_directories(dir.path() / "empty");
    for (const std::string& folder : {(dir.path() / "none").string(), (dir.path() / "empty").string()}) {
        Rankd server(dir.path(), {"--web", folder});
        EXPECT_EQ(server.port(), 0) << folder;
        EXPECT_NE(server.errorLog().find("cannot serve --web"), std::string::npos) << server.errorLog();
    }
}

}  // namespace
