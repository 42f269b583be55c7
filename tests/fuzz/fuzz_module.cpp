// Fuzzes the music player's module loader with any bytes as the module file.
//
// The player runs as the demo runs it, on its no-sound path (saved settings
// with the sound off, so no device opens): start-up, init, background play,
// then TUNRAloadModule. libopenmpt may take the bytes or refuse them; a
// refusal must come back as handle 0, and a module that is taken must play,
// move, change volume, stop and be freed like the real song.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_file.h"
#include "platform/tunra.h"
#include "platform/tunra_internal.h"
#include "platform/tunra_settings_file.h"

namespace {

constexpr const char* SETTINGS_KEY = "Software\\Velmoria\\KVEX";

struct SilentSettings {
  std::string folder;
  SilentSettings()
  {
    const char* dir = std::getenv("TMPDIR");
    folder = std::string(dir && *dir ? dir : "/tmp") + "/kvex_fuzz_config_" + std::to_string(::getpid());
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    // Sound off, with libopenmpt's own filter (8 taps) and separation (100 %):
    // no module then rebuilds its filter tables when the player sets them,
    // work that is the same for every input.
    tunra::SoundSettings silent = tunra::silentSettings();
    silent.interpolation = 8;
    silent.stereoSeparation = 100;
    check(tunra::writeSettings(tunra::settingsPath(HKEY_CURRENT_USER, SETTINGS_KEY), silent));
  }
  ~SilentSettings()
  {
    const std::string file = tunra::settingsPath(HKEY_CURRENT_USER, SETTINGS_KEY);
    ::unlink(file.c_str());
    for (const char* sub : {"/Velmoria/KVEX", "/Velmoria", ""}) ::rmdir((folder + sub).c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const SilentSettings settings;
  static const ScratchFile scratch("sleeping.mod");
  scratch.write(data, size);

  TUNRAstartup();
  check(TUNRAreadConfigRegistry(HKEY_CURRENT_USER, SETTINGS_KEY) == 1);
  check(TUNRAinit() == 1);
  check(!tunra::deviceOpen());
  check(TUNRAstartBackgroundPlay(0) == 1);

  const TunraHandle module = TUNRAloadModule(scratch.path.c_str());
  if (size == 0) check(module == 0);
  if (module != 0) {
    const TunraHandle playing = TUNRAplayModule(module, 1);
    check(playing != 0);
    check(tunra::playingSeconds(playing) >= 0.0);
    TUNRAsetMusicVolume(playing, 32);
    TUNRAsetPosition(playing, 0);
    tunra::playingOrder(playing);
    TUNRAsetMusicVolume(playing, 64);
    TUNRAstopModule(playing);
    check(tunra::playingSeconds(playing) < 0.0);
    TUNRAfreeModule(module);
    check(TUNRAplayModule(module, 1) == 0);
  }
  TUNRAstopBackgroundPlay();
  TUNRAclose();
  return 0;
}
