// The packs screen against a pack hub with scripted replies, driven frame
// by frame with scripted input on the headless kit: the ONLINE list in its
// three orders, searched and paged; a card installed and later updated in
// one press, the player's progress kept; every failure one line; a pack of
// the player's own shared with the account; a hub pack liked after a clear.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <string>
#include <vector>

#include "frame/progress.h"
#include "frame/settings.h"
#include "menu_harness.h"
#include "net/board.h"
#include "net/hub.h"
#include "net/world.h"
#include "net/loopback_server.h"
#include "net/ranking_server.h"
#include "packs/pack_fixture.h"
#include "packs/pack_words.h"
#include "platform/headless.h"
#include "scenes/packs_screen.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;

// The hub code that every scripted reply and request path in these tests uses; the paths spell it
// out, so the two must match.
const char* const CODE = "K7M3XR";

// A listed pack's line as the hub writes it.
std::string listLine(const std::string& code, const std::string& name, const std::string& title, int version,
                     int stages, int likes = 0) {
    // Tab-separated fields in order: code, name, title, a fixed author, version, stage count,
    // three fixed numbers, likes and a fixed last field, ended by a newline.
    return code + "\t" + name + "\t" + title + "\tSomeone\t" + std::to_string(version) + "\t" +
           std::to_string(stages) + "\t3\t2\t5\t" + std::to_string(likes) + "\t2026-12-14\n";
}

// The zip a maker exports of a proven pack "castle" of the given stages.
std::string castleZip(std::initializer_list<int> stages) {
    // The maker's folder exists only within this call, so the zip is read back before it goes;
    // tests call this before begin() makes the player's folder.
    pack_test::PlayerFolder maker;
    packs::Pack p = pack_test::makePack(maker, "castle", stages);
    std::string why;
    const fs::path zip = maker.path("castle.zip");
    EXPECT_TRUE(packs::exportPack(p, zip.string(), why)) << why;
    return testing_support::readFile(zip);
}

// Installs the zip as the hub's pack CODE, version 1.
void installFromHub(const pack_test::PlayerFolder& folder, const std::string& zip) {
    folder.write("hub.zip", zip);
    std::string message, name;
    // HubOrigin marks the install as the hub's pack CODE at version 1.
    const packs::HubOrigin origin{CODE, 1};
    // An ASSERT in a void helper returns from the helper only; the calling test goes on.
    ASSERT_TRUE(packs::installZip(folder.path("hub.zip").string(), message, &name, &origin)) << message;
}

// An absent file reads as empty text, so a missing file can still be compared.
std::string fileText(const fs::path& p) { return fs::exists(p) ? testing_support::readFile(p) : std::string(); }

class PacksOnlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loopback server must have bound a port before any test points the game at it.
        // English texts let each message be compared with its english string.
        ASSERT_GT(server.port(), 0);
        language::setEnglishForTests(true);
    }
    void TearDown() override {
        // kit::end closes the backend that begin() or the test opened; the player's folder goes
        // last.
        kit::end();
        language::setEnglishForTests(false);
        folder.reset();
    }
    // The player's folder, made after any maker's folder has gone.
    void begin(std::vector<std::string> typed = {}) {
        // emplace replaces any earlier player folder. o.input copies steps, so keys() must come
        // before begin() for its presses to be seen; typed is the text handed to text entry, which
        // the search row takes.
        folder.emplace();
        menu_test::freshGame();
        setRankingServer("127.0.0.1", server.port());
        kit::HeadlessOptions o;
        o.input = steps;
        o.typed = std::move(typed);
        kit::selectHeadlessBackend(o);
        ASSERT_EQ(kit::init(), 0);
    }
    void account() {
        std::strcpy(netId, "mika");
        std::strcpy(netPassword, "secret");
    }
    // Presses each key word in turn, one every ten frames from frame 10;
    // done() runs the screen through the next one.
    void keys(std::initializer_list<std::uint32_t> words) {
        // Each word becomes a press on frame f and a release on f + 1; three words press at 10, 20
        // and 30.
        long long f = 10;
        for (std::uint32_t w : words) {
            steps.push_back({f, w, false});
            steps.push_back({f + 1, 0, false});
            f += 10;
        }
    }
    void frames(CscenePacks& screen, int n) {
        // One frame of the window's loop: messages, clear, update, draw, flip.
        for (int i = 0; i < n; ++i) {
            kit::processMessage();
            kit::clearScreen();
            screen.update();
            screen.draw();
            kit::flip();
        }
    }
    // Opens the screen and runs it past the first press.
    void openScreen(CscenePacks& screen) {
        screen.enter();
        // Twelve frames, 0 to 11, take the first press at 10 and its release at 11.
        frames(screen, 12);
    }
    // Ten frames from where the last call stopped take exactly the next press: after openScreen,
    // frames 12 to 21 hold the press at 20.
    void next(CscenePacks& screen) { frames(screen, 10); }
    std::vector<std::string> targets() {
        std::vector<std::string> out;
        // Verb and full target, query included, in the order the server received them.
        for (const ReceivedRequest& r : server.requests()) out.push_back(r.verb + " " + r.target);
        return out;
    }

    // Answers with scripted replies: push adds one for a later request, and always sets one that
    // keeps answering.
    LoopbackServer server;
    std::vector<kit::InputStep> steps;
    std::optional<pack_test::PlayerFolder> folder;
};

