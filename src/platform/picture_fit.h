// The GDI console's own scaler for sharp and smooth scaling (picture_rect.h):
// GDI's HALFTONE stretch is slow (about 20 frames a second for a 960x720
// picture under Wine) and filters differently on each Windows, so the console
// resamples the frame itself into a picture of the destination's size, which
// GDI then copies one to one.
//
// The rule, on 0x00RRGGBB pixels: the frame is enlarged by whole factors
// kx, ky with nearest neighbour, then resampled bilinearly to the destination
// size with pixel centres aligned (output pixel i stands at enlarged
// coordinate (i + 1/2) E / W - 1/2, E and W the enlarged and the output
// sizes, clamped to the edge pixels). Weights are 8-bit, rounded; each axis
// blends as (a (256 - w) + b w + 128) / 256 per channel, across the rows
// first, then down the columns. Sharp scaling takes sharpPrescale's factors:
// inside each enlarged pixel the output is an exact copy of a frame pixel,
// only the edges between them blend. Smooth scaling takes factors 1: plain
// bilinear. A destination of exactly the enlarged size is a copy throughout.
//
//   PictureFit           the taps for one source size, factors and destination size, and its scratch rows
//   preparePictureFit    builds them (again only when a size or a factor changed)
//   fitPicture           one frame through them
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ptc {

struct PictureTap {
  int32_t first;    // source pixel (column or row)
  int32_t second;   // the next one, or first at an edge
  uint32_t weight;  // of second, 0 to 255; 0 copies first
};

struct PictureFit {
  int width = 0, height = 0;  // the source
  int kx = 0, ky = 0;
  int outWidth = 0, outHeight = 0;
  std::vector<PictureTap> columns;  // one per output column
  std::vector<PictureTap> rows;     // one per output row
  std::vector<uint32_t> across;     // each source row resampled across: outWidth x height
};

// False, and the fit left empty, for sizes or factors below 1; throws
// std::bad_alloc when the scratch rows do not fit in memory.
bool preparePictureFit(PictureFit& fit, int width, int height, int kx, int ky, int outWidth, int outHeight);

// The source (pitch in pixels) into the destination, outWidth x outHeight
// pixels packed row after row. A fit that preparePictureFit refused writes nothing.
void fitPicture(PictureFit& fit, const uint32_t* source, std::ptrdiff_t pitch, uint32_t* destination);
// The same into rows destinationPitch pixels apart (at least outWidth), the rest of each row untouched.
void fitPicture(PictureFit& fit, const uint32_t* source, std::ptrdiff_t pitch, uint32_t* destination,
                std::ptrdiff_t destinationPitch);

}  // namespace ptc
