// Saves the sound settings over and over, alternating between two sets, as the
// demo saves them after its sound setup: TUNRAreadConfigRegistry of one of two
// source keys, then TUNRAwriteConfigRegistry under the demo's key. Runs until
// it is killed.
// usage: settings_writer    (XDG_CONFIG_HOME names the settings folder)
#include "platform/tunra.h"

int main()
{
  constexpr const char* SOURCES[] = {"Software\\Velmoria\\KVEX-A", "Software\\Velmoria\\KVEX-B"};
  TUNRAstartup();
  for (unsigned i = 0;; ++i) {
    if (TUNRAreadConfigRegistry(HKEY_CURRENT_USER, SOURCES[i % 2]) == 0) return 1;
    if (TUNRAwriteConfigRegistry(HKEY_CURRENT_USER, "Software\\Velmoria\\KVEX") == 0) return 1;
  }
}
