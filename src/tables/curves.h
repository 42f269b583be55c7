// The ten motion curves: polynomials of degree seven in the effect time.
// Curves 0..3 place the glow blobs, 4..5 set their brightness, 6..7 give the
// rotozoom's angle and zoom, 8..9 the logo zoom's focus row and column.
#pragma once

inline constexpr int MOTION_CURVES = 10;

// Value of curve k (0..9) at t, accumulated from the highest power down.
// Finite while t^7 is (|t| below about 1.3e44); past that a power is infinite
// and the sum infinite or NaN. The effects evaluate their curves only over
// their own short time spans, where every value fits the integers made of it.
double motionCurve(double t, int k);