TEST_F(PacksOnlineTest, TheListInEachOrderSearchedAndPaged) {
    std::string page;
    // A full page of PACKS_PER_PAGE lines with codes ending 00, 01 and so on; the checks below
    // take that as twenty.
    for (int i = 0; i < hub::PACKS_PER_PAGE; ++i)
        page += listLine("ABC3460" + std::to_string(i / 10) + std::to_string(i % 10), "p" + std::to_string(i),
                         "Pack " + std::to_string(i), 1, 2);
    // Every list request gets this same page, whatever its order, search or page.
    server.always({200, page, {}, "/api/packs"});
    // ONLINE (the only row), order to popular, liked, back to newest; the
    // search; down past the twenty cards to the next page; back.
    keys({kit::IN_BUTTON1, kit::IN_RIGHT, kit::IN_RIGHT, kit::IN_RIGHT, kit::IN_BUTTON1, kit::IN_UP, kit::IN_BUTTON1,
          kit::IN_BUTTON2});
    begin({"お城"});
    CscenePacks screen;
    openScreen(screen);
    ASSERT_EQ(screen.mode(), CscenePacks::MODE_ONLINE);
    EXPECT_EQ(screen.online().listed().size(), 20u);
    EXPECT_EQ(screen.message(), "");
    EXPECT_EQ(screen.rowCount(), 22) << "the search, twenty cards and the next page";
    // Each RIGHT moves the order on and fetches the list again, ending back at newest.
    for (hub::Sort s : {hub::Sort::POPULAR, hub::Sort::LIKED, hub::Sort::NEW}) {
        next(screen);
        EXPECT_EQ(screen.online().sort(), s);
    }
    next(screen);  // the search typed
    EXPECT_EQ(screen.online().search(), "お城");
    // The cursor wraps from the search row, 0, to the next-page row, 21.
    next(screen);  // up from the search: the last row, the next page
    EXPECT_EQ(screen.cursor(), 21);
    next(screen);
    EXPECT_EQ(screen.online().page(), 1);
    // Page 1 adds a previous-page row: twenty cards plus search, previous and next make 23.
    EXPECT_EQ(screen.rowCount(), 23) << "the previous page too";
    next(screen);
    EXPECT_EQ(screen.mode(), CscenePacks::MODE_LIST);
    EXPECT_EQ(screen.cursor(), 0) << "back on the ONLINE row";
    // The search text goes out percent-encoded, and the next page keeps both the order and the
    // search.
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             "GET /api/packs?sort=new&page=0",
                             "GET /api/packs?sort=popular&page=0",
                             "GET /api/packs?sort=liked&page=0",
                             "GET /api/packs?sort=new&page=0",
                             "GET /api/packs?sort=new&q=%E3%81%8A%E5%9F%8E&page=0",
                             "GET /api/packs?sort=new&q=%E3%81%8A%E5%9F%8E&page=1",
                         }));
}

