/*
 * Runs the demo's WinMain inside the test process with capture callbacks attached, and builds the
 * pictures, music and volumes to compare a run with. For each captured frame the video callback
 * pulls that frame's sound, then records the effect, time, pixel hash and sample count. Those
 * counts can go to the music reference, which cuts its rendering at the same places. The data
 * directory has to be set before anything loads demo data.
 */
#include "capture_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <libopenmpt/libopenmpt.hpp>

#include "effects/effects.h"
#include "platform/capture/capture.h"
#include "platform/files.h"
#include "platform/tunra_sound_settings.h"
#include "platform/win32.h"
#include "platform/win32_core.h"
#include "shell/clock.h"
#include "shell/effect_frame.h"

namespace {

// Mixes in a whole 32-bit pixel per step, not a byte, so the values compare only with hashes made
// here.
uint64_t fnv1a(const uint32_t* p, std::size_t n)
{
  uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

void useTestData()
{
  const char* data = std::getenv("KVEX_DATA");
  ASSERT_NE(data, nullptr);
  setDataDirectory(data);
}

DemoRun runDemo(int fps, const std::vector<KeyPress>& keys, uint64_t stopAfter,
                const std::function<bool(uint64_t)>& keep, const std::string& switches)
{
  // WinMain runs once in a process of the demo's; here it runs again, on the
  // Win32 subset as the first run found it.
  win32::resetState();
  DemoRun run;
  capture::beginAudio(fps);
  capture::beginVideo(fps, [&](const capture::Frame& f) {
    // The sound is appended to one interleaved stereo buffer, so the growth halved is this frame's
    // count of sample frames.
    const std::size_t before = run.audio.size();
    capture::renderAudioFrame(f.index, run.audio);
    run.frames.push_back({demoClock.effect, demoTime(), fnv1a(f.pixels, static_cast<std::size_t>(f.width * f.height)),
                          (run.audio.size() - before) / 2});
    if (keep(f.index)) run.kept[f.index].assign(f.pixels, f.pixels + f.width * f.height);
    // The index starts at 0: with stopAfter 3 the stop is requested in frame 2, which is already
    // recorded.
    if (f.index + 1 >= stopAfter) capture::requestStop();
  });
  for (const auto& k : keys) capture::scheduleKey(k.code, k.seconds);
  std::string commandLine = switches;
  WinMain(nullptr, nullptr, commandLine.data(), SW_SHOWDEFAULT);
  capture::endAudio();
  capture::endVideo();
  run.error = capture::reportedError();
  return run;
}

Reference::Reference()
    : format(ptc::formatCreate(32, 0xff0000, 0xff00, 0xff, 0)),
      frame(ptc::surfaceCreate(FRAME_WIDTH, FRAME_HEIGHT, format.get()))
{
  acquireDemoData(data, format.get());
}

Reference::~Reference() { freeDemoBlocks(data); }

std::vector<uint32_t> Reference::draw(int effect, double t, bool logo)
{
  drawEffectFrame(effect, t, logo, data, frame.get());
  const auto* p = static_cast<const uint32_t*>(ptc::surfaceLock(frame.get()));
  std::vector<uint32_t> out(p, p + FRAME_WIDTH * FRAME_HEIGHT);
  ptc::surfaceUnlock(frame.get());
  return out;
}

std::vector<float> fullVolumeMusic(const std::vector<uint64_t>& samplesPerFrame, int rate)
{
  std::ifstream file(nativePath("data\\sleeping.mod"), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  openmpt::module module(bytes);
  const tunra::SoundSettings s = tunra::highQualitySettings();
  // Endless repeats, so long runs don't exhaust the module; successive reads continue from where
  // the last one ended.
  module.set_repeat_count(-1);
  module.ctl_set_text("play.at_end", "continue");
  module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, s.stereoSeparation);
  module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, s.interpolation);
  std::vector<float> out;
  for (const uint64_t n : samplesPerFrame) {
    const std::size_t at = out.size();
    out.resize(at + n * 2);
    module.read_interleaved_stereo(rate, n, out.data() + at);
  }
  return out;
}

// The fade steps down by integer division: t = 2.0 gives scrollPos 800 and 100 * 64 / 214 = 29.
// From 886 on it holds at 14 * 64 / 214 = 4, until past 900 there is none.
int creditsVolume(double t)
{
  const auto scrollPos = static_cast<int>(t * 400.0);
  if (scrollPos < 687 || scrollPos > 900) return -1;
  return ((900 - std::min(scrollPos, 886)) * 64) / 214;
}

const DemoRun& wholeDemo()
{
  static const DemoRun run = [] {
    useTestData();
    return runDemo(60, {}, UINT64_MAX, [](uint64_t i) { return i % 97 == 0; });
  }();
  return run;
}
