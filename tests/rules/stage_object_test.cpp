// Stage objects: boxes, collision codes, movement, end actions, drawing cells.
#include <gtest/gtest.h>

#include <vector>

#include "rules/cos_table.h"
#include "rules/stage_object.h"

namespace {

// A probe at (x, y) with every other field left at its default. The knife tests treat a probe as
// 20x28.
Probe probeAt(double x, double y) {
    Probe p;
    p.x = x;
    p.y = y;
    return p;
}

// A drawn type whose box is the full 32x32 cell by default. The kinds test clears solid by hand,
// so a new BlockType must start out solid.
BlockType solidType(int boxX = 0, int boxY = 0, int boxW = 32, int boxH = 32) {
    BlockType t;
    t.drawn = true;
    t.boxX = boxX;
    t.boxY = boxY;
    t.boxW = boxW;
    t.boxH = boxH;
    return t;
}

class ObjectTest : public ::testing::Test {
protected:
    // init receives this array as the type table, so a transform target indexes into it.
    BlockType types[BLOCK_TYPE_MAX];
    StageObject obj;
};

TEST_F(ObjectTest, OwnBoxFromTypeEdgesOnlyWithoutDelay) {
    // With no delay, the own box edges are taken from the type box: left and top from boxX and
    // boxY, right and bottom from boxW and boxH.
    types[1] = solidType(8, 8, 16, 16);
    obj.init(100, 200, &types[1], types);
    EXPECT_EQ(obj.ownLeft, 8);
    EXPECT_EQ(obj.ownTop, 8);
    EXPECT_EQ(obj.ownRight, 16);
    EXPECT_EQ(obj.ownBottom, 16);
    // Own box (108,208)-(116,216); type box (108,208)-(124,224).
    EXPECT_EQ(obj.solidTest(probeAt(116, 216)), 1);
    EXPECT_EQ(obj.solidTest(probeAt(117, 216)), -1);
    // typeOverlaps uses the type box up to x + boxX + boxW = 124, inclusive, so 124.5 falls
    // outside.
    EXPECT_TRUE(obj.typeOverlaps(probeAt(124, 224)));
    EXPECT_FALSE(obj.typeOverlaps(probeAt(124.5, 224)));

    types[2] = solidType(8, 8, 16, 16);
    types[2].delay = 30;
    obj.init(100, 200, &types[2], types);
    // With a delay, the own box stays the full cell whatever the type box says.
    EXPECT_EQ(obj.ownLeft, 0);
    EXPECT_EQ(obj.ownTop, 0);
    EXPECT_EQ(obj.ownRight, 32);
    EXPECT_EQ(obj.ownBottom, 32);
}

struct CodeCase {
    const char* name;
    double px, py;
    int solid, touch;
};

class KnifeCodes : public ObjectTest, public ::testing::WithParamInterface<CodeCase> {};

// A knife at (320, 320): zone -160..+192 across, kill box 3..29 after the
// shrink. The probe is 20x28.
TEST_P(KnifeCodes, ZoneAndKillBox) {
    types[4] = solidType(-160, 0, 352, 32);
    types[4].hazard = true;
    types[4].solid = false;
    obj.init(320, 320, &types[4], types);
    // After shrinkBox(80) the own box lies 3..29 inside the cell, so the kill box runs from 323 to
    // 349 on both axes.
    obj.shrinkBox(80);
    ASSERT_EQ(obj.ownLeft, 3);
    ASSERT_EQ(obj.ownTop, 3);
    ASSERT_EQ(obj.ownRight, 29);
    ASSERT_EQ(obj.ownBottom, 29);
    const CodeCase& c = GetParam();
    const Probe p = probeAt(c.px, c.py);
    EXPECT_EQ(obj.solidTest(p), c.solid);
    EXPECT_EQ(obj.touchTest(p), c.touch);
    // The zone sets it off; the kill box is what kills.
    const bool inZone = c.px + 20 >= 160 && c.px <= 512 && c.py + 28 >= 320 && c.py <= 352;
    EXPECT_EQ(obj.typeOverlaps(p), inZone);
}

// The first two cases straddle the kill box's left edge by half a pixel, since 303 + 20 = 323. The
// zone cases lie inside the zone but away from the kill box, so both codes are 0, and so is a miss
// outside the zone.
const CodeCase KNIFE_CASES[] = {
    {"rightEdgeTouchesKillBox", 323 - 20, 330, 2, 2},
    {"justLeftOfKillBox", 323 - 20.5, 330, 0, 0},
    {"insideKillBox", 330, 330, 2, 2},
    {"bottomTouchesKillTop", 330, 323 - 28, 2, 2},
    {"farLeftInZone", 160 - 20, 320, 0, 0},
    {"farRightInZone", 512, 320, 0, 0},
    {"outsideZone", 600, 320, 0, 0},
};

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Object, KnifeCodes, ::testing::ValuesIn(KNIFE_CASES),
                         [](const ::testing::TestParamInfo<CodeCase>& i) { return std::string(i.param.name); });

