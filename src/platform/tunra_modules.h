// The modules a music player has loaded and the ones it plays, by handle, and
// how they render: what every player does alike, without a sound device or a
// lock. A player whose sound renders on a thread of its own holds its lock
// around every call here (tunra_player.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include <libopenmpt/libopenmpt.h>

#include "platform/tunra.h"
#include "platform/tunra_sound_settings.h"

namespace tunra {

inline constexpr int FULL_VOLUME = 64;

struct Playing {
  TunraHandle module;
  int volume;  // 0..FULL_VOLUME
};

// Handles of loaded and of playing modules come from one count, never 0.
struct Modules {
  std::map<TunraHandle, openmpt_module*> loaded;  // owned
  std::map<TunraHandle, Playing> playing;
  TunraHandle nextHandle = 1;
};

// A module file made ready to play for ever with the settings; null when the
// file does not read as a module (readModuleFile).
openmpt_module* openModule(const char* fileName, const SoundSettings& settings);
// Takes the module over; its handle.
TunraHandle addModule(Modules& modules, openmpt_module* module);
// Plays a loaded module from the start at full volume; a module plays once at
// a time, so playing it again restarts it. 0 for a handle that is not loaded.
TunraHandle playModule(Modules& modules, TunraHandle module);
void setVolume(Modules& modules, TunraHandle playing, int volume);      // 0..64, clamped
void setPosition(Modules& modules, TunraHandle playing, int position);  // an order of the song; others ignored
void stopModule(Modules& modules, TunraHandle playing);
void freeModule(Modules& modules, TunraHandle module);  // stops it where it plays
void clearModules(Modules& modules);                    // frees them all; handles count from 1 again
// The module of a loaded handle; null for a handle that is not loaded.
openmpt_module* loadedModule(const Modules& modules, TunraHandle module);
// The module a playing handle plays; null for a handle that is not playing.
openmpt_module* playingModule(const Modules& modules, TunraHandle playing);

// Renders frames of one module as interleaved stereo into out, restarting it
// should it end anyway; what it cannot render is silence.
void renderModule(openmpt_module* module, int rate, float* out, std::size_t frames);
// The gain of a playing module's volume: volume / 64.
float gainOf(const Playing& playing);
// Frames of every playing module, each at its gain, summed into out as
// interleaved stereo (silence while none plays); scratch is the render
// buffer, grown to 2 x frames when it is shorter.
void mixModules(const Modules& modules, int rate, float* out, std::size_t frames, std::vector<float>& scratch);
// A mixed sample at full scale 1.0 as 16 bits: rounded, clipped as a sound card would.
int16_t sample16(float value);

}  // namespace tunra
