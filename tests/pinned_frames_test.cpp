// Whole frames of every effect, drawn from the test pictures (made here, so
// they do not depend on the demo's own data) on every renderer path this CPU
// runs, and pinned by checksum. Each was looked at in a contact sheet before it
// was pinned. To look again:
//   KVEX_FRAME_DUMP=DIR pinned_frames_test   writes DIR/effectN_T.ppm (the path chosen at start-up)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "effect_fixtures.h"
#include "effects/renderer_table.h"
#include "platform/files.h"
#include "shell/effect_frame.h"

namespace {

struct Pinned {
  int effect;
  double t;
  bool logo;
  uint64_t hash;
};

// clang-format off
const Pinned PINNED[] = {
    {0, 0.0, true, 0x2eb3c767e2819bbc},   {0, 0.3, false, 0xa3bbb5ff70fcda2b},  {0, 0.5, false, 0x1f6fadb969a5a183},
    {1, 0.0, false, 0x25ab4f72423004ac},  {1, 1.0, false, 0x91c5a7acc8b8202a},  {1, 6.91, false, 0x90862bd8b9522a68},
    {2, 2.0, false, 0xce6c032057ed3f25},  {2, 7.25, false, 0x19eac79708f90df8}, {2, 12.5, false, 0x2ae8539ab5f5a0ff},
    {2, 14.5, true, 0x1d95408041d13799},  {3, 0.3, true, 0x3c46813d547a0a40},   {3, 1.8, false, 0x1d60ee00be6b3d5b},
};
// clang-format on

void dump(const char* dir, const Pinned& p, const uint32_t* pixels, int pitch)
{
  char name[256];
  std::snprintf(name, sizeof name, "%s/effect%d_%.3f.ppm", dir, p.effect, p.t);
  FILE* f = std::fopen(name, "wb");
  if (!f) return;
  std::fprintf(f, "P6\n320 200\n255\n");
  for (int y = 0; y < FRAME_HEIGHT; ++y)
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const uint32_t v = pixels[y * pitch + x];
      const unsigned char rgb[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v)};
      std::fwrite(rgb, 1, 3, f);
    }
  std::fclose(f);
}

TEST(PinnedFrames, Checksums)
{
  const std::string pictures = fixtures::writeDemoPictures(fixtures::freshDirectory("kvex_pinned_frames"));
  setDataDirectory(pictures);
  ptc::FormatObject format(ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0));
  ptc::SurfaceObject frame(ptc::surfaceCreate(FRAME_WIDTH, FRAME_HEIGHT, format.get()));
  DemoData data;
  acquireDemoData(data, format.get());
  const char* dumpDir = std::getenv("KVEX_FRAME_DUMP");
  // The same frames on every renderer path this CPU runs.
  const SimdPath chosen = renderers.path;
  std::string paths;
  for (SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
    if (!simdPathSupported(path)) continue;
    paths += std::string(" ") + simdPathName(path);
    useSimdPath(path);
    for (const Pinned& p : PINNED) {
      drawEffectFrame(p.effect, p.t, p.logo, data, frame.get());
      const auto* pixels = static_cast<const uint32_t*>(ptc::surfaceLock(frame.get()));
      const int pitch = ptc::surfacePitch(frame.get()) / 4;
      EXPECT_EQ(fixtures::frameHash(pixels, pitch), p.hash)
          << simdPathName(path) << " path, effect " << p.effect << " t " << p.t << (p.logo ? " with logo" : "")
          << std::hex << ": 0x" << fixtures::frameHash(pixels, pitch);
      if (dumpDir && path == chosen) dump(dumpDir, p, pixels, pitch);
      ptc::surfaceUnlock(frame.get());
    }
  }
  useSimdPath(chosen);
  std::printf("pinned frames drawn on the paths:%s\n", paths.c_str());
  freeDemoBlocks(data);
  setDataDirectory("");
  std::filesystem::remove_all(pictures);
}

}  // namespace
