// The effect scripts: what each draws for a given effect time, at the sample
// times and phase boundaries of the sequence.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "effect_fixtures.h"
#include "effects/effects.h"
#include "tables/curves.h"
#include "tables/tables.h"

using fixtures::Frame;

namespace {

double justAbove(double t) { return std::nextafter(t, 1e9); }

class Scripts : public ::testing::Test {
protected:
  static void SetUpTestSuite() { fixtures::buildTablesOnce(); }
  void SetUp() override { resetCenter(); }
};

struct LogoStep {
  double t;
  int32_t scale, logoX, logoY;
  bool done;
};

TEST_F(Scripts, LogoZoomScaleFocusAndEnd)
{
  const int32_t x196 = static_cast<int32_t>(motionCurve(1.96, 9)), y196 = static_cast<int32_t>(motionCurve(1.96, 8));
  const int32_t x2 = static_cast<int32_t>(motionCurve(2.0, 9)), y2 = static_cast<int32_t>(motionCurve(2.0, 8));
  // clang-format off
  const LogoStep steps[] = {
      {0.0, 328704, 212, 138, false},
      {0.25, 161 * 1024, 213, 129, false},
      {0.49, 7 * 1024, x196, y196, false},
      {justAbove(0.49), 7 * 1024, x196, y196, true},
      {0.5, 1024, x2, y2, true},
      {0.501, 0, static_cast<int32_t>(motionCurve(2.004, 9)), static_cast<int32_t>(motionCurve(2.004, 8)), true},
      {0.503125, -1024, static_cast<int32_t>(motionCurve(2.0125, 9)), static_cast<int32_t>(motionCurve(2.0125, 8)), true},
      // Long after the end, as the formulas give it, up to where the frame turns black for good.
      {3.5, -1919 * 1024, static_cast<int32_t>(motionCurve(14.0, 9)), static_cast<int32_t>(motionCurve(14.0, 8)), true},
      {4.0, -2239 * 1024, static_cast<int32_t>(motionCurve(16.0, 9)), static_cast<int32_t>(motionCurve(16.0, 8)), true},
      {1e6, -2239 * 1024, static_cast<int32_t>(motionCurve(16.0, 9)), static_cast<int32_t>(motionCurve(16.0, 8)), true},
  };
  // clang-format on
  const std::vector<SpreadTexel> logo = fixtures::patternBigLogo();
  for (const LogoStep& s : steps) {
    Frame drawn, expected;
    setCenter(3, 4);
    EXPECT_EQ(drawLogoZoom(s.t, logo.data(), drawn.data(), drawn.pitch), s.done) << "t " << s.t;
    EXPECT_EQ(centerX, CENTER_HOME_X);
    EXPECT_EQ(centerY, CENTER_HOME_Y);
    renderLogoZoom(logo.data(), expected.data(), expected.pitch, s.scale, s.logoX, s.logoY);
    EXPECT_EQ(drawn.pixels, expected.pixels) << "t " << s.t;
  }
}

TEST_F(Scripts, GlowFieldBlobs)
{
  GlowBlob b[4];
  glowBlobsAt(0.0, b);
  const GlowBlob atZero[4] = {{162, 139, 15}, {158, 139, -11}, {159, 139, -11}, {163, 139, 15}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b[i].x, atZero[i].x) << "blob " << i;
    EXPECT_EQ(b[i].y, atZero[i].y) << "blob " << i;
    EXPECT_EQ(b[i].weight, atZero[i].weight) << "blob " << i;
  }
  glowBlobsAt(1.0, b);
  const int32_t weightsAtOne[4] = {302, 421, 296, 288};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i].weight, weightsAtOne[i]) << "blob " << i;
  EXPECT_EQ(b[0].x, 142);
  EXPECT_EQ(b[0].y, 139);
}

TEST_F(Scripts, GlowFieldPixelsAndEnd)
{
  struct Probe {
    double t;
    int x, y;
    uint32_t pixel;
  };
  // clang-format off
  const Probe probes[] = {
      {0.0, 0, 0, 0x000002},     // blue -2 before the absolute value
      {1.0, 142, 139, 0xFFFFFF}, // the centre of blob 0
  };
  // clang-format on
  for (const Probe& p : probes) {
    Frame f;
    EXPECT_FALSE(drawGlowField(p.t, f.data()));
    EXPECT_EQ(f.at(p.x, p.y), p.pixel) << "t " << p.t;
  }
  // The frame of t is the blobs of t drawn.
  for (double t : {0.0, 3.3, 7.0}) {
    Frame drawn, expected;
    EXPECT_FALSE(drawGlowField(t, drawn.data())) << "t " << t;
    GlowBlob b[4];
    glowBlobsAt(t, b);
    renderGlowBlobs(expected.data(), b);
    EXPECT_EQ(drawn.pixels, expected.pixels) << "t " << t;
  }
  // Above 7.0 it ends and leaves the frame untouched.
  for (double t : {justAbove(7.0), 7.01, 100.0}) {
    Frame f;
    EXPECT_TRUE(drawGlowField(t, f.data())) << "t " << t;
    for (uint32_t p : f.pixels) ASSERT_EQ(p, 0xDEADBEEFu) << "t " << t;
  }
}