TEST_F(PacksOnlineTest, EveryFailureOfTheListIsOneLine) {
    struct Case {
        const char* what;
        ScriptedReply reply;
        // Silent cases push no reply; the game is pointed instead at a port nothing listens on.
        bool silent;
        language::Text line;
    };
    // A 500 fails even with a valid body, and an over-long reply or a title with a control byte
    // fails as junk rather than as a partial list.
    const Case cases[] = {
        {"nothing found", {200, ""}, false, hub::text::EMPTY},
        {"junk", {200, "<html>502 Bad Gateway</html>"}, false, hub::text::JUNK},
        {"a server error", {500, listLine(CODE, "castle", "Castle", 1, 2)}, false, hub::text::JUNK},
        {"more than a reply may hold", {200, std::string(hub::LIST_REPLY_MAX + 10, 'x')}, false, hub::text::JUNK},
        {"a hostile title", {200, listLine(CODE, "castle", "Castle\x1b[2J", 1, 2)}, false, hub::text::JUNK},
        {"no server", {}, true, hub::text::NO_ANSWER},
    };
    keys({kit::IN_BUTTON1});
    begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The closed port stays set after this, and this case is last in the table.
        if (c.silent) setRankingServer("127.0.0.1", closedPort());
        else server.push(c.reply);
        CscenePacks screen;
        // The kit restarts for each case, so the same script replays from frame 0 and the new
        // screen gets the press at 10.
        kit::end();
        kit::HeadlessOptions o;
        o.input = steps;
        kit::selectHeadlessBackend(o);
        ASSERT_EQ(kit::init(), 0);
        openScreen(screen);
        EXPECT_EQ(screen.mode(), CscenePacks::MODE_ONLINE);
        EXPECT_EQ(screen.message(), c.line.english);
        EXPECT_TRUE(screen.online().listed().empty());
        EXPECT_EQ(screen.rowCount(), 1) << "only the search";
    }
}

TEST_F(PacksOnlineTest, WhileTheListLoadsItSaysSoAndThePlayerCanLeave) {
    // A list that takes seconds to come, a byte at a time.
    const std::string slow = listLine(CODE, "castle", "Castle", 1, 2);
    // The third field splits the reply into one-byte pieces.
    server.push({200, slow, std::vector<std::size_t>(slow.size(), 1), "/api/packs"});
    keys({kit::IN_BUTTON1, kit::IN_BUTTON2});
    begin();
    // As in the window: the frame loop never waits for the network.
    kit::setHttpJobsWait(false);
    CscenePacks screen;
    openScreen(screen);
    ASSERT_EQ(screen.mode(), CscenePacks::MODE_ONLINE);
    // After the press at frame 10 the list is still in flight, and the message says so.
    EXPECT_TRUE(screen.online().loading());
    EXPECT_EQ(screen.message(), "Loading...");
    // Button two at frame 20 leaves while the list loads; the load is dropped and the message
    // cleared.
    next(screen);
    EXPECT_EQ(screen.mode(), CscenePacks::MODE_LIST) << "the player could not leave while the list loaded";
    EXPECT_FALSE(screen.online().loading());
    EXPECT_EQ(screen.message(), "");
}

