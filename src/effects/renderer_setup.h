// Frame and row set-up of the renderers, written once for the plain
// renderers (effects/*.cpp) and the vectorised ones (effects/fast/): where
// each row starts and what it is drawn with. The pixel loops stay with each
// renderer; these run once a frame or once a row.
//
//   textureRows, nextRow        row starts of a rotozoom: its bases and the 6/5 stretch
//   channelLayers               the three layers of the channel split
//   warpedRows, nextWarpedRow   the warped rotozoom's rows: drift and light factors
//   logoRows, nextLogoRow       the logo zoom's rows: whether a row is inside, its start
//   logoCell                    whether a whole texel starts a cell of the logo
//   glowBlobsFit, glowTableRow  the glow field's inverse-distance rows
#pragma once

#include <cassert>
#include <cstdint>

#include "effects/effects.h"
#include "tables/fixed.h"
#include "tables/tables.h"

// Screen pixel (x, y) of a rotozoom shows the texture at
//   U = originU + (x - centerX) * stepU - (6y/5 - centerY) * stepV
//   V = originV + (x - centerX) * stepV + (6y/5 - centerY) * stepU
// with 6y/5 * step formed as 6 * trunc(y * step / 5) (stretchRow). Row y
// thus starts at
//   u = baseU - stretchRow(y * stepV),  baseU = originU - centerX * stepU + centerY * stepV
//   v = baseV + stretchRow(y * stepU),  baseV = originV - centerX * stepV - centerY * stepU
// and each pixel along it adds (stepU, stepV). Coordinates wrap.
struct TextureRows {
  int32_t stepU, stepV;
  int32_t baseU, baseV;
  int32_t accU, accV;  // y * stepU, y * stepV of the next row
};
struct RowStart {
  int32_t u, v;
};

inline TextureRows textureRows(int32_t stepU, int32_t stepV, int32_t originU, int32_t originV)
{
  return {stepU,
          stepV,
          wrapAdd(wrapSub(originU, wrapMul(centerX, stepU)), wrapMul(centerY, stepV)),
          wrapSub(wrapSub(originV, wrapMul(centerX, stepV)), wrapMul(centerY, stepU)),
          0,
          0};
}

// The start of the next row, rows from the top.
inline RowStart nextRow(TextureRows& rows)
{
  const RowStart start{wrapSub(rows.baseU, stretchRow(rows.accV)), wrapAdd(rows.baseV, stretchRow(rows.accU))};
  rows.accU = wrapAdd(rows.accU, rows.stepU);
  rows.accV = wrapAdd(rows.accV, rows.stepV);
  return start;
}

// Layer i of the channel split: stepU = (cos(angle_i) * zoom_i) >> 8,
// stepV = (sin(angle_i) * zoom_i) >> 8, zoom in 1/256 texel per pixel, then
// the rows of a rotozoom about the one origin.
struct ChannelLayers {
  TextureRows layer[3];
};
inline ChannelLayers channelLayers(int angle0, int zoom0, int angle1, int zoom1, int angle2, int zoom2, int32_t originU,
                                   int32_t originV)
{
  const int angles[3] = {angle0, angle1, angle2};
  const int zooms[3] = {zoom0, zoom1, zoom2};
  ChannelLayers layers;
  for (int i = 0; i < 3; ++i) {
    assert(angles[i] >= 0 && angles[i] < ANGLE_STEPS);
    layers.layer[i] = textureRows(asr(wrapMul(cosTable[angles[i]], zooms[i]), 8),
                                  asr(wrapMul(sinTable[angles[i]], zooms[i]), 8), originU, originV);
  }
  return layers;
}

// Wave angle steps per frame row of the warped rotozoom: one full turn over the 200 rows.
inline constexpr int32_t WARP_STEPS_PER_ROW = 18;

// Channel factor of a warped row, (light * (((cos * depth) >> 24) + 256)) >> 8:
// 128..383 at light 256.
inline int32_t channelFactor(int light, int32_t cosine, int32_t depth)
{
  return asr(wrapMul(light, asr(wrapMul(cosine, depth), 24) + 256), 8);
}

// Row y of the warped rotozoom: wave angle w = warpTable[w0] + 18y,
// w0 = warpPhase mod 3600; factors
//   k = (light * (((cos(w + n * w0) * depth) >> 24) + 256)) >> 8, n = 0, 1, 2 for red, green, blue,
// depth = pulseTable[swellPhase mod 3600] >> 1. The factors light the row
// (lightSum16) and drift the start of every following row away from the
// rotozoom's:
//   driftU += (kB - kG - kR + 256) * 256,  driftV += (kG - kB - kR + 256) * 256
struct WarpedRows {
  TextureRows rows;
  int32_t w0, depth, light;
  int32_t wave;            // w of the next row
  int32_t driftU, driftV;  // drift of the next row
};
struct WarpedRow {
  int32_t u, v;
  uint32_t kR, kG, kB;
};

