// The renderers' centre: its one home and its only writers.
#include "effects/effects.h"

namespace {
int32_t x = CENTER_HOME_X;
int32_t y = CENTER_HOME_Y;
}  // namespace

const int32_t& centerX = x;
const int32_t& centerY = y;

void setCenter(int32_t cx, int32_t cy)
{
  x = cx;
  y = cy;
}

void resetCenter() { setCenter(CENTER_HOME_X, CENTER_HOME_Y); }