TEST_F(PacksOnlineTest, ACardInstallsInOnePressAndANewerVersionUpdatesKeepingProgress) {
    // Version 1 has two stages and version 2 three; both zips are made before begin() makes the
    // player's folder.
    const std::string v1 = castleZip({0, 1}), v2 = castleZip({0, 1, 2});
    // Replies in request order: the list, then the pack's zip fetched by its code.
    server.push({200, listLine(CODE, "castle", "Title of castle", 1, 2), {}, "/api/packs"});
    server.push({200, v1, {}, "/api/pack/K7M3XR"});
    // ONLINE, down to the card, install; choose it again: installed already.
    keys({kit::IN_BUTTON1, kit::IN_DOWN, kit::IN_BUTTON1, kit::IN_BUTTON1, kit::IN_BUTTON2});
    begin();
    CscenePacks screen;
    openScreen(screen);
    // Frames 12 to 31 take the down at 20 and the install press at 30.
    next(screen);
    next(screen);
    ASSERT_TRUE(fs::exists(folder->path("packs/castle/proof/stage1.txt")));
    EXPECT_EQ(screen.message(), packs::installedLine("Title of castle", 2));
    // installed.ini keeps the hub's code and version, and installed() reports the same version.
    const std::string mark = fileText(folder->path("packs/castle/installed.ini"));
    EXPECT_NE(mark.find("hub_code = K7M3XR"), std::string::npos) << mark;
    EXPECT_NE(mark.find("hub_version = 1"), std::string::npos) << mark;
    EXPECT_EQ(screen.online().installed().at(CODE), 1);
    // No entry under packs/ may still carry .download in its name once the install ends.
    for (const auto& e : fs::directory_iterator(folder->path("packs")))
        EXPECT_EQ(e.path().filename().string().find(".download"), std::string::npos) << "the download stayed behind";
    // The second press on the card must be answered from what is installed, with no request.
    const int requests = server.requestCount();
    next(screen);
    EXPECT_EQ(server.requestCount(), requests) << "an installed version was downloaded again";
    EXPECT_EQ(screen.message(), "Title of castle is installed already.");
    next(screen);
    ASSERT_EQ(screen.mode(), CscenePacks::MODE_LIST);
    ASSERT_EQ(screen.packRows().size(), 1u);
    EXPECT_FALSE(screen.packRows()[0].own) << "a downloaded pack is not the player's own to share";
    EXPECT_EQ(screen.packRows()[0].hub.code, CODE);

    // The player clears stage 0; version 2 comes out.
    packs::Pack castle;
    std::string why;
    ASSERT_TRUE(packs::loadPack("castle", castle, why)) << why;
    // A clear of stage 0 and a run file, both of which the update must keep.
    packs::markCleared(castle, 0, packs::readPackStage(castle, 0));
    folder->write("packs/castle/runs/stage0.txt", "a kept run");
    server.push({200, listLine(CODE, "castle", "Title of castle", 2, 3), {}, "/api/packs"});
    server.push({200, v2, {}, "/api/pack/K7M3XR"});
    // A new kit with a new script; steps is rebuilt before o.input copies it.
    kit::end();
    steps.clear();
    keys({kit::IN_UP, kit::IN_BUTTON1, kit::IN_DOWN, kit::IN_BUTTON1});
    kit::HeadlessOptions o;
    o.input = steps;
    kit::selectHeadlessBackend(o);
    ASSERT_EQ(kit::init(), 0);
    CscenePacks again;
    openScreen(again);  // up: the ONLINE row
    next(again);
    ASSERT_EQ(again.mode(), CscenePacks::MODE_ONLINE);
    ASSERT_EQ(again.online().listed().size(), 1u);
    // Version 1 is installed and version 2 listed, so a press on the card updates.
    EXPECT_EQ(again.online().installed().at(CODE), 1) << "the card offers version 2 over 1";
    // The down onto the card comes at frame 30 and the update press at 40.
    next(again);
    next(again);
    EXPECT_EQ(again.message(), "Title of castle is now version 2 (your times and clears stay)");
    // The new third stage is on disk and installed.ini moves to version 2.
    EXPECT_TRUE(fs::exists(folder->path("packs/castle/_stage2.csv")));
    EXPECT_NE(fileText(folder->path("packs/castle/installed.ini")).find("hub_version = 2"), std::string::npos);
    // castle was loaded before the update, and isCleared is asked of it after.
    EXPECT_TRUE(packs::isCleared(castle, 0)) << "the clear of stage 0 was lost";
    EXPECT_EQ(fileText(folder->path("packs/castle/runs/stage0.txt")), "a kept run");
}

TEST_F(PacksOnlineTest, ADownloadThatFailsInstallsNothingAndSaysWhyInOneLine) {
    struct Case {
        const char* what;
        ScriptedReply reply;
        std::string line;
    };
    // A 404 means the pack was taken down; a body that is no zip reaches the installer and is
    // refused by title; a 500, or a zip over PACK_ZIP_MAX, is junk.
    const Case cases[] = {
        {"taken down", {404, "not found\n", {}, "/api/pack/K7M3XR"}, hub::text::GONE.english},
        {"junk", {200, "this is no zip", {}, "/api/pack/K7M3XR"},
         packs::refusedLine("Castle", "refused: not a zip")},
        {"a server error", {500, "", {}, "/api/pack/K7M3XR"}, hub::text::JUNK.english},
        {"too large", {200, std::string(hub::PACK_ZIP_MAX + 1, 'x'), {}, "/api/pack/K7M3XR"}, hub::text::JUNK.english},
    };
    keys({kit::IN_BUTTON1, kit::IN_DOWN, kit::IN_BUTTON1});
    begin();
    // begin() runs only once, so the folder carries over from case to case and each case must
    // leave it empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case queues its own list and download reply.
        server.push({200, listLine(CODE, "castle", "Castle", 1, 2), {}, "/api/packs"});
        server.push(c.reply);
        kit::end();
        kit::HeadlessOptions o;
        o.input = steps;
        kit::selectHeadlessBackend(o);
        ASSERT_EQ(kit::init(), 0);
        CscenePacks screen;
        openScreen(screen);
        // The down comes at frame 20 and the install press at 30.
        next(screen);
        next(screen);
        EXPECT_EQ(screen.message(), c.line);
        EXPECT_FALSE(fs::exists(folder->path("packs/castle")));
        std::error_code ec;
        // The error_code form ends the loop without throwing when packs/ is absent; any entry
        // found is a failure.
        for (fs::directory_iterator it(folder->path("packs"), ec), end; !ec && it != end; it.increment(ec))
            ADD_FAILURE() << "left in packs/: " << it->path().filename();
    }
}