inline WarpedRows warpedRows(int32_t stepU, int32_t stepV, int32_t originU, int32_t originV, int warpPhase,
                             int swellPhase, int light)
{
  assert(warpPhase >= 0 && swellPhase >= 0);
  const int32_t w0 = warpPhase % ANGLE_STEPS;
  return {textureRows(stepU, stepV, originU, originV),
          w0,
          asr(pulseTable[swellPhase % ANGLE_STEPS], 1),
          light,
          warpTable[w0],
          0,
          0};
}

inline WarpedRow nextWarpedRow(WarpedRows& rows)
{
  const int32_t w = rows.wave;
  const int32_t kR = channelFactor(rows.light, cosTable[w % ANGLE_STEPS], rows.depth);
  const int32_t kG = channelFactor(rows.light, cosTable[(w + rows.w0) % ANGLE_STEPS], rows.depth);
  const int32_t kB = channelFactor(rows.light, cosTable[(w + 2 * rows.w0) % ANGLE_STEPS], rows.depth);
  const RowStart start = nextRow(rows.rows);
  const WarpedRow row{wrapAdd(start.u, rows.driftU), wrapAdd(start.v, rows.driftV), static_cast<uint32_t>(kR),
                      static_cast<uint32_t>(kG), static_cast<uint32_t>(kB)};
  rows.wave = w + WARP_STEPS_PER_ROW;
  rows.driftU = wrapAdd(rows.driftU, wrapMul(wrapAdd(wrapSub(wrapSub(kB, kG), kR), 256), 256));
  rows.driftV = wrapAdd(rows.driftV, wrapMul(wrapAdd(wrapSub(wrapSub(kG, kB), kR), 256), 256));
  return row;
}

// Whether whole texel n (a column or a row) starts a cell of the logo, one
// whose right and lower neighbours lie inside it too: 0 <= n <= last
// (LOGO_LAST_CELL_COL or LOGO_LAST_CELL_ROW).
constexpr bool logoCell(int32_t n, int32_t last) { return n >= 0 && n <= last; }

// Screen pixel (x, y) of the logo zoom shows logo texel
//   col = logoX + (x - centerX) * s,  row = logoY + (6y/5 - centerY) * s   (16.16)
// filtered to a quarter texel; positions outside the cells are black. Row y:
//   v = stretchRow(y * s) - centerY * s,  whole row logoY + (v >> 16),  fraction fixedQuarter(v);
// its columns start at u = -centerX * s and step s.
struct LogoRows {
  int32_t scale, logoY;
  int32_t startU, startV;  // -centerX * s, -centerY * s
  int32_t acc;             // y * s of the next row
};
struct LogoRow {
  bool inside;  // the whole row starts cells of the logo; a row outside is black
  uint32_t row, fy;
};

inline LogoRows logoRows(int32_t scale, int32_t logoY)
{
  return {scale, logoY, wrapNeg(wrapMul(centerX, scale)), wrapNeg(wrapMul(centerY, scale)), 0};
}

inline LogoRow nextLogoRow(LogoRows& rows)
{
  const int32_t v = wrapAdd(stretchRow(rows.acc), rows.startV);
  rows.acc = wrapAdd(rows.acc, rows.scale);
  const int32_t row = wrapAdd(rows.logoY, fixedWhole(v));
  return {logoCell(row, LOGO_LAST_CELL_ROW), static_cast<uint32_t>(row), fixedQuarter(v)};
}

// Every distance from a pixel of the frame to a blob's centre must fit the
// inverse-distance table.
inline bool glowBlobsFit(const GlowBlob blobs[4])
{
  for (int i = 0; i < 4; ++i) {
    if (blobs[i].x < FRAME_WIDTH - INV_DIST_SIDE || blobs[i].x >= INV_DIST_SIDE) return false;
    if (blobs[i].y < FRAME_HEIGHT - INV_DIST_SIDE || blobs[i].y >= INV_DIST_SIDE) return false;
  }
  return true;
}

// The table row of a blob for frame row y: the inverse distances at |dy|.
inline const int32_t* glowTableRow(const GlowBlob& blob, int32_t y)
{
  return invDistTable + magnitude(blob.y - y) * INV_DIST_SIDE;
}
