// Whatever a player puts in an ID reaches the pages and the logs only as
// text: no markup on a page, no line of its own in a log.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ranking_protocol.h"
#include "rankd_harness.h"
#include "support/work_dir.h"

using namespace rankd_test;

namespace {

// A log's text once it holds needle (5 s at most: a thread writes it).
std::string logWith(const Rankd& server, bool access, const std::string& needle) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string text;
    do {
        text = access ? server.accessLog() : server.errorLog();
        if (text.find(needle) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return text;
}

TEST(RankdEscaping, AnIdIsTextOnEveryPageThatShowsIt) {
    testing_support::WorkDir dir{"velmora-rankd-escape"};
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    struct Case {
        std::string id;
        std::string escaped;
    };
    const Case cases[] = {
        {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
        {"a\"b'c&d", "a&quot;b&#39;c&amp;d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<std::pair<std::string, Reply>> pages;
        pages.emplace_back("account created", post(server.port(), RANKING_REGISTER_PATH, registration(c.id, "pass-word-1")));
        pages.emplace_back("ID taken", post(server.port(), RANKING_REGISTER_PATH, registration(c.id, "pass-word-2")));
        ASSERT_EQ(numbers(post(server.port(), RANKING_UPLOAD_PATH, uploadForm(c.id, "pass-word-1", 900)).body).size(),
                  static_cast<std::size_t>(UPLOAD_REPLY_NUMBERS));
        // A refused password shows the ID typed again, in the form.
        pages.emplace_back("password refused", post(server.port(), RANKING_REGISTER_PATH, registration(c.id + "2", "short")));
        pages.emplace_back("overall rankings", roundTrip(server.port(), request("GET", "/usercreate/ranking/")));
        pages.emplace_back("stage 1 rankings", roundTrip(server.port(), request("GET", "/usercreate/ranking/1")));
        pages.emplace_back("Japanese rankings", roundTrip(server.port(), request("GET", "/usercreate/ranking/?lang=ja")));
        pages.emplace_back("ID taken, in Japanese",
                           roundTrip(server.port(), request("POST", RANKING_REGISTER_PATH, registration(c.id, "pass-word-2"),
                                                            "Accept-Language: ja\r\n")));
        for (const auto& [name, page] : pages) {
            SCOPED_TRACE(name);
            EXPECT_NE(page.status, 0);
            EXPECT_NE(page.body.find(c.escaped), std::string::npos) << page.body;
            EXPECT_EQ(page.body.find(c.id), std::string::npos) << "markup from an ID: " << page.body;
        }
    }
}

TEST(RankdEscaping, ANewlineNeverStartsALineOfALog) {
    testing_support::WorkDir dir{"velmora-rankd-newline"};
    Rankd server(dir.path(), {});
    ASSERT_GT(server.port(), 0);
    // A failed login names its ID in the error log; a path shows in the
    // access log (the server gets the newline decoded from %0A).
    EXPECT_EQ(post(server.port(), RANKING_UPLOAD_PATH, uploadForm("first\nvelmora-rankd: forged", "any-password", 1)).body,
              "N");
    EXPECT_EQ(roundTrip(server.port(), request("GET", "/usercreate/ranking/%0Aforged-request")).status, 404);

    const std::string errors = logWith(server, false, "failed login");
    EXPECT_NE(errors.find("failed login for \"first\\x0avelmora-rankd: forged\""), std::string::npos) << errors;
    const std::string access = logWith(server, true, "forged-request");
    EXPECT_NE(access.find("/usercreate/ranking/\\x0aforged-request"), std::string::npos) << access;
    for (const std::string& log : {errors, access}) {
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);) {
            EXPECT_NE(line.rfind("velmora-rankd: forged", 0), 0u) << line;
            EXPECT_NE(line.rfind("forged-request", 0), 0u) << line;
        }
    }
}

}  // namespace
