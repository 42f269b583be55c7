// The vectorised renderers: the frame and row set-up of the plain renderers
// (effects/renderer_setup.h), each row then drawn by the active set of row
// kernels.
#include <cassert>
#include <cstring>

#include "effects/fast/rows.h"
#include "effects/renderer_setup.h"
#include "effects/texture_copies.h"
#include "tables/fixed.h"

namespace fast {
namespace {
const RowKernels* active = &sse2Rows;

constexpr uint32_t SCATTERED_ZOOM = 384;  // 1.5 texels per pixel
}  // namespace

void useRowKernels(const RowKernels* rows) { active = rows; }

void fastLogoZoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t logoScale, int32_t logoX,
                  int32_t logoY)
{
  LogoRows rows = logoRows(logoScale, logoY);
  for (int y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    const LogoRow r = nextLogoRow(rows);
    if (!r.inside) {
      std::memset(frame, 0, FRAME_WIDTH * sizeof *frame);
      continue;
    }
    active->logo(texels + (r.row << TEXEL_ROW_SHIFT), frame, rows.startU, logoScale, logoX, r.fy);
  }
}

void fastRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t stepU, int32_t stepV, int32_t originU,
                  int32_t originV)
{
  TextureRows rows = textureRows(stepU, stepV, originU, originV);
  const TextureCopies* copies = textureCopiesOf(texels);
  const SpreadTexel* padded = active->rotozoomPadded && copies ? copies->padded : nullptr;
  for (int y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    const RowStart start = nextRow(rows);
    if (padded) active->rotozoomPadded(padded, frame, start.u, start.v, stepU, stepV);
    else active->rotozoom(texels, frame, start.u, start.v, stepU, stepV);
  }
}

void fastChannelRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int angle0, int zoom0, int angle1,
                         int zoom1, int angle2, int zoom2, int32_t originU, int32_t originV)
{
  ChannelLayers layers = channelLayers(angle0, zoom0, angle1, zoom1, angle2, zoom2, originU, originV);
  const int32_t stepU[3] = {layers.layer[0].stepU, layers.layer[1].stepU, layers.layer[2].stepU};
  const int32_t stepV[3] = {layers.layer[0].stepV, layers.layer[1].stepV, layers.layer[2].stepV};
  // Zoomed out, a frame's reads scatter over more of the map than the L2
  // cache holds: then a layer at a time, each pass reading one plane of the
  // colour copy. Zoomed in, one pass over the map reads less.
  const bool scattered =
      magnitude(zoom0) >= SCATTERED_ZOOM && magnitude(zoom1) >= SCATTERED_ZOOM && magnitude(zoom2) >= SCATTERED_ZOOM;
  const TextureCopies* copies = textureCopiesOf(texels);
  if (scattered && copies) {
    for (int i = 0; i < 3; ++i) {
      const uint8_t* plane = copies->planes + static_cast<uint32_t>(i) * PLANE_BYTES;
      uint32_t* row = frame;
      for (int y = 0; y < FRAME_HEIGHT; ++y, row += pitch) {
        const RowStart start = nextRow(layers.layer[i]);
        active->channelLayer(plane, row, start.u, start.v, stepU[i], stepV[i], i);
      }
    }
    return;
  }
  for (int y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    int32_t u[3], v[3];
    for (int i = 0; i < 3; ++i) {
      const RowStart start = nextRow(layers.layer[i]);
      u[i] = start.u;
      v[i] = start.v;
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
  WarpedRows rows = warpedRows(stepU, stepV, originU, originV, warpPhase, swellPhase, light);
  const TextureCopies* copies = textureCopiesOf(texels);
  const SpreadTexel* padded = active->warpedPadded && copies ? copies->padded : nullptr;
  const uint64_t su = magnitude(stepU), sv = magnitude(stepV);
  const bool blocks = padded && active->warpedPaddedBlocks && su * su + sv * sv >= BLOCK_ORDER_STEP * BLOCK_ORDER_STEP;
  WarpedFrame f;
  uint32_t factors = 0;  // all of them or'ed
  uint32_t* out = frame;
  for (int32_t y = 0; y < FRAME_HEIGHT; ++y, out += pitch) {
    const WarpedRow r = nextWarpedRow(rows);
    if (blocks) {
      f.u[y] = static_cast<uint32_t>(r.u);
      f.v[y] = static_cast<uint32_t>(r.v);
      f.kR[y] = r.kR;
      f.kG[y] = r.kG;
      f.kB[y] = r.kB;
      factors |= r.kR | r.kG | r.kB;
      continue;
    }
    if (padded) active->warpedPadded(padded, out, r.u, r.v, stepU, stepV, r.kR, r.kG, r.kB);
    else active->warped(texels, out, r.u, r.v, stepU, stepV, r.kR, r.kG, r.kB);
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
  assert(glowBlobsFit(blobs));
  GlowRow row{};
  for (int i = 0; i < 4; ++i) {
    row.x[i] = blobs[i].x;
    row.weight[i] = blobs[i].weight;
  }
  for (int32_t y = 0; y < FRAME_HEIGHT; ++y, pixels += FRAME_WIDTH) {
    for (int i = 0; i < 4; ++i) row.table[i] = glowTableRow(blobs[i], y);
    active->glow(pixels, row);
  }
}

void fastOverlayLogo(uint32_t* dest, const uint32_t* logo, int framePitch, int logoPitch)
{
  active->overlay(dest, logo, framePitch, logoPitch);
}

}  // namespace fast