// The scene's frame for t drawn by the renderer of the phase a case names.
int spinAngle(double x) { return static_cast<int>((motionCurve(x, 6) + 360.0) * 10.0) % 3600; }
int zoomAt(double x) { return static_cast<int>(motionCurve(x, 7)); }

void expectedScene(double t, int phase, const SpreadTexel* map, Frame& f)
{
  const int drift = static_cast<int>((t + 1) * 900) % 3600;
  const int32_t originU = cosTable[drift] * 66 + 0xD50000, originV = sinTable[drift] * 66 + 0xD40000;
  const int spin = spinAngle(t), zoom = zoomAt(t);
  const int32_t stepU = (cosTable[spin] * zoom) >> 8, stepV = (sinTable[spin] * zoom) >> 8;
  switch (phase) {
  case 0: renderRotozoom(map, f.data(), f.pitch, stepU, stepV, originU, originV); break;
  case 1: {
    const double lag = 0.06 * std::sin((t - SCENE_FILTERED_END_TIME) * 0.5711986642890533);
    renderChannelRotozoom(map, f.data(), f.pitch, spin, zoom, spinAngle(t - lag), zoomAt(t - lag),
                          spinAngle(t - 2 * lag), zoomAt(t - 2 * lag), originU, originV);
    break;
  }
  default: {
    const int warp = static_cast<int>((t - SCENE_CHANNEL_END_TIME) * 3600),
              swell = static_cast<int>((t - SCENE_CHANNEL_END_TIME) * 720);
    int light = 256;
    if (phase == 3) {
      light = std::max(0, static_cast<int>((ROTOZOOM_SCENE_END_TIME - t) * 256));
      setCenter((light * CENTER_HOME_X) >> 8, (light * CENTER_HOME_Y) >> 8);
    }
    renderWarpedRotozoom(map, f.data(), f.pitch, stepU, stepV, originU, originV, warp, swell, light);
  }
  }
}

TEST_F(Scripts, RotozoomScenePhases)
{
  struct Phase {
    double t;
    int phase;
    bool done;
    int32_t cx, cy;  // the centre after the frame
  };
  constexpr double FILTERED = SCENE_FILTERED_END_TIME, CHANNEL = SCENE_CHANNEL_END_TIME;
  constexpr double WARPED = SCENE_WARPED_END_TIME, END = ROTOZOOM_SCENE_END_TIME;
  constexpr int32_t X = CENTER_HOME_X, Y = CENTER_HOME_Y;
  // clang-format off
  const Phase phases[] = {
      {0.0, 0, false, X, Y},                 {2.0, 0, false, X, Y},
      {FILTERED, 0, false, X, Y},            {justAbove(FILTERED), 1, false, X, Y},
      {7.25, 1, false, X, Y},                {CHANNEL, 1, false, X, Y},
      {justAbove(CHANNEL), 2, false, X, Y},  {12.5, 2, false, X, Y},
      {WARPED, 2, false, X, Y},              {justAbove(WARPED), 3, false, 159, 119},
      {14.5, 3, false, 80, 60},              {END, 3, false, 0, 0},
      {justAbove(END), 3, true, 0, 0},       {15.3, 3, true, 0, 0},
  };
  // clang-format on
  const std::vector<SpreadTexel> map = fixtures::patternTexture();
  for (const Phase& p : phases) {
    resetCenter();
    Frame drawn(336);
    EXPECT_EQ(drawRotozoomScene(p.t, map.data(), drawn.data(), drawn.pitch), p.done) << "t " << p.t;
    EXPECT_EQ(centerX, p.cx) << "t " << p.t;
    EXPECT_EQ(centerY, p.cy) << "t " << p.t;
    resetCenter();
    Frame expected(336);
    expectedScene(p.t, p.phase, map.data(), expected);
    EXPECT_EQ(drawn.pixels, expected.pixels) << "t " << p.t << " phase " << p.phase;
  }
}

