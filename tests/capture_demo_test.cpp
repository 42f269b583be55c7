// The demo's own WinMain on the capture backends, in this process: frame
// counts, the sound in step with the picture, identical runs, and captured
// frames against the effects drawn for the same effect time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <libopenmpt/libopenmpt.hpp>

#include "effects/effects.h"
#include "platform/capture.h"
#include "platform/files.h"
#include "platform/ptc.h"
#include "platform/tunra_settings.h"
#include "platform/win32.h"
#include "platform/win32_core.h"
#include "shell/clock.h"
#include "shell/demo_data.h"

namespace {

// Whole-demo runs take seconds in an optimised build and minutes under the
// sanitizers; they run in the optimised tree only.
#ifdef KVEX_LONG_TESTS
constexpr bool LONG_TESTS = true;
#else
constexpr bool LONG_TESTS = false;
#endif

struct KeyPress {
  int code;
  double seconds;
};

struct Shown {
  uint32_t tempo;  // tells the effect: 120, 123, 118, 70
  double t;        // demoTime() while it was drawn
  uint64_t hash;
  uint64_t samples;
};

struct DemoRun {
  std::vector<Shown> frames;
  std::vector<int16_t> audio;
  std::map<uint64_t, std::vector<uint32_t>> kept;  // frame index -> pixels
  std::string error;
};

uint64_t fnv1a(const uint32_t* p, std::size_t n)
{
  uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

void useTestData()
{
  const char* data = std::getenv("KVEX_DATA");
  ASSERT_NE(data, nullptr);
  setDataDirectory(data);
}

// Runs the demo as kvex-capture does, stopping after stopAfter frames.
DemoRun runDemo(int fps, const std::vector<KeyPress>& keys, uint64_t stopAfter,
            const std::function<bool(uint64_t)>& keep = [](uint64_t) { return false; })
{
  // WinMain runs once in a process of the demo's; here it runs again, so the
  // tempo it found at the start is put back.
  tempo = 120;
  win32::resetState();
  DemoRun run;
  capture::beginAudio(fps);
  capture::beginVideo(fps, [&](const capture::Frame& f) {
    const std::size_t before = run.audio.size();
    capture::renderAudioFrame(f.index, run.audio);
    run.frames.push_back({tempo, demoTime(), fnv1a(f.pixels, static_cast<std::size_t>(f.width * f.height)),
                          (run.audio.size() - before) / 2});
    if (keep(f.index)) run.kept[f.index].assign(f.pixels, f.pixels + f.width * f.height);
    if (f.index + 1 >= stopAfter) capture::requestStop();
  });
  for (const auto& k : keys) capture::scheduleKey(k.code, k.seconds);
  std::string commandLine;
  WinMain(nullptr, nullptr, commandLine.data(), SW_SHOWDEFAULT);
  capture::endAudio();
  capture::endVideo();
  run.error = capture::reportedError();
  return run;
}

// ---------------------------------------------------------------- references

int effectOf(uint32_t t)
{
  switch (t) {
  case 120: return 0;
  case 123: return 1;
  case 118: return 2;
  case 70: return 3;
  default: return -1;
  }
}

// The frame the effect draws at effect time t, with the small logo over it
// when it is shown; drawn here without the demo's loop.
struct Reference {
  ptc::FormatObject format{ptc::formatCreate(32, 0xff0000, 0xff00, 0xff, 0)};
  DemoData data;
  ptc::SurfaceObject frame{ptc::surfaceCreate(FRAME_WIDTH, FRAME_HEIGHT, format.get())};

  Reference() { acquireDemoData(data, format.get()); }
  ~Reference() { freeDemoBlocks(data); }

  std::vector<uint32_t> draw(int effect, double t, bool logo)
  {
    int creditsTop = 1;
    if (effect == 3) drawCredits(t, data.creditsSurface.get(), frame.get(), creditsTop);
    auto* p = static_cast<uint32_t*>(ptc::surfaceLock(frame.get()));
    const int pitch = ptc::surfacePitch(frame.get()) / 4;
    switch (effect) {
    case 0: drawLogoZoom(t, data.bigLogoMap, p, pitch); break;
    case 1: drawGlowField(t, p); break;
    case 2: drawRotozoomScene(t, data.textureMap, p, pitch); break;
    default: break;
    }
    if (logo) {
      const auto* l = static_cast<const uint32_t*>(ptc::surfaceLock(data.logoSurface.get()));
      overlayLogo(p + LOGO_TOP * pitch + LOGO_LEFT, l, pitch, logoPitch);
      ptc::surfaceUnlock(data.logoSurface.get());
    }
    std::vector<uint32_t> out(p, p + FRAME_WIDTH * FRAME_HEIGHT);
    ptc::surfaceUnlock(frame.get());
    return out;
  }
};

// The music at full volume, rendered straight from the module with the
// capture's settings: what each frame would sound like without the fade.
std::vector<float> fullVolumeMusic(const DemoRun& run, int rate)
{
  std::ifstream file(nativePath("data\\sleeping.mod"), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  openmpt::module module(bytes);
  const tunra::SoundSettings s = tunra::highQualitySettings();
  module.set_repeat_count(-1);
  module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, s.stereoSeparation);
  module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, s.interpolation);
  std::vector<float> out;
  for (const Shown& f : run.frames) {
    const std::size_t at = out.size();
    out.resize(at + f.samples * 2);
    module.read_interleaved_stereo(rate, f.samples, out.data() + at);
  }
  return out;
}

// The volume the credits set in a frame at effect time t, -1 for none.
int creditsVolume(double t)
{
  const auto scrollPos = static_cast<int>(t * 400.0);
  if (scrollPos < 687 || scrollPos > 900) return -1;
  return ((900 - std::min(scrollPos, 886)) * 64) / 214;
}

// ---------------------------------------------------------------- tests

TEST(CaptureDemo, ShortRunThroughEveryEffectMatchesTheEffectsDrawnAlone)
{
  useTestData();
  // Space moves on at 0.5, 1 and 1.5 s; the credits then run 3 s.
  const std::vector<KeyPress> keys = {
      {capture::KEY_SPACE, 0.5}, {capture::KEY_SPACE, 1.0}, {capture::KEY_SPACE, 1.5}};
  const DemoRun run = runDemo(30, keys, 135, [](uint64_t i) { return i % 7 == 0 || i == 134; });
  ASSERT_EQ(run.error, "");
  ASSERT_EQ(run.frames.size(), 135u);
  // Space read in the pass whose update reaches 0.5 s: the glow field draws from frame 15.
  EXPECT_EQ(run.frames[14].tempo, 120u);
  EXPECT_EQ(run.frames[15].tempo, 123u);
  EXPECT_EQ(run.frames[15].t, 0.0);
  EXPECT_EQ(run.frames[30].tempo, 118u);
  EXPECT_EQ(run.frames[45].tempo, 70u);
  EXPECT_EQ(run.audio.size(), 135u * 1600u * 2u);

  Reference reference;
  for (const auto& [index, pixels] : run.kept) {
    const Shown& f = run.frames[index];
    const int effect = effectOf(f.tempo);
    EXPECT_EQ(pixels, reference.draw(effect, f.t, index >= 15)) << "frame " << index << " effect " << effect
                                                                << " t " << f.t;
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

TEST(CaptureDemo, MissingPicturesAreReportedAndNoFrameIsShown)
{
  setDataDirectory(testing::TempDir() + "no-data-here");
  testing::internal::CaptureStderr();
  const DemoRun run = runDemo(60, {}, 10);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.error, "could not load image");
  EXPECT_TRUE(run.frames.empty());
}

// The whole sequence, once, shared by the long tests.
const DemoRun& wholeDemo()
{
  static const DemoRun run = [] {
    useTestData();
    return runDemo(60, {}, UINT64_MAX, [](uint64_t i) { return i % 97 == 0; });
  }();
  return run;
}

TEST(CaptureDemoWhole, SixtyFramesASecondForEachEffectsLengthAbout220Seconds)
{
  if (!LONG_TESTS) GTEST_SKIP() << "the whole demo runs in the optimised build only";
  const DemoRun& run = wholeDemo();
  ASSERT_EQ(run.error, "");
  // Seconds each effect lasts at its tempo: its end time / (tempo / 1000).
  const struct {
    uint32_t tempo;
    double seconds;
  } effects[] = {{120, 0.49 / 0.120}, {123, 7.0 / 0.123}, {118, 15.0 / 0.118}, {70, 901.0 / 400.0 / 0.070}};
  std::map<uint32_t, uint64_t> count;
  for (const Shown& f : run.frames) ++count[f.tempo];
  double total = 0;
  for (const auto& e : effects) {
    EXPECT_NEAR(static_cast<double>(count[e.tempo]) / 60.0, e.seconds, 1.0 / 60.0 + 1e-9) << e.tempo;
    total += e.seconds;
  }
  EXPECT_NEAR(static_cast<double>(run.frames.size()) / 60.0, total, 4.0 / 60.0);
  EXPECT_NEAR(static_cast<double>(run.frames.size()) / 60.0, 220.3, 0.1);
  // The sound lasts as long as the picture: 800 samples a frame at 48 kHz.
  EXPECT_EQ(run.audio.size(), run.frames.size() * 800u * 2u);
}

TEST(CaptureDemoWhole, TheSoundFollowsTheFadeFrameByFrameToItsEnd)
{
  if (!LONG_TESTS) GTEST_SKIP() << "the whole demo runs in the optimised build only";
  const DemoRun& run = wholeDemo();
  ASSERT_EQ(run.error, "");
  const std::vector<float> full = fullVolumeMusic(run, capture::audioSampleRate());
  ASSERT_EQ(full.size(), run.audio.size());
  int volume = 64;
  std::size_t at = 0;
  int checked = 0;
  int lastVolume = -1;
  for (std::size_t k = 0; k < run.frames.size(); ++k) {
    const Shown& f = run.frames[k];
    if (f.tempo == 70 && creditsVolume(f.t) >= 0) volume = creditsVolume(f.t);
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

TEST(CaptureDemoWhole, FramesFromEveryPartOfTheDemoMatchTheEffectsDrawnAlone)
{
  if (!LONG_TESTS) GTEST_SKIP() << "the whole demo runs in the optimised build only";
  const DemoRun& run = wholeDemo();
  Reference reference;
  std::map<int, int> perEffect;
  for (const auto& [index, pixels] : run.kept) {
    const Shown& f = run.frames[index];
    const int effect = effectOf(f.tempo);
    ++perEffect[effect];
    EXPECT_EQ(pixels, reference.draw(effect, f.t, effect > 0)) << "frame " << index << " effect " << effect;
  }
  for (int e = 0; e < 4; ++e) EXPECT_GE(perEffect[e], 2) << e;
}

}  // namespace
