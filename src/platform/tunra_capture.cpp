// The music player for offline capture: libopenmpt renders the module in step
// with the frames instead of on a sound device. Volume and position calls
// change what the next rendered frame sounds like, so each takes effect in the
// frame in which the demo makes it. The song repeats without end, as when it
// plays live; the settings calls succeed without asking anything.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include <libopenmpt/libopenmpt.hpp>

#include "platform/capture.h"
#include "platform/files.h"
#include "platform/tunra.h"
#include "platform/tunra_settings.h"

namespace {

constexpr int FULL_VOLUME = 64;

struct AudioState {
  tunra::SoundSettings settings = tunra::highQualitySettings();
  int sampleRate = settings.sampleRate;
  int fps = 60;
  uint64_t nextFrame = 0;
  std::map<TunraHandle, std::vector<char>> modules;  // loaded module files
  TunraHandle nextHandle = 1;
  TunraHandle playingHandle = 0;
  std::unique_ptr<openmpt::module> playing;
  int volume = FULL_VOLUME;
  std::vector<float> scratch;
};

AudioState audio;

// libopenmpt's warnings about a module would go to std::clog; a capture prints only its own.
std::ostream quietLog(nullptr);

std::unique_ptr<openmpt::module> openModule(const std::vector<char>& bytes)
{
  try {
    return std::make_unique<openmpt::module>(bytes, quietLog);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Float samples at full scale 1.0 to 16 bits, rounded, clipped as a sound card would.
int16_t toSample(float value)
{
  const float clamped = std::clamp(value * 32767.0f, -32768.0f, 32767.0f);
  return static_cast<int16_t>(std::lrint(clamped));
}

}  // namespace

namespace capture {

void beginAudio(int framesPerSecond)
{
  assert(framesPerSecond > 0);
  audio.fps = framesPerSecond;
  audio.nextFrame = 0;
}

void endAudio() { TUNRAclose(); }

int audioSampleRate() { return audio.sampleRate; }

uint64_t audioSamplesInFrame(uint64_t index)
{
  const auto rate = static_cast<uint64_t>(audio.sampleRate);
  const auto fps = static_cast<uint64_t>(audio.fps);
  return (index + 1) * rate / fps - index * rate / fps;
}

void renderAudioFrame(uint64_t index, std::vector<int16_t>& samples)
{
  assert(index == audio.nextFrame);
  audio.nextFrame = index + 1;
  const std::size_t count = audioSamplesInFrame(index);
  const std::size_t start = samples.size();
  samples.resize(start + count * 2, 0);
  if (!audio.playing) return;
  audio.scratch.assign(count * 2, 0.0f);
  std::size_t done = 0;
  // The song repeats for ever; should it end all the same, it starts again, as live.
  bool restarted = false;
  while (done < count) {
    const std::size_t got =
        audio.playing->read_interleaved_stereo(audio.sampleRate, count - done, audio.scratch.data() + done * 2);
    if (got == 0) {
      if (restarted) break;
      audio.playing->set_position_seconds(0.0);
      restarted = true;
      continue;
    }
    restarted = false;
    done += got;
  }
  const float gain = static_cast<float>(audio.volume) / static_cast<float>(FULL_VOLUME);
  for (std::size_t i = 0; i < done * 2; ++i) samples[start + i] = toSample(audio.scratch[i] * gain);
}

int musicVolume() { return audio.volume; }

}  // namespace capture

int TUNRAstartup() { return 1; }
int TUNRAreadConfigRegistry(HKEY, const char*) { return 1; }
int TUNRAconfig() { return 1; }
int TUNRAwriteConfigRegistry(HKEY, const char*) { return 1; }
int TUNRAinit() { return 1; }
int TUNRAstartBackgroundPlay(int) { return 1; }

TunraHandle TUNRAloadModule(const char* fileName)
{
  std::ifstream file(nativePath(fileName), std::ios::binary);
  if (!file) return 0;
  std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad() || bytes.empty()) return 0;
  // Opened once here, so that a file that is no module fails at loading, as live.
  if (!openModule(bytes)) return 0;
  const TunraHandle handle = audio.nextHandle++;
  audio.modules.emplace(handle, std::move(bytes));
  return handle;
}

TunraHandle TUNRAplayModule(TunraHandle module, int)
{
  const auto found = audio.modules.find(module);
  if (found == audio.modules.end()) return 0;
  auto playing = openModule(found->second);
  if (!playing) return 0;
  playing->set_repeat_count(-1);
  playing->ctl_set_text("play.at_end", "continue");
  playing->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, audio.settings.stereoSeparation);
  playing->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, audio.settings.interpolation);
  audio.playing = std::move(playing);
  audio.volume = FULL_VOLUME;
  audio.playingHandle = audio.nextHandle++;
  return audio.playingHandle;
}

void TUNRAsetMusicVolume(TunraHandle playing, int volume)
{
  if (playing == audio.playingHandle && audio.playing) audio.volume = std::clamp(volume, 0, FULL_VOLUME);
}

void TUNRAsetPosition(TunraHandle playing, int position)
{
  if (playing != audio.playingHandle || !audio.playing) return;
  if (position < 0 || position >= audio.playing->get_num_orders()) return;
  audio.playing->set_position_order_row(position, 0);
}

void TUNRAstopModule(TunraHandle playing)
{
  if (playing != audio.playingHandle) return;
  audio.playing.reset();
  audio.playingHandle = 0;
}

void TUNRAfreeModule(TunraHandle module) { audio.modules.erase(module); }

void TUNRAstopBackgroundPlay() {}

void TUNRAclose()
{
  audio.playing.reset();
  audio.playingHandle = 0;
  audio.modules.clear();
  audio.volume = FULL_VOLUME;
}
