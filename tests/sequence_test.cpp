// The sequence's rows against the effects they name: each row's end is where
// its step first reports the effect done, so that the lengths that
// kvex-capture and kvex-render count by agree with the frames the demo draws.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect_fixtures.h"
#include "shell/sequence.h"

namespace {

using fixtures::Frame;

TEST(Sequence, EachRowEndsWhereItsStepReportsTheEffectDone)
{
  fixtures::buildTablesOnce();
  const std::vector<SpreadTexel> logo = fixtures::patternBigLogo(), texture = fixtures::patternTexture();
  ptc::FormatObject format(ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0));
  ptc::SurfaceObject credits(ptc::surfaceCreate(320, 686, format.get()));
  ptc::SurfaceObject frameSurface(ptc::surfaceCreate(FRAME_WIDTH, FRAME_HEIGHT, format.get()));
  auto* pixels = static_cast<uint32_t*>(ptc::surfaceLock(frameSurface.get()));
  int creditsTop = 1;
  const EffectCanvas canvas{pixels,
                            ptc::surfacePitch(frameSurface.get()) / 4,
                            frameSurface.get(),
                            texture.data(),
                            logo.data(),
                            credits.get(),
                            &creditsTop};
  for (int e = 0; e < EFFECT_COUNT; ++e) {
    const SequenceEffect& row = SEQUENCE[e];
    SCOPED_TRACE(row.name);
    // The credits end where the scroll position first passes 900: at their
    // end time; the others in the first frame past it.
    const bool doneAtEnd = e == 3;
    EXPECT_FALSE(row.step(std::nextafter(row.end, 0.0), canvas).done);
    EXPECT_EQ(row.step(row.end, canvas).done, doneAtEnd);
    EXPECT_TRUE(row.step(std::nextafter(row.end, 1e9), canvas).done);
    EXPECT_FALSE(row.step(0.0, canvas).done);
  }
  resetCenter();
  ptc::surfaceUnlock(frameSurface.get());
}

}  // namespace
