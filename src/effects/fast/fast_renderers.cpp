// Frame and row set-up of the vectorised renderers, the same arithmetic as
// the plain renderers step for step; each row is then drawn by the active set
// of row kernels.
#include <cassert>
#include <cstring>

#include "effects/fast/rows.h"
#include "effects/lit_texel.h"
#include "effects/texture_copies.h"
#include "tables/fixed.h"
#include "tables/tables.h"

namespace fast {
namespace {
const RowKernels* active = &sse2Rows;

constexpr uint32_t SCATTERED_ZOOM = 384;  // 1.5 texels per pixel
}  // namespace

void useRowKernels(const RowKernels* rows) { active = rows; }

void fastLogoZoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t logoScale, int32_t logoX,
                  int32_t logoY)
{
  const int32_t s = logoScale;
  const int32_t x0 = wrapNeg(wrapMul(centerX, s));
  const int32_t y0 = wrapNeg(wrapMul(centerY, s));
  int32_t acc = 0;  // y * s
  for (int y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    const int32_t v = wrapAdd(stretchRow(acc), y0);
    acc = wrapAdd(acc, s);
    const int32_t row = wrapAdd(logoY, fixedWhole(v));
    if (row < 0 || row > LOGO_LAST_CELL_ROW) {
      std::memset(frame, 0, FRAME_WIDTH * sizeof *frame);
      continue;
    }
    active->logo(texels + (row << TEXEL_ROW_SHIFT), frame, x0, s, logoX, fixedQuarter(v));
  }
}

void fastRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t stepU, int32_t stepV,
                  int32_t originU, int32_t originV)
{
  const int32_t baseU = wrapSub(wrapAdd(originU, wrapMul(centerY, stepV)), wrapMul(centerX, stepU));
  const int32_t baseV = wrapSub(wrapSub(originV, wrapMul(centerY, stepU)), wrapMul(centerX, stepV));
  const TextureCopies* copies = textureCopiesOf(texels);
  const SpreadTexel* padded = active->rotozoomPadded && copies ? copies->padded : nullptr;
  int32_t accU = 0, accV = 0;  // y * stepU, y * stepV
  for (int y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    const int32_t u = wrapSub(baseU, stretchRow(accV)), v = wrapAdd(baseV, stretchRow(accU));
    if (padded)
      active->rotozoomPadded(padded, frame, u, v, stepU, stepV);
    else
      active->rotozoom(texels, frame, u, v, stepU, stepV);
    accV = wrapAdd(accV, stepV);
    accU = wrapAdd(accU, stepU);
  }
}

void fastChannelRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int angle0, int zoom0, int angle1,
                         int zoom1, int angle2, int zoom2, int32_t originU, int32_t originV)
{
  const int angles[3] = {angle0, angle1, angle2};
  const int zooms[3] = {zoom0, zoom1, zoom2};
  int32_t stepU[3], stepV[3], baseU[3], baseV[3], accU[3] = {}, accV[3] = {};
  for (int i = 0; i < 3; ++i) {
    assert(angles[i] >= 0 && angles[i] < ANGLE_STEPS);
    stepU[i] = asr(wrapMul(cosTable[angles[i]], zooms[i]), 8);
    stepV[i] = asr(wrapMul(sinTable[angles[i]], zooms[i]), 8);
    baseU[i] = wrapAdd(wrapSub(originU, wrapMul(centerX, stepU[i])), wrapMul(centerY, stepV[i]));
    baseV[i] = wrapSub(wrapSub(originV, wrapMul(centerX, stepV[i])), wrapMul(centerY, stepU[i]));
  }
  // Zoomed out, a frame's reads scatter over more of the map than the L2
  // cache holds: then a layer at a time, each pass reading one plane of the
  // colour copy. Zoomed in, one pass over the map reads less.
  const bool scattered = magnitude(zoom0) >= SCATTERED_ZOOM && magnitude(zoom1) >= SCATTERED_ZOOM &&
                         magnitude(zoom2) >= SCATTERED_ZOOM;
  const TextureCopies* copies = textureCopiesOf(texels);
  if (scattered && copies) {
    for (int i = 0; i < 3; ++i) {
      const uint8_t* plane = copies->planes + static_cast<uint32_t>(i) * PLANE_BYTES;
      uint32_t* row = frame;
      for (int y = 0; y < FRAME_HEIGHT; ++y, row += pitch) {
        active->channelLayer(plane, row, wrapSub(baseU[i], stretchRow(accV[i])), wrapAdd(baseV[i], stretchRow(accU[i])),
                             stepU[i], stepV[i], i);
        accU[i] = wrapAdd(accU[i], stepU[i]);
        accV[i] = wrapAdd(accV[i], stepV[i]);
      }
    }
    return;
  }
  for (int y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    int32_t u[3], v[3];
    for (int i = 0; i < 3; ++i) {
      u[i] = wrapSub(baseU[i], stretchRow(accV[i]));
      v[i] = wrapAdd(baseV[i], stretchRow(accU[i]));
      accU[i] = wrapAdd(accU[i], stepU[i]);
      accV[i] = wrapAdd(accV[i], stepV[i]);
    }
    active->channel(texels, frame, u, v, stepU, stepV);
  }
}

