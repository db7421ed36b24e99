/*
 * Advances the player character by one frame of the rules against an ActionWorld. playFrame runs
 * its numbered steps in a fixed order: the fade and score, self-destruct, the jump start, the rise
 * curve, moving objects carrying the character, walking and sliding, floating, gravity, the
 * vertical move, the horizontal move, the walk animation and the check for walking off an edge.
 * Its shared state is the world's run fields (fallSpeed, jumpFactor, slideGauge, score), which
 * carry speeds and gauges from frame to frame. anyBlocks and unstick do collision on behalf of
 * playFrame.
 */
#include "action/player_chara.h"

#include <algorithm>
#include <cmath>

#include "action/action_world.h"

// The rise per frame, indexed by jumpCount; at index 2 with jumpFactor 1, step 4 gives -5 - 3 =
// -8, and step 8 then adds the standing fallSpeed of 3, so the net move is -5.
const int RISE_TABLE[RISE_TABLE_SIZE] = {-1, -1, -5, -5, -5, -5, -5, -5, -4, -4, -4, -4, -3, -3, -3, -3,
                                         -2, -2, -1, -1, -1, -1, -1, 0,  0,  0,  0,  0,  0,  0,  0,  0};

void PlayerChara::reset(int nx, int ny) {
    state = CHARA_GROUND;
    alpha = 255;
    frame = 0;
    jumpCount = -1;
    x = nx;
    y = ny;
}

void PlayerChara::fadeStep() {
    if (state != CHARA_DEAD) return;
    // Starting from 255, the alpha reaches 0 on the 26th frame of death.
    alpha = std::max(0, alpha - 10);
}

void PlayerChara::walkAnim(int dir) {
    if (dir == 0) return;
    ++walkCount;
    facing = dir < 0 ? FACING_LEFT : FACING_RIGHT;
    // walkCount is reset when it reaches 10, so the frame moves through its 4 poses once every 10
    // moving frames.
    if (walkCount >= 10 && walkCount <= 19) {
        frame = (frame + 1) % 4;
        walkCount = 0;
    }
}

// An except of -1 tests every object; unstick passes the object it is lifting out of, so that only
// a second block counts.
bool PlayerChara::anyBlocks(ActionWorld& w, const Probe& p, int except) {
    for (int i = 0; i < w.objectCount; ++i)
        if (i != except && w.objects[i].solidTest(p) == 1) return true;
    return false;
}

void PlayerChara::unstick(ActionWorld& w) {
    // Lift the character out of one block that carried it into itself; if
    // it is wedged between two, leave it (self-destruct is the way out).
    // Each pixel of lift tests every object, so a frame lifts at most
    // UNSTICK_LIFT_MAX pixels: an edited stage with an absurd box would
    // otherwise lift for seconds.
    bool liftedStop = false;
    // The lift cap is shared by all objects. Once a wedge is found, liftedStop makes every later
    // object stop before lifting.
    int lifts = 0;
    for (int i = 0; i < w.objectCount && lifts < UNSTICK_LIFT_MAX; ++i) {
        while (lifts < UNSTICK_LIFT_MAX) {
            const Probe p = probe();
            if (w.objects[i].solidTest(p) != 1) break;
            if (anyBlocks(w, p, i)) {
                liftedStop = true;
                break;
            }
            if (liftedStop) break;
            y -= 1;
            ++lifts;
        }
    }
}

