// Row kernels for SSE2: four pixels per step. SSE2 has no gather, 32-bit
// multiply, blend or unsigned minimum; they are built from what it has.
// Compiled with -msse2 (the baseline of x86-64, the minimum of the i686 build).
#include <emmintrin.h>

#include "effects/fast/rows.h"

namespace {
using V = __m128i;
constexpr bool CHEAP_MIN = false;
constexpr bool CHEAP_MULLO = false;
constexpr int LANES = 4;

inline V splat(uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
inline V load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline V loadSigned(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void store(uint32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
inline V add(V a, V b) { return _mm_add_epi32(a, b); }
inline V sub(V a, V b) { return _mm_sub_epi32(a, b); }
inline V band(V a, V b) { return _mm_and_si128(a, b); }
inline V bor(V a, V b) { return _mm_or_si128(a, b); }
inline V bxor(V a, V b) { return _mm_xor_si128(a, b); }
inline V bandnot(V notThis, V b) { return _mm_andnot_si128(notThis, b); }  // ~notThis & b
// Low 32 bits of each product, from the two 32 x 32 -> 64 multiplies.
inline V mullo(V a, V b)
{
  const V even = _mm_mul_epu32(a, b);
  const V odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
// k * t for k below 2^16 from 16-bit multiplies: the low products of both
// halves of t, plus the carry out of the low half (high product << 16).
inline V factor(V k) { return _mm_or_si128(k, _mm_slli_epi32(k, 16)); }
inline V mulSmall(V f, V t) { return _mm_add_epi32(_mm_mullo_epi16(t, f), _mm_slli_epi32(_mm_mulhi_epu16(t, f), 16)); }
inline V mulHigh16(V a, V b) { return _mm_mulhi_epu16(a, b); }
inline V halves(V high, V low) { return bor(band(high, splat(0xFFFF0000u)), band(low, splat(0xFFFFu))); }
inline V mulAddHalves(V a, V b) { return _mm_madd_epi16(a, b); }
inline V addU16Sat(V a, V b) { return _mm_adds_epu16(a, b); }
inline V subU16Sat(V a, V b) { return _mm_subs_epu16(a, b); }
inline V minU16(V a, V b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }  // a - max(a - b, 0)
inline V eq(V a, V b) { return _mm_cmpeq_epi32(a, b); }
inline V select(V mask, V a, V b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
// Unsigned order through the signed compare, both sides offset by 2^31.
inline V minU32(V a, V b)
{
  const V bias = splat(0x80000000u);
  return select(_mm_cmpgt_epi32(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias)), b, a);
}
template <int N> V shr(V a) { return _mm_srli_epi32(a, N); }
template <int N> V sar(V a) { return _mm_srai_epi32(a, N); }
template <int N> V shl(V a) { return _mm_slli_epi32(a, N); }
inline V laneIndex() { return _mm_setr_epi32(0, 1, 2, 3); }
inline bool anyNonzero(V a) { return _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) != 0xFFFF; }
inline V lookup(const SpreadTexel* base, V index)
{
  alignas(16) uint32_t i[4];
  _mm_store_si128(reinterpret_cast<V*>(i), index);
  return _mm_setr_epi32(static_cast<int>(base[i[0]]), static_cast<int>(base[i[1]]), static_cast<int>(base[i[2]]),
                        static_cast<int>(base[i[3]]));
}
inline V lookupBytes(const uint8_t* base, V offset)
{
  alignas(16) uint32_t o[LANES];
  _mm_store_si128(reinterpret_cast<V*>(o), offset);
  const auto at = [&](int k) { return _mm_loadu_si32(base + o[k]); };
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(0), at(1)), _mm_unpacklo_epi32(at(2), at(3)));
}
inline V reversed(V a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 1, 2, 3)); }

// The channels saturate to 16 bits on the way (a magnitude of 32767 or more
// clamps to 255 all the same), take their magnitude and clamp as 16-bit
// words, eight at a time, and are interleaved into pixels as bytes.
inline V glowPixels(V red, V green, V blue)
{
  const V zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
  V rg = _mm_packs_epi32(red, green), bb = _mm_packs_epi32(blue, blue);
  rg = _mm_min_epi16(_mm_max_epi16(rg, _mm_subs_epi16(zero, rg)), top);
  bb = _mm_min_epi16(_mm_max_epi16(bb, _mm_subs_epi16(zero, bb)), top);
  const V bytes = _mm_packus_epi16(rg, bb);  // r0..r3 g0..g3 b0..b3 b0..b3
  const V blueGreen = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 8), _mm_srli_si128(bytes, 4));
  return _mm_unpacklo_epi16(blueGreen, _mm_unpacklo_epi8(bytes, zero));
}

// row[|d0 - l|]: falling distances read four entries backwards, rising ones
// forwards; a window folding at 0 is read entry by entry.
inline V tableWindow(const int32_t* row, int32_t d0)
{
  const int32_t dLast = d0 - (LANES - 1);
  if (dLast > 0) return _mm_shuffle_epi32(loadSigned(row + dLast), _MM_SHUFFLE(0, 1, 2, 3));
  if (d0 <= 0) return loadSigned(row - d0);
  const auto at = [&](int32_t d) { return row[d < 0 ? -d : d]; };
  return _mm_setr_epi32(at(d0), at(d0 - 1), at(d0 - 2), at(d0 - 3));
}

// Two texels from base + i as one 64-bit read; pairs of lanes 0, 1 and 2, 3
// deinterleave in lane order.
inline __m128 pairs(const SpreadTexel* base, uint32_t i, uint32_t j)
{
  return _mm_castsi128_ps(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + i)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + j))));
}
inline void splitPairs(const SpreadTexel* base, const uint32_t* i, V& left, V& right)
{
  const __m128 a = pairs(base, i[0], i[1]), b = pairs(base, i[2], i[3]);
  left = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  right = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

#include "effects/fast/rows_impl.inc"
}  // namespace

namespace fast {
const RowKernels sse2Rows = {rotozoomRow, warpedRow,       nullptr, nullptr, nullptr,
                             channelRow,  channelLayerRow, logoRow, glowRow, overlayRect};
}
