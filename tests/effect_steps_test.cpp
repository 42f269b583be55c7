// The steps as the main loop runs them: each reads the demo clock once and
// draws what its draw function draws for that time; the credits step hands
// the fade's volume to the music player.
#include <gtest/gtest.h>

#include <vector>

#include "effect_fixtures.h"
#include "effects/effects.h"
#include "shell/clock.h"
#include "shell/effect_steps.h"

// The music player, as the credits step sees it: records the volumes set.
namespace {
std::vector<int> volumesSet;
double frozenSeconds = 0;
double frozenClock() { return frozenSeconds; }
}  // namespace
void TUNRAsetMusicVolume(TunraHandle playing, int volume)
{
  EXPECT_EQ(playing, 7u);
  volumesSet.push_back(volume);
}

namespace {

using fixtures::Frame;

class Steps : public ::testing::Test {
protected:
  static void SetUpTestSuite() { fixtures::buildTablesOnce(); }
  void SetUp() override { ptc::timerClockSource(frozenClock); }
  void TearDown() override
  {
    ptc::timerClockSource(nullptr);
    tempo = 120;
  }
  // Sets the demo clock so that demoTime() reads about t at the given tempo.
  static double setClock(double t, uint32_t effectTempo)
  {
    tempo = effectTempo;
    frozenSeconds = 0;
    ptc::timerStart(demoTimer);
    ptc::timerSet(demoTimer, t * 1000.0 / effectTempo);
    return demoTime();
  }
};

TEST_F(Steps, EachStepDrawsTheFrameOfTheClock)
{
  const std::vector<SpreadTexel> logo = fixtures::patternBigLogo(), texture = fixtures::patternTexture();
  for (double t : {0.1, 0.6}) {
    const double now = setClock(t, 120);
    Frame a, b;
    EXPECT_EQ(logoZoomStep(logo.data(), a.data(), a.pitch), drawLogoZoom(now, logo.data(), b.data(), b.pitch));
    EXPECT_EQ(a.pixels, b.pixels);
  }
  for (double t : {2.0, 7.2}) {
    const double now = setClock(t, 123);
    Frame a, b;
    EXPECT_EQ(renderGlowField(a.data()), drawGlowField(now, b.data()));
    EXPECT_EQ(a.pixels, b.pixels);
  }
  for (double t : {3.0, 8.0, 12.0, 14.5}) {
    const double now = setClock(t, 118);
    Frame a, b;
    centerX = 160, centerY = 120;
    const bool stepDone = rotozoomSceneStep(texture.data(), a.data(), a.pitch);
    centerX = 160, centerY = 120;
    EXPECT_EQ(stepDone, drawRotozoomScene(now, texture.data(), b.data(), b.pitch));
    EXPECT_EQ(a.pixels, b.pixels) << "t " << t;
  }
  centerX = 160, centerY = 120;
}

TEST_F(Steps, CreditsStepSetsTheVolumeOfItsFrame)
{
  ptc::FormatObject format(ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0));
  ptc::SurfaceObject credits(ptc::surfaceCreate(320, 686, format.get()));
  ptc::SurfaceObject frame(ptc::surfaceCreate(320, 200, format.get()));
  struct Case {
    int scrollPos;
    std::vector<int> volumes;
    bool done;
  };
  const Case cases[] = {{100, {}, false}, {687, {63}, false}, {900, {4}, false}, {901, {}, true}};
  for (const Case& c : cases) {
    volumesSet.clear();
    setClock((c.scrollPos + 0.5) / 400.0, 70);
    int creditsTop = 1;
    EXPECT_EQ(creditsStep(credits.get(), frame.get(), creditsTop, 7), c.done) << c.scrollPos;
    EXPECT_EQ(volumesSet, c.volumes) << c.scrollPos;
  }
}

}  // namespace
