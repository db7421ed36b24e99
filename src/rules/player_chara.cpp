#include "rules/player_chara.h"

#include <algorithm>
#include <cmath>

#include "rules/action_world.h"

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
    alpha = std::max(0, alpha - 10);
}

void PlayerChara::walkAnim(int dir) {
    if (dir == 0) return;
    ++walkCount;
    facing = dir < 0 ? FACING_LEFT : FACING_RIGHT;
    if (walkCount >= 10 && walkCount <= 19) {
        frame = (frame + 1) % 4;
        walkCount = 0;
    }
}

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
    FrameMove m;
    beginFrame(w);
    selfDestructOnButton3(w, in);
    jumpFromTheGround(w, in);
    rise(w, m);
    rideMovingObjects(w, m);
    walk(w, in, m);
    floatInTheAir(w, in);
    addFallSpeed(w, m);
    drainTheGaugeInTheAir(w);
    if (m.dy < 0) moveUp(w, m);
    else if (m.dy > 0) moveDown(w, m);
    moveSideways(w, m);
    walkAnim(m.dir);
    fallOffAnEdge(w);
}

void PlayerChara::beginFrame(ActionWorld& w) {
    // A dead character fades on the retry panel; every frame of play costs
    // a point.
    fadeStep();
    w.run.score -= 1;
}

void PlayerChara::selfDestructOnButton3(ActionWorld& w, const ButtonState* in) {
    if (!in[BTN_3].pressed) return;
    state = CHARA_DEAD;
    w.selfDestruct();
}

void PlayerChara::jumpFromTheGround(ActionWorld& w, const ButtonState* in) {
    if (state != CHARA_GROUND) return;
    // Standing gives back every float.
    floatsUsed = 0;
    if (!in[BTN_1].pressed) return;
    state = CHARA_RISING;
    jumpCount = 0;
    w.emit(EVENT_SOUND, CUE_JUMP);
}

void PlayerChara::rise(ActionWorld& w, FrameMove& m) {
    if (state == CHARA_RISING) {
        if (jumpCount < RISE_TABLE_SIZE) {
            // The -3 cancels the full fall speed kept while standing.
            m.dy = RISE_TABLE[jumpCount] * w.run.jumpFactor - 3;
        } else {
            w.run.fallSpeed = 3;
            state = CHARA_FALLING;
        }
        jumpCount += 1;
    }
    // A spring doubles one rise only.
    if (state != CHARA_RISING) w.run.jumpFactor = 1;
}

void PlayerChara::rideMovingObjects(ActionWorld& w, FrameMove& m) {
    // Every object takes its own step; one that moves under a character on
    // the ground or falling carries it along.
    StageObject* objects = w.objects.get();
    const int n = w.objectCount;
    const Probe below = probe(0.0, 2.9);
    for (int i = 0; i < n; ++i) {
        const StepResult r = objects[i].step(below);
        if ((state == CHARA_GROUND || state == CHARA_FALLING) && r.moved) {
            m.carried = true;
            m.dx += r.dx;
            m.dy += r.dy;
        }
    }
}

void PlayerChara::walk(ActionWorld& w, const ButtonState* in, FrameMove& m) {
    const bool left = in[BTN_LEFT].down != 0;
    const bool right = in[BTN_RIGHT].down != 0;
    if (left) m.dx -= 2;
    if (right) m.dx += 2;
    m.dir = right ? 1 : left ? -1 : 0;
    // The slide gauge pushes a tenth of itself; with no key held it runs
    // down by one a frame.
    m.dx += w.run.slideGauge / 10;
    if (m.dir == 0) {
        if (w.run.slideGauge > 0) w.run.slideGauge -= 1;
        else if (w.run.slideGauge < 0) w.run.slideGauge += 1;
    }
}

