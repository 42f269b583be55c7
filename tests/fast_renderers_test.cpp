// The vectorised renderers against the plain ones, bit for bit, on every
// instruction set this CPU runs: random parameters (wrapping coordinates,
// extreme steps, zooms and angles), whole frames over each effect's time
// range, and maps fenced by inaccessible pages so that any read outside a
// map faults (gathers are invisible to AddressSanitizer).
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "effects/renderer_table.h"
#include "effects/texture_copies.h"
#include "tables/tables.h"

namespace {

// A block of `bytes` (a multiple of the page size) between two inaccessible pages.
// WebAssembly memory has no protection: there the block is plain memory between
// two pages that nothing checks, and only the pixels are compared.
class FencedBlock {
public:
  explicit FencedBlock(size_t bytes) : bytes_(bytes), page_(pageSize())
  {
    EXPECT_EQ(bytes % page_, 0u);
#ifdef _WIN32
    base_ = VirtualAlloc(nullptr, bytes + 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    EXPECT_NE(base_, nullptr);
    DWORD was;
    VirtualProtect(base_, page_, PAGE_NOACCESS, &was);
    VirtualProtect(static_cast<char*>(base_) + page_ + bytes, page_, PAGE_NOACCESS, &was);
#else
    base_ = mmap(nullptr, bytes + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(base_, MAP_FAILED);
    mprotect(base_, page_, PROT_NONE);
    mprotect(static_cast<char*>(base_) + page_ + bytes, page_, PROT_NONE);
#endif
    data_ = static_cast<char*>(base_) + page_;
  }
  ~FencedBlock()
  {
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, bytes_ + 2 * page_);
#endif
  }
  FencedBlock(const FencedBlock&) = delete;
  FencedBlock& operator=(const FencedBlock&) = delete;
  template <class T> T* as() { return static_cast<T*>(data_); }

private:
  static size_t pageSize()
  {
#if defined(__EMSCRIPTEN__)
    return 4096;
#elif defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
  }
  size_t bytes_;
  const size_t page_;
  void* base_ = nullptr;
  void* data_ = nullptr;
};

uint32_t next(std::mt19937& g) { return static_cast<uint32_t>(g()); }

constexpr size_t TEXTURE_BYTES = 512 * 512 * 4;
constexpr size_t BIG_LOGO_BYTES = 0x85000;  // 266 rows of 512 texels
constexpr int PITCH = 336;                  // wider than the frame: the gaps must stay untouched
constexpr uint32_t UNTOUCHED = 0xDEADBEEF;

struct Maps {
  FencedBlock table{INV_DIST_BYTES};
  FencedBlock texture{TEXTURE_BYTES};
  FencedBlock bigLogo{BIG_LOGO_BYTES};
  Maps()
  {
    invDistTable = table.as<int32_t>();
    buildTables();
    std::mt19937 rng(2000);
    SpreadTexel* t = texture.as<SpreadTexel>();
    for (size_t i = 0; i < 512 * 512; ++i) t[i] = spreadPixel(next(rng));
    // Extremes somewhere: white and black texels next to each other.
    for (size_t i = 0; i < 512; ++i) t[i * 513 % (512 * 512)] = spreadPixel(i & 1 ? 0xFFFFFF : 0);
    // The logo fills columns 0..417; the rest of each row is never read, left as garbage.
    SpreadTexel* l = bigLogo.as<SpreadTexel>();
    for (size_t i = 0; i < BIG_LOGO_BYTES / 4; ++i) l[i] = (i & 511) < 418 ? spreadPixel(next(rng)) : 0xFFFFFFFFu;
  }
};
Maps* maps = nullptr;

struct Frame {
  explicit Frame(int pitch = PITCH) : pixels(static_cast<size_t>(pitch) * FRAME_HEIGHT, UNTOUCHED) {}
  std::vector<uint32_t> pixels;
  uint32_t* data() { return pixels.data(); }
};

class FastRenderersTest : public ::testing::TestWithParam<SimdPath> {
protected:
  static void SetUpTestSuite()
  {
    maps = new Maps;
    // The paths a run covers depend on the CPU: say which.
    std::string runs, skipped;
    for (SimdPath p : {SimdPath::sse2, SimdPath::avx2})
      (simdPathSupported(p) ? runs : skipped) += std::string(" ") + simdPathName(p);
    std::printf("fast paths on this CPU:%s%s%s\n", runs.empty() ? " none" : runs.c_str(),
                skipped.empty() ? "" : ", not:", skipped.c_str());
  }
  static void TearDownTestSuite()
  {
    delete maps;
    maps = nullptr;
    invDistTable = nullptr;
  }
  void SetUp() override
  {
    if (!simdPathSupported(GetParam())) GTEST_SKIP() << simdPathName(GetParam()) << " not on this CPU";
    resetCenter();
  }
  void TearDown() override { useSimdPath(chooseSimdPath(nullptr)); }

