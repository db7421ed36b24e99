// The pack hub against a real velmora-rankd, on SQLite and on PostgreSQL:
// packs made and exported by the game's own pack code, published with the
// form curl sends, refused for each reason, listed, searched, downloaded
// byte for byte, raced on, liked, published again and taken down by the
// operator's command from another process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "packs/pack_fixture.h"
#include "pg_server.h"
#include "protocol/ranking_protocol.h"
#include "rankd_harness.h"
#include "rules/run.h"

using namespace pack_test;
using namespace rankd_test;

namespace {

// Every account registered in SetUp shares this password, and the like and run forms reuse it.
const std::string PASSWORD = "secret-password";
// Each part, the closing line and the Content-Type header in publish all use this delimiter.
const std::string BOUNDARY = "velmoraHubBoundary";

// For name "id" and data "maker", the part is "--velmoraHubBoundary", a line naming the field, a
// blank line, then "maker", each line ending in CRLF. A filename also adds a zip Content-Type,
// which only the pack part carries.
std::string part(const std::string& name, const std::string& data, const std::string& filename = "") {
    std::string s = "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!filename.empty()) s += "; filename=\"" + filename + "\"\r\nContent-Type: application/zip";
    return s + "\r\n\r\n" + data + "\r\n";
}

// What curl -F id=... -F password=... -F pack=@castle.zip sends.
Reply publish(int port, const std::string& id, const std::string& password, const std::string& zip,
              const char* from = "127.0.0.1") {
    // The fields go in the order id, password, pack, and the delimiter with two trailing dashes
    // closes the body.
    const std::string body =
        part("id", id) + part("password", password) + part("pack", zip, "castle.zip") + "--" + BOUNDARY + "--\r\n";
    // Content-Length is the byte size of the finished body. Connection: close lets the reply be
    // read until the server closes.
    const std::string head = "POST /api/packs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                             "Content-Type: multipart/form-data; boundary=" + BOUNDARY +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // The connection is made from the given local address, which lets the per-address limits and
    // the per-address download count tell clients apart.
    Conn c(port, from);
    // A failed connect or a failed header send returns a default Reply, which every status check
    // then fails.
    if (!c.ok() || !c.send(head)) return {};
    // A body over the cap is refused before it is read: the refusal is
    // read whether or not all of it went.
    c.send(body);
    // The reply is read even when sending the body failed, because an oversize body can be refused
    // part way through.
    return parseReply(c.readReply(60000));
}

// This is a single GET sent from the given address. Reply headers are looked up below by their
// lowercase names.
Reply get(int port, const std::string& path, const char* from = "127.0.0.1") {
    return roundTrip(port, request("GET", path), from);
}

// The zip is written into a temporary directory, and its bytes are read back as one string.
std::string zipBytes(const Files& files) {
    testing_support::TempDir dir;
    makeZip(dir.path() / "p.zip", files);
    return testing_support::readFile(dir.path() / "p.zip");
}

// This returns the first entry with that exact path. When there is none, it records a nonfatal
// failure and returns end().
Files::iterator entry(Files& files, const std::string& name) {
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it->first == name) return it;
    ADD_FAILURE() << "no entry " << name;
    return files.end();
}

// Splits on '\n' and drops the separators; a final newline adds no empty line. For example,
// "a\nb\n" gives {"a","b"}, "a\n\nb" gives {"a","","b"}, and "" gives nothing.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Splits on tabs and keeps empty fields, so "a\t\tb" gives {"a","","b"}. Because every line yields
// at least one field, indexing [0] is always valid.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

// The value after "key=" in a reply line.
std::string valueOf(const std::string& text, const std::string& key) {
    // This takes the first "key=" anywhere in the text, and the value runs to the next space or
    // newline or to the end. For example, "published pack=ABC version=1" with key "pack" gives
    // "ABC", and a missing key gives "".
    const std::size_t at = text.find(key + "=");
    if (at == std::string::npos) return "";
    const std::size_t from = at + key.size() + 1;
    return text.substr(from, text.find_first_of(" \n", from) - from);
}