TEST_F(PacksOnlineTest, SharingAProvenPackOfThePlayersOwn) {
    struct Case {
        const char* what;
        bool account;
        ScriptedReply reply;
        std::string line;
        int requests;
    };
    // Each case gives the hub's reply, the line shown and how many requests go out: none without
    // an account.
    const Case cases[] = {
        {"published", true, {200, "published pack=K7M3XR version=1 stages=2\n", {}, "/api/packs"},
         "Shared: code K7M3XR (version 1, 2 stages)", 1},
        {"refused", true, {422, "refused: stage 1's proof does not clear it\n", {}, "/api/packs"},
         "Not shared: stage 1's proof does not clear it", 1},
        {"wrong password", true, {401, "", {}, "/api/packs"}, hub::text::LOGIN.english, 1},
        {"too large", true, {413, "", {}, "/api/packs"}, hub::text::TOO_LARGE.english, 1},
        {"no account", false, {}, hub::text::NEED_ACCOUNT.english, 0},
    };
    // C on the pack's row.
    keys({kit::IN_BUTTON3});
    // keys() ran once, before the loop; each begin() copies the same C press into a new kit and
    // makes a new folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin();
        if (c.account) account();
        // A proven pack castle of two stages, made in the player's own folder.
        pack_test::makePack(*folder, "castle", {0, 1});
        const int before = server.requestCount();
        // Without an account nothing is queued, and nothing may be sent.
        if (c.requests) server.push(c.reply);
        CscenePacks screen;
        openScreen(screen);
        // The C at frame 10 shares the pack within openScreen, and the message carries the
        // outcome.
        EXPECT_EQ(screen.message(), c.line);
        EXPECT_EQ(fs::exists(folder->path("packs/castle/hub.ini")), std::string(c.what) == "published")
            << "only a published pack keeps the hub's code";
        ASSERT_EQ(server.requestCount() - before, c.requests);
        if (c.requests) {
            const ReceivedRequest sent = server.requests().back();
            EXPECT_EQ(sent.verb + " " + sent.path, "POST /api/packs");
            // rfind from 0 tests that the header starts with the multipart type and a boundary.
            EXPECT_EQ(sent.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
            // The export the share wrote, which must match the uploaded part byte for byte.
            const std::string zip = fileText(folder->path("exports/castle.zip"));
            ASSERT_FALSE(zip.empty());
            // The form as a server reads it: three fields, the zip byte for byte.
            ASSERT_EQ(sent.files.size(), 3u);
            ASSERT_EQ(sent.files.count("pack"), 1u);
            EXPECT_EQ(sent.files.find("pack")->second.filename, "castle.zip");
            EXPECT_TRUE(sent.files.find("pack")->second.content == zip) << "the exported zip was not sent whole";
            ASSERT_EQ(sent.files.count("id"), 1u);
            EXPECT_EQ(sent.files.find("id")->second.content, "mika");
            // id goes as a plain field, with no filename.
            EXPECT_TRUE(sent.files.find("id")->second.filename.empty());
            ASSERT_EQ(sent.files.count("password"), 1u);
            EXPECT_EQ(sent.files.find("password")->second.content, "secret");
        }
        // The kit ends and the folder is dropped so the next case starts clean.
        kit::end();
        folder.reset();
    }
}

TEST_F(PacksOnlineTest, APackNotProvenOrNotOwnIsNotShared) {
    keys({kit::IN_BUTTON3});
    begin();
    account();
    // The last argument false gives a pack that is not proven.
    pack_test::makePack(*folder, "castle", {0, 1}, false);
    CscenePacks screen;
    openScreen(screen);
    // Refused before any request is sent.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(screen.message().rfind("Not shared: ", 0), 0u) << screen.message();
}

