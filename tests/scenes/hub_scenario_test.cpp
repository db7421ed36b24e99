// Two players' games and a real velmora-rankd, on SQLite and on
// PostgreSQL: maker A shares a proven pack from the packs screen; player B
// finds it in ONLINE (newest, then by a search), installs it, clears its
// first stage, shares the run on the way back and likes the pack; A's game
// shows B on that stage's board and the like on the card; A shares version
// 2 and B's game offers it, B's clear and run kept. Each game is the packs
// screen driven frame by frame by scripted keys on the headless kit, in a
// player folder of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/play_context.h"
#include "frame/progress.h"
#include "frame/run_file.h"
#include "net/board.h"
#include "net/hub.h"
#include "net/ranking_server.h"
#include "net/world.h"
#include "packs/pack_fixture.h"
#include "packs/pack_words.h"
#include "rankd/pg_server.h"
#include "platform/headless.h"
#include "protocol/ranking_protocol.h"
#include "rankd/rankd_harness.h"
#include "scenes/packs_screen.h"

namespace {

namespace fs = std::filesystem;
using namespace rankd_test;

const std::string PASSWORD = "secret-password";

class HubScenario : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::string where;
        if (GetParam() == "sqlite") {
            where = (work.path() / "rankd.db").string();
        } else {
            PgServer& pg = PgServer::shared();
            ASSERT_TRUE(pg.ok()) << pg.error();
            where = pg.newDatabase();
        }
        server = std::make_unique<Rankd>(work.path(), std::vector<std::string>{"--db", where});
        ASSERT_GT(server->port(), 0) << server->errorLog();
        for (const char* id : {"maker", "player"})
            ASSERT_EQ(post(server->port(), RANKING_REGISTER_API_PATH, registration(id, PASSWORD)).status, 200) << id;
        language::setEnglishForTests(true);
    }
    void TearDown() override {
        kit::end();
        play::useMain();
        language::setEnglishForTests(false);
        kit::setFileRoots("", "");
    }

    // Plays as the player of that folder, signed in with that ID, the keys
    // pressed one every ten frames from frame 10 and the texts typed.
    void playAs(const pack_test::PlayerFolder& folder, const char* id, std::initializer_list<std::uint32_t> keys,
                std::vector<std::string> typed = {}) {
        kit::end();
        kit::setFileRoots(folder.path().string(), folder.path().string());
        clearProgress();
        resetProgress();
        sceneChange = 0;
        std::strcpy(netId, id);
        std::strcpy(netPassword, PASSWORD.c_str());
        setRankingServer("127.0.0.1", server->port());
        kit::HeadlessOptions o;
        long long f = 10;
        for (std::uint32_t w : keys) {
            o.input.push_back({f, w, false});
            o.input.push_back({f + 1, 0, false});
            f += 10;
        }
        o.typed = std::move(typed);
        kit::selectHeadlessBackend(o);
        ASSERT_EQ(kit::init(), 0);
    }
    template <class Scene>
    static void frames(Scene& scene, int n) {
        for (int i = 0; i < n; ++i) {
            kit::processMessage();
            kit::clearScreen();
            scene.update();
            scene.draw();
            kit::flip();
        }
    }
    // Opens the screen and runs it through the first key; next() through each one after.
    static void open(CscenePacks& screen) {
        screen.enter();
        frames(screen, 12);
    }
    static void next(CscenePacks& screen) { frames(screen, 10); }

    testing_support::WorkDir work{"velmora-hub-scenario"};
    std::unique_ptr<Rankd> server;
};