void PlayerChara::floatInTheAir(ActionWorld& w, const ButtonState* in) {
    if (state != CHARA_FALLING || !in[BTN_1].pressed || floatsUsed >= w.run.floatsAllowed) return;
    w.floatTaken();
    if (facing == FACING_LEFT || facing == FACING_RIGHT) {
        const int puffDir = facing == FACING_LEFT ? 1 : -1;
        for (int k = 0; k < 5; ++k) w.emit(EVENT_PUFF, puffDir, x + 16, y + 24);
    }
    floatsUsed += 1;
    w.run.fallSpeed = 0;
}

void PlayerChara::addFallSpeed(ActionWorld& w, FrameMove& m) {
    m.dy += w.run.fallSpeed;
    if (w.run.fallSpeed < 3) w.run.fallSpeed += 1;
}

void PlayerChara::drainTheGaugeInTheAir(ActionWorld& w) {
    if (state != CHARA_RISING && state != CHARA_FALLING) return;
    if (w.run.slideGauge >= 2) w.run.slideGauge -= 2;
    else if (w.run.slideGauge < 0) w.run.slideGauge += 2;
}

void PlayerChara::moveUp(ActionWorld& w, const FrameMove& m) {
    // The whole rise at once, or none of it when a block is in the way.
    StageObject* objects = w.objects.get();
    const int n = w.objectCount;
    const Probe p = probe(0.0, m.dy);
    int hit = -1;
    for (int i = 0; i < n; ++i) {
        if (objects[i].solidTest(p) == 1) {
            hit = i;
            break;
        }
    }
    if (hit >= 0) {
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
        y += m.dy;
    }
    if (m.carried) unstick(w);
}

void PlayerChara::moveDown(ActionWorld& w, const FrameMove& m) {
    // One pixel at a time against every object, so a frame takes at most
    // FALL_STEP_MAX of them: a block carrying the character at an absurd
    // speed would otherwise take seconds (and overflow the count). Each
    // step also notes the ice, springs and bouncers underfoot.
    StageObject* objects = w.objects.get();
    const int n = w.objectCount;
    bool iceMet = false;
    const int steps = m.dy < FALL_STEP_MAX ? static_cast<int>(std::ceil(m.dy)) : FALL_STEP_MAX;
    for (int k = 0; k < steps; ++k) {
        const Probe p = probe(0.0, 1.0);
        bool blocked = false;
        for (int i = 0; i < n; ++i) {
            StageObject& o = objects[i];
            o.markContacts(p);
            if (!iceMet && o.onIce()) {
                iceMet = true;
                if (m.dir != 0)
                    w.run.slideGauge = std::clamp(w.run.slideGauge + 2 * m.dir, -SLIDE_GAUGE_MAX, SLIDE_GAUGE_MAX);
            }
            if (o.onSpring()) w.run.jumpFactor = 2;
            if (o.onBounce() && state == CHARA_GROUND) {
                floatsUsed = 0;
                state = CHARA_RISING;
                jumpCount = 0;
                w.emit(EVENT_SOUND, CUE_JUMP);
            }
            if (o.solidTest(p) == 1) {
                // A block underfoot empties the gauge, unless an ice block
                // came first this frame.
                if (!iceMet) w.run.slideGauge = 0;
                if (state == CHARA_FALLING) {
                    state = CHARA_GROUND;
                    jumpCount = -1;
                }
                blocked = true;
            }
        }
        if (!blocked) y += 1;
    }
    if (m.carried) unstick(w);
}

void PlayerChara::moveSideways(ActionWorld& w, const FrameMove& m) {
    // The whole step at once, or not at all.
    if (m.dx != 0 && !anyBlocks(w, probe(m.dx, 0.0), -1)) x += m.dx;
}

void PlayerChara::fallOffAnEdge(ActionWorld& w) {
    if (state == CHARA_GROUND && !anyBlocks(w, probe(0.0, 1.0), -1)) {
        w.run.fallSpeed = 1;
        state = CHARA_FALLING;
    }
}