// Instances run on SQLite or PostgreSQL. Each test gets its own store, its own server and the same
// three registered accounts.
class PackHubTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // SQLite uses a file in the work directory. PostgreSQL gets a new database on the shared
        // server, so tests never see each other's packs.
        if (GetParam() == "sqlite") {
            where = (work.path() / "rankd.db").string();
        } else {
            PgServer& pg = PgServer::shared();
            ASSERT_TRUE(pg.ok()) << pg.error();
            where = pg.newDatabase();
        }
        // A port of zero or less means the server did not start, and its error log explains why.
        server = std::make_unique<Rankd>(work.path(), std::vector<std::string>{"--db", where});
        ASSERT_GT(server->port(), 0) << server->errorLog();
        port = server->port();
        // Publishing, liking and run submissions all need these accounts, so one failed
        // registration stops the test.
        for (const char* id : {"maker", "player", "other"})
            ASSERT_EQ(post(port, RANKING_REGISTER_API_PATH, registration(id, PASSWORD)).status, 200) << id;
    }

    // The operator's command on the same store, from a process of its own:
    // what it prints, and its exit status.
    std::string admin(const std::string& args, int* status = nullptr) {
        // The binary and database paths are wrapped in single quotes for the shell. Stderr is
        // discarded, so callers compare only what was printed to stdout.
        const std::string cmd = "'" + std::string(RANKD_BIN) + "' admin " + args + " --db '" + where + "' 2>/dev/null";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return "";
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        // pclose returns a wait status: the exit code is taken only for a normal exit, and -1 is
        // stored otherwise. It is stored only when the caller passes a pointer.
        const int ended = pclose(p);
        if (status) *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
        return out;
    }

    // The first field of each list line is a pack's code. A non-200 reply records a failure, and
    // its body is still parsed.
    std::vector<std::string> codesListed(const std::string& query) {
        std::vector<std::string> codes;
        const Reply r = get(port, "/api/packs?" + query);
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        for (const std::string& line : lines(r.body)) codes.push_back(fields(line)[0]);
        return codes;
    }

    testing_support::WorkDir work{"velmora-pack-hub"};
    std::string where;
    std::unique_ptr<Rankd> server;
    int port = 0;
};

