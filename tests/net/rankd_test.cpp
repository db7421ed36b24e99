// velmora-rankd's store and its guards: what lands in the SQLite file, IDs
// made of SQL's own signs, stores it must not touch, and form bounds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "net/net.h"
#include "net/ranking_parse.h"
#include "rank_server.h"

namespace fs = std::filesystem;

namespace {

class RankdStore : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velmora-rankd-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        db = dir / "rankd.db";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Every file SQLite may have written for the store.
    std::string storeBytes() const {
        std::string all;
        for (const char* suffix : {"", "-journal", "-wal"}) all += fileBytes(db.string() + suffix);
        return all;
    }

    fs::path dir, db;
};

std::string encode(const std::string& s) { return formEncode(s.c_str()); }

std::string registration(const std::string& id, const std::string& pw) {
    return "id=" + encode(id) + "&password=" + encode(pw);
}

// An upload with score on stage 0 and nothing elsewhere.
std::string upload(const std::string& id, const std::string& pw, int score) {
    auto list = [](int first, int rest) {
        std::string s = std::to_string(first);
        for (int i = 1; i < 20; ++i) s += "," + std::to_string(rest);
        return s;
    };
    return registration(id, pw) + "&maxScore=" + std::to_string(score) + "&playTime=10&totalRetry=1" +
           "&stageScore=" + list(score, 0) + "&stagePlay=" + list(1, 0) + "&stageDeath=" + list(1, 0) +
           "&stageMinRetry=" + list(0, 9999);
}

// The names of the overall score list, best first.
std::vector<std::string> overallNames(int port) {
    int status = 0;
    std::string reply = postForm(port, "/usercreate/getcommonscore_v21.php", "name=123", &status);
    RankList lists[RANK_TOTAL_CATEGORIES];
    std::vector<std::string> names;
    if (status != 200 || parseCommonReply(reply.c_str(), reply.size(), lists) != 3) return names;
    for (int i = 0; i < lists[0].count; ++i) names.push_back(lists[0].name[i]);
    return names;
}

// The distinct password hashes in the store's bytes (an updated row may
// leave an old copy of its hash in free space).
std::set<std::string> hashesIn(const std::string& bytes) {
    // $argon2id$v=19$m=...,t=...,p=...$SALT$HASH, HASH being 32 bytes in 43 signs.
    const std::string mark = "$argon2id$";
    std::set<std::string> out;
    for (std::size_t at = bytes.find(mark); at != std::string::npos; at = bytes.find(mark, at + 1)) {
        std::size_t end = at + mark.size();
        for (int i = 0; i < 3 && end != std::string::npos; ++i) end = bytes.find('$', end + (i ? 1 : 0));
        if (end == std::string::npos || end + 44 > bytes.size()) continue;
        out.insert(bytes.substr(at, end + 44 - at));
    }
    return out;
}

TEST_F(RankdStore, KeepsNoPasswordInClearAndSaltsEachHash) {
    struct Account {
        std::string id, password;
    };
    // Two accounts share a password: their hashes must still differ.
    const Account accounts[] = {
        {"alpha", "Tr0ub4dor&3"}, {"beta", "correct horse"}, {"gamma", "correct horse"}, {"delta", "p4ss-w0rd"}};
    {
        RankServer server(db);
        ASSERT_GT(server.port(), 0);
        for (const Account& a : accounts) {
            SCOPED_TRACE(a.id);
            int status = 0;
            postForm(server.port(), "/usercreate/", registration(a.id, a.password), &status);
            ASSERT_EQ(status, 200);
            std::string reply = postForm(server.port(), "/usercreate/setscore_v21.php", upload(a.id, a.password, 7), &status);
            int numbers[UPLOAD_REPLY_MAX];
            EXPECT_EQ(parseUploadReply(reply.c_str(), reply.size(), numbers), 84) << reply;
        }
    }
    std::string bytes = storeBytes();
    ASSERT_EQ(bytes.rfind("SQLite format 3", 0), 0u) << "the store is an SQLite file";
    for (const Account& a : accounts) {
        SCOPED_TRACE(a.id);
        EXPECT_NE(bytes.find(a.id), std::string::npos) << "the ID is kept as it is";
        EXPECT_EQ(bytes.find(a.password), std::string::npos) << "the password is not";
        EXPECT_EQ(bytes.find(encode(a.password)), std::string::npos);
    }
    EXPECT_EQ(hashesIn(bytes).size(), std::size(accounts));
}

