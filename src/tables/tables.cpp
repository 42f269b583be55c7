// Builds the lookup tables once, in double precision with the exact constants
// the pictures depend on.
#include "tables/tables.h"

#include <cmath>

#include "tables/fixed.h"

int32_t cosTable[ANGLE_STEPS];
int32_t sinTable[ANGLE_STEPS];
int32_t warpTable[ANGLE_STEPS];
int32_t pulseTable[ANGLE_STEPS];
int32_t* invDistTable = nullptr;

// Entry (0, 0) has no distance; it takes the value for a squared distance of 1.
static constexpr int32_t INV_DIST_ORIGIN = 741455;

void buildTables()
{
  for (int i = 0; i < ANGLE_STEPS; ++i) {
    const double a = i * 0.0017453292519943296;  // pi / 1800
    cosTable[i] = truncToInt(std::cos(a) * 65536 - 0.5);
    sinTable[i] = truncToInt(std::sin(a) * 65536 - 0.5);
    const double u = (2 * i * 3.141592653589793) * 0.0005555555555555556;
    const double v = (3 * i * 3.141592653589793) * 0.0005555555555555556;
    warpTable[i] = truncToInt(1800 - 360 * (1.5 * std::sin(u) + std::cos(v)) - 0.5);
  }
  // sin shifted by 2700 steps is -cos: (1 - cos) / 2 in 0..65535. The halving truncates toward zero.
  for (int j = 0; j < ANGLE_STEPS; ++j) pulseTable[j] = sinTable[(j + 2700) % ANGLE_STEPS] / 2 + 32768;

  for (int k = 0; k < INV_DIST_SIDE; ++k)
    for (int l = 0; l < INV_DIST_SIDE; ++l)
      invDistTable[k * INV_DIST_SIDE + l] = truncToInt(65536 / std::sqrt((k * k + l * l) * 0.0078125));
  invDistTable[0] = INV_DIST_ORIGIN;
}
