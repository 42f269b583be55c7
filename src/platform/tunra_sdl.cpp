// The module music player on libopenmpt and SDL2 audio. The main thread makes
// every call; SDL's audio thread renders the playing modules in its callback.
// One mutex guards the decoders and the play list between the two. Songs
// repeat for ever: music never runs out, however long the demo runs.
//
// With the settings' sound off there is no device: everything else works the
// same (modules are still read and checked) and nothing is heard.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include <SDL.h>
#include <libopenmpt/libopenmpt.h>

#include "platform/files.h"
#include "platform/module_file.h"
#include "platform/tunra.h"
#include "platform/tunra_internal.h"
#include "platform/tunra_settings.h"

namespace {

constexpr int CHANNELS = 2;

struct Playing {
  TunraHandle module;
  float gain;  // volume / 64
};

struct Player {
  tunra::SoundSettings settings;
  bool initialised = false;
  bool ownsAudio = false;  // this player initialised SDL's audio subsystem
  SDL_AudioDeviceID device = 0;
  int rate = 44100;
  bool playingInBackground = false;

  std::mutex mutex;  // guards the members below against the audio thread
  std::map<TunraHandle, openmpt_module*> modules;
  std::map<TunraHandle, Playing> playing;
  std::vector<float> scratch;
  TunraHandle nextHandle = 1;
};

Player& player() {
  static Player p;
  return p;
}

TunraHandle newHandle(Player& p) {
  TunraHandle h = p.nextHandle++;
  if (p.nextHandle == 0) p.nextHandle = 1;
  return h;
}

void applySettings(openmpt_module* module, const tunra::SoundSettings& s) {
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, s.stereoSeparation);
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, s.interpolation);
}

// Renders frames of one module into out, restarting it should it end anyway.
void renderModule(openmpt_module* module, int rate, float* out, size_t frames) {
  bool restarted = false;
  while (frames > 0) {
    const size_t n = openmpt_module_read_interleaved_float_stereo(module, rate, frames, out);
    if (n == 0) {
      if (restarted) break;
      openmpt_module_set_position_seconds(module, 0.0);
      restarted = true;
      continue;
    }
    restarted = false;
    out += n * CHANNELS;
    frames -= n;
  }
  for (size_t i = 0; i < frames * CHANNELS; ++i) out[i] = 0.0f;
}

void audioCallback(void* context, Uint8* stream, int length) {
  auto& p = *static_cast<Player*>(context);
  auto* out = reinterpret_cast<float*>(stream);
  const size_t frames = static_cast<size_t>(length) / (sizeof(float) * CHANNELS);
  for (size_t i = 0; i < frames * CHANNELS; ++i) out[i] = 0.0f;
  std::lock_guard lock(p.mutex);
  for (const auto& [handle, play] : p.playing) {
    auto module = p.modules.find(play.module);
    if (module == p.modules.end()) continue;
    for (size_t done = 0; done < frames;) {
      const size_t n = std::min(frames - done, p.scratch.size() / CHANNELS);
      if (n == 0) break;
      renderModule(module->second, p.rate, p.scratch.data(), n);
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
  auto play = p.playing.find(handle);
  if (play == p.playing.end()) return -1.0;
  auto module = p.modules.find(play->second.module);
  return module == p.modules.end() ? -1.0 : openmpt_module_get_position_seconds(module->second);
}

int playingOrder(TunraHandle handle) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  auto play = p.playing.find(handle);
  if (play == p.playing.end()) return -1;
  auto module = p.modules.find(play->second.module);
  return module == p.modules.end() ? -1 : openmpt_module_get_current_order(module->second);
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
  if (fileName == nullptr) return 0;
  openmpt_module* module = readModuleFile(fileName);
  if (module == nullptr) return 0;
  auto& p = player();
  // Play for ever, and say so rather than rely on the library's default.
  openmpt_module_set_repeat_count(module, -1);
  openmpt_module_ctl_set_text(module, "play.at_end", "continue");
  applySettings(module, p.settings);
  std::lock_guard lock(p.mutex);
  const TunraHandle handle = newHandle(p);
  p.modules[handle] = module;
  return handle;
}

TunraHandle TUNRAplayModule(TunraHandle module, int) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  auto found = p.modules.find(module);
  if (found == p.modules.end()) return 0;
  // A module plays once at a time: playing it again restarts it.
  for (auto it = p.playing.begin(); it != p.playing.end();) {
    if (it->second.module == module)
      it = p.playing.erase(it);
    else
      ++it;
  }
  openmpt_module_set_position_seconds(found->second, 0.0);
  const TunraHandle handle = newHandle(p);
  p.playing[handle] = Playing{module, 1.0f};
  return handle;
}

void TUNRAsetMusicVolume(TunraHandle playing, int volume) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  auto found = p.playing.find(playing);
  if (found == p.playing.end()) return;
  volume = volume < 0 ? 0 : volume > 64 ? 64 : volume;
  found->second.gain = static_cast<float>(volume) / 64.0f;
}

void TUNRAsetPosition(TunraHandle playing, int position) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  auto found = p.playing.find(playing);
  if (found == p.playing.end() || position < 0) return;
  auto module = p.modules.find(found->second.module);
  if (module == p.modules.end()) return;
  if (position >= openmpt_module_get_num_orders(module->second)) return;
  openmpt_module_set_position_order_row(module->second, position, 0);
}

void TUNRAstopModule(TunraHandle playing) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  p.playing.erase(playing);
}

void TUNRAfreeModule(TunraHandle module) {
  auto& p = player();
  std::lock_guard lock(p.mutex);
  auto found = p.modules.find(module);
  if (found == p.modules.end()) return;
  std::erase_if(p.playing, [module](const auto& entry) { return entry.second.module == module; });
  openmpt_module_destroy(found->second);
  p.modules.erase(found);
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
  for (auto& [handle, module] : p.modules) openmpt_module_destroy(module);
  p.modules.clear();
  p.playing.clear();
  p.scratch.clear();
  p.nextHandle = 1;
  p.initialised = false;
  p.playingInBackground = false;
}
