// What every music player keeps alike: the settings the next TUNRAinit uses
// and the module set. The TUNRA calls that need nothing of a sound device
// (TUNRAloadModule, TUNRAplayModule, TUNRAsetMusicVolume, TUNRAsetPosition,
// TUNRAstopModule, TUNRAfreeModule) are defined once, in tunra_player.cpp,
// on this state; each backend defines the rest and renders the sound.
#pragma once

#include <mutex>

#include "platform/tunra_modules.h"
#include "platform/tunra_sound_settings.h"

namespace tunra {

struct PlayerState {
  SoundSettings settings = standardSettings();
  // Guards the modules against a thread that renders them; the TUNRA calls
  // of tunra_player.cpp take it, and so must the thread around mixModules.
  std::mutex mutex;
  Modules modules;
};

// The process's one player.
PlayerState& playerState();

}  // namespace tunra
