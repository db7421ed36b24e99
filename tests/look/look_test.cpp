// The finished look's own parts: which backdrop a stage shows, how the
// layers move with the camera, the effects' lives, the fade between
// screens, and that a stage file naming its backdrop plays as without.
#include <gtest/gtest.h>

#include <string>

#include "frame/settings.h"
#include "look/look.h"
#include "platform/headless.h"
#include "platform/kit.h"
#include "platform/text_input.h"
#include "rules/action_world.h"

namespace {

class Look : public ::testing::Test {
protected:
    void SetUp() override { settings::reset(); }
    void TearDown() override {
        settings::reset();
        look::resetFade();
    }
};

TEST_F(Look, TheSettingChoosesTheLookAndAnythingElseIsClassic) {
    const struct {
        const char* text;
        bool finished;
    } cases[] = {
        {"", false}, {"look = classic\n", false}, {"look = finished\n", true}, {"Look = FINISHED\n", true},
        {"look = shiny\n", false}, {"look =\n", false},
    };
    for (const auto& c : cases) {
        settings::reset();
        settings::current() = settings::File::parse(c.text);
        EXPECT_EQ(look::finished(), c.finished) << c.text;
    }
}

TEST_F(Look, EveryStageOfTheMapLiesInTheAreaOfItsRoute) {
    const struct {
        int from, to, area;
    } routes[] = {
        {-5, -1, look::AREA_MANOR}, {0, 24, look::AREA_MANOR}, {25, 39, look::AREA_FOREST},
        {40, 47, look::AREA_SNOW},  {48, 54, look::AREA_SEA},  {55, 59, look::AREA_ROCK},
        {60, 99, look::AREA_MANOR},
    };
    for (const auto& r : routes)
        for (int stage = r.from; stage <= r.to; ++stage) EXPECT_EQ(look::areaOfStage(stage), r.area) << stage;
    for (int a = 0; a < look::AREA_COUNT; ++a) EXPECT_EQ(look::areaByKey(look::areaKey(a)), a);
    EXPECT_EQ(look::areaByKey("Snow"), look::AREA_SNOW);
    EXPECT_EQ(look::areaByKey("moon"), -1);
    EXPECT_EQ(look::areaByKey(""), -1);
}

TEST_F(Look, AStageFileNamesItsBackdropInABlockComment) {
    const struct {
        const char* text;
        const char* named;
    } cases[] = {
        {"/* backdrop snow */\r\n40,50,3,2,0\r\n", "snow"},
        {"40,50,/*backdrop   sea*/3,2,0", "sea"},
        {"/* backdrop = rock */", "rock"},
        {"/* a note */ /* backdrop: forest */", "forest"},
        {"/* backdrops of the manor */", ""},
        {"/* backdrop */", ""},
        {"// backdrop snow\r\n", ""},  // a line comment is not read
        {"/* backdrop snow", ""},      // never closed
        {"40,50,3,2,0", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(look::namedBackdrop(c.text), c.named) << c.text;
}

// A stage of three columns and two rows: a floor block, a gem.
const char* const TABLE = "1,0,0,1,0,0,32,32,-1,0,0,0,0,-1,0,0\r\n2,0,0,0,4,4,24,24,-1,0,0,0,0,-1,100,0\r\n-1\r\n";
const char* const FRONT = "40,0,3,2,500\r\n0,2,0\r\n1,1,1\r\n";
const char* const BACK = "32,32,3,2,500\r\n0,0,0\r\n0,0,0\r\n";

StageBytes stage(int number, const std::string& table, const std::string& front) {
    StageBytes s;
    s.number = number;
    s.bytes[STAGE_TABLE] = table;
    s.bytes[STAGE_FRONT] = front;
    s.bytes[STAGE_BACK] = BACK;
    for (bool& p : s.present) p = true;
    return s;
}

TEST_F(Look, AStageTakesTheBackdropItNamesElseItsArea) {
    const struct {
        int number;
        std::string table, front;
        int area;
    } cases[] = {
        {0, TABLE, FRONT, look::AREA_MANOR},
        {41, TABLE, FRONT, look::AREA_SNOW},
        {0, TABLE, std::string("/* backdrop sea */\r\n") + FRONT, look::AREA_SEA},
        {41, std::string("/* backdrop forest */\r\n") + TABLE, FRONT, look::AREA_FOREST},
        // The main layer's name comes first.
        {0, std::string("/* backdrop forest */") + TABLE, std::string("/* backdrop rock */") + FRONT, look::AREA_ROCK},
        // A name of no set: the stage's own area.
        {50, TABLE, std::string("/* backdrop moon */\r\n") + FRONT, look::AREA_SEA},
        {-1, TABLE, FRONT, look::AREA_MANOR},
    };
    for (const auto& c : cases) EXPECT_EQ(look::backdropArea(stage(c.number, c.table, c.front)), c.area) << c.front;
}

TEST_F(Look, TheNameOfTheBackdropChangesNothingThatIsPlayed) {
    ActionWorld plain, named;
    plain.beginRun(stage(3, TABLE, FRONT), 0);
    named.beginRun(stage(3, std::string("/* backdrop snow */\r\n") + TABLE,
                         std::string("/* backdrop snow */\r\n40,0,/* backdrop snow */3,2,500\r\n0,2,0\r\n1,1,1\r\n")),
                   0);
    ASSERT_EQ(plain.objectCount, 4);
    EXPECT_EQ(named.objectCount, plain.objectCount);
    EXPECT_EQ(named.run, plain.run);
    EXPECT_EQ(named.stateHash(), plain.stateHash());
    // And they play alike: the start panel, then walking right onto the gem.
    for (int frame = 0; frame < 120; ++frame) {
        const std::uint32_t word = frame > 70 ? 4u : 0u;
        plain.step(word);
        named.step(word);
        ASSERT_EQ(named.stateHash(), plain.stateHash()) << "frame " << frame;
    }
    EXPECT_EQ(named.run.score, plain.run.score);
}

TEST_F(Look, LayersMoveSlowerThanTheCameraAndTileAcross) {
    const struct {
        int camX;
        int far, near;  // the left edges of the two layers
    } cases[] = {
        {0, 0, 0}, {3, 0, -1}, {4, -1, -2}, {400, -100, -200}, {2560, -640, 0}, {5123, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(look::StageBackdrop::layerX(1, c.camX), c.far) << c.camX;
        EXPECT_EQ(look::StageBackdrop::layerX(2, c.camX), c.near) << c.camX;
    }
    // Bottom of a tall stage: the layers stand where they are drawn; higher
    // up they sink, the near one faster, never more than 96 pixels.
    EXPECT_EQ(look::StageBackdrop::layerY(1, 480, 480), 0);
    EXPECT_EQ(look::StageBackdrop::layerY(2, 480, 480), 0);
    EXPECT_EQ(look::StageBackdrop::layerY(1, 0, 480), 30);
    EXPECT_EQ(look::StageBackdrop::layerY(2, 0, 480), 60);
    EXPECT_EQ(look::StageBackdrop::layerY(2, 0, 3200), 96);
    EXPECT_EQ(look::StageBackdrop::layerY(1, 0, -480), 0) << "a stage lower than the screen";
}

TEST_F(Look, EffectsLiveTheirFramesAndThenFreeTheirSlots) {
    look::Effects fx;
    fx.reset();
    fx.sparkle(100, 200, 500);
    fx.dust(50, 60);
    fx.flash();
    EXPECT_EQ(fx.live(), 2);
    EXPECT_EQ(fx.flashLeft(), look::Effects::FLASH_FRAMES);
    for (int f = 0; f < look::Effects::DUST_FRAMES; ++f) fx.step();
    EXPECT_EQ(fx.live(), 1) << "the dust is gone, the points still rise";
    EXPECT_EQ(fx.flashLeft(), 0);
    for (int f = look::Effects::DUST_FRAMES; f < look::Effects::POINTS_FRAMES; ++f) fx.step();
    EXPECT_EQ(fx.live(), 0);
    // Full: further effects are dropped, never overwrite the live ones.
    for (int i = 0; i < look::Effects::MAX + 5; ++i) fx.sparkle(i, 0, 100);
    EXPECT_EQ(fx.live(), look::Effects::MAX);
    EXPECT_EQ(fx.at(0).x, 0);
    EXPECT_EQ(fx.at(look::Effects::MAX - 1).x, look::Effects::MAX - 1);
}

TEST_F(Look, AScreenFadesInFromBlackWithinAThirdOfASecondOnlyInTheFinishedLook) {
    for (bool finished : {false, true}) {
        settings::reset();
        settings::current() = settings::File::parse(finished ? "look = finished\n" : "");
        look::resetFade();
        std::vector<int> alphas;
        look::afterDraw(3);
        alphas.push_back(look::fadeAlpha());
        for (int f = 0; f < 30; ++f) {
            look::afterDraw(3);
            alphas.push_back(look::fadeAlpha());
        }
        if (!finished) {
            for (int a : alphas) EXPECT_EQ(a, 0);
            continue;
        }
        EXPECT_GT(alphas[0], 200) << "the first frame of a screen is nearly black";
        for (std::size_t f = 1; f < alphas.size(); ++f) EXPECT_LE(alphas[f], alphas[f - 1]) << f;
        EXPECT_EQ(alphas[look::FADE_FRAMES], 0);
        EXPECT_LE(look::FADE_FRAMES, 20) << "at most a third of a second";
        // Another screen fades in again.
        look::afterDraw(0);
        EXPECT_GT(look::fadeAlpha(), 200);
    }
}

TEST_F(Look, MenuBoxesAndBandsAreTheClassicOnesUnlessTheFinishedLookFramesThem) {
    kit::HeadlessOptions o;
    o.drawAll = true;
    o.printUrls = false;
    kit::selectHeadlessBackend(o);
    ASSERT_EQ(kit::init(), 0);
    auto at = [](int x, int y) { return kit::screenPixels()[y * kit::SCREEN_W + x] & 0xFFFFFFu; };
    const unsigned fill = 0x202040, edge = 0xFFFF00, grey = 0x808080;
    // What each look shows at a few points: inside the box, on its edge,
    // just outside it, and the band's middle and lines.
    const struct {
        bool finished;
        unsigned inside, onEdge, outside, bandMiddle, bandLine;
    } cases[] = {
        {false, fill, edge, grey, 0x000000, 0xFFFFFF},
        {true, look::NAVY, look::NAVY, look::GOLD, look::NAVY, look::NAVY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finished ? "finished" : "classic");
        settings::current() = settings::File::parse(c.finished ? "look = finished\n" : "");
        kit::drawBox(0, 0, kit::SCREEN_W, kit::SCREEN_H, grey, true);
        look::drawMenuBox(100, 100, 300, 200, fill, edge);
        EXPECT_EQ(at(200, 150), c.inside);
        EXPECT_EQ(at(100, 150), c.onEdge);
        // The finished frame stands outside the box: its gold edge is there.
        EXPECT_EQ(at(91, 150), c.outside);
        kit::drawBox(0, 0, kit::SCREEN_W, kit::SCREEN_H, grey, true);
        look::drawBand(20);
        EXPECT_EQ(at(320, 240), c.bandMiddle);
        EXPECT_EQ(at(320, 181), c.bandLine);
        EXPECT_EQ(look::chosenColour(0xFF0000), c.finished ? look::GOLD_LIGHT : 0xFF0000u);
    }
    kit::end();
}

// The text box (an ID, a password, a pack's name) wears the look chosen
// when it opens: the kit's own box in the classic look, the manor's framed
// navy panel with a gold-edged field in the finished one.
TEST_F(Look, TheTextBoxWearsTheLookChosenWhenItOpens) {
    kit::HeadlessOptions o;
    o.drawAll = true;
    o.printUrls = false;
    kit::selectHeadlessBackend(o);
    ASSERT_EQ(kit::init(), 0);
    auto at = [](int x, int y) { return kit::screenPixels()[y * kit::SCREEN_W + x] & 0xFFFFFFu; };
    constexpr int X = 100, Y = 120, PAD = 12, FIELD_Y = 34;
    const struct {
        bool finished;
        unsigned ground, fieldEdge, fieldFill, outsideFrame;
    } cases[] = {
        {false, 0x181830, 0xFFFFFF, 0x000000, 0x000000},
        {true, look::NAVY, look::GOLD, 0x0c0e24, look::GOLD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finished ? "finished" : "classic");
        settings::current() = settings::File::parse(c.finished ? "look = finished\n" : "");
        look::styleTextInput();
        kit::drawBox(0, 0, kit::SCREEN_W, kit::SCREEN_H, 0x000000, true);
        const kit::TextInputBox box(16, false);
        box.draw(X, Y, false);
        const int w = box.panelWidth(), h = box.panelHeight();
        EXPECT_EQ(at(X + w - 3, Y + h / 2), c.ground);
        EXPECT_EQ(at(X + PAD, Y + FIELD_Y + 10), c.fieldEdge);
        EXPECT_EQ(at(X + PAD + 100, Y + FIELD_Y + 10), c.fieldFill);
        // The manor's frame stands a little outside the box's words.
        EXPECT_EQ(at(X - 10, Y + h / 2), c.outsideFrame);
    }
    kit::setTextInputStyle(kit::TextInputStyle{});
    kit::end();
}

}  // namespace
