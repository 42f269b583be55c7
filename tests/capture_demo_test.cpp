// The demo's own WinMain on the capture backends, in this process: frame
// counts, the sound in step with the picture, identical runs, and captured
// frames against the effects drawn for the same effect time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture_run.h"
#include "platform/capture/capture.h"
#include "platform/files.h"
#include "shell/sequence.h"

namespace {

// Whole-demo runs take seconds in an optimised build and minutes under the
// sanitizers; they run in the optimised tree only.
#ifdef KVEX_LONG_TESTS
constexpr bool LONG_TESTS = true;
#else
constexpr bool LONG_TESTS = false;
#endif

// ---------------------------------------------------------------- tests

TEST(CaptureDemo, ShortRunThroughEveryEffectMatchesTheEffectsDrawnAlone)
{
  useTestData();
  // Space moves on at 0.5, 1 and 1.5 s; the credits then run 3 s.
  const std::vector<KeyPress> keys = {{capture::KEY_SPACE, 0.5}, {capture::KEY_SPACE, 1.0}, {capture::KEY_SPACE, 1.5}};
  const DemoRun run = runDemo(30, keys, 135, [](uint64_t i) { return i % 7 == 0 || i == 134; });
  ASSERT_EQ(run.error, "");
  ASSERT_EQ(run.frames.size(), 135u);
  // Space read in the pass whose update reaches 0.5 s: the glow field draws from frame 15.
  EXPECT_EQ(run.frames[14].effect, 0);
  EXPECT_EQ(run.frames[15].effect, 1);
  EXPECT_EQ(run.frames[15].t, 0.0);
  EXPECT_EQ(run.frames[30].effect, 2);
  EXPECT_EQ(run.frames[45].effect, 3);
  EXPECT_EQ(run.audio.size(), 135u * 1600u * 2u);

  Reference reference;
  for (const auto& [index, pixels] : run.kept) {
    const Shown& f = run.frames[index];
    const int effect = f.effect;
    EXPECT_EQ(pixels, reference.draw(effect, f.t, index >= 15))
        << "frame " << index << " effect " << effect << " t " << f.t;
  }
}

TEST(CaptureDemo, KeysToggleTheLogoAndEscapeEndsTheRunInOrder)
{
  useTestData();
  const DemoRun run = runDemo(20, {{capture::KEY_S, 0.1}, {capture::KEY_ESCAPE, 0.3}}, 1000,
                              [](uint64_t i) { return i == 1 || i == 2; });
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.frames.size(), 6u);  // Escape read in frame 5; that frame is still shown
  Reference reference;
  EXPECT_EQ(run.kept.at(1), reference.draw(0, run.frames[1].t, false));
  EXPECT_EQ(run.kept.at(2), reference.draw(0, run.frames[2].t, true));
}

double rmsOf(const int16_t* s, std::size_t n)
{
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(n));
}

double rmsOf(const float* s, std::size_t n)
{
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i] * 32767.0 * 32767.0;
  return std::sqrt(sum / static_cast<double>(n));
}

TEST(CaptureDemo, WithTheLoopSwitchTheSongStartsAgainAtFullVolumeWithTheLogoZoom)
{
  useTestData();
  // Space takes the first three effects quickly; the credits run to their end.
  const std::vector<KeyPress> keys = {{capture::KEY_SPACE, 0.5}, {capture::KEY_SPACE, 1.0}, {capture::KEY_SPACE, 1.5}};
  constexpr int FPS = 30;
  std::size_t loopFrame = 0;
  const DemoRun run = runDemo(
      FPS, keys, 36 * FPS, [](uint64_t) { return false; }, "l");
  ASSERT_EQ(run.error, "");
  for (std::size_t k = 1; k < run.frames.size(); ++k) {
    if (run.frames[k - 1].effect == 3 && run.frames[k].effect == 0) loopFrame = k;
  }
  ASSERT_GT(loopFrame, 0u) << "the sequence did not start again";
  ASSERT_GE(run.frames.size(), loopFrame + FPS);
  EXPECT_EQ(run.frames[loopFrame].t, 0.0);

  // Against the song from its start at full volume: the last third of a
  // second before the loop (scroll 890 to 901) is heard at the fade's last
  // volume, 4, the second after it at full volume from the song's beginning.
  std::vector<uint64_t> counts;
  for (const Shown& f : run.frames) counts.push_back(f.samples);
  const std::vector<float> song = fullVolumeMusic(counts, capture::audioSampleRate());
  const std::size_t perFrame = run.frames[0].samples * 2;
  const std::size_t second = perFrame * FPS;
  const std::size_t loopAt = loopFrame * perFrame;
  const std::size_t third = perFrame * FPS / 3;
  const double before = rmsOf(run.audio.data() + loopAt - third, third) / rmsOf(song.data() + loopAt - third, third);
  EXPECT_NEAR(before, 4.0 / 64.0, 0.01);
  const double after = rmsOf(run.audio.data() + loopAt, second) / rmsOf(song.data(), second);
  EXPECT_NEAR(after, 1.0, 0.02);
}

