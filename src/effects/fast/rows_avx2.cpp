// Row kernels for AVX2: eight pixels per step. Texels are read one by one
// (or two by two) rather than with the gather instruction, which is slower
// on the CPUs measured (AMD Zen 3: about twice the time per texel).
// This file alone is compiled with -mavx2; it shares no code with the rest
// (the rule in rows.h).
#include <immintrin.h>

#include "effects/fast/rows.h"

namespace {
using V = __m256i;
constexpr bool CHEAP_MIN = true;
constexpr bool CHEAP_MULLO = true;
constexpr int LANES = 8;

inline V splat(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
inline V load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline V loadSigned(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline void store(uint32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
inline V add(V a, V b) { return _mm256_add_epi32(a, b); }
inline V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
inline V band(V a, V b) { return _mm256_and_si256(a, b); }
inline V bor(V a, V b) { return _mm256_or_si256(a, b); }
inline V bxor(V a, V b) { return _mm256_xor_si256(a, b); }
// ~notThis & b; only the kernels without a cheap minU32 take it (clang warns of it here).
[[maybe_unused]] inline V bandnot(V notThis, V b) { return _mm256_andnot_si256(notThis, b); }
inline V mullo(V a, V b) { return _mm256_mullo_epi32(a, b); }
inline V factor(V k) { return k; }
inline V mulSmall(V k, V t) { return _mm256_mullo_epi32(k, t); }
inline V mulHigh16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
inline V halves(V high, V low) { return _mm256_blend_epi16(low, high, 0xAA); }
inline V mulAddHalves(V a, V b) { return _mm256_madd_epi16(a, b); }
inline V addU16Sat(V a, V b) { return _mm256_adds_epu16(a, b); }
inline V subU16Sat(V a, V b) { return _mm256_subs_epu16(a, b); }
inline V minU16(V a, V b) { return _mm256_min_epu16(a, b); }
inline V eq(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
inline V select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
inline V minU32(V a, V b) { return _mm256_min_epu32(a, b); }
template <int N> V shr(V a) { return _mm256_srli_epi32(a, N); }
template <int N> V sar(V a) { return _mm256_srai_epi32(a, N); }
template <int N> V shl(V a) { return _mm256_slli_epi32(a, N); }
inline V laneIndex() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
inline bool anyNonzero(V a) { return !_mm256_testz_si256(a, a); }
// The eight offsets to general registers. On x86-64 two at a time: four
// 64-bit moves out of the vector unit instead of eight 32-bit ones, which
// share one port there (the split is plain integer work).
struct Offsets {
#if defined(__x86_64__)
  uint64_t pair[4];
  explicit Offsets(V v)
  {
    const __m128i low = _mm256_castsi256_si128(v), high = _mm256_extracti128_si256(v, 1);
    pair[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(low));
    pair[1] = static_cast<uint64_t>(_mm_extract_epi64(low, 1));
    pair[2] = static_cast<uint64_t>(_mm_cvtsi128_si64(high));
    pair[3] = static_cast<uint64_t>(_mm_extract_epi64(high, 1));
  }
  uint32_t operator[](int k) const { return static_cast<uint32_t>(pair[k >> 1] >> (k & 1 ? 32 : 0)); }
#else
  alignas(32) uint32_t word[LANES];
  explicit Offsets(V v) { _mm256_store_si256(reinterpret_cast<V*>(word), v); }
  uint32_t operator[](int k) const { return word[k]; }
#endif
};
inline V lookup(const SpreadTexel* base, V index)
{
  const Offsets i(index);
  const auto at = [&](int k) { return static_cast<int>(base[i[k]]); };
  return _mm256_setr_epi32(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
}
inline V lookupBytes(const uint8_t* base, V offset)
{
  const Offsets o(offset);
  const auto at = [&](int k) { return _mm_loadu_si32(base + o[k]); };
  const __m128i low = _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(0), at(1)), _mm_unpacklo_epi32(at(2), at(3)));
  const __m128i high = _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(4), at(5)), _mm_unpacklo_epi32(at(6), at(7)));
  return _mm256_setr_m128i(low, high);
}
inline V reversed(V a) { return _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }

// |v| as unsigned, clamped to 255 (|INT32_MIN| reads as 2^31 and clamps too).
inline V absClamp255(V v) { return _mm256_min_epu32(_mm256_abs_epi32(v), splat(255u)); }
inline V glowPixels(V red, V green, V blue)
{
  return bor(shl<16>(absClamp255(red)), bor(shl<8>(absClamp255(green)), absClamp255(blue)));
}

// row[|d0 - l|]: the eight distances are consecutive, falling, rising or
// folding at 0; one load of the eight entries from the smallest and a lane
// permutation cover all three.
inline V tableWindow(const int32_t* row, int32_t d0)
{
  const int32_t dLast = d0 - (LANES - 1);
  const int32_t low = dLast > 0 ? dLast : d0 <= 0 ? -d0 : 0;
  const V dist = _mm256_abs_epi32(sub(splat(static_cast<uint32_t>(d0)), laneIndex()));
  return _mm256_permutevar8x32_epi32(loadSigned(row + low), sub(dist, splat(static_cast<uint32_t>(low))));
}

// Two texels from base + i as one 64-bit read, two cells to a 128-bit half.
inline __m128i pairs(const SpreadTexel* base, uint32_t i, uint32_t j)
{
  // The upper pair as a load into the high half: one instruction, no shuffle.
  const __m128 low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + i)));
  return _mm_castps_si128(_mm_loadh_pi(low, reinterpret_cast<const __m64*>(base + j)));
}
// Pairs of lanes 0, 1 | 4, 5 and 2, 3 | 6, 7 deinterleave in lane order.
inline void splitPairs(const SpreadTexel* base, const uint32_t* i, V& left, V& right)
{
  const __m256 a = _mm256_castsi256_ps(_mm256_setr_m128i(pairs(base, i[0], i[1]), pairs(base, i[4], i[5])));
  const __m256 b = _mm256_castsi256_ps(_mm256_setr_m128i(pairs(base, i[2], i[3]), pairs(base, i[6], i[7])));
  left = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  right = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

#include "effects/fast/rows_impl.inc"
}  // namespace

namespace fast {
const RowKernels avx2Rows = {rotozoomRow, warpedRow,       rotozoomPaddedRow, warpedPaddedRow, warpedPaddedBlocks,
                             channelRow,  channelLayerRow, logoRow,           glowRow,         overlayRect};
}