  // Draws with the plain renderers and with the path under test, compares.
  template <class Draw> void expectSameFrame(Draw draw, const std::string& what, int pitch = PITCH)
  {
    Frame plain(pitch), fast(pitch);
    useSimdPath(SimdPath::scalar);
    draw(plain.data());
    useSimdPath(GetParam());
    draw(fast.data());
    for (size_t i = 0; i < plain.pixels.size(); ++i) {
      if (plain.pixels[i] != fast.pixels[i]) {
        const auto p = static_cast<size_t>(pitch);
        ADD_FAILURE() << what << ": pixel (" << i % p << ", " << i / p << ") plain " << std::hex << plain.pixels[i]
                      << " fast " << fast.pixels[i];
        return;
      }
    }
  }

  std::mt19937 rng{GetParam() == SimdPath::avx2 ? 8u : 4u};
  int32_t any() { return static_cast<int32_t>(next(rng)); }
  int32_t in(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  // Steps of every size: tiny, the demo's range, huge and wrapping.
  int32_t step()
  {
    switch (rng() % 4) {
    case 0: return in(-4096, 4096);
    case 1: return in(-600000, 600000);
    case 2: return any();
    default: {
      static constexpr int32_t edges[] = {0, 1, -1, 65535, 65536, -65536, INT32_MAX, INT32_MIN, 1 << 14, -(1 << 14)};
      return edges[rng() % std::size(edges)];
    }
    }
  }
  void rotozoomCases();
  void warpedCases();
  void channelCases();
  void randomCentre()
  {
    // x drawn before y, each from the generator in turn.
    if (rng() % 2) {
      const int32_t x = in(0, 160);
      setCenter(x, in(0, 120));
    } else {
      const int32_t x = any();
      setCenter(x, any());
    }
  }
};

// The texture renderers read the map itself, or the copies made by
// prepareTexture while that map is prepared (any read outside a copy is
// caught by AddressSanitizer: they are read by plain loads).
template <class Cases> void withAndWithoutCopy(const SpreadTexel* map, Cases cases)
{
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "plain map");
    if (prepared) prepareTexture(map);
    cases();
    releaseTexture(map);
  }
}

TEST_P(FastRenderersTest, RotozoomRandomParameters)
{
  withAndWithoutCopy(maps->texture.as<SpreadTexel>(), [&] { rotozoomCases(); });
}

void FastRenderersTest::rotozoomCases()
{
  for (int i = 0; i < 60; ++i) {
    if (i) randomCentre();
    const int32_t su = step(), sv = step(), ou = any(), ov = any();
    expectSameFrame([&](uint32_t* f) { renderers.rotozoom(maps->texture.as<SpreadTexel>(), f, PITCH, su, sv, ou, ov); },
                    "rotozoom " + std::to_string(i));
  }
}

TEST_P(FastRenderersTest, WarpedRotozoomRandomParameters)
{
  withAndWithoutCopy(maps->texture.as<SpreadTexel>(), [&] { warpedCases(); });
}

void FastRenderersTest::warpedCases()
{
  for (int i = 0; i < 60; ++i) {
    if (i) randomCentre();
    const int32_t su = step(), sv = step(), ou = any(), ov = any();
    const int warp = i % 3 ? in(0, 20000) : in(0, INT32_MAX), swell = i % 3 ? in(0, 4000) : in(0, INT32_MAX);
    // light 0..256 as the scene passes it, and beyond: lights whose factors
    // (128..383 per 256 of light) cross 2^12, where the kernels leave their
    // short multiplies, and any light, where the factors wrap too.
    const int light = i % 4 ? in(0, 256) : i % 8 ? in(2700, 8200) : any();
    expectSameFrame(
        [&](uint32_t* f) {
          renderers.warpedRotozoom(maps->texture.as<SpreadTexel>(), f, PITCH, su, sv, ou, ov, warp, swell, light);
        },
        "warped rotozoom " + std::to_string(i));
  }
}

// Zoomed in, the warped frame is drawn in blocks sorted by the map cell they
// read: both sides of the zoom where that starts (1.25 texels per pixel,
// along an axis and diagonally), blocks across column and row 511 of the
// map, extreme and wrapping steps, light factors of every size, centres on
// and off the frame, and a pitch far wider than the frame.
TEST_P(FastRenderersTest, WarpedBlockOrder)
{
  constexpr int32_t AT = 0x14000, DIAGONAL = 57927;  // 2 * 57927^2 > 0x14000^2 > 2 * 57926^2
  struct Case {
    int32_t stepU, stepV, originU, originV;
    int light;
    const char* what;
  };
  static constexpr Case cases[] = {
      {AT, 0, 0x1234567, 0x7654321, 256, "at the zoom of blocks"},
      {AT - 1, 0, 0x1234567, 0x7654321, 256, "just below it"},
      {0, -AT, -0x1234567, 0x7654321, 256, "at it, steps down"},
      {-(AT - 1), 0, -0x1234567, 0x7654321, 256, "just below it, steps left"},
      {DIAGONAL, -DIAGONAL, 0x1FF8000, 0x1FFC000, 256, "at it diagonally"},
      {DIAGONAL - 1, DIAGONAL - 1, 0x1FF8000, 0x1FFC000, 256, "just below it diagonally"},
      {15 * 65536 + 12345, 3 * 65536 + 999, 0x1FFF000, 0x1FFF000, 256, "blocks across column and row 511"},
      {-0x200000, 0x1F0001, 0x1FFFFFF, 0, 200, "32 texels per pixel"},
      {0x2000000, 0x2000000, 0, 0, 256, "a whole map per pixel"},
      {INT32_MIN, INT32_MIN, 0, 0, 256, "the most negative steps"},
      {INT32_MAX, INT32_MIN, -1, -1, 256, "extreme steps of both signs"},
      {0x40000, 0x28000, 5, 7, 0, "no light"},
      {0x40000, -0x28000, 5, 7, 3000, "factors on both sides of 2^12"},
      {0x40000, -0x28000, 5, 7, 50000, "factors above 2^16"},
      {-0x40000, 0x28000, 5, 7, -70000, "negative factors"},
      {0x40000, 0x28000, 5, 7, INT32_MAX, "factors that wrap"},
  };
  prepareTexture(maps->texture.as<SpreadTexel>());
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      if (round) randomCentre();
      const int warp = in(0, 20000), swell = in(0, 4000);
      for (int pitch : {PITCH, 1000}) {
        expectSameFrame(
            [&](uint32_t* f) {
              renderers.warpedRotozoom(maps->texture.as<SpreadTexel>(), f, pitch, c.stepU, c.stepV, c.originU,
                                       c.originV, warp, swell, c.light);
            },
            std::string(c.what) + ", pitch " + std::to_string(pitch) + ", round " + std::to_string(round), pitch);
      }
    }
  }
  releaseTexture(maps->texture.as<SpreadTexel>());
}

