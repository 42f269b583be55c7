// The music player for offline capture: the shared module set (tunra_player.h)
// rendered in step with the frames instead of on a sound device. Volume and
// position calls change what the next rendered frame sounds like, so each
// takes effect in the frame in which the demo makes it. The settings calls
// succeed without asking anything, and the sound is always made with the
// high-quality settings.
#include <cassert>
#include <vector>

#include "platform/capture/capture.h"
#include "platform/tunra.h"
#include "platform/tunra_player.h"

namespace {

struct AudioState {
  int fps = 60;
  uint64_t nextFrame = 0;
  std::vector<float> mix;
  std::vector<float> scratch;
};

AudioState audio;

// Every capture sounds the same, whatever settings are saved.
int sampleRate() { return tunra::highQualitySettings().sampleRate; }

}  // namespace

namespace capture {

void beginAudio(int framesPerSecond)
{
  assert(framesPerSecond > 0);
  audio.fps = framesPerSecond;
  audio.nextFrame = 0;
  tunra::playerState().settings = tunra::highQualitySettings();
}

void endAudio() { TUNRAclose(); }

int audioSampleRate() { return sampleRate(); }

uint64_t audioSamplesInFrame(uint64_t index)
{
  const auto rate = static_cast<uint64_t>(sampleRate());
  const auto fps = static_cast<uint64_t>(audio.fps);
  return (index + 1) * rate / fps - index * rate / fps;
}

void renderAudioFrame(uint64_t index, std::vector<int16_t>& samples)
{
  assert(index == audio.nextFrame);
  audio.nextFrame = index + 1;
  const std::size_t count = audioSamplesInFrame(index);
  audio.mix.resize(count * 2);
  tunra::PlayerState& p = tunra::playerState();
  tunra::mixModules(p.modules, sampleRate(), audio.mix.data(), count, audio.scratch);
  for (const float value : audio.mix) samples.push_back(tunra::sample16(value));
}

int musicVolume()
{
  const auto& playing = tunra::playerState().modules.playing;
  return playing.empty() ? tunra::FULL_VOLUME : playing.rbegin()->second.volume;
}

}  // namespace capture

int TUNRAstartup()
{
  tunra::playerState().settings = tunra::highQualitySettings();
  return 1;
}

int TUNRAreadConfigRegistry(HKEY, const char*) { return 1; }
int TUNRAconfig() { return 1; }
int TUNRAwriteConfigRegistry(HKEY, const char*) { return 1; }
int TUNRAinit() { return 1; }
int TUNRAstartBackgroundPlay(int) { return 1; }
void TUNRAstopBackgroundPlay() {}

void TUNRAclose()
{
  tunra::PlayerState& p = tunra::playerState();
  tunra::clearModules(p.modules);
}