std::string nameOf(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

TEST_P(PackHubTest, EachRefusalSaysWhy) {
    const Files good = packFiles("castle", {0, 1});
    struct Case {
        const char* label;
        void (*spoil)(Files& files);
        std::string password;
        std::string zip;  // instead of the files, when set
        int status;
        const char* says;
    };
    // Each case damages a copy of a good two-stage pack, or sends its own bytes in place of a zip.
    // The 5 MB case expects no particular text, and since searching for "" always succeeds, only
    // its status is checked.
    const Case cases[] = {
        {"a zip with ../", [](Files& f) { f.emplace_back("castle/../evil.txt", "x"); }, PASSWORD, "", 422,
         "leaves the pack's folder"},
        {"a proof that does not clear", [](Files& f) { entry(f, "castle/proof/stage0.txt")->second = "junk\n"; },
         PASSWORD, "", 422, "refused: the proof of stage 0 does not clear it"},
        {"a stage without its proof", [](Files& f) { f.erase(entry(f, "castle/proof/stage1.txt")); }, PASSWORD, "",
         422, "refused: stage 1 has no proof"},
        {"a wrong password", [](Files&) {}, "not-the-password", "", 401, "wrong ID or password"},
        {"5 MB", [](Files&) {}, PASSWORD, std::string(5u << 20, 'z'), 413, ""},
    };
    for (const Case& c : cases) {
        Files files = good;
        c.spoil(files);
        const Reply r = publish(port, "maker", c.password, c.zip.empty() ? zipBytes(files) : c.zip);
        EXPECT_EQ(r.status, c.status) << c.label << ": " << r.body;
        if (c.status == 422) {
            // A 422 body must begin with "refused: " and hold exactly one newline, at its end.
            EXPECT_EQ(r.body.rfind("refused: ", 0), 0u) << c.label << ": " << r.body;
            EXPECT_EQ(r.body.find('\n'), r.body.size() - 1) << c.label << ": one line";
        }
        EXPECT_NE(r.body.find(c.says), std::string::npos) << c.label << ": " << r.body;
    }
    // After all the refusals the list is empty, so no refused upload left a pack behind.
    EXPECT_TRUE(codesListed("sort=new").empty()) << "nothing was published";
}

TEST_P(PackHubTest, PublishFindDownloadRaceLikeAndPublishAgain) {
    // Maker A makes a pack in the game's own way and exports it.
    PlayerFolder maker;
    // The non-ASCII title and author are written into pack.ini before the export, so the uploaded
    // zip carries them in UTF-8.
    packs::Pack pack = makePack(maker, "castle", {0, 1});
    pack.title = "Château du Ciel";
    pack.author = "Ёжик";
    std::string why;
    ASSERT_TRUE(packs::savePackIni(pack, why)) << why;
    const fs::path zipPath = maker.path() / "castle.zip";
    ASSERT_TRUE(packs::exportPack(pack, zipPath.string(), why)) << why;
    const std::string zip1 = testing_support::readFile(zipPath);

    const Reply published = publish(port, "maker", PASSWORD, zip1);
    ASSERT_EQ(published.status, 200) << published.body;
    const std::string code = valueOf(published.body, "pack");
    // A first publish gives version 1. The code read from the reply is used by every request after
    // this.
    EXPECT_EQ(published.body.rfind("published pack=" + code + " version=1 stages=2\n", 0), 0u) << published.body;
    EXPECT_GE(code.size(), 6u);

    // Found by the newest and by searches of any case, in UTF-8.
    const Reply list = get(port, "/api/packs?sort=new");
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(lines(list.body).size(), 1u) << list.body;
    const std::vector<std::string> f = fields(lines(list.body)[0]);
    // Going by the checks in this test, the eleven fields are: code, name, title, author, version,
    // stages, downloads, players, clears, likes, and a date of 20 characters.
    ASSERT_EQ(f.size(), 11u) << list.body;
    EXPECT_EQ(f[0], code);
    EXPECT_EQ(f[1], "castle");
    EXPECT_EQ(f[2], "Château du Ciel");
    EXPECT_EQ(f[3], "Ёжик");
    EXPECT_EQ(f[4], "1");
    EXPECT_EQ(f[5], "2");
    EXPECT_EQ(f[10].size(), 20u) << "an ISO 8601 date: " << f[10];
    // Each search, under any sort order, finds exactly this one pack.
    for (const char* q : {"q=CH%C3%82TEAU", "q=%D1%91%D0%B6%D0%B8%D0%BA", "q=castle&sort=popular", "q=ciel&sort=liked"})
        EXPECT_EQ(codesListed(q), std::vector<std::string>{code}) << q;
    EXPECT_TRUE(codesListed("q=dungeon").empty());
    // With one pack, page 1 lies past the end and comes back empty, while an unknown sort gives
    // 400.
    EXPECT_TRUE(codesListed("page=1").empty());
    EXPECT_EQ(get(port, "/api/packs?sort=oldest").status, 400);

    // Downloaded byte for byte, counted once per address and day.
    for (const char* from : {"127.0.0.1", "127.0.0.1", "127.0.0.2"}) {
        // There are three downloads from two addresses, and each returns the uploaded bytes.
        const Reply d = get(port, "/api/pack/" + code, from);
        ASSERT_EQ(d.status, 200);
        EXPECT_EQ(d.body, zip1) << "byte for byte";
        EXPECT_EQ(d.headers.at("content-type"), "application/zip");
    }
    EXPECT_EQ(fields(lines(get(port, "/api/packs").body)[0])[6], "2") << "downloads";
    // An unknown code, a version never published, a path that climbs out of the directory and
    // version 0 each give 404.
    for (const std::string& path : std::vector<std::string>{"/api/pack/HHHHHH", "/api/pack/" + code + "/2", "/api/pack/../../etc/passwd",
                                   "/api/pack/" + code + "/0"})
        EXPECT_EQ(get(port, path).status, 404) << path;

    // Player B may like only after a clear.
    const std::string like = registration("player", PASSWORD);
    // Before any clear, liking is refused with 403. A wrong password gives 401 instead.
    Reply liked = post(port, "/api/pack/" + code + "/like", like);
    EXPECT_EQ(liked.status, 403);
    EXPECT_EQ(liked.body, "refused: clear a stage of this pack first\n");
    EXPECT_EQ(post(port, "/api/pack/" + code + "/like", registration("player", "wrong-password")).status, 401);

    // B clears stage 0 by a run and shares it; the pack's board ranks it.
    const runs::Run run = walkingRun(packs::readPackStage(pack, 0));
    const std::string runText = runs::formatRun(run);
    const std::string runForm = registration("player", PASSWORD) + "&pack=" + code + "&run=" + percentEncode(runText);
    const Reply kept = post(port, "/api/runs", runForm);
    ASSERT_EQ(kept.status, 200) << kept.body;
    // The reply echoes stage 0, the run's own frame count, and rank 1 on the pack's board.
    EXPECT_EQ(kept.body.rfind("accepted stage=0 frames=" + std::to_string(run.time) + " rank=1\n", 0), 0u) << kept.body;
    const Reply board = get(port, "/api/board/pack/" + code + "/0");
    ASSERT_EQ(board.status, 200);
    EXPECT_NE(board.body.find("player"), std::string::npos) << board.body;
    EXPECT_EQ(lines(board.body).size(), 1u) << board.body;
    // Rank 1 returns the exact run text that was sent; rank 2 and stage 7 of a two-stage pack do
    // not exist.
    EXPECT_EQ(get(port, "/api/run/pack/" + code + "/0/1").body, runText);
    EXPECT_EQ(get(port, "/api/run/pack/" + code + "/0/2").status, 404);
    EXPECT_EQ(get(port, "/api/board/pack/" + code + "/7").status, 404);
    EXPECT_EQ(get(port, "/api/board/pack/" + code + "/0?around=player").status, 200);
    // A run with other floats than the pack's is refused.
    const Reply floats = post(port, "/api/runs",
                              registration("other", PASSWORD) + "&pack=" + code + "&run=" +
                                  percentEncode(runs::formatRun([&] {
                                      // The copy differs from the accepted run only in floats, and
                                      // the refusal's body names that field.
                                      runs::Run r = run;
                                      r.floats = 3;
                                      return r;
                                  }())));
    EXPECT_EQ(floats.status, 422) << floats.body;
    EXPECT_NE(floats.body.find("floats"), std::string::npos) << floats.body;

    // Both likes return 200 with the count still at 1.
    for (int i = 0; i < 2; ++i) {
        liked = post(port, "/api/pack/" + code + "/like", like);
        EXPECT_EQ(liked.status, 200);
        EXPECT_EQ(liked.body, "liked likes=1\n") << "a repeated like changes nothing";
    }
    // One clear by one player who liked once gives 1 in each of the players, clears and likes
    // fields.
    const std::vector<std::string> counted = fields(lines(get(port, "/api/packs?sort=liked").body)[0]);
    EXPECT_EQ(counted[7], "1") << "players";
    EXPECT_EQ(counted[8], "1") << "clears";
    EXPECT_EQ(counted[9], "1") << "likes";

    // Version 2 under the same code; version 1 stays downloadable.
    pack.title = "Château du Ciel II";
    // The changed title alters pack.ini, so the new export differs from zip1. The check after it
    // makes sure the second publish really uploads new bytes.
    ASSERT_TRUE(packs::savePackIni(pack, why)) << why;
    ASSERT_TRUE(packs::exportPack(pack, zipPath.string(), why)) << why;
    const std::string zip2 = testing_support::readFile(zipPath);
    ASSERT_NE(zip1, zip2);
    const Reply again = publish(port, "maker", PASSWORD, zip2);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.body.rfind("published pack=" + code + " version=2 stages=2\n", 0), 0u) << again.body;
    // The bare path serves the latest version, and each version stays reachable by its number. The
    // list now shows version 2.
    EXPECT_EQ(get(port, "/api/pack/" + code).body, zip2);
    EXPECT_EQ(get(port, "/api/pack/" + code + "/1").body, zip1);
    EXPECT_EQ(get(port, "/api/pack/" + code + "/2").body, zip2);
    EXPECT_EQ(fields(lines(get(port, "/api/packs").body)[0])[4], "2");
    // The stage did not change: its board carried over.
    EXPECT_NE(get(port, "/api/board/pack/" + code + "/0").body.find("player"), std::string::npos);
    // Another maker's pack of the same name is another pack.
    const Reply others = publish(port, "other", PASSWORD, zip1);
    ASSERT_EQ(others.status, 200) << others.body;
    EXPECT_NE(valueOf(others.body, "pack"), code);

    // Taken down by the operator from another process: gone at once.
    EXPECT_EQ(admin("take-down " + code), "pack " + code + " taken down\n");
    EXPECT_EQ(get(port, "/api/pack/" + code).status, 404);
    EXPECT_EQ(get(port, "/api/pack/" + code + "/1").status, 404);
    EXPECT_EQ(codesListed("sort=new"), std::vector<std::string>{valueOf(others.body, "pack")});
    EXPECT_EQ(get(port, "/api/board/pack/" + code + "/0").status, 404);
    EXPECT_EQ(post(port, "/api/pack/" + code + "/like", like).status, 404);
    // put-back serves the latest version again. Taking down version 2 alone leaves version 1 as
    // the one served.
    EXPECT_EQ(admin("put-back " + code), "pack " + code + " put back\n");
    EXPECT_EQ(get(port, "/api/pack/" + code).body, zip2);
    EXPECT_EQ(admin("take-down " + code + " 2"), "version 2 of pack " + code + " taken down\n");
    EXPECT_EQ(get(port, "/api/pack/" + code).body, zip1) << "the latest version up";
    int status = 0;
    // An unknown code prints nothing and exits 1, and a missing argument exits 2.
    EXPECT_EQ(admin("take-down HHHHHH", &status), "");
    EXPECT_EQ(status, 1) << "nothing of that name";
    EXPECT_EQ(admin("take-down", &status), "");
    EXPECT_EQ(status, 2) << "a usage error";

    // The other commands, each printed and kept in the log.
    EXPECT_EQ(admin("remove-entry " + code + " 0 player"),
              "1 entry of \"player\" removed from the board of stage 0 of pack " + code + "\n");
    // After remove-entry, the board of stage 0 has no lines left.
    EXPECT_EQ(get(port, "/api/board/pack/" + code + "/0").body, "");
    // While the account is blocked its like gets 401, the same as a wrong password.
    EXPECT_EQ(admin("block player"), "account \"player\" blocked\n");
    EXPECT_EQ(post(port, "/api/pack/" + code + "/like", like).status, 401);
    EXPECT_EQ(admin("unblock player"), "account \"player\" unblocked\n");
    // The renamed account keeps no clear, because its only board entry was removed, so its like is
    // refused again with 403.
    EXPECT_EQ(admin("rename player runner"), "account \"player\" renamed \"runner\"\n");
    EXPECT_EQ(post(port, "/api/pack/" + code + "/like", registration("runner", PASSWORD)).status, 403)
        << "the removed entry's clear counts no more";
    // The two failed commands leave no log lines. That leaves seven: take-down, put-back,
    // take-down of version 2, remove-entry, block, unblock and rename, oldest first.
    const std::vector<std::string> log = lines(admin("log"));
    ASSERT_EQ(log.size(), 7u);
    EXPECT_NE(log[0].find("pack " + code + " taken down"), std::string::npos) << log[0];
    EXPECT_NE(log[6].find("renamed \"runner\""), std::string::npos) << log[6];
}