TEST_P(FastRenderersTest, ChannelRotozoomRandomParameters)
{
  withAndWithoutCopy(maps->texture.as<SpreadTexel>(), [&] { channelCases(); });
}

void FastRenderersTest::channelCases()
{
  for (int i = 0; i < 60; ++i) {
    if (i) randomCentre();
    int a[3], z[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = in(0, ANGLE_STEPS - 1);
      z[k] = i % 3 ? in(-2000, 2000) : any();
    }
    const int32_t ou = any(), ov = any();
    expectSameFrame(
        [&](uint32_t* f) {
          renderers.channelRotozoom(maps->texture.as<SpreadTexel>(), f, PITCH, a[0], z[0], a[1], z[1], a[2], z[2], ou,
                                    ov);
        },
        "channel rotozoom " + std::to_string(i));
  }
}

TEST_P(FastRenderersTest, LogoZoomRandomParameters)
{
  for (int i = 0; i < 80; ++i) {
    if (i) randomCentre();
    // Scales of the effect (7/64 to 5 texels per pixel), zero, negative and wild;
    // focus points inside, near and far outside the logo.
    const int32_t scale = i % 4 == 0 ? step() : in(-2, 330) << 10;
    const int32_t x = i % 5 ? in(-500, 900) : any(), y = i % 5 ? in(-300, 600) : any();
    expectSameFrame([&](uint32_t* f) { renderers.logoZoom(maps->bigLogo.as<SpreadTexel>(), f, PITCH, scale, x, y); },
                    "logo zoom " + std::to_string(i));
  }
}

