// The time boards of velmora-rankd, as a program on each store: runs
// uploaded and played again by the server, an account's best kept, every
// refusal said, the boards and their runs served, and two processes on one
// PostgreSQL database seeing each other's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "frame/run_file.h"
#include "pg_server.h"
#include "protocol/ranking_protocol.h"
#include "rankd_harness.h"
#include "rules/stage.h"
#include "run_files.h"
#include "support/work_dir.h"

using namespace rankd_test;

namespace {

// The one password every account here is registered with; only the refusal and login-limit tests
// send another.
constexpr const char* PASSWORD = "racing-password";
// Where run files are posted; score uploads go to RANKING_UPLOAD_PATH instead.
constexpr const char* RUNS_PATH = "/api/runs";

// SQLite takes a file in the test's own folder. PostgreSQL gets a new database from the shared
// server on each call, so tests do not share rows. An empty result means that server is not
// available, and SetUp reports its error.
std::string storeAddress(const std::string& kind, const std::filesystem::path& dir) {
    if (kind == "sqlite") return (dir / "rankd.db").string();
    PgServer& pg = PgServer::shared();
    return pg.ok() ? pg.newDatabase() : "";
}

Reply get(int port, const std::string& path) { return roundTrip(port, request("GET", path)); }

Reply upload(int port, const std::string& id, const std::string& run, const char* from = "127.0.0.1",
             const std::string& password = PASSWORD) {
    return post(port, RUNS_PATH, runForm(id, password, run), from);
}

// A registration that does not answer 200 fails the test and names the ID.
void registerIds(int port, const std::vector<std::string>& ids) {
    for (const std::string& id : ids)
        ASSERT_EQ(postPatiently(port, RANKING_REGISTER_PATH, registration(id, PASSWORD)).status, 200) << id;
}

struct Line {
    long long rank = 0;
    std::string name;
    long long frames = 0;
    int floats = -1, outfit = -1;
    std::string date;
};

// The lines of a board reply; a line of any other shape fails the test.
std::vector<Line> lines(const std::string& body) {
    std::vector<Line> out;
    std::istringstream in(body);
    std::string text;
    // Six tab-separated fields: rank, a name with no tab, frames, one digit each for floats and
    // outfit, and a UTC time in ISO 8601 form ending in Z.
    const std::regex shape("(\\d+)\\t([^\\t]+)\\t(\\d+)\\t(\\d)\\t(\\d)\\t(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)");
    while (std::getline(in, text)) {
        std::smatch m;
        // A bad line is recorded and skipped, so every bad line of a reply is reported in one run.
        if (!std::regex_match(text, m, shape)) {
            ADD_FAILURE() << "not a board line: " << text;
            continue;
        }
        out.push_back({std::stoll(m[1]), m[2], std::stoll(m[3]), std::stoi(m[4]), std::stoi(m[5]), m[6]});
    }
    return out;
}

// When the body has no newline, find gives npos and substr returns the whole body.
std::string firstLine(const std::string& body) { return body.substr(0, body.find('\n')); }

class RunBoards : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // A non-empty error means the sample runs of stage 0 could not be built, and no case here
        // can run without them.
        ASSERT_TRUE(runs.error.empty()) << runs.error;
        where = storeAddress(GetParam(), dir.path());
        ASSERT_FALSE(where.empty()) << PgServer::shared().error();
    }
    const StageZeroRuns& runs = stageZeroRuns();
    testing_support::WorkDir dir{"velmora-rankd-boards"};
    std::string where;
};

