// A block placed in a stage: its boxes, the collision tests the character
// runs against it, and its own movement.
#pragma once

#include <cstdint>

#include "rules/block_type.h"

constexpr int OBJECT_MAX = 10000;

// Positions are doubles, and an edited stage file can put them far past
// what an int holds; converting those is undefined, so they saturate. Any
// such place is far off the screen, so nothing shown changes.
inline int saturateToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// What the tests see of the character: its position and its box size.
struct Probe {
    double x = 0.0, y = 0.0;
    int width = 20, height = 28;
};

struct StepResult {
    double dx = 0.0;
    double dy = 0.0;
    bool moved = false;
};

enum ContactBit { CONTACT_ICE = 1, CONTACT_SPRING = 4, CONTACT_BOUNCE = 16 };

class StageObject {
public:
    void init(double x, double y, const BlockType* type, const BlockType* types);
    void shrinkBox(int percent);
    StepResult step(const Probe& probe);
    // The cell of the block sheet that shows the object now (-1: none).
    int drawCell() const;
    int solidTest(const Probe& probe);
    int touchTest(const Probe& probe) const;
    void markContacts(const Probe& probe);
    bool onIce() const { return active && (contact & CONTACT_ICE); }
    bool onSpring() const { return active && (contact & CONTACT_SPRING); }
    bool onBounce() const { return active && (contact & CONTACT_BOUNCE); }
    int sideOf(const Probe& probe) const;
    void deactivate() { active = false; }

    bool ownOverlaps(const Probe& probe) const;
    bool typeOverlaps(const Probe& probe) const;

    // Points the object from one block-type table into a copy of it (a
    // world copied from another keeps to its own table).
    void retarget(const BlockType* from, const BlockType* to);

    bool operator==(const StageObject&) const = default;

    const BlockType* types = nullptr;
    const BlockType* type = nullptr;
    bool active = false;
    std::int32_t counter = 0;
    std::int32_t homeX = 0, homeY = 0;
    double x = 0.0, y = 0.0;
    std::int32_t width = 32, height = 32;
    std::int32_t ownLeft = 0, ownTop = 0, ownRight = 32, ownBottom = 32;
    std::int32_t contact = 0;
    std::int32_t delay = 0;
    std::int32_t duration = 0;
    bool triggered = false;
};

// Touching edges overlap.
inline bool boxOverlaps(double l, double t, double r, double b, const Probe& p) {
    return l <= p.x + p.width && p.x <= r && t <= p.y + p.height && p.y <= b;
}

// The tests run for every object on every pixel a character moves: kept
// where the compiler can fold them into those loops.
inline bool StageObject::ownOverlaps(const Probe& p) const {
    return boxOverlaps(x + ownLeft, y + ownTop, x + ownRight, y + ownBottom, p);
}

inline bool StageObject::typeOverlaps(const Probe& p) const {
    const double l = x + type->boxX;
    const double t = y + type->boxY;
    return boxOverlaps(l, t, l + type->boxW, t + type->boxH, p);
}

inline int StageObject::solidTest(const Probe& p) {
    if (!active) return 0;
    if (x <= -60 || y <= -60) {
        active = false;
        return 0;
    }
    if (ownOverlaps(p)) {
        if (type->hazard) return 2;
        if (type->solid) return 1;
        if (type->ice) return 5;
    }
    if (type->hazard) return 0;
    if (typeOverlaps(p)) {
        if (type->target != -1 && !type->transform && !type->returnHome) return 3;
        if (type->points != 0) return 4;
    }
    return -1;
}

inline int StageObject::touchTest(const Probe& p) const {
    if (!active) return 0;
    if (ownOverlaps(p)) {
        if (type->hazard) return 2;
        if (type->solid) return 1;
    }
    if (type->hazard) return 0;
    if (typeOverlaps(p)) {
        if (type->target != -1 && !type->transform && !type->returnHome) return 3;
        if (type->points != 0) return 4;
    }
    return 0;
}

inline void StageObject::markContacts(const Probe& p) {
    if (!active) return;
    contact = 0;
    if (ownOverlaps(p)) {
        if (type->ice) contact |= CONTACT_ICE;
        if (type->spring) contact |= CONTACT_SPRING;
        if (type->bounce) contact |= CONTACT_BOUNCE;
    }
}