TEST_P(FastRenderersTest, GlowBlobsRandomParameters)
{
  for (int i = 0; i < 60; ++i) {
    GlowBlob blobs[4];
    for (GlowBlob& b : blobs) {
      // The effect keeps centres in 60..259 x 60..139; the table allows more.
      b.x = i % 2 ? in(60, 259) : in(FRAME_WIDTH - INV_DIST_SIDE, INV_DIST_SIDE - 1);
      b.y = i % 2 ? in(60, 139) : in(FRAME_HEIGHT - INV_DIST_SIDE, INV_DIST_SIDE - 1);
      b.weight = i % 3 ? in(-3000, 3000) : any();  // large weights wrap the products and sums
    }
    // Written back to back: the frame is 320 wide here.
    expectSameFrame([&](uint32_t* f) { renderers.glowBlobs(f, blobs); }, "glow " + std::to_string(i));
  }
}

TEST_P(FastRenderersTest, OverlayKeysAndPitches)
{
  constexpr int LOGO_PITCH = 91;
  std::vector<uint32_t> logo(LOGO_PITCH * LOGO_HEIGHT);
  for (int i = 0; i < 20; ++i) {
    for (uint32_t& p : logo) {
      static constexpr uint32_t greens[] = {LOGO_KEY_TRANSPARENT, LOGO_KEY_HALF_TONE, 0x01, 0xFF,
                                            LOGO_KEY_HALF_TONE + 1};
      p = (next(rng) & 0xFFFF00FFu) | (greens[rng() % 5] << LOGO_KEY_SHIFT);
    }
    Frame plain, fast;
    for (size_t k = 0; k < plain.pixels.size(); ++k) plain.pixels[k] = fast.pixels[k] = next(rng);  // top byte set too
    const size_t at = LOGO_TOP * PITCH + LOGO_LEFT - PITCH * 150 - 200;  // inside the test frame
    useSimdPath(SimdPath::scalar);
    overlayLogo(plain.data() + at, logo.data(), PITCH, LOGO_PITCH);
    useSimdPath(GetParam());
    renderers.overlay(fast.data() + at, logo.data(), PITCH, LOGO_PITCH);
    ASSERT_EQ(plain.pixels, fast.pixels) << "case " << i;
  }
}

