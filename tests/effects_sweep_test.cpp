// Every effect over its whole time range and a little past it, and the
// renderers over extreme parameters: run under the sanitizers, any read
// outside a map or any undefined arithmetic fails. Maps are allocated at
// exactly the demo's sizes.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "effect_fixtures.h"
#include "effects/effects.h"
#include "tables/curves.h"
#include "tables/fixed.h"

using fixtures::Frame;

namespace {

class Sweep : public ::testing::Test {
protected:
  static void SetUpTestSuite() { fixtures::buildTablesOnce(); }
};

TEST_F(Sweep, LogoZoomOverItsTime)
{
  const std::vector<SpreadTexel> logo = fixtures::positionMap(418, 266);
  Frame f;
  for (int i = 0; i <= 620; ++i) {  // 0 .. 0.62 in steps of 0.001
    const double t = i * 0.001;
    drawLogoZoom(t, logo.data(), f.data(), f.pitch);
    // The centre point shows the focus texel unfiltered, and no poison shows.
    ASSERT_EQ(f.at(160, 100), fixtures::positionPixel(static_cast<uint32_t>(motionCurve(4 * t, 9)),
                                                      static_cast<uint32_t>(motionCurve(4 * t, 8))))
        << "t " << t;
    for (uint32_t p : f.pixels) ASSERT_NE(p, fixtures::POISON_PIXEL) << "t " << t;
  }
}

TEST_F(Sweep, GlowFieldOverItsTime)
{
  Frame f;
  for (int i = 0; i <= 300; ++i) drawGlowField(i * 0.025, f.data());  // 0 .. 7.5
  // Where the sums of blobs 0 and 1 leave the 32-bit range.
  for (int i = 0; i <= 40; ++i) drawGlowField(6.89 + i * 0.001, f.data());
}

TEST_F(Sweep, RotozoomSceneOverItsTime)
{
  const std::vector<SpreadTexel> map = fixtures::noiseMap(512, 1);
  Frame f;
  for (int i = 0; i <= 640; ++i) {  // 0 .. 16 in steps of 0.025
    centerX = 160, centerY = 120;
    drawRotozoomScene(i * 0.025, map.data(), f.data(), f.pitch);
  }
  for (double t : {4.49, 4.5, 4.51, 9.99, 10.0, 10.01, 13.99, 14.0, 14.01, 14.99, 15.0, 15.01, 40.0, 1000.0}) {
    centerX = 160, centerY = 120;
    drawRotozoomScene(t, map.data(), f.data(), f.pitch);
  }
  centerX = 160, centerY = 120;
}

TEST_F(Sweep, CreditsOverItsTime)
{
  ptc::FormatObject format(ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0));
  ptc::SurfaceObject credits(ptc::surfaceCreate(320, 686, format.get()));
  ptc::SurfaceObject frame(ptc::surfaceCreate(FRAME_WIDTH, FRAME_HEIGHT, format.get()));
  int creditsTop = 1;
  for (int i = 0; i <= 1000; ++i) {  // every scroll position 0 .. 1000
    const CreditsFrame c = drawCredits((i + 0.5) / 400.0, credits.get(), frame.get(), creditsTop);
    ASSERT_EQ(c.done, i > 900) << i;
    ASSERT_TRUE(c.volume == -1 || (c.volume >= 4 && c.volume <= 63)) << i;
  }
}

TEST_F(Sweep, RenderersOverExtremeParameters)
{
  const std::vector<SpreadTexel> texture = fixtures::noiseMap(512, 2);
  const std::vector<SpreadTexel> logo = fixtures::positionMap(418, 266);
  const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -65536 * 300, -65537, -1, 0, 1, 16383, 65536, 0x7FFF0000, INT32_MAX};
  const int32_t centers[][2] = {{160, 120}, {0, 0}, {INT32_MAX, INT32_MIN}, {-5000, 7000}};
  Frame f;
  for (const auto& c : centers) {
    centerX = c[0], centerY = c[1];
    for (int32_t a : values)
      for (int32_t b : values) {
        renderRotozoom(texture.data(), f.data(), f.pitch, a, b, b, a);
        renderWarpedRotozoom(texture.data(), f.data(), f.pitch, a, b, a, b, (a & 0x7FFFFFFF), (b & 0x7FFFFFFF),
                             static_cast<int>(a & 0x3FF));
        renderLogoZoom(logo.data(), f.data(), f.pitch, a, b, a);
      }
    for (int angle : {0, 1, 899, 1800, 3599})
      for (int32_t z : values)
        renderChannelRotozoom(texture.data(), f.data(), f.pitch, angle, z, 3599 - angle, wrapNeg(z), angle / 2, z / 3, z, wrapNeg(z));
  }
  centerX = 160, centerY = 120;
  GlowBlob extremes[4] = {{-192, -312, INT32_MAX}, {511, 511, INT32_MIN}, {-192, 511, -1}, {511, -312, 12345678}};
  renderGlowBlobs(f.data(), extremes);
}

}  // namespace