TEST_P(HubScenario, MakerSharesPlayerFindsClearsRacesLikesAndGetsTheNextVersion) {
    pack_test::PlayerFolder maker, player;

    // A: a proven pack of A's own, shared with C on its row.
    kit::setFileRoots(maker.path().string(), maker.path().string());
    packs::Pack made = pack_test::makePack(maker, "castle", {0, 1});
    playAs(maker, "maker", {kit::IN_BUTTON3});
    std::string code;
    {
        CscenePacks screen;
        open(screen);
        packs::HubOrigin shared;
        ASSERT_TRUE(packs::readHubOrigin(made, shared)) << screen.message();
        code = shared.code;
        EXPECT_EQ(screen.message(), "Shared: code " + code + " (version 1, 2 stages)");
        EXPECT_TRUE(hub::validCode(code)) << code;
    }

    // B: ONLINE (the only row) lists it newest first; a search finds it;
    // one press installs it.
    playAs(player, "player", {kit::IN_BUTTON1, kit::IN_BUTTON1, kit::IN_DOWN, kit::IN_BUTTON1}, {"CASTLE"});
    {
        CscenePacks screen;
        open(screen);
        ASSERT_EQ(screen.mode(), CscenePacks::MODE_ONLINE) << screen.message();
        ASSERT_EQ(screen.online().listed().size(), 1u) << screen.message();
        EXPECT_EQ(screen.online().listed()[0].code, code);
        EXPECT_EQ(screen.online().listed()[0].title, "Title of castle");
        next(screen);
        EXPECT_EQ(screen.online().search(), "CASTLE");
        ASSERT_EQ(screen.online().listed().size(), 1u) << "the search by name in capitals found nothing";
        next(screen);
        next(screen);
        EXPECT_EQ(screen.message(), packs::installedLine("Title of castle", 2));
    }
    packs::Pack castle;
    std::string why;
    ASSERT_TRUE(packs::loadPack("castle", castle, why)) << why;
    packs::HubOrigin installed;
    ASSERT_TRUE(packs::readHubOrigin(castle, installed));
    EXPECT_EQ(installed.code, code);
    EXPECT_EQ(installed.version, 1);

    // B clears stage 0 by walking to the goal: the clear and the best run
    // kept as the action scene keeps them, then back on the packs screen,
    // which shares the run with the pack's code; up from the stage: the
    // like.
    const StageBytes stage0 = packs::readPackStage(castle, 0);
    const runs::Run walk = pack_test::walkingRun(stage0);
    ASSERT_GT(walk.time, 0);
    play::useCustom(packs::playContext(castle, 0, SCENE_PACKS));
    ASSERT_TRUE(runs::keepIfBest(walk, stage0));
    play::current().onClear(0, walk);
    playAs(player, "player", {kit::IN_UP, kit::IN_BUTTON1});
    {
        CscenePacks screen;
        screen.enter();
        frames(screen, 2);
        world::Verdict accepted;
        accepted.kind = world::Verdict::ACCEPTED;
        accepted.frames = walk.time;
        accepted.rank = 1;
        EXPECT_EQ(screen.message(), world::verdictLine(0, accepted));
        frames(screen, 10);
        ASSERT_EQ(screen.mode(), CscenePacks::MODE_STAGES);
        EXPECT_EQ(screen.cursor(), 3) << "up from stage 0: the like after the export";
        next(screen);
        EXPECT_EQ(screen.message(), "Liked (likes: 1)");
    }

    // A: the pack's stage 0 has B on its board; the card shows the like.
    playAs(maker, "maker", {kit::IN_BUTTON1, kit::IN_BOARD});
    {
        CscenePacks screen;
        open(screen);
        next(screen);
        ASSERT_EQ(sceneNo, SCENE_BOARD);
    }
    playAs(maker, "maker", {});
    {
        CsceneBoard board;
        board.enter();
        frames(board, 2);
        ASSERT_EQ(board.rows().size(), 1u) << (board.problem() ? board.problem()->english : "");
        EXPECT_EQ(board.rows()[0].name, "player");
        EXPECT_EQ(board.rows()[0].frames, walk.time);
    }
    play::useMain();
    playAs(maker, "maker", {kit::IN_DOWN, kit::IN_BUTTON1});
    {
        CscenePacks screen;
        open(screen);
        next(screen);
        ASSERT_EQ(screen.online().listed().size(), 1u) << screen.message();
        EXPECT_EQ(screen.online().listed()[0].likes, 1);
        EXPECT_EQ(screen.online().listed()[0].players, 1);
    }

    // A adds a stage, proves it and shares version 2.
    kit::setFileRoots(maker.path().string(), maker.path().string());
    maker.writeStage(made.dir, 2, 12);
    ASSERT_TRUE(packs::recordProof(made, 2, pack_test::walkingRun(packs::readPackStage(made, 2)), why)) << why;
    playAs(maker, "maker", {kit::IN_BUTTON3});
    {
        CscenePacks screen;
        open(screen);
        EXPECT_EQ(screen.message(), "Shared: code " + code + " (version 2, 3 stages)");
    }

    // B: the card offers version 2; one press, and B's clear and run stay.
    playAs(player, "player", {kit::IN_DOWN, kit::IN_BUTTON1, kit::IN_DOWN, kit::IN_BUTTON1});
    {
        CscenePacks screen;
        open(screen);
        next(screen);
        ASSERT_EQ(screen.online().listed().size(), 1u) << screen.message();
        EXPECT_EQ(screen.online().listed()[0].version, 2);
        EXPECT_EQ(screen.online().installed().at(code), 1);
        next(screen);
        next(screen);
        EXPECT_EQ(screen.message(), "Title of castle is now version 2 (your times and clears stay)");
        EXPECT_EQ(screen.online().installed().at(code), 2);
    }
    EXPECT_TRUE(fs::exists(player.path("packs/castle/_stage2.csv")));
    EXPECT_TRUE(packs::isCleared(castle, 0)) << "B's clear was lost";
    play::useCustom(packs::playContext(castle, 0, SCENE_PACKS));
    EXPECT_EQ(runs::bestTime(0), walk.time) << "B's run was lost";
    play::useMain();
}

std::string nameOf(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Stores, HubScenario, ::testing::Values("sqlite", "postgresql"), nameOf);

}  // namespace