void PlayerChara::playFrame(ActionWorld& w, const ButtonState* in) {
    StageObject* objects = w.objects.get();
    const int n = w.objectCount;
    bool carried = false;
    bool iceMet = false;

    // 1
    fadeStep();
    double dx = 0.0, dy = 0.0;
    // The score drops by 1 on every frame of play, whatever the state.
    w.run.score -= 1;

    // 2
    if (in[BTN_3].pressed) {
        state = CHARA_DEAD;
        w.selfDestruct();
    }

    // 3
    if (state == CHARA_GROUND) {
        floatsUsed = 0;
        if (in[BTN_1].pressed) {
            state = CHARA_RISING;
            jumpCount = 0;
            w.playCue(CUE_JUMP);
        }
    }

    // 4: the -3 cancels the full fall speed kept while standing.
    if (state == CHARA_RISING) {
        if (jumpCount < RISE_TABLE_SIZE) {
            dy = RISE_TABLE[jumpCount] * w.run.jumpFactor - 3;
        } else {
            w.run.fallSpeed = 3;
            state = CHARA_FALLING;
        }
        jumpCount += 1;
    }
    // A spring's factor of 2 survives only if the jump starts on the frame after the contact;
    // otherwise it is reset here and set again in step 10.
    if (state != CHARA_RISING) w.run.jumpFactor = 1;

    // 5: objects move; those under the character carry it.
    {
        const Probe below = probe(0.0, 2.9);
        for (int i = 0; i < n; ++i) {
            const StepResult r = objects[i].step(below);
            if ((state == CHARA_GROUND || state == CHARA_FALLING) && r.moved) {
                carried = true;
                dx += r.dx;
                dy += r.dy;
            }
        }
    }

    // 6
    const bool left = in[BTN_LEFT].down != 0;
    const bool right = in[BTN_RIGHT].down != 0;
    if (left) dx -= 2;
    if (right) dx += 2;
    // With both keys held, the ±2 moves cancel out but dir is still 1.
    const int dir = right ? 1 : left ? -1 : 0;
    // Integer division truncates toward zero: a gauge of 25 adds 2, and a gauge of -9 adds
    // nothing.
    dx += w.run.slideGauge / 10;
    if (dir == 0) {
        if (w.run.slideGauge > 0) w.run.slideGauge -= 1;
        else if (w.run.slideGauge < 0) w.run.slideGauge += 1;
    }

    // 7
    if (state == CHARA_FALLING && in[BTN_1].pressed && floatsUsed < w.run.floatsAllowed) {
        w.floatTaken();
        const int sx = saturateToInt(x + 16 - w.run.camX);
        const int sy = saturateToInt(y + 24 - w.run.camY);
        if (facing == FACING_LEFT || facing == FACING_RIGHT) {
            const int puffDir = facing == FACING_LEFT ? 1 : -1;
            for (int k = 0; k < 5; ++k) w.spawnPuff(sx, sy, puffDir);
        }
        floatsUsed += 1;
        // With fallSpeed at 0, step 8 lets the fall grow again through 0, 1, 2 and 3.
        w.run.fallSpeed = 0;
    }

    // 8
    dy += w.run.fallSpeed;
    if (w.run.fallSpeed < 3) w.run.fallSpeed += 1;

    // 9
    if (state == CHARA_RISING || state == CHARA_FALLING) {
        if (w.run.slideGauge >= 2) w.run.slideGauge -= 2;
        else if (w.run.slideGauge < 0) w.run.slideGauge += 2;
    }

    // 10
    if (dy < 0) {
        const Probe p = probe(0.0, dy);
        int hit = -1;
        for (int i = 0; i < n; ++i) {
            if (objects[i].solidTest(p) == 1) {
                hit = i;
                break;
            }
        }
        if (hit >= 0) {
            // jumpCount has already been increased in step 4, so 1 means the first frame of the
            // rise; moving it to 2 lets the side test below act on that same frame.
            if (state == CHARA_RISING && jumpCount == 1) jumpCount = 2;
            if (state == CHARA_RISING && jumpCount > 1 && (objects[hit].sideOf(p) & 8)) {
                state = CHARA_GROUND;
                jumpCount = -1;
            }
            if (state == CHARA_FALLING) {
                state = CHARA_GROUND;
                jumpCount = -1;
            }
        } else {
            // Moving up is a single probe of the whole dy, and a hit cancels the move entirely.
            y += dy;
        }
        if (carried) unstick(w);
    } else if (dy > 0) {
        // One pixel at a time against every object, so a frame takes at most
        // FALL_STEP_MAX of them: a block carrying the character at an absurd
        // speed would otherwise take seconds (and overflow the count).
        const int steps = dy < FALL_STEP_MAX ? static_cast<int>(std::ceil(dy)) : FALL_STEP_MAX;
        // For example, a dy of 2.5 gives 3 steps of one pixel each.
        for (int k = 0; k < steps; ++k) {
            const Probe p = probe(0.0, 1.0);
            bool blocked = false;
            for (int i = 0; i < n; ++i) {
                StageObject& o = objects[i];
                o.markContacts(p);
                // iceMet is kept across every pixel and object, so the gauge changes at most once
                // per frame.
                if (!iceMet && o.onIce()) {
                    iceMet = true;
                    if (dir != 0)
                        w.run.slideGauge = std::clamp(w.run.slideGauge + 2 * dir, -SLIDE_GAUGE_MAX, SLIDE_GAUGE_MAX);
                }
                if (o.onSpring()) w.run.jumpFactor = 2;
                if (o.onBounce() && state == CHARA_GROUND) {
                    floatsUsed = 0;
                    state = CHARA_RISING;
                    jumpCount = 0;
                    w.playCue(CUE_JUMP);
                }
                if (o.solidTest(p) == 1) {
                    if (!iceMet) w.run.slideGauge = 0;
                    if (state == CHARA_FALLING) {
                        state = CHARA_GROUND;
                        jumpCount = -1;
                    }
                    blocked = true;
                }
            }
            // Once a pixel is blocked, the later steps probe from the same place and stay blocked.
            if (!blocked) y += 1;
        }
        if (carried) unstick(w);
    }

    // 11: the whole step at once, or not at all.
    if (dx != 0) {
        if (!anyBlocks(w, probe(dx, 0.0), -1)) x += dx;
    }

    // 12
    walkAnim(dir);

    // 13
    if (state == CHARA_GROUND && !anyBlocks(w, probe(0.0, 1.0), -1)) {
        // The character walked off an edge, so it starts falling at speed 1 rather than 3.
        w.run.fallSpeed = 1;
        state = CHARA_FALLING;
    }
}