namespace {
// The block order from this zoom on (texels per pixel, the length of the step
// along a row); below it, where a row's reads come mostly from lines the row
// before read, it gained nothing. The scene's warped phase stays above.
constexpr uint64_t BLOCK_ORDER_STEP = 0x14000;  // 1.25 texels per pixel, 16.16

// Blocks drawn cell by cell of the map: a counting sort by the map cell of
// their first pixel, stable, cells in row order.
void drawWarpedBlocks(const SpreadTexel* padded, uint32_t* frame, int pitch, const WarpedFrame& f)
{
  constexpr int CELL_BITS = TEXEL_ROW_SHIFT - WARP_CELL_SHIFT, CELLS = 1 << (2 * CELL_BITS);
  constexpr uint32_t CELL_MASK = (1u << CELL_BITS) - 1, FIELD_SHIFT = 16 + WARP_CELL_SHIFT;
  uint16_t key[WARP_BLOCKS], order[WARP_BLOCKS];
  uint16_t start[CELLS + 1] = {};
  // Steps from one block's first pixel to the next along a row.
  const uint32_t su = static_cast<uint32_t>(f.stepU) * WARP_BLOCK_WIDTH;
  const uint32_t sv = static_cast<uint32_t>(f.stepV) * WARP_BLOCK_WIDTH;
  int b = 0;
  for (int y = 0; y < FRAME_HEIGHT; y += WARP_BLOCK_HEIGHT) {
    uint32_t u = f.u[y], v = f.v[y];
    for (int x = 0; x < WARP_BLOCK_COLUMNS; ++x, ++b, u += su, v += sv) {
      const uint32_t k = ((v >> FIELD_SHIFT) & CELL_MASK) << CELL_BITS | ((u >> FIELD_SHIFT) & CELL_MASK);
      key[b] = static_cast<uint16_t>(k);
      ++start[k + 1];
    }
  }
  for (int c = 0; c < CELLS; ++c) start[c + 1] = static_cast<uint16_t>(start[c + 1] + start[c]);
  for (int i = 0; i < WARP_BLOCKS; ++i) order[start[key[i]]++] = static_cast<uint16_t>(i);
  active->warpedPaddedBlocks(padded, frame, pitch, f, order, WARP_BLOCKS);
}
}  // namespace

void fastWarpedRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t stepU, int32_t stepV,
                        int32_t originU, int32_t originV, int warpPhase, int swellPhase, int light)
{
  assert(warpPhase >= 0 && swellPhase >= 0);
  const int32_t w0 = warpPhase % ANGLE_STEPS;
  const int32_t depth = asr(pulseTable[swellPhase % ANGLE_STEPS], 1);
  const int32_t baseU = wrapAdd(wrapSub(originU, wrapMul(centerX, stepU)), wrapMul(centerY, stepV));
  const int32_t baseV = wrapSub(wrapSub(originV, wrapMul(centerX, stepV)), wrapMul(centerY, stepU));
  int32_t driftU = 0, driftV = 0;
  int32_t accU = 0, accV = 0;  // y * stepU, y * stepV
  const int32_t wave0 = warpTable[w0];
  const TextureCopies* copies = textureCopiesOf(texels);
  const SpreadTexel* padded = active->warpedPadded && copies ? copies->padded : nullptr;
  const uint64_t su = magnitude(stepU), sv = magnitude(stepV);
  const bool blocks =
      padded && active->warpedPaddedBlocks && su * su + sv * sv >= BLOCK_ORDER_STEP * BLOCK_ORDER_STEP;
  WarpedFrame f;
  uint32_t factors = 0;  // all of them or'ed
  uint32_t* row = frame;
  for (int32_t y = 0; y < FRAME_HEIGHT; ++y, row += pitch) {
    const int32_t w = wave0 + WARP_STEPS_PER_ROW * y;
    const int32_t kR = channelFactor(light, cosTable[w % ANGLE_STEPS], depth);
    const int32_t kG = channelFactor(light, cosTable[(w + w0) % ANGLE_STEPS], depth);
    const int32_t kB = channelFactor(light, cosTable[(w + 2 * w0) % ANGLE_STEPS], depth);
    const int32_t u = wrapAdd(wrapSub(baseU, stretchRow(accV)), driftU);
    const int32_t v = wrapAdd(wrapAdd(baseV, stretchRow(accU)), driftV);
    accU = wrapAdd(accU, stepU);
    accV = wrapAdd(accV, stepV);
    driftU = wrapAdd(driftU, wrapMul(wrapAdd(wrapSub(wrapSub(kB, kG), kR), 256), 256));
    driftV = wrapAdd(driftV, wrapMul(wrapAdd(wrapSub(wrapSub(kG, kB), kR), 256), 256));
    const auto r = static_cast<uint32_t>(kR), g = static_cast<uint32_t>(kG), b = static_cast<uint32_t>(kB);
    if (blocks) {
      f.u[y] = static_cast<uint32_t>(u);
      f.v[y] = static_cast<uint32_t>(v);
      f.kR[y] = r;
      f.kG[y] = g;
      f.kB[y] = b;
      factors |= r | g | b;
      continue;
    }
    if (padded)
      active->warpedPadded(padded, row, u, v, stepU, stepV, r, g, b);
    else
      active->warped(texels, row, u, v, stepU, stepV, r, g, b);
  }
  if (blocks) {
    f.stepU = stepU;
    f.stepV = stepV;
    f.small = factors <= WARP_SHORT_FACTOR_MAX;
    drawWarpedBlocks(padded, frame, pitch, f);
  }
}

void fastGlowBlobs(uint32_t* pixels, const GlowBlob blobs[4])
{
  // Every |dx| and |dy| must index inside the 512 x 512 table.
  for (int i = 0; i < 4; ++i) {
    assert(blobs[i].x >= FRAME_WIDTH - INV_DIST_SIDE && blobs[i].x < INV_DIST_SIDE);
    assert(blobs[i].y >= FRAME_HEIGHT - INV_DIST_SIDE && blobs[i].y < INV_DIST_SIDE);
  }
  GlowRow row{};
  for (int i = 0; i < 4; ++i) {
    row.x[i] = blobs[i].x;
    row.weight[i] = blobs[i].weight;
  }
  for (int32_t y = 0; y < FRAME_HEIGHT; ++y, pixels += FRAME_WIDTH) {
    for (int i = 0; i < 4; ++i) row.table[i] = invDistTable + magnitude(blobs[i].y - y) * INV_DIST_SIDE;
    active->glow(pixels, row);
  }
}

void fastOverlayLogo(uint32_t* dest, const uint32_t* logo, int framePitch, int logoPitch)
{
  active->overlay(dest, logo, framePitch, logoPitch);
}

}  // namespace fast