TEST_P(PackHubTest, PacksAreLimitedPerAccountAndPerAddress) {
    server.reset();
    // The server is restarted with per-account and per-address publish limits of 1 and 2, over the
    // window that the case comments call an hour.
    server = std::make_unique<Rankd>(work.path(), std::vector<std::string>{"--db", where, "--packs-per-account", "1,3600",
                                                                           "--packs-per-address", "2,3600"});
    port = server->port();
    ASSERT_GT(port, 0) << server->errorLog();
    const std::string zip = zipBytes(packFiles("castle", {0}));
    struct Case {
        const char* id;
        const char* from;
        int status;
    };
    const Case cases[] = {
        {"maker", "127.0.3.1", 200},
        {"maker", "127.0.3.2", 429},  // the account's one an hour, from anywhere
        {"player", "127.0.3.1", 200},
        {"other", "127.0.3.1", 429},  // the address's two an hour
        {"other", "127.0.3.3", 200},
    };
    for (const Case& c : cases) {
        const Reply r = publish(port, c.id, PASSWORD, zip, c.from);
        EXPECT_EQ(r.status, c.status) << c.id << " from " << c.from << ": " << r.body;
        // Each 429 reply must carry a Retry-After header.
        if (c.status == 429) {
            EXPECT_TRUE(r.headers.count("retry-after")) << c.id;
        }
    }
}

// Every TEST_P runs once per store, and nameOf puts the store's name in the test name.
INSTANTIATE_TEST_SUITE_P(Stores, PackHubTest, ::testing::Values("sqlite", "postgresql"), nameOf);

}  // namespace
