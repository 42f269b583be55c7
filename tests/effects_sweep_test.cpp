// Every effect over its whole time range and a little past it, and the
// renderers over extreme parameters: run under the sanitizers, any read
// outside a map or any undefined arithmetic fails. Maps are allocated at
// exactly the demo's sizes. In every tree each frame must be whole: all
// 320 x 200 pixels written with 0x00RRGGBB values, the gaps of a wider pitch
// untouched, and each effect's finished flag where its time range ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "effect_fixtures.h"
#include "effects/effects.h"
#include "tables/curves.h"
#include "tables/fixed.h"

using fixtures::Frame;

namespace {

constexpr int WIDE_PITCH = 336;             // wider than the frame: the gaps must stay untouched
constexpr uint32_t UNWRITTEN = 0xDEADBEEF;  // no 0x00RRGGBB pixel

class Sweep : public ::testing::Test {
protected:
  static void SetUpTestSuite() { fixtures::buildTablesOnce(); }

  // The frame filled with UNWRITTEN for the next draw.
  static Frame& fresh(Frame& f)
  {
    std::fill(f.pixels.begin(), f.pixels.end(), UNWRITTEN);
    return f;
  }
  // Empty when every pixel of the frame is a colour and the gaps are untouched, else the first one that is not.
  static std::string wholeFrame(const Frame& f)
  {
    for (int y = 0; y < FRAME_HEIGHT; ++y)
      for (int x = 0; x < f.pitch; ++x) {
        const uint32_t p = f.at(x, y);
        if (x < FRAME_WIDTH ? p >> 24 != 0 : p != UNWRITTEN) {
          std::ostringstream at;
          at << (x < FRAME_WIDTH ? "pixel" : "gap") << " (" << x << ", " << y << ") is 0x" << std::hex << p;
          return at.str();
        }
      }
    return {};
  }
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
  Frame f;  // written back to back, 320 a row
  std::vector<double> times;
  for (int i = 0; i <= 300; ++i) times.push_back(i * 0.025);  // 0 .. 7.5
  // Where the sums of blobs 0 and 1 leave the 32-bit range.
  for (int i = 0; i <= 40; ++i) times.push_back(6.89 + i * 0.001);
  for (double t : times) {
    const bool done = drawGlowField(t, fresh(f).data());
    ASSERT_EQ(done, t > 7.0) << "t " << t;
    if (done) {
      ASSERT_EQ(f.pixels, std::vector<uint32_t>(f.pixels.size(), UNWRITTEN)) << "drawn after its end, t " << t;
    } else {
      ASSERT_EQ(wholeFrame(f), "") << "t " << t;
    }
  }
}

TEST_F(Sweep, RotozoomSceneOverItsTime)
{
  const std::vector<SpreadTexel> map = fixtures::noiseMap(512, 1);
  Frame f(WIDE_PITCH);
  std::vector<double> times;
  for (int i = 0; i <= 640; ++i) times.push_back(i * 0.025);  // 0 .. 16
  for (double end : {SCENE_FILTERED_END_TIME, SCENE_CHANNEL_END_TIME, SCENE_WARPED_END_TIME, ROTOZOOM_SCENE_END_TIME})
    for (double t : {end - 0.01, end, end + 0.01}) times.push_back(t);
  for (double t : {40.0, 1000.0}) times.push_back(t);
  for (double t : times) {
    resetCenter();
    const bool done = drawRotozoomScene(t, map.data(), fresh(f).data(), f.pitch);
    ASSERT_EQ(done, t > ROTOZOOM_SCENE_END_TIME) << "t " << t;
    ASSERT_EQ(wholeFrame(f), "") << "t " << t;
  }
  resetCenter();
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
  const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -65536 * 300, -65537,     -1,       0,
                            1,         16383,         65536,        0x7FFF0000, INT32_MAX};
  const int32_t centers[][2] = {{160, 120}, {0, 0}, {INT32_MAX, INT32_MIN}, {-5000, 7000}};
  Frame f(WIDE_PITCH);
  for (const auto& c : centers) {
    setCenter(c[0], c[1]);
    const std::string at = "centre " + std::to_string(c[0]) + ", " + std::to_string(c[1]);
    for (int32_t a : values)
      for (int32_t b : values) {
        const std::string with = at + ", parameters " + std::to_string(a) + ", " + std::to_string(b);
        renderRotozoom(texture.data(), fresh(f).data(), f.pitch, a, b, b, a);
        ASSERT_EQ(wholeFrame(f), "") << "rotozoom, " << with;
        renderWarpedRotozoom(texture.data(), fresh(f).data(), f.pitch, a, b, a, b, (a & 0x7FFFFFFF), (b & 0x7FFFFFFF),
                             static_cast<int>(a & 0x3FF));
        ASSERT_EQ(wholeFrame(f), "") << "warped rotozoom, " << with;
        renderLogoZoom(logo.data(), fresh(f).data(), f.pitch, a, b, a);
        ASSERT_EQ(wholeFrame(f), "") << "logo zoom, " << with;
        // Columns 418..511 of the logo's rows are never read.
        for (uint32_t p : f.pixels) ASSERT_NE(p, fixtures::POISON_PIXEL) << "logo zoom, " << with;
      }
    for (int angle : {0, 1, 899, 1800, 3599})
      for (int32_t z : values) {
        renderChannelRotozoom(texture.data(), fresh(f).data(), f.pitch, angle, z, 3599 - angle, wrapNeg(z), angle / 2,
                              z / 3, z, wrapNeg(z));
        ASSERT_EQ(wholeFrame(f), "") << "channel rotozoom, " << at << ", angle " << angle << ", zoom " << z;
      }
  }
  resetCenter();
  GlowBlob extremes[4] = {{-192, -312, INT32_MAX}, {511, 511, INT32_MIN}, {-192, 511, -1}, {511, -312, 12345678}};
  Frame glow;
  renderGlowBlobs(fresh(glow).data(), extremes);
  EXPECT_EQ(wholeFrame(glow), "");
}

}  // namespace
