// The character the player steers: its record and its frame of play
// (walking, jumping, falling, sliding, floating, riding). A plain value; its
// pictures belong to the action scene.
#pragma once

#include <cstdint>

#include "rules/input.h"
#include "rules/stage_object.h"

class ActionWorld;

enum CharaState { CHARA_GROUND = 0, CHARA_RISING = 1, CHARA_FALLING = 2, CHARA_DEAD = 3 };
enum Facing { FACING_LEFT = 4, FACING_RIGHT = 8 };

constexpr int RISE_TABLE_SIZE = 32;
extern const int RISE_TABLE[RISE_TABLE_SIZE];
constexpr int SLIDE_GAUGE_MAX = 196;
// Bounds on one frame's pixel-by-pixel work. The shipped stages need at
// most some 60 pixels of lift and 4 steps of fall in a frame.
constexpr int UNSTICK_LIFT_MAX = 128;
constexpr int FALL_STEP_MAX = 64;

class PlayerChara {
public:
    void reset(int x, int y);
    void fadeStep();
    void walkAnim(int dir);
    // One frame of play against the world's objects, with this frame's
    // input records.
    void playFrame(ActionWorld& world, const ButtonState* input);

    Probe probe(double dx = 0.0, double dy = 0.0) const {
        Probe p;
        p.x = x + dx;
        p.y = y + dy;
        p.width = width;
        p.height = height;
        return p;
    }
    // The cell of the sprite sheet that shows the character now.
    int cell() const { return facing == FACING_LEFT ? frame + 4 : frame; }

    bool operator==(const PlayerChara&) const = default;

    std::int32_t facing = FACING_RIGHT;
    std::int32_t frame = 0;
    std::int32_t walkCount = 0;
    std::int32_t alpha = 255;
    double x = 50.0, y = 50.0;
    std::int32_t width = 20, height = 28;
    std::int32_t jumpCount = -1;
    std::int32_t floatsUsed = 0;
    std::int32_t state = CHARA_GROUND;

private:
    // What a frame of play adds up before the character moves.
    struct FrameMove {
        double dx = 0.0, dy = 0.0;
        bool carried = false;  // a moving object under the character carried it
        int dir = 0;           // the held direction: -1 left, 1 right, 0 none
    };

    // The steps of playFrame, in their order.
    void beginFrame(ActionWorld& world);
    void selfDestructOnButton3(ActionWorld& world, const ButtonState* input);
    void jumpFromTheGround(ActionWorld& world, const ButtonState* input);
    void rise(ActionWorld& world, FrameMove& move);
    void rideMovingObjects(ActionWorld& world, FrameMove& move);
    void walk(ActionWorld& world, const ButtonState* input, FrameMove& move);
    void floatInTheAir(ActionWorld& world, const ButtonState* input);
    void addFallSpeed(ActionWorld& world, FrameMove& move);
    void drainTheGaugeInTheAir(ActionWorld& world);
    void moveUp(ActionWorld& world, const FrameMove& move);
    void moveDown(ActionWorld& world, const FrameMove& move);
    void moveSideways(ActionWorld& world, const FrameMove& move);
    void fallOffAnEdge(ActionWorld& world);

    void unstick(ActionWorld& world);
    bool anyBlocks(ActionWorld& world, const Probe& p, int except);
};
