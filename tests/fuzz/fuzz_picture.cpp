// Fuzzes the picture loader with any bytes as a picture file.
//
// The first byte picks the surface, one of the demo's four sizes; the rest is
// the file. Whatever the bytes, the surface must hold exactly what the loader
// promises: the pixel bytes from offset 18, rows bottom up, and black where
// the file ends early. The two texel-map sizes also go through loadTexelMap,
// which must write the covered columns of every row and nothing else.
//
// The surfaces and texel maps are made once; before each load every pixel
// and every covered texel is set to a value no load can give, so a pixel the
// loader leaves unwritten shows.
#include <algorithm>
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
// Loaded pixels are 0x00RRGGBB and texels leave bits 8, 9, 18, 19 and 28 up clear.
constexpr uint32_t UNWRITTEN_PIXEL = 0xFF00FF00;
constexpr SpreadTexel UNWRITTEN_TEXEL = 0xF0000300;

// The oracle is left out of the coverage and the sanitizers, which are the
// loader's: only the loader's branches guide the fuzzer.
#define ORACLE __attribute__((no_sanitize("coverage", "address", "undefined")))

// One surface of each size with its texel map, kept for the whole run.
struct Target {
  ptc::SurfaceObject surface;
  std::vector<SpreadTexel> texels;
};

Target& target(int which)
{
  static const ptc::FormatObject format(ptc::formatCreate(32, 0xff0000, 0xff00, 0xff, 0));
  static Target targets[4] = {};
  Target& t = targets[which];
  if (!t.surface) {
    const Size& s = SIZES[which];
    t.surface.reset(ptc::surfaceCreate(s.width, s.height, format.get()));
    check(t.surface != nullptr);
    if (s.texelMap) t.texels.assign(size_t(TEXEL_MAP_STRIDE) * size_t(s.height), UNTOUCHED);
  }
  return t;
}

// Every pixel and every texel the load must write gets a value it cannot make.
ORACLE void markUnwritten(Target& t, const Size& s)
{
  auto* p = static_cast<uint32_t*>(ptc::surfaceLock(t.surface.get()));
  check(p != nullptr);
  const size_t stride = size_t(ptc::surfacePitch(t.surface.get()) / 4);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) p[size_t(y) * stride + size_t(x)] = UNWRITTEN_PIXEL;
  ptc::surfaceUnlock(t.surface.get());
  SpreadTexel* texels = t.texels.data();
  if (s.texelMap)
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) texels[size_t(y) * TEXEL_MAP_STRIDE + size_t(x)] = UNWRITTEN_TEXEL;
}

// The surface against the file, and the texel map (when there is one) against
// the surface: row y holds file row h - 1 - y from offset 18, blue, green, red
// bytes, black past the end of the file; texels beyond the width stay untouched.
ORACLE void checkLoaded(const Target& t, const Size& s, const uint8_t* file, size_t fileSize)
{
  const auto* p = static_cast<const uint32_t*>(ptc::surfaceLock(t.surface.get()));
  check(p != nullptr);
  const size_t stride = size_t(ptc::surfacePitch(t.surface.get()) / 4);
  const size_t rowBytes = size_t(s.width) * 3;
  for (int y = 0; y < s.height; ++y) {
    const uint32_t* row = p + size_t(y) * stride;
    const size_t start = HEADER_BYTES + size_t(s.height - 1 - y) * rowBytes;
    // Bytes of this row in the file: all, some (the file ends in it) or none.
    const size_t present = fileSize <= start ? 0 : std::min(rowBytes, fileSize - start);
    const uint8_t* b = file + start;
    bool same = true;
    int x = 0;
    for (; size_t(x) * 3 + 3 <= present; ++x, b += 3)
      same &= row[x] == (uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
    if (size_t(x) * 3 < present) {  // a pixel cut by the end of the file
      const size_t n = present - size_t(x) * 3;
      same &= row[x] == ((n > 1 ? uint32_t(b[1]) << 8 : 0u) | b[0]);
      ++x;
    }
    for (; x < s.width; ++x) same &= row[x] == 0;
    if (s.texelMap) {
      const SpreadTexel* texels = t.texels.data() + size_t(y) * TEXEL_MAP_STRIDE;
      for (x = 0; x < s.width; ++x) same &= texels[x] == spreadPixel(row[x]);
      for (; x < TEXEL_MAP_STRIDE; ++x) same &= texels[x] == UNTOUCHED;
    }
    check(same);
  }
  ptc::surfaceUnlock(t.surface.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0) return 0;
  const int which = data[0] % 4;
  const Size& s = SIZES[which];
  const uint8_t* file = data + 1;
  const size_t fileSize = size - 1;
  static const ScratchFile scratch("picture.tga");
  scratch.write(file, fileSize);
  const std::string& path = scratch.path;

  Target& t = target(which);
  markUnwritten(t, s);
  if (s.texelMap) check(!loadTexelMap(t.surface.get(), t.texels.data(), path.c_str()));
  else check(!loadImage(t.surface.get(), path.c_str()));

  checkLoaded(t, s, file, fileSize);
  return 0;
}