// Names each instance after its store, giving the suffixes sqlite and postgresql.
std::string nameOf(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

TEST_P(RunBoards, AnAccountKeepsItsBestRunRankedByItsTrueTime) {
    // The server runs in the test's folder on the chosen store. A port of 0 or below means it did
    // not start, and its error log is shown.
    Rankd server(dir.path(), {"--db", where});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    const int port = server.port();
    registerIds(port, {"runner", "editor"});
    const std::string f = std::to_string(runs.frames), slower = std::to_string(runs.slowerFrames),
                      faster = std::to_string(runs.fasterFrames);

    struct Step {
        const char* what;
        const char* id;
        std::string run;
        std::string reply;  // first line
        long long boardFrames;  // of runner's entry afterwards
        const std::string* download;  // rank 1's run file afterwards
    };
    // The steps build on each other, so their order matters. A "kept" reply reports the uploaded
    // run's frames with runner's standing rank, while the board keeps runner's best. Editor's
    // equal time ranks 2 because runner uploaded it first, and editor's faster run then takes rank
    // 1 and the rank-1 download.
    const Step steps[] = {
        {"a first clear", "runner", runs.slower, "accepted stage=0 frames=" + slower + " rank=1", runs.slowerFrames,
         &runs.slower},
        {"a better run replaces it", "runner", runs.clear, "accepted stage=0 frames=" + f + " rank=1", runs.frames,
         &runs.clear},
        {"a slower one is kept out", "runner", runs.slower, "kept stage=0 frames=" + slower + " rank=1", runs.frames,
         &runs.clear},
        {"the same time again is kept out", "runner", runs.clear, "kept stage=0 frames=" + f + " rank=1", runs.frames,
         &runs.clear},
        // An equal time ranks after the earlier upload.
        {"the same clear by another", "editor", runs.clear, "accepted stage=0 frames=" + f + " rank=2", runs.frames,
         &runs.clear},
        {"the best of the board", "editor", runs.faster, "accepted stage=0 frames=" + faster + " rank=1", runs.frames,
         &runs.faster},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Each step posts from loopback as its own ID, and only the first line of the reply is
        // compared.
        Reply r = upload(port, s.id, s.run);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(firstLine(r.body), s.reply);
        EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
        // The whole board is read after every upload, and runner's line is searched for in it.
        Reply board = get(port, "/api/board/0");
        ASSERT_EQ(board.status, 200);
        // Stays -1 when no line names runner, which fails the check below.
        long long runnerFrames = -1;
        for (const Line& l : lines(board.body))
            if (l.name == "runner") runnerFrames = l.frames;
        EXPECT_EQ(runnerFrames, s.boardFrames) << board.body;
        // Rank 1's file must come back byte for byte, whichever account holds that rank.
        Reply top = get(port, "/api/run/0/1");
        EXPECT_EQ(top.status, 200);
        EXPECT_EQ(top.body, *s.download) << "the run file exactly as uploaded";
    }
    // The kept reply says what stands.
    Reply kept = upload(port, "runner", runs.slower);
    // The text after the first line: best is runner's own best time, and entries is the number of
    // accounts on the board.
    EXPECT_EQ(kept.body.substr(kept.body.find('\n') + 1), "best=" + f + " entries=2\n");

    const std::vector<Line> board = lines(get(port, "/api/board/0").body);
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[0].rank, 1);
    EXPECT_EQ(board[0].name, "editor");
    EXPECT_EQ(board[0].frames, runs.fasterFrames);
    EXPECT_EQ(board[1].rank, 2);
    EXPECT_EQ(board[1].name, "runner");
    EXPECT_EQ(board[1].floats, 0);
    EXPECT_EQ(board[1].outfit, 0);
    EXPECT_EQ(get(port, "/api/run/0/2").body, runs.clear);
    // There are only two entries, so rank 3 has no run.
    EXPECT_EQ(get(port, "/api/run/0/3").status, 404);
    // The page names the outfit, in the reader's language.
    const struct {
        const char* accept;
        const char* outfit;
    } pages[] = {{"", "<td>Navy</td>"}, {"Accept-Language: ja-JP,ja;q=0.9,en;q=0.5\r\n", "<td>紺</td>"}};
    for (const auto& p : pages) {
        // The fourth argument of request is extra header text, which is empty for the default
        // page.
        const Reply page = roundTrip(port, request("GET", "/usercreate/times/1", "", p.accept));
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find(p.outfit), std::string::npos) << page.body;
        EXPECT_EQ(page.body.find("<td class=\"n\">0</td><td class=\"n\" title"), std::string::npos) << "a bare number";
    }
}

