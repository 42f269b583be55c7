// Fuzzes the picture loader with any bytes as a picture file.
//
// The first byte picks the surface, one of the demo's four sizes; the rest is
// the file. Whatever the bytes, the surface must hold exactly what the loader
// promises: the pixel bytes from offset 18, rows bottom up, and black where
// the file ends early. The two texel-map sizes also go through loadTexelMap,
// which must write the covered columns of every row and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_file.h"
#include "image/loader.h"
#include "platform/ptc.h"

namespace {

struct Size {
  int width, height;
  bool texelMap;
};
constexpr Size SIZES[] = {{512, 512, true}, {418, 266, true}, {86, 47, false}, {320, 686, false}};
constexpr size_t HEADER_BYTES = 18;
constexpr SpreadTexel UNTOUCHED = 0xDEADBEEF;

// The oracle is left out of the coverage: only the loader's branches guide the fuzzer.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

// The pixel the loader must have made at (x, y) of a w x h surface.
NO_COVERAGE uint32_t expectedPixel(const uint8_t* file, size_t size, int w, int h, int x, int y)
{
  const size_t rowBytes = size_t(w) * 3;
  const size_t at = HEADER_BYTES + size_t(h - 1 - y) * rowBytes + size_t(x) * 3;
  auto byte = [&](size_t i) -> uint32_t { return i < size ? file[i] : 0u; };
  return byte(at + 2) << 16 | byte(at + 1) << 8 | byte(at);
}

// The surface against the file, and the texel map (when there is one) against the surface.
NO_COVERAGE void checkLoaded(ptc::Surface* surface, const Size& s, const std::vector<SpreadTexel>& texels,
                             const uint8_t* file, size_t fileSize)
{
  const auto* p = static_cast<const uint32_t*>(ptc::surfaceLock(surface));
  check(p != nullptr);
  const size_t stride = size_t(ptc::surfacePitch(surface) / 4);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const uint32_t pixel = p[size_t(y) * stride + size_t(x)];
      check(pixel == expectedPixel(file, fileSize, s.width, s.height, x, y));
      if (s.texelMap) check(texels[size_t(y) * TEXEL_MAP_STRIDE + size_t(x)] == spreadPixel(pixel));
    }
    if (s.texelMap)
      for (int x = s.width; x < TEXEL_MAP_STRIDE; ++x) check(texels[size_t(y) * TEXEL_MAP_STRIDE + size_t(x)] == UNTOUCHED);
  }
  ptc::surfaceUnlock(surface);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0) return 0;
  const Size s = SIZES[data[0] % 4];
  const uint8_t* file = data + 1;
  const size_t fileSize = size - 1;
  static const ScratchFile scratch("picture.tga");
  scratch.write(file, fileSize);
  const std::string& path = scratch.path;

  const ptc::FormatObject format(ptc::formatCreate(32, 0xff0000, 0xff00, 0xff, 0));
  const ptc::SurfaceObject surface(ptc::surfaceCreate(s.width, s.height, format.get()));
  check(surface != nullptr);
  std::vector<SpreadTexel> texels;
  if (s.texelMap) {
    texels.assign(size_t(TEXEL_MAP_STRIDE) * size_t(s.height), UNTOUCHED);
    check(!loadTexelMap(surface.get(), texels.data(), path.c_str()));
  } else {
    check(!loadImage(surface.get(), path.c_str()));
  }

  checkLoaded(surface.get(), s, texels, file, fileSize);
  return 0;
}
