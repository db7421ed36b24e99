// The cosine that moving blocks follow: a quarter period in 80 steps, read
// without interpolation. The steps are literal constants, so no maths
// library can move a block by a different amount on another machine.
#pragma once

constexpr int COS_STEPS = 80;
extern const double COS_TABLE[COS_STEPS + 1];

double tableCos(double radians);
double degToRad(double degrees);