TEST(CaptureDemo, MissingPicturesAreReportedAndNoFrameIsShown)
{
  const std::string folder = testing::TempDir() + "no-data-here";
  setDataDirectory(folder);
  testing::internal::CaptureStderr();
  const DemoRun run = runDemo(60, {}, 10);
  testing::internal::GetCapturedStderr();
  // The box's words, then the file the demo looked for and why it failed.
  EXPECT_EQ(run.error, "could not load image: '" + folder + "/amg1.tga': No such file or directory");
  EXPECT_TRUE(run.frames.empty());
}

// Sixty frames a second for each effect's length: about 220 s.
void expectLengths(const DemoRun& run)
{
  // An effect ends in the first frame whose time passes its end, and that
  // frame is shown: one or two frames more than its length.
  std::map<int, uint64_t> count;
  for (const Shown& f : run.frames) ++count[f.effect];
  double total = 0;
  for (int e = 0; e < EFFECT_COUNT; ++e) {
    const double seconds = effectSeconds(SEQUENCE[e]);
    const double shown = static_cast<double>(count[e]) / 60.0;
    EXPECT_GT(shown, seconds) << SEQUENCE[e].name;
    EXPECT_LE(shown, seconds + 2.0 / 60.0 + 1e-9) << SEQUENCE[e].name;
    total += seconds;
  }
  const double length = static_cast<double>(run.frames.size()) / 60.0;
  EXPECT_GT(length, total);
  EXPECT_LE(length, total + 8.0 / 60.0);
  EXPECT_NEAR(length, 220.3, 0.2);
  // The sound lasts as long as the picture: 800 samples a frame at 48 kHz.
  EXPECT_EQ(run.audio.size(), run.frames.size() * 800u * 2u);
}

// The sound follows the credits' fade frame by frame to its end.
void expectFade(const DemoRun& run)
{
  std::vector<uint64_t> counts;
  for (const Shown& f : run.frames) counts.push_back(f.samples);
  const std::vector<float> full = fullVolumeMusic(counts, capture::audioSampleRate());
  ASSERT_EQ(full.size(), run.audio.size());
  int volume = 64;
  std::size_t at = 0;
  int checked = 0;
  int lastVolume = -1;
  for (std::size_t k = 0; k < run.frames.size(); ++k) {
    const Shown& f = run.frames[k];
    if (f.effect == 3 && creditsVolume(f.t) >= 0) volume = creditsVolume(f.t);
    double heard = 0, music = 0;
    for (std::size_t i = at; i < at + f.samples * 2; ++i) {
      heard += static_cast<double>(run.audio[i]) * run.audio[i];
      music += static_cast<double>(full[i]) * full[i] * 32767.0 * 32767.0;
    }
    at += f.samples * 2;
    if (music < 1e4 * static_cast<double>(f.samples)) continue;  // too quiet to measure
    const double gain = std::sqrt(heard / music);
    EXPECT_NEAR(gain, volume / 64.0, 0.01 + 2.0 / std::sqrt(music / static_cast<double>(f.samples * 2)))
        << "frame " << k << " volume " << volume;
    ++checked;
    lastVolume = volume;
  }
  EXPECT_GT(checked, 10000);
  EXPECT_EQ(lastVolume, 4);  // heard at the fade's last volume up to the final frame
}

// Frames from every part of the demo are the effects drawn alone.
void expectReferenceFrames(const DemoRun& run)
{
  Reference reference;
  std::map<int, int> perEffect;
  for (const auto& [index, pixels] : run.kept) {
    const Shown& f = run.frames[index];
    const int effect = f.effect;
    ++perEffect[effect];
    EXPECT_EQ(pixels, reference.draw(effect, f.t, effect > 0)) << "frame " << index << " effect " << effect;
  }
  for (int e = 0; e < 4; ++e) EXPECT_GE(perEffect[e], 2) << e;
}

// One run of the whole demo, checked in every way (a run takes seconds).
TEST(CaptureDemoWhole, LengthFadeAndFramesOfTheWholeDemo)
{
  if (!LONG_TESTS) GTEST_SKIP() << "the whole demo runs in the optimised build only";
  const DemoRun& run = wholeDemo();
  ASSERT_EQ(run.error, "");
  {
    SCOPED_TRACE("lengths");
    expectLengths(run);
  }
  {
    SCOPED_TRACE("fade");
    expectFade(run);
  }
  {
    SCOPED_TRACE("frames drawn alone");
    expectReferenceFrames(run);
  }
  {
    SCOPED_TRACE("kvex-render frames");
    // Spread over every effect: those of the rotozoom scene over its four phases.
    expectKvexRenderFrames(run, {{0, 2}, {1, 4}, {2, 8}, {3, 3}});
  }
}

TEST(CaptureDemoWhole, TwoCapturesGiveIdenticalFramesAndSound)
{
  if (!LONG_TESTS) GTEST_SKIP() << "the whole demo runs in the optimised build only";
  const DemoRun& first = wholeDemo();
  useTestData();
  const DemoRun second = runDemo(60, {}, UINT64_MAX);
  ASSERT_EQ(second.frames.size(), first.frames.size());
  for (std::size_t k = 0; k < first.frames.size(); ++k) {
    ASSERT_EQ(second.frames[k].hash, first.frames[k].hash) << "frame " << k;
    ASSERT_EQ(second.frames[k].t, first.frames[k].t) << "frame " << k;
  }
  EXPECT_TRUE(second.audio == first.audio);
}

}  // namespace