TEST_F(PacksOnlineTest, AHubPackWithAClearOffersALike) {
    const std::string zip = castleZip({0, 1});
    // Three replies in order: the list, the zip, and the like's answer with the new count.
    server.push({200, listLine(CODE, "castle", "Castle", 1, 2), {}, "/api/packs"});
    server.push({200, zip, {}, "/api/pack/K7M3XR"});
    server.push({200, "liked likes=4\n", {}, "/api/pack/K7M3XR/like"});
    // Install from ONLINE, back to the list, open the pack: no like yet.
    keys({kit::IN_BUTTON1, kit::IN_DOWN, kit::IN_BUTTON1, kit::IN_BUTTON2, kit::IN_UP, kit::IN_BUTTON1});
    begin();
    account();
    CscenePacks screen;
    openScreen(screen);
    // Five more presses, at 20 to 60: down, install, back, up to the pack's row, open.
    for (int i = 0; i < 5; ++i) next(screen);
    ASSERT_EQ(screen.mode(), CscenePacks::MODE_STAGES);
    EXPECT_EQ(screen.rowCount(), 3) << "two stages and the export, no like before a clear";

    packs::Pack castle;
    std::string why;
    ASSERT_TRUE(packs::loadPack("castle", castle, why)) << why;
    // A clear of stage 1 is what brings the like row.
    packs::markCleared(castle, 1, packs::readPackStage(castle, 1));
    kit::end();
    steps.clear();
    // Open the pack; up from its first stage: the like.
    keys({kit::IN_BUTTON1, kit::IN_UP, kit::IN_BUTTON1});
    kit::HeadlessOptions o;
    o.input = steps;
    kit::selectHeadlessBackend(o);
    ASSERT_EQ(kit::init(), 0);
    CscenePacks again;
    openScreen(again);
    next(again);
    // With a clear, the two stages, the export and the like make four rows.
    ASSERT_EQ(again.rowCount(), 4);
    next(again);
    // The count in the message is the one the hub answered.
    EXPECT_EQ(again.message(), "Liked (likes: 4)");
    const ReceivedRequest sent = server.requests().back();
    EXPECT_EQ(sent.verb + " " + sent.path, "POST /api/pack/K7M3XR/like");
    // The like sends the account's id and password as a form-encoded body.
    EXPECT_EQ(sent.body, "id=mika&password=secret");
}

TEST_F(PacksOnlineTest, AHubPackStageHasAWorldBoardWhoseRunsAreWatched) {
    const std::string zip = castleZip({0, 1});
    // Open the pack's row, then ask for the board on its first stage.
    keys({kit::IN_BUTTON1, kit::IN_BOARD});
    begin();
    // Installed straight from the zip with hub origin CODE, not through the ONLINE list.
    installFromHub(*folder, zip);
    packs::Pack castle;
    std::string why;
    ASSERT_TRUE(packs::loadPack("castle", castle, why)) << why;
    // A run that walks through stage 0; the board row and the ghost must both carry its time.
    const runs::Run walk = pack_test::walkingRun(packs::readPackStage(castle, 0));
    ASSERT_GT(walk.time, 0);
    // Each board request for the pack's stage 0 gets one row, and each run request gets that row's
    // run.
    server.always({200, "1\tann\t" + std::to_string(walk.time) + "\t0\t0\t2026-12-14\n", {},
                   "/api/board/pack/K7M3XR/0"});
    server.always({200, runs::formatRun(walk), {}, "/api/run/pack/K7M3XR/0/1"});
    CscenePacks screen;
    openScreen(screen);
    next(screen);
    // The board is reached through a scene change, with the pack's code and stage set as the
    // current play.
    ASSERT_EQ(sceneChange, 1);
    ASSERT_EQ(sceneNo, SCENE_BOARD);
    EXPECT_EQ(play::current().hubCode, CODE);
    EXPECT_EQ(play::current().stage, 0);

    // The board: its rows, the record kept as the ghost the setting asks
    // for, and Watch.
    ASSERT_TRUE(settings::setAndSave("ghost", "record"));
    sceneChange = 0;
    kit::end();
    steps.clear();
    keys({kit::IN_BUTTON1});
    kit::HeadlessOptions o;
    o.input = steps;
    kit::selectHeadlessBackend(o);
    ASSERT_EQ(kit::init(), 0);
    CsceneBoard board;
    board.enter();
    // The board needs only update and flip; button one at frame 10 watches the first row.
    for (int i = 0; i < 12; ++i) {
        board.update();
        kit::flip();
    }
    EXPECT_EQ(board.stage(), 0);
    ASSERT_EQ(board.rows().size(), 1u);
    EXPECT_EQ(board.rows()[0].name, "ann");
    EXPECT_EQ(sceneNo, SCENE_GAME_ACTION) << board.message();
    EXPECT_TRUE(runs::watchRequest().active);
    EXPECT_TRUE(runs::watchRequest().world);
    // After the watch the game returns to the packs screen.
    EXPECT_EQ(play::returnScene(-1), SCENE_PACKS) << "the watch does not end on the pack";
    // The board is fetched once and the row's run twice.
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/board/pack/K7M3XR/0", "GET /api/run/pack/K7M3XR/0/1",
                                                   "GET /api/run/pack/K7M3XR/0/1"}));
    // The record goes under the pack's own runs/world folder.
    EXPECT_TRUE(fs::exists(folder->path("packs/castle/runs/world/stage0.record.txt")));
    EXPECT_FALSE(fs::exists(folder->path("runs/world"))) << "kept among the main stages' world runs";
    // The pack's stage races it.
    runs::Run ghost;
    std::string who;
    // ghostFor finds the kept record for the pack's stage 0, with the board's name and time.
    EXPECT_TRUE(runs::ghostFor(0, packs::readPackStage(castle, 0), ghost, who));
    EXPECT_EQ(who, "ann");
    EXPECT_EQ(ghost.time, walk.time);
    // The watch request, play context and settings are reset so later tests start from the main
    // stages and default settings.
    runs::watchRequest() = runs::WatchRequest{};
    play::useMain();
    settings::reset();
}

