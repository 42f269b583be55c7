// The module music player on SDL2 audio, with its settings in a file
// (tunra_settings_file.h) and its setup in a message box. The main thread makes
// every call; SDL's audio thread mixes the playing modules (tunra_player.h) in
// its callback, under the player's mutex.
//
// With the settings' sound off there is no device: everything else works the
// same (modules are still read and checked) and nothing is heard. A setup box
// that cannot be shown (no display yet, no X libraries) chooses nothing: the
// standard settings hold for this start, and nothing is saved.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/error_cause.h"
#include "platform/sdl/message_box.h"
#include "platform/sdl/video_backends.h"
#include "platform/tunra.h"
#include "platform/tunra_internal.h"
#include "platform/tunra_player.h"
#include "platform/tunra_settings_file.h"

namespace {

constexpr int CHANNELS = 2;

// The device and what the audio thread renders with; the module set and the
// settings are the shared player's (tunra_player.h).
struct Device {
  bool initialised = false;
  bool ownsAudio = false;  // this player initialised SDL's audio subsystem
  SDL_AudioDeviceID device = 0;
  int rate = 44100;
  std::vector<float> scratch;  // the audio thread's, under the player's mutex
  bool setupUnshown = false;   // the settings are this start's alone
};

Device& audio()
{
  static Device d;
  return d;
}

// Why a box could not be shown, in the words that tell a viewer what to do
// where the cause is the system's: no X or Wayland libraries, no display.
std::string whyUnshown(const std::string& sdlError)
{
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const videobackends::MissingLibraries missing = videobackends::missingLibraries();
  const bool noBackend = !missing.x11.empty() && !missing.wayland.empty();
  const bool noDisplay = (display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0');
  return noBackend || noDisplay ? videobackends::noVideoCause(missing, display, wayland, sdlError) : sdlError;
}

// The cause of a sound device that could not be had, for the report.
void noteSoundCause(const char* what)
{
  const char* driver = SDL_GetCurrentAudioDriver();
  const char* asked = std::getenv("SDL_AUDIODRIVER");
  std::string cause = std::string(what) + ": " + SDL_GetError();
  if (driver != nullptr) cause += " (audio driver " + inQuotes(driver) + ")";
  else if (asked != nullptr) cause += " (SDL_AUDIODRIVER " + inQuotes(asked) + ")";
  noteErrorCause(cause);
}

void audioCallback(void* context, Uint8* stream, int length)
{
  auto& d = *static_cast<Device*>(context);
  auto& p = tunra::playerState();
  const size_t frames = static_cast<size_t>(length) / (sizeof(float) * CHANNELS);
  std::lock_guard lock(p.mutex);
  tunra::mixModules(p.modules, d.rate, reinterpret_cast<float*>(stream), frames, d.scratch);
}

}  // namespace

bool tunra::deviceOpen() { return audio().device != 0; }

// A fresh start: the standard settings until saved ones are read or chosen.
int TUNRAstartup()
{
  if (!audio().initialised) tunra::playerState().settings = tunra::standardSettings();
  return 1;
}

int TUNRAreadConfigRegistry(HKEY root, const char* key)
{
  return tunra::readSettings(tunra::settingsPath(root, key), &tunra::playerState().settings) ? 1 : 0;
}

int TUNRAwriteConfigRegistry(HKEY root, const char* key)
{
  if (audio().setupUnshown) return 0;
  return tunra::writeSettings(tunra::settingsPath(root, key), tunra::playerState().settings) ? 1 : 0;
}

// The box goes when the program is asked to close (SIGINT, SIGTERM): that
// ends the setup as Cancel does.
int TUNRAconfig()
{
  const SDL_MessageBoxButtonData buttons[] = {
      {0, tunra::CHOICE_HIGH_QUALITY, "High quality"},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, tunra::CHOICE_STANDARD, "Standard"},
      {0, tunra::CHOICE_NO_SOUND, "No sound"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, tunra::CHOICE_CANCEL, "Cancel"},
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
  std::string error;
  audio().setupUnshown = false;
  switch (sdlbox::show(box, &choice, &error)) {
  case sdlbox::End::answered: break;
  case sdlbox::End::closeRequested: return 0;
  case sdlbox::End::notShown:
    std::fprintf(
        stderr,
        "Tunra: the sound setup cannot be shown: %s; the standard settings hold for this start, nothing is saved\n",
        whyUnshown(error).c_str());
    choice = tunra::CHOICE_STANDARD;
    audio().setupUnshown = true;
    break;
  }
  const std::optional<tunra::SoundSettings> chosen = tunra::settingsOfChoice(choice);
  if (!chosen) return 0;  // Cancel, Escape or the box closed
  tunra::playerState().settings = *chosen;
  return 1;
}

int TUNRAinit()
{
  auto& d = audio();
  if (d.initialised) return 1;
  const tunra::SoundSettings settings = tunra::playerState().settings;
  d.rate = settings.sampleRate;
  if (settings.soundOn) {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        noteSoundCause("no sound: SDL found no audio driver that works");
        return 0;
      }
      d.ownsAudio = true;
    }
    SDL_AudioSpec want{};
    want.freq = settings.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = CHANNELS;
    want.samples = 1024;
    want.callback = audioCallback;
    want.userdata = &d;
    SDL_AudioSpec have{};
    // Opened paused: the callback, which reads rate and scratch, runs from TUNRAstartBackgroundPlay on.
    d.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (d.device == 0) {
      noteSoundCause("the sound device would not open");
      if (d.ownsAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
      d.ownsAudio = false;
      return 0;
    }
    d.rate = have.freq;
    std::lock_guard lock(tunra::playerState().mutex);
    d.scratch.assign(static_cast<size_t>(have.samples > 0 ? have.samples : 1024) * CHANNELS, 0.0f);
  }
  d.initialised = true;
  return 1;
}

int TUNRAstartBackgroundPlay(int)
{
  auto& d = audio();
  if (!d.initialised) return 0;
  if (d.device != 0) SDL_PauseAudioDevice(d.device, 0);
  return 1;
}

void TUNRAstopBackgroundPlay()
{
  auto& d = audio();
  if (d.device != 0) SDL_PauseAudioDevice(d.device, 1);
}

void TUNRAclose()
{
  auto& d = audio();
  // Closing the device waits for the audio thread: after it nothing renders.
  if (d.device != 0) SDL_CloseAudioDevice(d.device);
  d.device = 0;
  if (d.ownsAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  d.ownsAudio = false;
  auto& p = tunra::playerState();
  std::lock_guard lock(p.mutex);
  tunra::clearModules(p.modules);
  d.scratch.clear();
  d.initialised = false;
}
