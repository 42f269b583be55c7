// Uncompressed 24-bit TGA pictures into surfaces, and surfaces into texel maps.
// The header is skipped unread: the target surface gives the picture's size.
#include "image/loader.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/error_cause.h"
#include "platform/files.h"

namespace {

constexpr long TGA_HEADER_BYTES = 18;
constexpr int BYTES_PER_PIXEL = 3;

struct PaletteDeleter {
  void operator()(ptc::Palette* p) const { ptc::paletteDestroy(p); }
};

}  // namespace

bool loadImage(ptc::Surface* surface, const char* path)
{
  assert(surface && path);
  // A folder, a FIFO or a device holds no picture and is refused as a missing file is.
  const std::string name = nativePath(path);
  std::string why;
  const FileObject file(openRegularFile(name, &why));
  if (!file) {
    noteErrorCause(dataFileCause(name, why));
    throw ptc::DynamicError("could not load image");
  }
  const bool positioned = std::fseek(file.get(), TGA_HEADER_BYTES, SEEK_SET) == 0;

  const int w = ptc::surfaceWidth(surface);
  const int h = ptc::surfaceHeight(surface);
  if (w <= 0 || h <= 0) return false;
  // Sizes are checked before the buffer size is formed; the pitch must fit an int.
  const uint64_t rowBytes64 = uint64_t(unsigned(w)) * BYTES_PER_PIXEL;
  if (rowBytes64 > uint64_t(INT_MAX) || rowBytes64 * uint64_t(unsigned(h)) > uint64_t(PTRDIFF_MAX)) {
    noteErrorCause(inQuotes(name) + ": a picture of " + std::to_string(w) + "x" + std::to_string(h) + " is too large");
    throw ptc::DynamicError("could not load image");
  }
  const size_t rowBytes = size_t(rowBytes64);

  // Rows a short file does not supply stay zero: black.
  std::vector<uint8_t> buffer(rowBytes * size_t(h));
  // The file stores the bottom row first; the buffer holds the top row first.
  for (int r = h - 1; r >= 0 && positioned; --r)
    if (std::fread(buffer.data() + size_t(r) * rowBytes, 1, rowBytes, file.get()) != rowBytes) break;

  const ptc::FormatObject format(ptc::formatCreate(24, 0xFF0000u, 0xFF00u, 0xFFu, 0u));
  const std::unique_ptr<ptc::Palette, PaletteDeleter> palette(ptc::paletteCreate());
  ptc::surfaceLoad(surface, buffer.data(), w, h, int(rowBytes), format.get(), palette.get());
  return false;
}

bool loadTexelMap(ptc::Surface* surface, SpreadTexel* texels, const char* path)
{
  assert(texels);
  loadImage(surface, path);
  const auto* p = static_cast<const uint32_t*>(ptc::surfaceLock(surface));
  if (!p) return true;
  const size_t stride = size_t(ptc::surfacePitch(surface) / 4);
  const int h = ptc::surfaceHeight(surface);
  // A texel row holds 512 texels; a wider surface is cut there.
  const int w = std::min(ptc::surfaceWidth(surface), TEXEL_MAP_STRIDE);
  for (int i = 0; i < h; ++i, p += stride) {
    SpreadTexel* row = texels + size_t(i) * TEXEL_MAP_STRIDE;
    for (int j = 0; j < w; ++j) row[j] = spreadPixel(p[j]);
  }
  ptc::surfaceUnlock(surface);
  return false;
}