TEST_F(PacksOnlineTest, AClearsRunOfAHubPackIsSharedOnTheWayBack) {
    const std::string zip = castleZip({0, 1});
    begin();
    account();
    installFromHub(*folder, zip);
    packs::Pack castle;
    std::string why;
    ASSERT_TRUE(packs::loadPack("castle", castle, why)) << why;
    const runs::Run walk = pack_test::walkingRun(packs::readPackStage(castle, 1));
    // As the action scene leaves it after a clear of stage 1.
    play::useCustom(packs::playContext(castle, 1, SCENE_PACKS));
    // keepIfBest stores the walk as the stage's best, the run the packs screen then shares.
    ASSERT_TRUE(runs::keepIfBest(walk, packs::readPackStage(castle, 1)));
    // One reply for the run upload, accepting it at rank 1.
    server.push({200, "accepted stage=1 frames=" + std::to_string(walk.time) + " rank=1\n", {}, "/api/runs"});
    {
        CscenePacks screen;
        // Entering under the pack's play context returns to its stages; three frames let the
        // upload be sent and answered.
        screen.enter();
        frames(screen, 3);
        EXPECT_EQ(screen.mode(), CscenePacks::MODE_STAGES);
        world::Verdict accepted;
        accepted.kind = world::Verdict::ACCEPTED;
        accepted.frames = walk.time;
        accepted.rank = 1;
        // The message is the line world::verdictLine builds for an accepted run at rank 1 on stage
        // 1.
        EXPECT_EQ(screen.message(), world::verdictLine(1, accepted));
    }
    ASSERT_EQ(server.requestCount(), 1);
    const ReceivedRequest sent = server.requests()[0];
    EXPECT_EQ(sent.path, "/api/runs");
    // The body carries the pack's code and the account's credentials.
    EXPECT_NE(sent.body.find("&pack=K7M3XR"), std::string::npos) << sent.body;
    EXPECT_NE(sent.body.find("id=mika&password=secret"), std::string::npos) << sent.body;
    // shared.txt marks the run as answered, in the pack's runs folder.
    EXPECT_TRUE(fs::exists(folder->path("packs/castle/runs/shared.txt")));
    EXPECT_FALSE(fs::exists(folder->path("runs/shared.txt"))) << "marked among the main stages' runs";

    // Answered: not sent again.
    play::useCustom(packs::playContext(castle, 1, SCENE_PACKS));
    CscenePacks again;
    again.enter();
    frames(again, 3);
    EXPECT_EQ(server.requestCount(), 1);
    // Back to the main stages for the tests that follow.
    play::useMain();
}

}  // namespace
