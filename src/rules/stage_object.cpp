/*
 * Moves one block of a stage each frame and reports how far it carried a character touching it. An
 * object waits untriggered until the probe overlaps it, counts its delay down only while touched,
 * then moves at its type's angle and speed until duration reaches zero, when its type decides
 * whether it falls, turns into another type, goes home or stops. drawCell picks its sprite cell
 * from its type and counter.
 */
#include "rules/stage_object.h"

#include <cmath>

#include "rules/cos_table.h"

namespace {
constexpr double PI = 3.141592653589793;
}

void StageObject::init(double nx, double ny, const BlockType* t, const BlockType* all) {
    active = true;
    counter = 0;
    type = t;
    types = all;
    // With autoStart the object is triggered at once and its delay is zeroed.
    delay = t->delay;
    triggered = t->autoStart;
    if (triggered) delay = 0;
    x = nx;
    y = ny;
    homeX = saturateToInt(nx);
    homeY = saturateToInt(ny);
    // A type delay of -1 takes the type's own box; any other value gives the whole 32 by 32 block.
    if (t->delay == -1) {
        ownLeft = t->boxX;
        ownTop = t->boxY;
        ownRight = t->boxW;
        ownBottom = t->boxH;
    } else {
        ownLeft = 0;
        ownTop = 0;
        ownRight = 32;
        ownBottom = 32;
    }
    duration = t->duration;
}

void StageObject::retarget(const BlockType* from, const BlockType* to) {
    // An object's type always lies in its own table.
    if (types != from) return;
    types = to;
    // Keeps the type's index when its table moves: type - from is the index in the old table.
    if (type) type = to + (type - from);
}

void StageObject::shrinkBox(int percent) {
    // Cuts (100 - percent) / 2 percent from each side: at 80 percent and width 32, 20 * 32 * 100 /
    // 20000 = 3, so the box runs from 3 to 29.
    ownLeft = (100 - percent) * width * 100 / 20000;
    ownTop = (100 - percent) * height * 100 / 20000;
    ownRight = width - ownLeft;
    ownBottom = height - ownTop;
}



StepResult StageObject::step(const Probe& probe) {
    StepResult r;
    if (!active) return r;
    ++counter;
    if (!triggered) {
        if (!typeOverlaps(probe)) return r;
        triggered = true;
    }
    double a = type->angle;
    double s = type->speed;
    if (delay > 0) {
        // The delay only runs down while the character touches the object.
        if (typeOverlaps(probe)) --delay;
        return r;
    }
    // A negative duration never reaches zero, so such an object keeps moving and never reaches
    // this end-of-move choice.
    if (delay == 0 && duration == 0) {
        if (type->fall) {
            a = 270;
            s = 16;
        }
        if (type->transform) {
            const int target = type->target;
            if (types && target >= 0 && target < BLOCK_TYPE_MAX) {
                init(x, y, &types[target], types);
                return r;
            }
            // No such type to become: the object stays where it is.
            s = 0;
        } else if (type->returnHome) {
            init(homeX, homeY, type, types);
            return r;
        } else if (!type->fall) {
            s = 0;
        }
    }
    if (duration > 0) --duration;
    const double rad = degToRad(a);
    const double dx = tableCos(rad) * s;
    // cos(a - 90 degrees) is the sine, taken as upward; y grows downward, so an angle of 270 at
    // speed 16 moves y down by 16.
    const double up = tableCos(rad - PI / 2) * s;
    x += dx;
    y -= up;
    // A hazard still moves but never carries the character.
    if (type->hazard) return r;
    if (typeOverlaps(probe)) {
        r.dx = dx;
        r.dy = -up;
        r.moved = dx != 0.0 || up != 0.0;
    }
    return r;
}




int StageObject::sideOf(const Probe& p) const {
    if (!active) return 0;
    // y is compared before x, so any vertical difference decides the side.
    if (p.y < y) return 8;
    if (p.y > y) return 4;
    if (p.x < x) return 2;
    if (p.x > x) return 1;
    return 0;
}

int StageObject::drawCell() const {
    if (!active || !type) return -1;
    if (type->points >= 1) {
        const int base = type->points == 5000 ? 90 : type->points == 500 ? 80 : 70;
        // Gems and the coin sparkle over a cycle of 160 frames.
        const int c = type->points >= 100 ? counter % 160 : counter;
        if (c < 120) return base;
        return base + ((c - 120) / 10) % 4;
    }
    if (!type->drawn) return -1;
    return type->cell;
}