// The copy follows the map it was made from: other maps, and its own map
// once released (and changed), are read directly.
TEST_P(FastRenderersTest, PreparedCopyFollowsItsMap)
{
  FencedBlock otherBlock{TEXTURE_BYTES};
  SpreadTexel* own = maps->texture.as<SpreadTexel>();
  SpreadTexel* other = otherBlock.as<SpreadTexel>();
  for (size_t i = 0; i < 512 * 512; ++i) other[i] = spreadPixel(next(rng));
  const auto expectChannelFrames = [&](const SpreadTexel* map, const std::string& what) {
    for (const auto& pair : {std::pair{0, 256}, std::pair{1300, 1843}, std::pair{3597, 700}}) {
      const int angle = pair.first, zoom = pair.second;  // plain names: lambdas below capture them
      expectSameFrame(
          [&](uint32_t* f) {
            renderers.channelRotozoom(map, f, PITCH, angle, zoom, angle + 1, zoom + 9, angle + 2, zoom + 18, 0x1FF8000,
                                      0x1FFC000);
          },
          what);
      const int32_t su = (cosTable[angle] * zoom) >> 8, sv = (sinTable[angle] * zoom) >> 8;
      expectSameFrame([&](uint32_t* f) { renderers.rotozoom(map, f, PITCH, su, sv, 0x1FF8000, 0x1FFC000); }, what);
      expectSameFrame(
          [&](uint32_t* f) { renderers.warpedRotozoom(map, f, PITCH, su, sv, 0x1FF8000, 0x1FFC000, 900, 300, 256); },
          what);
    }
  };
  prepareTexture(own);
  expectChannelFrames(own, "own map");
  expectChannelFrames(other, "another map");
  prepareTexture(other);  // replaces the copy of own
  expectChannelFrames(other, "the other map prepared");
  const SpreadTexel saved = own[5];
  own[5] = spreadPixel(0x123456);
  expectChannelFrames(own, "own map changed, no longer prepared");
  releaseTexture(own);  // not the prepared map: nothing changes
  expectChannelFrames(other, "the other map still prepared");
  releaseTexture(other);
  other[0] = spreadPixel(0xFEDCBA);
  expectChannelFrames(other, "the other map released and changed");
  own[5] = saved;
  releaseTexture(nullptr);
  prepareTexture(nullptr);
}

// Whole frames as the effect scripts draw them, over each effect's time range,
// the texture map prepared as the demo prepares it.
TEST_P(FastRenderersTest, WholeEffectFrames)
{
  prepareTexture(maps->texture.as<SpreadTexel>());
  struct Range {
    const char* name;
    double end;
    int frames;
  };
  for (const Range& r :
       {Range{"logo zoom", 0.52, 40}, Range{"glow field", 7.0, 40}, Range{"rotozoom scene", 15.02, 90}}) {
    for (int k = 0; k <= r.frames; ++k) {
      const double t = r.end * k / r.frames;
      const std::string what = std::string(r.name) + " t=" + std::to_string(t);
      if (r.end < 1)
        expectSameFrame([&](uint32_t* f) { drawLogoZoom(t, maps->bigLogo.as<SpreadTexel>(), f, PITCH); }, what);
      else if (r.end < 10) expectSameFrame([&](uint32_t* f) { drawGlowField(t, f); }, what);
      else
        expectSameFrame(
            [&](uint32_t* f) {
              resetCenter();
              drawRotozoomScene(t, maps->texture.as<SpreadTexel>(), f, PITCH);
            },
            what);
    }
  }
  releaseTexture(maps->texture.as<SpreadTexel>());
}

INSTANTIATE_TEST_SUITE_P(Paths, FastRenderersTest, ::testing::Values(SimdPath::sse2, SimdPath::avx2),
                         [](const ::testing::TestParamInfo<SimdPath>& p) {
                           return std::string(simdPathName(p.param));
                         });

TEST(SimdChoice, RequestsAndFallbacks)
{
  const SimdPath best = simdPathSupported(SimdPath::avx2)   ? SimdPath::avx2
                        : simdPathSupported(SimdPath::sse2) ? SimdPath::sse2
                                                            : SimdPath::scalar;
  struct Case {
    const char* request;
    SimdPath expected;
  };
  const Case cases[] = {
      {nullptr, best},
      {"", best},
      {"fastest", best},
      {"AVX2", best},  // names are lower case
      {"scalar", SimdPath::scalar},
      {"sse2", simdPathSupported(SimdPath::sse2) ? SimdPath::sse2 : best},
      {"avx2", simdPathSupported(SimdPath::avx2) ? SimdPath::avx2 : best},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseSimdPath(c.request), c.expected) << (c.request ? c.request : "null");
  for (SimdPath p : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
    if (!simdPathSupported(p)) continue;
    useSimdPath(p);
    EXPECT_EQ(renderers.path, p);
  }
  useSimdPath(best);
}

}  // namespace
