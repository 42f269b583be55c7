// The module music player on a web page: libopenmpt compiled to WebAssembly
// renders the playing modules for the page's audio output (music_output.js:
// an AudioWorklet, or a ScriptProcessor on a plain-http host). Rendering runs
// on the page's thread between frames (the program waits in consoleUpdate
// then), so nothing is shared across threads. The module set and
// the calls on it are every player's (tunra_player.h). The sound settings are
// kept in the page's localStorage under the registry key's name.
//
// The sound setup is the page's start screen: the choice clicked there (the
// click that lets the browser start sound) is the answer TUNRAconfig gives;
// without one it shows the choices on the page and waits for a click.
#include <emscripten.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/error_cause.h"
#include "platform/tunra.h"
#include "platform/tunra_internal.h"
#include "platform/tunra_player.h"
#include "platform/tunra_sound_settings.h"

namespace {

constexpr int CHANNELS = 2;
constexpr size_t MAX_BLOCK_FRAMES = 16384;  // the longest block the page asks for

// The audio context and what the page's sound callback renders with; the
// module set and the settings are the shared player's (tunra_player.h).
struct Device {
  bool initialised = false;
  bool deviceOpen = false;
  int rate = 44100;
  bool playingInBackground = false;
  std::vector<float> mix = std::vector<float>(MAX_BLOCK_FRAMES * CHANNELS);
  std::vector<float> scratch = std::vector<float>(MAX_BLOCK_FRAMES * CHANNELS);
};

Device& audio()
{
  static Device d;
  return d;
}

// The JavaScript below is kept from clang-format, which takes it for C++ and
// splits tokens such as ===.
// clang-format off
// localStorage, which may be switched off or full: failures come back as null or 0.
EM_JS(char*, kvexStorageRead, (const char* key), {
  try {
    const text = localStorage.getItem(UTF8ToString(key));
    if (text === null) return 0;
    const size = lengthBytesUTF8(text) + 1;
    const out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
  } catch (e) {
    return 0;
  }
});

EM_JS(int, kvexStorageWrite, (const char* key, const char* text), {
  try {
    localStorage.setItem(UTF8ToString(key), UTF8ToString(text));
    return 1;
  } catch (e) {
    return 0;
  }
});

EM_JS(int, kvexSetupChoice, (), {
  const choice = Module.kvexSetupChoice | 0;
  Module.kvexSetupChoice = 0;  // a second setup asks again
  return choice;
});

EM_ASYNC_JS(int, kvexAskSetup, (), {
  if (!Module.kvexPage || !Module.kvexPage.askSetup) return 2;
  return await Module.kvexPage.askSetup();
});

// The audio output (music_output.js): the rate the context really runs at
// comes back, 0 when there is no Web Audio. Opening may wait for the
// worklet's module.
EM_ASYNC_JS(int, kvexAudioOpen, (int rate), {
  return await Module.kvexMusicOutput.open(rate);
});

EM_JS(void, kvexAudioRun, (int running), { Module.kvexMusicOutput.run(running); });

EM_JS(void, kvexAudioClose, (), { Module.kvexMusicOutput.close(); });
// clang-format on

bool readStoredSettings(const char* key, tunra::SoundSettings* settings)
{
  if (key == nullptr) return false;
  char* text = kvexStorageRead(key);
  if (text == nullptr) return false;
  const std::string stored(text);
  free(text);
  return tunra::parseSettings(stored, settings);
}

}  // namespace

extern "C" {

// Fills the audio output's two channels with frames of every playing module.
EMSCRIPTEN_KEEPALIVE void kvexRenderAudio(float* left, float* right, int frames)
{
  auto& d = audio();
  const size_t n = frames > 0 ? std::min(static_cast<size_t>(frames), MAX_BLOCK_FRAMES) : 0;
  std::fill(left, left + n, 0.0f);
  std::fill(right, right + n, 0.0f);
  if (!d.playingInBackground) return;
  tunra::mixModules(tunra::playerState().modules, d.rate, d.mix.data(), n, d.scratch);
  for (size_t i = 0; i < n; ++i) {
    left[i] = d.mix[2 * i];
    right[i] = d.mix[2 * i + 1];
  }
}

// Whether the start screen can skip the setup: saved settings that read well.
EMSCRIPTEN_KEEPALIVE int kvexSavedSettingsUsable(const char* key)
{
  tunra::SoundSettings s;
  return readStoredSettings(key, &s) ? 1 : 0;
}

// For the page's tests: the volume (0..64) and the order of the first playing
// module; -1 when nothing plays.
EMSCRIPTEN_KEEPALIVE int kvexMusicVolume()
{
  const auto& playing = tunra::playerState().modules.playing;
  return playing.empty() ? -1 : playing.begin()->second.volume;
}

EMSCRIPTEN_KEEPALIVE int kvexMusicOrder()
{
  const auto& playing = tunra::playerState().modules.playing;
  return playing.empty() ? -1 : tunra::playingOrder(playing.begin()->first);
}

}  // extern "C"

bool tunra::deviceOpen() { return audio().deviceOpen; }

int TUNRAstartup()
{
  if (!audio().initialised) tunra::playerState().settings = tunra::standardSettings();
  return 1;
}

int TUNRAreadConfigRegistry(HKEY root, const char* key)
{
  if (root != HKEY_CURRENT_USER) return 0;
  return readStoredSettings(key, &tunra::playerState().settings) ? 1 : 0;
}

int TUNRAwriteConfigRegistry(HKEY root, const char* key)
{
  if (root != HKEY_CURRENT_USER || key == nullptr) return 0;
  return kvexStorageWrite(key, tunra::formatSettings(tunra::playerState().settings).c_str());
}

int TUNRAconfig()
{
  int choice = kvexSetupChoice();
  if (choice == 0) choice = kvexAskSetup();
  const std::optional<tunra::SoundSettings> chosen = tunra::settingsOfChoice(choice);
  if (!chosen) return 0;  // Cancel
  tunra::playerState().settings = *chosen;
  return 1;
}

int TUNRAinit()
{
  auto& d = audio();
  if (d.initialised) return 1;
  const tunra::SoundSettings& settings = tunra::playerState().settings;
  d.rate = settings.sampleRate;
  if (settings.soundOn) {
    const int rate = kvexAudioOpen(settings.sampleRate);
    if (rate <= 0) {
      noteErrorCause("the browser gives no sound (Web Audio)");
      return 0;
    }
    d.rate = rate;
    d.deviceOpen = true;
  }
  d.initialised = true;
  return 1;
}

int TUNRAstartBackgroundPlay(int)
{
  auto& d = audio();
  if (!d.initialised) return 0;
  d.playingInBackground = true;  // before the output starts: its first blocks hold the music
  if (d.deviceOpen) kvexAudioRun(1);
  return 1;
}

void TUNRAstopBackgroundPlay()
{
  auto& d = audio();
  if (d.deviceOpen) kvexAudioRun(0);
  d.playingInBackground = false;
}

void TUNRAclose()
{
  auto& d = audio();
  // After the context is closed nothing renders.
  if (d.deviceOpen) kvexAudioClose();
  d.deviceOpen = false;
  tunra::clearModules(tunra::playerState().modules);
  d.initialised = false;
  d.playingInBackground = false;
}
