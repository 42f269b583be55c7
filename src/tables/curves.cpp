// Coefficients of the motion curves, one array per power, indexed by curve.
#include "tables/curves.h"

// clang-format off
static constexpr double c0[MOTION_CURVES] = {-1.46853, 0.74738, 0.39336, -1.84878, 0.04138, -0.03089, 0, 2.0, 138.0, 212.0};
// Curves 8 and 9 end with the third power and curves 4 and 5 with the fifth; their higher columns
// are zero.
static constexpr double c1[MOTION_CURVES] = {-518.30769, 197.37981, -3.72115, 130.13942, 1.08526, 2.53263, 811.18304, 761.98302, 53.38095, -12.64286};
static constexpr double c2[MOTION_CURVES] = {1742.22378, 379.28344, 532.1097, 362.7594, -0.5692, -1.46037, -428.39594, -642.3384, -86.85714, 20.57143};
static constexpr double c3[MOTION_CURVES] = {-1107.74476, -233.78169, -349.62194, -184.52688, 0.30551, 0.12711, 195.79939, 205.1614, 25.33333, -6.0};
static constexpr double c4[MOTION_CURVES] = {287.88462, 64.13462, 101.05769, 19.90385, -0.07532, 0.0236, -44.08989, -26.55467, 0, 0};
static constexpr double c5[MOTION_CURVES] = {-33.80769, -8.40144, -13.65865, 1.79567, 0.00609, -0.0024, 4.78672, 1.46631, 0, 0};
static constexpr double c6[MOTION_CURVES] = {1.5, 0.40625, 0.6875, -0.28125, 0, 0, -0.24546, -0.02849, 0, 0};
// Curve 6 alone has a seventh-power term.
static constexpr double c7[MOTION_CURVES] = {0, 0, 0, 0, 0, 0, 0.00481, 0, 0, 0};
// clang-format on

double motionCurve(double t, int k)
{
  // Each power is the previous one times t. k is used as an index without a check, so it must lie
  // in 0..9.
  const double p1 = t, p2 = t * p1, p3 = t * p2, p4 = t * p3, p5 = t * p4, p6 = t * p5, p7 = t * p6;
  // Floating-point sums depend on their order, so regrouping these steps can change the last bits.
  // Curve 8 at t = 1 gives 25.33333 - 86.85714 + 53.38095 + 138 = 129.85714.
  double s = p7 * c7[k];
  s = s + p6 * c6[k];
  s = s + p5 * c5[k];
  s = s + p4 * c4[k];
  s = s + p3 * c3[k];
  s = s + p2 * c2[k];
  s = s + p1 * c1[k];
  return s + c0[k];
}