TEST_P(RunBoards, EveryRefusalSaysWhy) {
    Rankd server(dir.path(), {"--db", where});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    const int port = server.port();
    registerIds(port, {"cheat"});
    // A whole run padded past the cap with a comment the rules ignore.
    std::string huge = runs.clear + "# " + std::string(64 * 1024, 'x') + "\n";
    // Input into the eleventh minute (it would clear long before).
    const std::string long11 = runs.clear + std::to_string(10 * 3600 + 1) + " -\n";

    // reply is compared as a prefix, so the variable tail of a message, such as the frame a run
    // died at or the time it plays, is not checked.
    struct Case {
        const char* what;
        std::string form;
        int status;
        std::string reply;  // the start of the first line
    };
    // The line number expected for the overlong run is the count of newlines in long11. It ends
    // with a newline, so that count is the number of its last line, the one appended.
    const Case cases[] = {
        {"a run that dies", runForm("cheat", PASSWORD, runs.dies), 422, "refused: does not clear: dead after"},
        {"a cut run", runForm("cheat", PASSWORD, runs.cut), 422, "refused: does not clear: the input ends after"},
        {"another fingerprint", runForm("cheat", PASSWORD, withHeader(runs.clear, "fingerprint", "0123456789abcdef")),
         422, "refused: made for other rules or another stage (fingerprint 0123456789abcdef, this stage is " +
                  runs.fingerprint + ")"},
        {"seven floats", runForm("cheat", PASSWORD, withHeader(runs.clear, "floats", "7")), 422,
         "refused: floats 7 (the game gives at most 6)"},
        {"an outfit the game has not", runForm("cheat", PASSWORD, withHeader(runs.clear, "chara", "3")), 422,
         "refused: outfit 3"},
        {"a stage the server has not", runForm("cheat", PASSWORD, withHeader(withHeader(runs.clear, "stage", "77"),
                                                                              "fingerprint", "0000000000000000")),
         422, "refused: stage 77 is not on this server"},
        {"no run at all", runForm("cheat", PASSWORD, "hello\n"), 422, "refused: not a run: not a run file"},
        {"no run field", registration("cheat", PASSWORD), 422, "refused: not a run: empty"},
        {"more than ten minutes", runForm("cheat", PASSWORD, long11), 422,
         "refused: not a run: line " + std::to_string(std::count(long11.begin(), long11.end(), '\n')) +
             ": longer than ten minutes of play"},
        // Clears whose files misstate them: the game would refuse to Watch
        // or race them, so no board may serve them.
        {"a header time edited", runForm("cheat", PASSWORD, withHeader(runs.clear, "time", "1")), 422,
         "refused: claims 0:00.01, plays "},
        {"a frame count edited", runForm("cheat", PASSWORD, withHeader(runs.clear, "frames", "99")), 422,
         "refused: claims 99 frames of input"},
        {"input after the clear", runForm("cheat", PASSWORD, runs.afterClear), 422,
         "refused: input goes on for 40 frames after the clear"},
        {"a negative stage", runForm("cheat", PASSWORD, withHeader(runs.clear, "stage", "-1")), 422,
         "refused: not a run: line 2: stage -1 out of range"},
        {"a body over the cap", runForm("cheat", PASSWORD, huge), 413, "the run is over 64 KB"},
        {"a wrong password", runForm("cheat", "not-the-password", runs.clear), 401, "wrong ID or password"},
        {"an unknown ID", runForm("nobody", PASSWORD, runs.clear), 401, "wrong ID or password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = post(port, RUNS_PATH, c.form);
        EXPECT_EQ(r.status, c.status) << r.body;
        // substr cuts the first line to the prefix's length; a shorter line stays whole and so
        // fails the comparison.
        EXPECT_EQ(firstLine(r.body).substr(0, c.reply.size()), c.reply) << r.body;
    }
    // Nothing reached a board.
    for (int stage : {0, 4}) {
        // Both stages must answer 200 with an empty body.
        Reply board = get(port, "/api/board/" + std::to_string(stage));
        EXPECT_EQ(board.status, 200);
        EXPECT_EQ(board.body, "");
    }
    // A body announced over the cap is refused before it is sent.
    Conn conn(port);
    // The headers announce a million bytes and no body follows, so the 413 can only come from the
    // headers.
    conn.send(std::string("POST ") + RUNS_PATH + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\n");
    EXPECT_EQ(parseReply(conn.readReply(10000)).status, 413);
    // The same clear, honest, is taken.
    EXPECT_EQ(upload(port, "cheat", runs.clear).status, 200);
}

TEST_P(RunBoards, FailedLoginsAreLimitedAsForScoreUploads) {
    Rankd server(dir.path(), {"--db", where});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    const int port = server.port();
    registerIds(port, {"target"});
    // Ten wrong passwords for one account from one address are each answered 401.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(upload(port, "target", runs.clear, "127.0.9.1", "guess-" + std::to_string(i)).status, 401) << i;
    // The eleventh guess is cut off with 429 and a Retry-After of at least one.
    Reply limited = upload(port, "target", runs.clear, "127.0.9.1", "guess-x");
    EXPECT_EQ(limited.status, 429);
    EXPECT_GE(std::atoi(limited.headers["retry-after"].c_str()), 1);
    // The guessing address is shut out of the account on either kind of
    // upload (the buckets are the same); its owner, from another address,
    // is not.
    EXPECT_EQ(post(port, RANKING_UPLOAD_PATH, uploadForm("target", PASSWORD, 1), "127.0.9.1").status, 429);
    // The same account from another address with the right password is taken, so the limit is
    // keyed to the address as well as the account.
    EXPECT_EQ(upload(port, "target", runs.clear, "127.0.9.2").status, 200);
    // The log names both the account and the guessing address.
    EXPECT_NE(server.errorLog().find("failed login for \"target\" from 127.0.9.1"), std::string::npos);
    // The run accepted from the second address reached the board under the name target.
    EXPECT_NE(get(port, "/api/board/0").body.find("\ttarget\t"), std::string::npos);
}

TEST_P(RunBoards, UploadsThatWouldWaitTooLongAreAnswered503) {
    // One worker and a fifth of a second of queue.
    Rankd server(dir.path(), {"--db", where, "--hash-threads", "1", "--hash-wait", "200"});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    // Each client has its own address and an unregistered ID, so the login limit never triggers. A
    // request that gets the worker is answered 401, and one that would wait past the queue's limit
    // gets 503. Both kinds must appear.
    const int clients = 24;
    // replies is sized before any thread starts, so each thread writes only its own slot and the
    // vector never reallocates.
    std::vector<Reply> replies(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            const std::string from = "127.0.10." + std::to_string(i + 1);
            replies[i] = upload(server.port(), "who" + std::to_string(i), runs.clear, from.c_str());
        });
    for (auto& t : threads) t.join();
    int busy = 0, answered = 0;
    for (const Reply& r : replies) {
        if (r.status == 503) {
            ++busy;
            // r is const, so headers is read through count and at rather than operator[]. A
            // missing Retry-After reads as 0 and fails.
            EXPECT_GE(std::atoi(r.headers.count("retry-after") ? r.headers.at("retry-after").c_str() : "0"), 1);
        } else {
            EXPECT_EQ(r.status, 401) << r.body;
            ++answered;
        }
    }
    EXPECT_GT(busy, 0);
    EXPECT_GT(answered, 0);
}

TEST_P(RunBoards, BoardsRankTiesByUploadAndServeAroundANameAndEveryRun) {
    Rankd server(dir.path(), {"--db", where});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    const int port = server.port();
    // Thirteen players with the same time, one after the other; each file
    // carries its owner's note, so that a download shows whose it is.
    std::vector<std::string> ids;
    // p100 to p112 upload in this order, all with the same time.
    for (int i = 0; i < 13; ++i) ids.push_back("p" + std::to_string(100 + i));
    // Names that must survive a query string and a board line.
    ids.push_back("ナギサ");
    ids.push_back("x&y=z");
    registerIds(port, ids);
    std::vector<std::string> texts;
    for (const std::string& id : ids) {
        // The note makes every file distinct, so a download shows whose entry it is.
        texts.push_back(runs.clear + "# note by " + id + "\n");
        Reply r = upload(port, id, texts.back());
        ASSERT_EQ(r.status, 200) << r.body;
        // With equal times, each new upload ranks after all the earlier ones, so its rank is its
        // place in the list.
        EXPECT_EQ(firstLine(r.body), "accepted stage=0 frames=" + std::to_string(runs.frames) +
                                         " rank=" + std::to_string(texts.size()));
    }
    const std::vector<Line> board = lines(get(port, "/api/board/0").body);
    ASSERT_EQ(board.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(board[i].rank, static_cast<long long>(i + 1));
        EXPECT_EQ(board[i].name, ids[i]) << "equal times: the earlier upload first";
        // Every run file, those kept in memory and those read from the store.
        EXPECT_EQ(get(port, "/api/run/0/" + std::to_string(i + 1)).body, texts[i]) << i;
    }

    struct Around {
        std::string name;
        long long first, last;
    };
    // Fifteen entries, with up to five shown on either side. p106 is rank 7, so ranks 2 to 12;
    // p100 is rank 1, so 1 to 6; ナギサ is rank 14, so 9 to 15; x&y=z is rank 15, so 10 to 15.
    const Around cases[] = {{"p106", 2, 12}, {"p100", 1, 6}, {"ナギサ", 9, 15}, {"x&y=z", 10, 15}};
    for (const Around& c : cases) {
        SCOPED_TRACE(c.name);
        // Percent-encoding keeps & and = from splitting the query and carries the kana's bytes.
        Reply r = get(port, "/api/board/0?around=" + percentEncode(c.name));
        ASSERT_EQ(r.status, 200);
        const std::vector<Line> near = lines(r.body);
        ASSERT_EQ(near.size(), static_cast<std::size_t>(c.last - c.first + 1)) << r.body;
        EXPECT_EQ(near.front().rank, c.first);
        EXPECT_EQ(near.back().rank, c.last);
    }
    // A name with no entry on the board is answered 404.
    EXPECT_EQ(get(port, "/api/board/0?around=stranger").status, 404);
    // Only the stages the server has, named by the fingerprint runs carry.
    Reply stages = get(port, "/api/stages");
    // Only the first line is checked: stage 0 and its fingerprint, separated by a tab.
    EXPECT_EQ(stages.body.substr(0, stages.body.find('\n')), "0\t" + runs.fingerprint);
    // In order: an unknown stage, a stage that is not a number, rank 0, rank 16 past the fifteen
    // entries, and a run on an unknown stage.
    for (const char* path : {"/api/board/77", "/api/board/x", "/api/run/0/0", "/api/run/0/16", "/api/run/77/1"})
        EXPECT_EQ(get(port, path).status, 404) << path;
}

// Whatever is uploaded, a board serves only runs the game itself takes:
// every entry can be watched and raced, at the time the board shows.
TEST_P(RunBoards, EveryServedRunIsOneTheGameWatchesAndRaces) {
    Rankd server(dir.path(), {"--db", where});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    const int port = server.port();
    std::string noTime = runs.clear;
    // "# time " and "# note " are both seven characters, so the header line becomes a note and the
    // run claims no time.
    noTime.replace(noTime.find("# time "), 7, "# note ");
    struct Upload {
        const char* what;
        std::string run;
        int status;
    };
    const Upload uploads[] = {
        {"a header time edited", withHeader(runs.clear, "time", "1"), 422},
        {"a frame count edited", withHeader(runs.clear, "frames", "99"), 422},
        {"both edited", withHeader(withHeader(runs.clear, "time", "1"), "frames", "99"), 422},
        {"no time claimed", noTime, 422},
        {"input after the clear", runs.afterClear, 422},
        {"a slower clear", runs.slower, 200},
        {"the clear as kept", runs.clear, 200},
        {"a faster clear", runs.faster, 200},
        {"the clear with a note", runs.clear + "# note from the player\n", 200},
    };
    // One account per upload, so each accepted run gets its own entry instead of competing for one
    // account's best.
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < std::size(uploads); ++i) ids.push_back("u" + std::to_string(i));
    registerIds(port, ids);
    for (std::size_t i = 0; i < std::size(uploads); ++i) {
        SCOPED_TRACE(uploads[i].what);
        const Reply r = upload(port, ids[i], uploads[i].run);
        EXPECT_EQ(r.status, uploads[i].status) << r.body;
    }

    // The stage is read from the game's own data, so the check below uses the game's rules on the
    // served files.
    FolderStageReader reader(std::string(GAME_DIR) + "/data2");
    const StageBytes stage = readStage(reader, 0);
    const std::vector<Line> board = lines(get(port, "/api/board/0").body);
    // Four uploads were accepted, so the board holds four entries.
    EXPECT_EQ(board.size(), 4u);
    for (const Line& l : board) {
        SCOPED_TRACE(l.name);
        const Reply r = get(port, "/api/run/0/" + std::to_string(l.rank));
        ASSERT_EQ(r.status, 200);
        runs::Run run;
        std::string why;
        // checkRun must accept each served file, and the time it plays must equal the frames on
        // the board.
        EXPECT_EQ(runs::checkRun(r.body, 0, stage, run, why), runs::Load::OK) << why;
        EXPECT_EQ(run.time, l.frames) << "the time the board shows is the time the game plays";
    }
}