TEST_F(RankdStore, SqlSignsInAnIdAreStoredAndCheckedAsPlainText) {
    RankServer server(db);
    ASSERT_GT(server.port(), 0);
    int status = 0;
    postForm(server.port(), "/usercreate/", registration("victim", "victim-pass"), &status);
    ASSERT_EQ(status, 200);

    // Each ID is a valid one (printable, no spaces or commas) that would
    // change a statement built by pasting text.
    const std::string ids[] = {"o'neil", "semi;colon", "x'OR'1'='1", "');DROP/**/TABLE/**/account;--",
                               "\"quoted\"", "back\\slash", "100%_"};
    int score = 100;
    std::vector<std::string> expected;
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        std::string pw = "password-" + std::to_string(score);
        postForm(server.port(), "/usercreate/", registration(id, pw), &status);
        ASSERT_EQ(status, 200);
        postForm(server.port(), "/usercreate/", registration(id, "another"), &status);
        EXPECT_EQ(status, 409) << "the same ID, byte for byte, is taken";

        std::string wrong = postForm(server.port(), "/usercreate/setscore_v21.php", upload(id, "victim-pass", 1), &status);
        EXPECT_EQ(wrong, "N") << "another account's password does not open this one";
        std::string reply = postForm(server.port(), "/usercreate/setscore_v21.php", upload(id, pw, score), &status);
        int numbers[UPLOAD_REPLY_MAX];
        ASSERT_EQ(parseUploadReply(reply.c_str(), reply.size(), numbers), 84) << reply;
        EXPECT_EQ(numbers[0], score);
        expected.insert(expected.begin(), id);
        score += 100;
    }
    // IDs that only look like a way into another account find nothing.
    for (const char* id : {"victim'--", "x'OR'1'='1'--", "victim';--", "%", "_ictim"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(postForm(server.port(), "/usercreate/setscore_v21.php", upload(id, "victim-pass", 1), &status), "N");
    }
    // Every name comes back as it was typed (best first); the victim never
    // uploaded, so it is not listed.
    EXPECT_EQ(overallNames(server.port()), expected);
}

TEST_F(RankdStore, LeavesAFileThatIsNoRankingStoreAlone) {
    // A text store of an earlier server, and plain junk: refused, unchanged.
    const std::string contents[] = {
        "velmora-rankd 1\npilot 00ff 00ff 100000 1 5 5 5" + std::string(80, ' ') + "\n",
        std::string(4096, 'x'),
    };
    for (const std::string& content : contents) {
        std::ofstream(db, std::ios::binary | std::ios::trunc) << content;
        {
            RankServer server(db);
            EXPECT_EQ(server.port(), 0) << "the server must not start on it";
        }
        EXPECT_EQ(fileBytes(db), content);
    }
}

TEST_F(RankdStore, BoundsTheFieldsOfAForm) {
    RankServer server(db);
    ASSERT_GT(server.port(), 0);
    std::string many;
    for (int i = 0; i < 17; ++i) many += "&f" + std::to_string(i) + "=1";
    struct Case {
        const char* what;
        std::string form;
        int status;
    };
    const Case cases[] = {
        {"a long unknown field", "id=ok1&password=abcdefgh&note=" + std::string(256, 'n'), 200},
        {"a field over 256 bytes", "id=ok2&password=abcdefgh&note=" + std::string(257, 'n'), 400},
        {"a field name over 256 bytes", "id=ok3&password=abcdefgh&" + std::string(257, 'k') + "=1", 400},
        {"seventeen fields", "id=ok4&password=abcdefgh" + many, 400},
        {"decoding counts, not the encoded size", "id=ok5&password=abcdefgh&note=" + [] {
             std::string s;
             for (int i = 0; i < 100; ++i) s += "%41";
             return s;
         }(), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        postForm(server.port(), "/usercreate/", c.form, &status);
        EXPECT_EQ(status, c.status);
    }
    // The same bound on the game's upload, before any account is looked up.
    int status = 0;
    std::string reply = postForm(server.port(), "/usercreate/setscore_v21.php",
                                 upload("ok1", "abcdefgh", 5) + many, &status);
    EXPECT_EQ(status, 400) << reply;
    reply = postForm(server.port(), "/usercreate/setscore_v21.php", upload("ok1", "abcdefgh", 5), &status);
    EXPECT_EQ(status, 200);
    EXPECT_NE(reply, "N");
}

}  // namespace