TEST_F(ObjectTest, CollisionCodesByKind) {
    struct Kind {
        const char* name;
        BlockType type;
        int solid, touch;
    };
    BlockType goal = solidType();
    goal.solid = false;
    goal.target = 5;
    BlockType movingGoal = goal;
    movingGoal.returnHome = true;
    BlockType item = solidType();
    item.solid = false;
    item.points = 500;
    BlockType ice = solidType();
    ice.solid = false;
    ice.ice = true;
    BlockType air = solidType();
    air.solid = false;
    // A goal gives 3, an item 4 and a solid block 1. A returning type with a target gives nothing.
    // Ice gives 5 to solidTest but 0 to touchTest. A miss gives -1 to solidTest and 0 to
    // touchTest.
    const Kind kinds[] = {
        {"solid", solidType(), 1, 1},          {"goal", goal, 3, 3}, {"returningTargetIsNoGoal", movingGoal, -1, 0},
        {"item", item, 4, 4},                  {"iceNotSolid", ice, 5, 0}, {"nothing", air, -1, 0},
    };
    for (const Kind& k : kinds) {
        types[7] = k.type;
        obj.init(64, 64, &types[7], types);
        EXPECT_EQ(obj.solidTest(probeAt(70, 70)), k.solid) << k.name;
        EXPECT_EQ(obj.touchTest(probeAt(70, 70)), k.touch) << k.name;
        // Once deactivated, an object gives 0 to both tests, whatever its kind.
        obj.deactivate();
        EXPECT_EQ(obj.solidTest(probeAt(70, 70)), 0) << k.name;
        EXPECT_EQ(obj.touchTest(probeAt(70, 70)), 0) << k.name;
    }
}

TEST_F(ObjectTest, FarOffObjectIsRemovedBySolidTest) {
    types[1] = solidType();
    obj.init(-40, 100, &types[1], types);
    // At x -40 the object stays active, so a far probe gives the ordinary miss of -1.
    EXPECT_EQ(obj.solidTest(probeAt(500, 500)), -1);
    obj.x = -60;
    // At x -60 touchTest still reports the overlap without removing the object, while solidTest
    // deactivates it and returns 0, after which drawCell gives -1.
    EXPECT_EQ(obj.touchTest(probeAt(-60, 100)), 1);  // the touch test removes nothing
    EXPECT_EQ(obj.solidTest(probeAt(-60, 100)), 0);
    EXPECT_FALSE(obj.active);
    EXPECT_EQ(obj.drawCell(), -1);
}

TEST_F(ObjectTest, SideOfComparesCorners) {
    types[1] = solidType();
    obj.init(100, 100, &types[1], types);
    // The y coordinate is compared first: above gives 8 and below gives 4, whatever x is. Only
    // with y equal does x decide: left gives 2, right gives 1, and an equal corner gives 0.
    EXPECT_EQ(obj.sideOf(probeAt(300, 99)), 8);
    EXPECT_EQ(obj.sideOf(probeAt(0, 101)), 4);
    EXPECT_EQ(obj.sideOf(probeAt(99, 100)), 2);
    EXPECT_EQ(obj.sideOf(probeAt(101, 100)), 1);
    EXPECT_EQ(obj.sideOf(probeAt(100, 100)), 0);
    obj.deactivate();
    EXPECT_EQ(obj.sideOf(probeAt(300, 99)), 0);
}

TEST_F(ObjectTest, ContactsFollowTheOwnBox) {
    types[3] = solidType();
    types[3].ice = true;
    types[3].spring = true;
    types[3].bounce = true;
    obj.init(0, 0, &types[3], types);
    // The contact bits are worked out afresh on each call, so a probe outside the own box clears
    // them.
    obj.markContacts(probeAt(5, 5));
    EXPECT_EQ(obj.contact, CONTACT_ICE | CONTACT_SPRING | CONTACT_BOUNCE);
    EXPECT_TRUE(obj.onIce() && obj.onSpring() && obj.onBounce());
    obj.markContacts(probeAt(100, 100));
    EXPECT_EQ(obj.contact, 0);
    obj.markContacts(probeAt(5, 5));
    // A deactivated object reports no contact, even while its bits are still set.
    obj.deactivate();
    EXPECT_FALSE(obj.onIce() || obj.onSpring() || obj.onBounce());
}

