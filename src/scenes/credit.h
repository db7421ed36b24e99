// One still screen of credits: who made the game, and the works it is
// built with. Z or X goes back to the title.
#pragma once

#include "frame/scene.h"

struct CreditLine {
    int x;
    int y;
    const char* text;
};
constexpr int CREDIT_LINE_COUNT = 16;
extern const CreditLine CREDIT_LINES[CREDIT_LINE_COUNT];

class CsceneCredit : public CsceneCommon {
public:
    static constexpr int GUARD_FRAMES = 5;

    CsceneCredit() = default;
    void enter() override;
    void leave() override {}
    void update() override;
    void draw() override;
    // The background is the common one.

private:
    int counter_ = 0;
};