TEST_F(Scripts, RotozoomSceneSpecialFrames)
{
  const std::vector<SpreadTexel> map = fixtures::patternTexture();
  // t = 10: the channel lag is back at 0, so the three layers agree and the
  // frame is the texture in its own colours.
  Frame f;
  drawRotozoomScene(SCENE_CHANNEL_END_TIME, map.data(), f.data(), f.pitch);
  std::unordered_set<uint32_t> colours;
  for (SpreadTexel t : map) colours.insert(packTexel(t));
  int split = 0;
  for (uint32_t p : f.pixels) split += colours.count(p) == 0;
  EXPECT_EQ(split, 0);
  // After the end the frame is black and the centre at the corner.
  drawRotozoomScene(justAbove(ROTOZOOM_SCENE_END_TIME), map.data(), f.data(), f.pitch);
  for (uint32_t p : f.pixels) ASSERT_EQ(p, 0u);
}

// Times far past every effect's end, up to the largest double: each effect
// draws what it draws at its end (or nothing, the glow field), and nothing
// derived from the time leaves its integer's range (the sanitizer tree runs
// these).
TEST_F(Scripts, ExtremeTimes)
{
  // clang-format off
  const double times[] = {16.0,   100.0,  3.4e6, 5.4e6, 1e9,    1e10,  2.2e15, 1e20,
                          1.3e44, 1e44,   1e52,  1e62,  1e154,  1e300, DBL_MAX};
  // clang-format on
  const std::vector<SpreadTexel> logo = fixtures::patternBigLogo();
  const std::vector<SpreadTexel> texture = fixtures::patternTexture();
  ptc::FormatObject format(ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0));
  ptc::SurfaceObject credits(ptc::surfaceCreate(320, 686, format.get()));
  ptc::SurfaceObject creditsFrame(ptc::surfaceCreate(FRAME_WIDTH, FRAME_HEIGHT, format.get()));
  {
    auto* p = static_cast<uint32_t*>(ptc::surfaceLock(credits.get()));
    for (int i = 0; i < 320 * 686; ++i) p[i] = 0x00FFFFFF;
    ptc::surfaceUnlock(credits.get());
  }
  GlowBlob last[4];
  glowBlobsAt(7.0, last);
  for (double t : times) {
    Frame f;
    setCenter(3, 4);
    EXPECT_TRUE(drawLogoZoom(t, logo.data(), f.data(), f.pitch)) << "t " << t;
    EXPECT_EQ(centerX, CENTER_HOME_X);
    for (uint32_t p : f.pixels) ASSERT_EQ(p, 0u) << "logo zoom, t " << t;

    Frame glow;
    EXPECT_TRUE(drawGlowField(t, glow.data())) << "t " << t;
    for (uint32_t p : glow.pixels) ASSERT_EQ(p, 0xDEADBEEFu) << "glow field, t " << t;
    GlowBlob b[4];
    glowBlobsAt(t, b);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(b[i].x, last[i].x) << "blob " << i << ", t " << t;
      EXPECT_EQ(b[i].y, last[i].y) << "blob " << i << ", t " << t;
      EXPECT_EQ(b[i].weight, last[i].weight) << "blob " << i << ", t " << t;
    }

    Frame scene(336);
    resetCenter();
    EXPECT_TRUE(drawRotozoomScene(t, texture.data(), scene.data(), scene.pitch)) << "t " << t;
    EXPECT_EQ(centerX, 0);
    EXPECT_EQ(centerY, 0);
    for (int y = 0; y < FRAME_HEIGHT; ++y)
      for (int x = 0; x < FRAME_WIDTH; ++x) ASSERT_EQ(scene.at(x, y), 0u) << "rotozoom scene, t " << t;
    resetCenter();

    for (int kept : {0, 1, 37}) {  // the clip top of the frame before, kept as it is
      int creditsTop = kept;
      ptc::surfaceClear(creditsFrame.get());
      const CreditsFrame c = drawCredits(t, credits.get(), creditsFrame.get(), creditsTop);
      EXPECT_TRUE(c.done) << "t " << t;
      EXPECT_EQ(c.volume, -1) << "t " << t;
      EXPECT_EQ(creditsTop, kept) << "t " << t;
      const auto* p = static_cast<const uint32_t*>(ptc::surfaceLock(creditsFrame.get()));
      const int pitch = ptc::surfacePitch(creditsFrame.get()) / 4;
      for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) ASSERT_EQ(p[y * pitch + x], 0u) << "credits, t " << t;
      ptc::surfaceUnlock(creditsFrame.get());
    }
  }
}

}  // namespace
