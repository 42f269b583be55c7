// The TUNRA calls that work on the module set alone, for every player, and
// the views of it that the tests read.
#include "platform/tunra_player.h"

#include "platform/tunra.h"
#include "platform/tunra_internal.h"

namespace tunra {

PlayerState& playerState()
{
  // Never destroyed: a sound thread that outlives main's return still finds it.
  static PlayerState& state = *new PlayerState;
  return state;
}

double playingSeconds(TunraHandle handle)
{
  PlayerState& p = playerState();
  std::lock_guard lock(p.mutex);
  openmpt_module* module = playingModule(p.modules, handle);
  return module == nullptr ? -1.0 : openmpt_module_get_position_seconds(module);
}

int playingOrder(TunraHandle handle)
{
  PlayerState& p = playerState();
  std::lock_guard lock(p.mutex);
  openmpt_module* module = playingModule(p.modules, handle);
  return module == nullptr ? -1 : openmpt_module_get_current_order(module);
}

SoundSettings currentSettings() { return playerState().settings; }

}  // namespace tunra

// The file is read and parsed outside the lock: the sound goes on meanwhile.
TunraHandle TUNRAloadModule(const char* fileName)
{
  tunra::PlayerState& p = tunra::playerState();
  openmpt_module* module = tunra::openModule(fileName, p.settings);
  if (module == nullptr) return 0;
  std::lock_guard lock(p.mutex);
  return tunra::addModule(p.modules, module);
}

TunraHandle TUNRAplayModule(TunraHandle module, int)
{
  tunra::PlayerState& p = tunra::playerState();
  std::lock_guard lock(p.mutex);
  return tunra::playModule(p.modules, module);
}

void TUNRAsetMusicVolume(TunraHandle playing, int volume)
{
  tunra::PlayerState& p = tunra::playerState();
  std::lock_guard lock(p.mutex);
  tunra::setVolume(p.modules, playing, volume);
}

void TUNRAsetPosition(TunraHandle playing, int position)
{
  tunra::PlayerState& p = tunra::playerState();
  std::lock_guard lock(p.mutex);
  tunra::setPosition(p.modules, playing, position);
}

void TUNRAstopModule(TunraHandle playing)
{
  tunra::PlayerState& p = tunra::playerState();
  std::lock_guard lock(p.mutex);
  tunra::stopModule(p.modules, playing);
}

void TUNRAfreeModule(TunraHandle module)
{
  tunra::PlayerState& p = tunra::playerState();
  std::lock_guard lock(p.mutex);
  tunra::freeModule(p.modules, module);
}
