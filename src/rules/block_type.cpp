/*
 * Turns one row of the stage's block table into a BlockType, decoding yes/no columns, a speed
 * given in tenths and a flag word.
 */
#include "rules/block_type.h"

void BlockType::setFromRow(const std::int32_t* c) {
    // c[k] is column k + 2 of the row.
    cell = c[0];
    hazard = c[1] == 1;
    solid = c[2] == 1;
    boxX = c[3];
    boxY = c[4];
    boxW = c[5];
    boxH = c[6];
    delay = c[7];
    duration = c[8];
    fall = c[9] == 1;
    angle = c[10];
    // A column of 25 gives a speed of 2.5.
    speed = c[11] / 10.0;
    target = c[12];
    points = c[13];
    const std::int32_t flags = c[14];
    ice = (flags & 1) != 0;
    spring = (flags & 4) != 0;
    autoStart = (flags & 8) != 0;
    transform = (flags & 16) != 0;
    returnHome = (flags & 32) != 0;
    bounce = (flags & 64) != 0;
    // Every loaded row sets drawn, which a default BlockType leaves false.
    drawn = true;
}
