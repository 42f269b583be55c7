// Row kernels of the vectorised renderers, one set per instruction set.
//
// The frame and row set-up (bases, the 6/5 stretch, drift, light factors,
// bounds of whole rows) is the plain renderers' own (effects/renderer_setup.h),
// run by fast_renderers.cpp at the build's baseline for every set; a kernel
// draws one row of FRAME_WIDTH pixels from its start coordinates and steps
// (the warped blocks kernel a whole frame, the overlay kernel the whole logo).
//
// Each set lives in a file compiled for its own instruction set (rows_sse2.cpp,
// rows_avx2.cpp, each including rows_impl.inc in an anonymous namespace).
// Whatever such a file defines with external or weak linkage is code for its
// instruction set that the linker may give every caller: an inline function
// of a shared header that the file emits out of line (as at -O0) is a weak
// symbol, one copy of which, maybe this one, serves baseline callers too. So
// a kernel file uses intrinsics, its own internal helpers, and of the shared
// headers only constants and the helpers marked [[gnu::always_inline]]
// (planeColumn, planeRow), which it never emits; its object defines nothing
// external but its kernel table. The test row_kernel_symbols lists the
// objects' symbols and fails on anything else; it bites in the Debug tree,
// where nothing else is inlined.
#pragma once

#include <cstdint>

#include "effects/effects.h"
#include "effects/texture_copies.h"

namespace fast {

// Glow field row: per blob the inverse-distance row of its |dy|, its centre
// column and its weight.
struct GlowRow {
  const int32_t* table[4];
  int32_t x[4];
  int32_t weight[4];
};

// Zoomed in, a warped frame reads each line of the map several times over,
// but in row order never again while it is still cached: then the frame is
// drawn in blocks of WARP_BLOCK_WIDTH x WARP_BLOCK_HEIGHT pixels, sorted by
// the map cell (WARP_CELL_SHIFT: cells of 64 x 64 texels) of their first
// pixel, so that blocks reading the same part of the map follow each other.
// Every pixel's coordinates are its row's start plus x steps, whatever the
// order. WarpedFrame holds what the row set-up makes for each row: its start
// coordinates and light factors.
inline constexpr int WARP_BLOCK_WIDTH = 8, WARP_BLOCK_HEIGHT = 8;
inline constexpr int WARP_BLOCK_COLUMNS = FRAME_WIDTH / WARP_BLOCK_WIDTH;
inline constexpr int WARP_BLOCKS = WARP_BLOCK_COLUMNS * (FRAME_HEIGHT / WARP_BLOCK_HEIGHT);
inline constexpr int WARP_CELL_SHIFT = 6;
static_assert(FRAME_WIDTH % WARP_BLOCK_WIDTH == 0 && FRAME_HEIGHT % WARP_BLOCK_HEIGHT == 0);
struct WarpedFrame {
  uint32_t u[FRAME_HEIGHT], v[FRAME_HEIGHT];
  uint32_t kR[FRAME_HEIGHT], kG[FRAME_HEIGHT], kB[FRAME_HEIGHT];
  int32_t stepU, stepV;
  bool small;  // every factor at most WARP_SHORT_FACTOR_MAX
};
// Light factors up to this (the scene's are 0..383) take the kernels' short
// 16-bit multiplies.
inline constexpr uint32_t WARP_SHORT_FACTOR_MAX = 0xFFF;

struct RowKernels {
  // Filtered texture row with wrap-around; u, v the first pixel's 16.16 coordinates.
  void (*rotozoom)(const SpreadTexel* texels, uint32_t* out, int32_t u, int32_t v, int32_t stepU, int32_t stepV);
  // The same blend as a weight-16 sum, lit by kR, kG, kB and saturated.
  void (*warped)(const SpreadTexel* texels, uint32_t* out, int32_t u, int32_t v, int32_t stepU, int32_t stepV,
                 uint32_t kR, uint32_t kG, uint32_t kB);
  // The same two rows from a padded copy; null where the set draws them
  // faster from the map (SSE2, as measured).
  void (*rotozoomPadded)(const SpreadTexel* padded, uint32_t* out, int32_t u, int32_t v, int32_t stepU, int32_t stepV);
  void (*warpedPadded)(const SpreadTexel* padded, uint32_t* out, int32_t u, int32_t v, int32_t stepU, int32_t stepV,
                       uint32_t kR, uint32_t kG, uint32_t kB);
  // Blocks of a warped frame from the padded copy, in the order of the list
  // of block numbers (row by row of blocks, WARP_BLOCK_COLUMNS to a row; see
  // WarpedFrame); null where the set draws row by row.
  void (*warpedPaddedBlocks)(const SpreadTexel* padded, uint32_t* frame, int pitch, const WarpedFrame& f,
                             const uint16_t* blocks, int count);
  // Three nearest-texel layers: u[i], v[i] start and step of layer i.
  void (*channel)(const SpreadTexel* texels, uint32_t* out, const int32_t u[3], const int32_t v[3],
                  const int32_t stepU[3], const int32_t stepV[3]);
  // Layer 0, 1 or 2 of the same from its plane of a colour copy: layer 0
  // stores red, the others add green or blue to the row.
  void (*channelLayer)(const uint8_t* plane, uint32_t* out, int32_t u, int32_t v, int32_t stepU, int32_t stepV,
                       int layer);
  // Logo row: top is the logo's row of whole texel `row` (its row below
  // follows 512 texels later, both inside the logo); fy that row's fraction.
  void (*logo)(const SpreadTexel* top, uint32_t* out, int32_t u, int32_t step, int32_t logoX, uint32_t fy);
  void (*glow)(uint32_t* out, const GlowRow& row);
  // The whole 86 x 47 rectangle.
  void (*overlay)(uint32_t* dest, const uint32_t* logo, int framePitch, int logoPitch);
};

extern const RowKernels sse2Rows;
extern const RowKernels avx2Rows;

// The renderers of effects.h drawn through a set of row kernels, each of the
// type of its plain twin.
void useRowKernels(const RowKernels* rows);
decltype(renderLogoZoom) fastLogoZoom;
decltype(renderRotozoom) fastRotozoom;
decltype(renderChannelRotozoom) fastChannelRotozoom;
decltype(renderWarpedRotozoom) fastWarpedRotozoom;
decltype(renderGlowBlobs) fastGlowBlobs;
decltype(overlayLogo) fastOverlayLogo;

}  // namespace fast