// Every RunBoards test runs once on each store.
INSTANTIATE_TEST_SUITE_P(Stores, RunBoards, ::testing::Values("sqlite", "postgresql"), nameOf);

// Polls a board until it holds the name (10 s at most).
bool boardLists(int port, const std::string& name) {
    // The other process's entry need not be visible at once, so the board is read again every 50
    // ms.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        for (const Line& l : lines(get(port, "/api/board/0").body))
            if (l.name == name) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(RunBoardsPostgres, ProcessesSharingADatabaseSeeEachOthersEntries) {
    const StageZeroRuns& runs = stageZeroRuns();
    ASSERT_TRUE(runs.error.empty()) << runs.error;
    testing_support::WorkDir dir{"velmora-rankd-boards-shared"};
    const std::string where = storeAddress("postgresql", dir.path());
    ASSERT_FALSE(where.empty()) << PgServer::shared().error();
    // Each server gets its own folder; only the database is shared.
    std::filesystem::create_directory(dir.path() / "a");
    std::filesystem::create_directory(dir.path() / "b");
    Rankd a(dir.path() / "a", {"--db", where});
    Rankd b(dir.path() / "b", {"--db", where});
    ASSERT_GT(a.port(), 0) << a.errorLog();
    ASSERT_GT(b.port(), 0) << b.errorLog();
    // Both accounts are registered only through a. beta later uploads through b, so b must find
    // the account in the shared database.
    registerIds(a.port(), {"alpha", "beta"});
    // b holds the empty board: a's notice must drop it.
    EXPECT_EQ(get(b.port(), "/api/board/0").body, "");

    ASSERT_EQ(firstLine(upload(a.port(), "alpha", runs.slower).body),
              "accepted stage=0 frames=" + std::to_string(runs.slowerFrames) + " rank=1");
    // Gives b up to ten seconds to list alpha; b must then also serve alpha's file.
    EXPECT_TRUE(boardLists(b.port(), "alpha")) << "b hears of a's entry";
    EXPECT_EQ(get(b.port(), "/api/run/0/1").body, runs.slower);
    // The first eight characters cover the rank, the name and the tab after it.
    EXPECT_EQ(firstLine(get(b.port(), "/api/board/0?around=alpha").body).substr(0, 8), "1\talpha\t");
    // A faster run through b: a ranks it first, and each process keeps the
    // account's best whichever one stored it.
    ASSERT_EQ(firstLine(upload(b.port(), "beta", runs.clear).body),
              "accepted stage=0 frames=" + std::to_string(runs.frames) + " rank=1");
    // a must list beta, which only b stored.
    ASSERT_TRUE(boardLists(a.port(), "beta"));
    const std::vector<Line> board = lines(get(a.port(), "/api/board/0").body);
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[0].name, "beta");
    EXPECT_EQ(get(a.port(), "/api/run/0/1").body, runs.clear);
    // beta's slower run through a is kept out, because a compares it with the best that b stored.
    EXPECT_EQ(firstLine(upload(a.port(), "beta", runs.slower).body),
              "kept stage=0 frames=" + std::to_string(runs.slowerFrames) + " rank=1");
    // Stored through one, seen through the other's pages too.
    const Reply page = get(b.port(), "/usercreate/times/1");
    EXPECT_NE(page.body.find("beta"), std::string::npos);
}