TEST_F(ObjectTest, CrumblingFloorCountsTouchingFramesInTotal) {
    types[5] = solidType();
    types[5].delay = 30;
    types[5].fall = true;
    obj.init(0, 100, &types[5], types);
    // The probe's y is 100 - 28 + 0.9, so its bottom lies 0.9 below the floor's top. That counts
    // as standing on it.
    const Probe on = probeAt(0, 100 - 28 + 2.9 - 2);  // standing on it, shifted down
    const Probe off = probeAt(300, 0);
    // 20 frames on (the first both triggers and counts), 10 off, then on.
    for (int i = 0; i < 20; ++i) obj.step(on);
    EXPECT_EQ(obj.delay, 10);
    for (int i = 0; i < 10; ++i) obj.step(off);
    EXPECT_EQ(obj.delay, 10);
    for (int i = 0; i < 10; ++i) {
        obj.step(on);
        EXPECT_DOUBLE_EQ(obj.y, 100);
    }
    EXPECT_EQ(obj.delay, 0);
    // The frame after the 30th touching frame it drops at 16 a frame.
    const StepResult r = obj.step(off);
    EXPECT_DOUBLE_EQ(obj.y, 116);
    EXPECT_FALSE(r.moved);
    obj.step(off);
    EXPECT_DOUBLE_EQ(obj.y, 132);
}

TEST_F(ObjectTest, MovingPlatformCarriesWhatStandsOnIt) {
    types[6] = solidType();
    types[6].angle = 90;
    types[6].speed = 4;
    obj.init(0, 200, &types[6], types);
    // An angle of 90 moves up: y falls by the speed each step, and the step reports this as dy -4
    // for what stands on it.
    const StepResult r = obj.step(probeAt(0, 200 - 28 + 2.9 - 2));
    EXPECT_TRUE(r.moved);
    EXPECT_NEAR(r.dy, -4, 1e-9);
    EXPECT_NEAR(r.dx, 0, 1e-9);
    EXPECT_NEAR(obj.y, 196, 1e-9);
    // Nobody on it: it moves on, carrying nothing.
    const StepResult alone = obj.step(probeAt(400, 0));
    EXPECT_FALSE(alone.moved);
    EXPECT_NEAR(obj.y, 192, 1e-9);
}

TEST_F(ObjectTest, ReturningPlatformWithAndWithoutAutoStart) {
    for (bool autoStart : {true, false}) {
        types[8] = solidType();
        types[8].angle = 0;
        types[8].speed = 2;
        types[8].duration = 5;
        types[8].delay = 0;
        types[8].returnHome = true;
        types[8].autoStart = autoStart;
        obj.init(100, 100, &types[8], types);
        const Probe off = probeAt(500, 500);
        // The probe's bottom lies 1 below the platform's top at y 100, so this counts as standing
        // on it.
        const Probe on = probeAt(100, 100 - 28 + 1);
        if (!autoStart) {
            // Without autoStart the first step leaves the platform still. The touching step then
            // both triggers it and moves it 2.
            obj.step(off);
            EXPECT_DOUBLE_EQ(obj.x, 100) << "waits untouched";
            obj.step(on);  // triggers and moves
        } else {
            obj.step(off);
        }
        // Five steps of movement in all: 100 + 5 * 2 = 110. The next step ends the duration and
        // sends the platform home to 100.
        for (int i = 0; i < 4; ++i) obj.step(off);
        EXPECT_NEAR(obj.x, 110, 1e-9);
        obj.step(off);  // movement over: home again
        EXPECT_DOUBLE_EQ(obj.x, 100);
        // Going home clears triggered, unless autoStart keeps it set. The next step then starts a
        // new cycle or waits to be touched.
        EXPECT_EQ(obj.triggered, autoStart);
        obj.step(off);
        if (autoStart) EXPECT_NEAR(obj.x, 102, 1e-9) << "cycles for ever";
        else EXPECT_DOUBLE_EQ(obj.x, 100) << "waits to be touched again";
    }
}

