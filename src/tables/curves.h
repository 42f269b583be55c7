// The ten motion curves: polynomials of degree seven in the effect time.
// Curves 0..3 place the glow blobs, 4..5 set their brightness, 6..7 give the
// rotozoom's angle and zoom, 8..9 the logo zoom's focus row and column.
#pragma once

inline constexpr int MOTION_CURVES = 10;

// Value of curve k (0..9) at t, accumulated from the highest power down.
double motionCurve(double t, int k);
