// Exactness rules of the demo's integer arithmetic, each named once.
//
// Coordinates are 32-bit two's complement 16.16 fixed point and wrap by
// design; the wrapping forms go through uint32_t so that overflow is defined.
// Right shifts of signed values are arithmetic (C++20), rounding toward minus
// infinity; divisions and double-to-integer conversions truncate toward zero.
#pragma once

#include <cmath>
#include <cstdint>

// 16.16 fixed point: 65536 stands for 1.0.
inline constexpr int FIXED_SHIFT = 16;
inline constexpr int32_t FIXED_ONE = 1 << FIXED_SHIFT;

// Wrapping 32-bit arithmetic: the picture uses only low bits, so wrap-around is harmless.
// clang-format off
constexpr int32_t wrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
constexpr int32_t wrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
constexpr int32_t wrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
constexpr int32_t wrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// Left shift as the 32-bit word sees it (no signed-overflow rules).
constexpr int32_t wrapShl(int32_t a, int n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << n); }
// clang-format on

// Arithmetic right shift: division by 2^n rounded toward minus infinity.
constexpr int32_t asr(int32_t v, int n) { return v >> n; }

// Whole texel of a 16.16 coordinate (toward minus infinity).
constexpr int32_t fixedWhole(int32_t v) { return v >> FIXED_SHIFT; }
// Quarter-texel fraction 0..3 of a 16.16 coordinate; bits 0..13 are ignored.
constexpr uint32_t fixedQuarter(int32_t v) { return static_cast<uint32_t>(v >> 14) & 3u; }

// Division by 5 truncating toward zero, as C++ '/' does; defined for every int32_t.
constexpr int32_t divTrunc5(int32_t v) { return v / 5; }
// The 6/5 stretch of the vertical axis: 6 * trunc(acc / 5), wrapping.
constexpr int32_t stretchRow(int32_t acc) { return wrapMul(6, divTrunc5(acc)); }

// Double to int32_t toward zero. Values beyond the range saturate and NaN gives 0,
// so that no input is undefined; every value the effects produce lies inside.
inline int32_t truncToInt(double d)
{
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// Magnitude of a signed value as unsigned; defined for INT32_MIN too.
constexpr uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// Absolute value then clamp to a channel byte; v never is INT32_MIN here (callers shift first).
constexpr uint32_t absClamp255(int32_t v)
{
  const uint32_t a = magnitude(v);
  return a > 255u ? 255u : a;
}