TEST_F(ObjectTest, TransformBecomesTargetOrStopsWhenThereIsNone) {
    types[9] = solidType();
    types[9].delay = 0;
    types[9].duration = 2;
    types[9].speed = 10;
    // An angle of 270 moves down, so with duration 2 the block reaches y 20 and becomes type 10 on
    // the third step, without moving further.
    types[9].angle = 270;
    types[9].transform = true;
    types[9].autoStart = true;
    types[9].target = 10;
    types[10] = solidType();
    types[10].cell = 42;
    obj.init(0, 0, &types[9], types);
    obj.step(Probe{});
    obj.step(Probe{});
    EXPECT_DOUBLE_EQ(obj.y, 20);
    obj.step(Probe{});
    EXPECT_EQ(obj.type, &types[10]);
    EXPECT_DOUBLE_EQ(obj.y, 20);
    // The new type's cell is the one drawn.
    EXPECT_EQ(obj.drawCell(), 42);

    // The bad targets lie outside the table. The object keeps its type and stays at y 20, even
    // with fall set.
    for (int bad : {-1, 1000, 123456}) {
        types[9].target = bad;
        types[9].fall = true;
        obj.init(0, 0, &types[9], types);
        for (int i = 0; i < 10; ++i) obj.step(Probe{});
        EXPECT_EQ(obj.type, &types[9]) << bad;
        EXPECT_DOUBLE_EQ(obj.y, 20) << "stops where it is, target " << bad;
    }
}

TEST_F(ObjectTest, FarOutTransformKeepsASaturatedHome) {
    // A long fast move carries the object some 3e9 pixels out; the type it
    // becomes there returns home, and that home must stay inside an int.
    for (double speed : {1e9, -1e9}) {
        types[9] = solidType();
        types[9].autoStart = true;
        types[9].duration = 3;
        types[9].speed = speed;
        types[9].angle = 0;
        types[9].transform = true;
        types[9].target = 10;
        types[10] = solidType();
        types[10].autoStart = true;
        types[10].returnHome = true;
        obj.init(0, 0, &types[9], types);
        for (int i = 0; i < 4; ++i) obj.step(Probe{});
        ASSERT_EQ(obj.type, &types[10]) << speed;
        // The home is clamped to INT_MAX or INT_MIN, and the next step puts x exactly there.
        EXPECT_EQ(obj.homeX, speed > 0 ? 2147483647 : -2147483647 - 1) << speed;
        obj.step(Probe{});
        EXPECT_DOUBLE_EQ(obj.x, obj.homeX) << "returned to the saturated home";
    }
}

TEST_F(ObjectTest, HazardNeverCarries) {
    types[4] = solidType(-160, 0, 352, 32);
    types[4].hazard = true;
    types[4].solid = false;
    types[4].angle = 180;
    types[4].speed = 40;
    types[4].delay = -1;
    obj.init(320, 320, &types[4], types);
    const Probe near = probeAt(250, 310);
    // A moving hazard never reports moved, even with the probe close by, yet it keeps moving left:
    // 180 degrees at speed 40 per step.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(obj.step(near).moved);
    EXPECT_LT(obj.x, 320);
}

TEST_F(ObjectTest, ItemAnimationCells) {
    struct Anim {
        int points;
        std::vector<std::pair<int, int>> counterToCell;
    };
    // The cell depends on points and counter. For 5000 points the counter wraps every 160 frames,
    // so 290 acts like 130 and gives 91. For 50 points it does not wrap: 170 gives 71 where 10
    // would give 70.
    const Anim anims[] = {
        // Gems and the coin cycle every 160 frames; drawing never changes
        // the object.
        {5000, {{0, 90}, {119, 90}, {120, 90}, {130, 91}, {140, 92}, {150, 93}, {159, 93}, {160, 90}, {290, 91}}},
        {500, {{0, 80}, {135, 81}}},
        {100, {{0, 70}, {155, 73}}},
        // Below 100 points the count does not wrap.
        {50, {{160, 70}, {170, 71}, {200, 70}}},
    };
    for (const Anim& a : anims) {
        types[11] = solidType();
        types[11].points = a.points;
        obj.init(0, 0, &types[11], types);
        for (auto [counter, cell] : a.counterToCell) {
            obj.counter = counter;
            EXPECT_EQ(obj.drawCell(), cell) << a.points << " points at " << counter;
            // Asking for the cell leaves the counter as it was.
            EXPECT_EQ(obj.counter, counter);
        }
    }
    // The counter advances by step: 120 steps of rest then frame 1.
    types[11].points = 5000;
    obj.init(500, 500, &types[11], types);
    // Each step adds one to the counter, so after 130 steps the cell is 91, just as with the
    // counter set to 130.
    for (int i = 0; i < 130; ++i) obj.step(probeAt(0, 0));
    EXPECT_EQ(obj.drawCell(), 91);
    // An undefined type draws nothing.
    BlockType undefined;
    // A BlockType built by default is not drawn, so its object's cell is -1.
    obj.init(0, 0, &undefined, types);
    EXPECT_EQ(obj.drawCell(), -1);
}

}  // namespace
