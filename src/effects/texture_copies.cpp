// The texture copies of the vectorised renderers: one set, for one map.
#include "effects/texture_copies.h"

#include <memory>
#include <new>

namespace {
// The copies count as valid only while source is non-null; it is matched by address, so view is
// never handed out for another map.
struct Copies {
  const SpreadTexel* source = nullptr;
  std::unique_ptr<uint8_t[]> planes;
  std::unique_ptr<SpreadTexel[]> padded;
  TextureCopies view{};
};
Copies copies;
}  // namespace

void prepareTexture([[maybe_unused]] const SpreadTexel* map)
{
  // Cleared first, so that each early return below leaves no map prepared, even if the buffers
  // still hold an earlier one.
  copies.source = nullptr;
#if KVEX_X86_SIMD
  if (!map) return;
  // Buffers are kept when another map is prepared, so only the first call allocates.
  if (!copies.planes) copies.planes.reset(new (std::nothrow) uint8_t[COLOUR_COPY_BYTES]());  // padding 0
  if (!copies.padded) copies.padded.reset(new (std::nothrow) SpreadTexel[PADDED_WORDS]);
  if (!copies.planes || !copies.padded) return;
  uint8_t* b = copies.planes.get() + PLANE_LEAD;
  for (uint32_t i = 0; i < PLANE_BYTES; ++i) {
    const uint32_t pixel = packTexel(map[i]);
    // Texel 513 is column 1, row 1: offset 1 + 8 = 9 in its plane.
    const uint32_t at = planeOffset(i & TEXEL_COL_MASK, i >> TEXEL_ROW_SHIFT);
    b[at] = static_cast<uint8_t>(pixel >> 16);
    b[PLANE_BYTES + at] = static_cast<uint8_t>(pixel >> 8);
    b[2 * PLANE_BYTES + at] = static_cast<uint8_t>(pixel);
  }
  SpreadTexel* padded = copies.padded.get();
  for (uint32_t r = 0; r < PADDED_STRIDE; ++r) {
    const SpreadTexel* row = map + ((r & TEXEL_COL_MASK) << TEXEL_ROW_SHIFT);
    for (uint32_t c = 0; c < PADDED_STRIDE; ++c) *padded++ = row[c & TEXEL_COL_MASK];
  }
  copies.view = {copies.planes.get() + PLANE_LEAD, copies.padded.get()};
  copies.source = map;
#endif
}

void releaseTexture(const SpreadTexel* map)
{
  // Releasing a map that has since been replaced keeps the current copies.
  if (!map || map != copies.source) return;
  copies.source = nullptr;
  copies.view = {};
  copies.planes.reset();
  copies.padded.reset();
}

const TextureCopies* textureCopiesOf(const SpreadTexel* map)
{
  // Without the null test, a null map would match the cleared source.
  return map && map == copies.source ? &copies.view : nullptr;
}
