// The module music player on libopenmpt and SDL2 audio. The main thread makes
// every call; SDL's audio thread renders the playing modules in its callback.
// One mutex guards the decoders and the play list between the two. Songs
// repeat for ever: music never runs out, however long the demo runs.
//
// With the settings' sound off there is no device: everything else works the
// same (modules are still read and checked) and nothing is heard.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <vector>

#include <SDL.h>
#include <libopenmpt/libopenmpt.h>

#include "platform/tunra.h"
#include "platform/tunra_internal.h"
#include "platform/tunra_modules.h"
#include "platform/tunra_settings.h"

namespace {

constexpr int CHANNELS = 2;

struct Player {
  tunra::SoundSettings settings;
  bool initialised = false;
  bool ownsAudio = false;  // this player initialised SDL's audio subsystem
  SDL_AudioDeviceID device = 0;
  int rate = 44100;
  bool playingInBackground = false;

  std::mutex mutex;  // guards the members below against the audio thread
  tunra::Modules modules;
  std::vector<float> scratch;
};

Player& player() {
  static Player p;
  return p;
}

void audioCallback(void* context, Uint8* stream, int length) {
  auto& p = *static_cast<Player*>(context);
  auto* out = reinterpret_cast<float*>(stream);
  const size_t frames = static_cast<size_t>(length) / (sizeof(float) * CHANNELS);
  for (size_t i = 0; i < frames * CHANNELS; ++i) out[i] = 0.0f;
  std::lock_guard lock(p.mutex);
  for (const auto& [handle, play] : p.modules.playing) {
    openmpt_module* module = tunra::loadedModule(p.modules, play.module);
    if (module == nullptr) continue;
    for (size_t done = 0; done < frames;) {
      const size_t n = std::min(frames - done, p.scratch.size() / CHANNELS);
      if (n == 0) break;
      tunra::renderModule(module, p.rate, p.scratch.data(), n);
      float* o = out + done * CHANNELS;
      for (size_t i = 0; i < n * CHANNELS; ++i) o[i] += p.scratch[i] * play.gain;
      done += n;
    }
  }
}

// The sound setup's choices, in the order the box shows them.
enum Choice { HIGH_QUALITY = 1, STANDARD, NO_SOUND, CANCEL };

}  // namespace

namespace tunra {

double playingSeconds(TunraHandle handle) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  openmpt_module* module = playingModule(p.modules, handle);
  return module == nullptr ? -1.0 : openmpt_module_get_position_seconds(module);
}

int playingOrder(TunraHandle handle) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  openmpt_module* module = playingModule(p.modules, handle);
  return module == nullptr ? -1 : openmpt_module_get_current_order(module);
}

bool deviceOpen() { return player().device != 0; }
SoundSettings currentSettings() { return player().settings; }

}  // namespace tunra

// A fresh start: the standard settings until saved ones are read or chosen.
int TUNRAstartup() {
  auto& p = player();
  if (!p.initialised) p.settings = tunra::standardSettings();
  return 1;
}

int TUNRAreadConfigRegistry(HKEY root, const char* key) {
  return tunra::readSettings(tunra::settingsPath(root, key), &player().settings) ? 1 : 0;
}

int TUNRAwriteConfigRegistry(HKEY root, const char* key) {
  return tunra::writeSettings(tunra::settingsPath(root, key), player().settings) ? 1 : 0;
}

int TUNRAconfig() {
  const SDL_MessageBoxButtonData buttons[] = {
      {0, HIGH_QUALITY, "High quality"},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, STANDARD, "Standard"},
      {0, NO_SOUND, "No sound"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, CANCEL, "Cancel"},
  };
  const SDL_MessageBoxData box = {
      SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
      nullptr,
      "KVEX 2000 sound setup",
      "How should the music play?\n\n"
      "High quality: 48 kHz, sinc interpolation\n"
      "Standard: 44.1 kHz, cubic interpolation\n"
      "No sound: the demo runs silent",
      static_cast<int>(std::size(buttons)),
      buttons,
      nullptr,
  };
  int choice = -1;
  if (SDL_ShowMessageBox(&box, &choice) != 0) {
    std::fprintf(stderr, "Tunra: the sound setup cannot be shown (%s); taking the standard settings\n",
                 SDL_GetError());
    choice = STANDARD;
  }
  auto& p = player();
  switch (choice) {
    case HIGH_QUALITY: p.settings = tunra::highQualitySettings(); return 1;
    case STANDARD: p.settings = tunra::standardSettings(); return 1;
    case NO_SOUND: p.settings = tunra::silentSettings(); return 1;
    default: return 0;  // Cancel, Escape or the box closed
  }
}

int TUNRAinit() {
  auto& p = player();
  if (p.initialised) return 1;
  p.rate = p.settings.sampleRate;
  if (p.settings.soundOn) {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
      p.ownsAudio = true;
    }
    SDL_AudioSpec want{};
    want.freq = p.settings.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = CHANNELS;
    want.samples = 1024;
    want.callback = audioCallback;
    want.userdata = &p;
    SDL_AudioSpec have{};
    p.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (p.device == 0) {
      if (p.ownsAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
      p.ownsAudio = false;
      return 0;
    }
    p.rate = have.freq;
    std::lock_guard lock(p.mutex);
    p.scratch.assign(static_cast<size_t>(have.samples > 0 ? have.samples : 1024) * CHANNELS, 0.0f);
  }
  p.initialised = true;
  return 1;
}

int TUNRAstartBackgroundPlay(int) {
  auto& p = player();
  if (!p.initialised) return 0;
  if (p.device != 0) SDL_PauseAudioDevice(p.device, 0);
  p.playingInBackground = true;
  return 1;
}

TunraHandle TUNRAloadModule(const char* fileName) {
  auto& p = player();
  openmpt_module* module = tunra::openModule(fileName, p.settings);
  if (module == nullptr) return 0;
  std::lock_guard lock(p.mutex);
  return tunra::addModule(p.modules, module);
}

TunraHandle TUNRAplayModule(TunraHandle module, int) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  return tunra::playModule(p.modules, module);
}

void TUNRAsetMusicVolume(TunraHandle playing, int volume) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  tunra::setVolume(p.modules, playing, volume);
}

void TUNRAsetPosition(TunraHandle playing, int position) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  tunra::setPosition(p.modules, playing, position);
}

void TUNRAstopModule(TunraHandle playing) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  tunra::stopModule(p.modules, playing);
}

void TUNRAfreeModule(TunraHandle module) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  tunra::freeModule(p.modules, module);
}

void TUNRAstopBackgroundPlay() {
  auto& p = player();
  if (p.device != 0) SDL_PauseAudioDevice(p.device, 1);
  p.playingInBackground = false;
}

void TUNRAclose() {
  auto& p = player();
  // Closing the device waits for the audio thread: after it nothing renders.
  if (p.device != 0) SDL_CloseAudioDevice(p.device);
  p.device = 0;
  if (p.ownsAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  p.ownsAudio = false;
  std::lock_guard lock(p.mutex);
  tunra::clearModules(p.modules);
  p.scratch.clear();
  p.initialised = false;
  p.playingInBackground = false;
}
