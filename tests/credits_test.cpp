// The credits scroll on real surfaces: which credits rows each scroll
// position shows, its clip top, and the volume of the fade.
#include <gtest/gtest.h>

#include <vector>

#include "effects/effects.h"

namespace {

constexpr int CREDITS_ROWS = 686;
// Credits row r is filled with the value r + 1, so every row is told apart from black.
uint32_t creditsRow(int r) { return static_cast<uint32_t>(r + 1); }

class Credits : public ::testing::Test {
protected:
  void SetUp() override
  {
    const auto* pixels = static_cast<uint32_t*>(ptc::surfaceLock(credits.get()));
    auto* p = const_cast<uint32_t*>(pixels);
    for (int r = 0; r < CREDITS_ROWS; ++r)
      for (int x = 0; x < 320; ++x) p[r * 320 + x] = creditsRow(r);
    ptc::surfaceUnlock(credits.get());
  }
  // Frame row y as one value; a row must be uniform.
  uint32_t frameRow(int y)
  {
    const auto* p = static_cast<const uint32_t*>(ptc::surfaceLock(frame.get()));
    const uint32_t v = p[y * 320];
    for (int x = 1; x < 320; ++x) EXPECT_EQ(p[y * 320 + x], v) << "row " << y << " column " << x;
    ptc::surfaceUnlock(frame.get());
    return v;
  }
  ptc::FormatObject format{ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0)};
  ptc::SurfaceObject credits{ptc::surfaceCreate(320, CREDITS_ROWS, format.get())};
  ptc::SurfaceObject frame{ptc::surfaceCreate(320, 200, format.get())};
};

// Time at which trunc(t * 400) is exactly the scroll position.
double timeOf(int scrollPos) { return (scrollPos + 0.5) / 400.0; }

TEST_F(Credits, ScrollPositions)
{
  struct Case {
    int scrollPos;
    int clipTop;  // creditsTop after the frame
    int volume;   // -1: not set
    bool done;
  };
  // clang-format off
  const Case cases[] = {
      {0, 200, -1, false},  {1, 199, -1, false},  {100, 100, -1, false}, {199, 1, -1, false},
      {200, 0, -1, false},  {450, 0, -1, false},  {686, 0, -1, false},   {687, 0, 63, false},
      {700, 0, 59, false},  {800, 0, 29, false},  {850, 0, 14, false},   {885, 0, 4, false},
      {886, 0, 4, false},   {887, 0, 4, false},   {900, 0, 4, false},    {901, 0, -1, true},
      {2000, 0, -1, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    int creditsTop = 0;  // as the frame before left it
    ptc::surfaceClear(frame.get());
    const CreditsFrame f = drawCredits(timeOf(c.scrollPos), credits.get(), frame.get(), creditsTop);
    EXPECT_EQ(f.done, c.done) << "scrollPos " << c.scrollPos;
    EXPECT_EQ(f.volume, c.volume) << "scrollPos " << c.scrollPos;
    EXPECT_EQ(creditsTop, c.clipTop) << "scrollPos " << c.scrollPos;
    // The picture stops at 886: beyond it nothing more leaves the frame.
    const int shown = std::min(c.scrollPos, c.done ? c.scrollPos : 886);
    for (int y = 0; y < 200; ++y) {
      const int r = y - 200 + shown;
      const uint32_t expected = y >= c.clipTop && r >= 0 && r < CREDITS_ROWS ? creditsRow(r) : 0u;
      ASSERT_EQ(frameRow(y), expected) << "scrollPos " << c.scrollPos << " row " << y;
    }
  }
}

TEST_F(Credits, FinalFrameKeepsTheClipTopAndRestoresTheClip)
{
  int creditsTop = 1;  // the shell's first value: a jump straight to the end
  const CreditsFrame f = drawCredits(timeOf(950), credits.get(), frame.get(), creditsTop);
  EXPECT_TRUE(f.done);
  EXPECT_EQ(creditsTop, 1);
  for (int y = 0; y < 200; ++y) ASSERT_EQ(frameRow(y), 0u);
  // After any frame the clip is the whole frame again.
  drawCredits(timeOf(50), credits.get(), frame.get(), creditsTop);
  ptc::surfaceCopyArea(credits.get(), frame.get(), ptc::surfaceArea(credits.get()), ptc::surfaceArea(frame.get()));
  EXPECT_EQ(frameRow(0), creditsRow(0));
}

}  // namespace