TEST(RunBoardsPostgres, BoardsComeFromMemoryWhileTheDatabaseIsAway) {
    const StageZeroRuns& runs = stageZeroRuns();
    ASSERT_TRUE(runs.error.empty()) << runs.error;
    testing_support::WorkDir dir{"velmora-rankd-boards-away"};
    PgServer& pg = PgServer::shared();
    const std::string where = storeAddress("postgresql", dir.path());
    ASSERT_FALSE(where.empty()) << pg.error();
    Rankd server(dir.path(), {"--db", where});
    ASSERT_GT(server.port(), 0) << server.errorLog();
    registerIds(server.port(), {"steady", "later"});
    // The board is kept as served while the database is up, to compare with what is served after
    // it stops.
    ASSERT_EQ(upload(server.port(), "steady", runs.slower).status, 200);
    const Reply board = get(server.port(), "/api/board/0");
    ASSERT_EQ(lines(board.body).size(), 1u);

    // Stops the shared PostgreSQL server; it is started again below, since the other PostgreSQL
    // tests use it too.
    ASSERT_TRUE(pg.stop());
    const std::pair<const char*, std::string> served[] = {
        {"/api/board/0", "steady"}, {"/api/run/0/1", runs.slower}, {"/usercreate/times/1", "steady"}};
    // Each read must still answer 200 and hold the entry: the board, rank 1's run and the page.
    for (const auto& [path, holds] : served) {
        SCOPED_TRACE(path);
        const Reply r = get(server.port(), path);
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find(holds), std::string::npos) << r.body;
    }
    // The board served without the database must be byte for byte the one served before.
    EXPECT_EQ(get(server.port(), "/api/board/0").body, board.body);
    // An upload cannot be kept meanwhile, and says so.
    EXPECT_EQ(upload(server.port(), "steady", runs.clear).status, 500);

    // Back again: the server reconnects by itself.
    ASSERT_TRUE(pg.start()) << pg.error();
    // later's clear beats steady's slower run, so it takes rank 1, and the board then holds both
    // entries.
    EXPECT_EQ(firstLine(upload(server.port(), "later", runs.clear).body),
              "accepted stage=0 frames=" + std::to_string(runs.frames) + " rank=1");
    EXPECT_EQ(lines(get(server.port(), "/api/board/0").body).size(), 2u);
}

}  // namespace
