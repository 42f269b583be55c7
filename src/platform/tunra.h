// The module music player: background playback of a tracker module, and the
// sound settings kept under a registry key. Called only from the main thread.
// Handles are small nonzero integers; 0 means failure where a result is given.
#pragma once

#include <cstdint>

#include "platform/win32.h"

using TunraHandle = uint32_t;

// clang-format off
int TUNRAstartup();
int TUNRAreadConfigRegistry(HKEY root, const char* key);   // 0: no usable saved settings
int TUNRAconfig();                                          // interactive setup; 0: not completed
int TUNRAwriteConfigRegistry(HKEY root, const char* key);
int TUNRAinit();                                            // 0 fails
int TUNRAstartBackgroundPlay(int mode);                     // 0 fails
TunraHandle TUNRAloadModule(const char* fileName);          // 0 fails
TunraHandle TUNRAplayModule(TunraHandle module, int mode);  // 0 fails
void TUNRAsetMusicVolume(TunraHandle playing, int volume);  // 0..64, 64 full
void TUNRAsetPosition(TunraHandle playing, int position);   // 0: start of the song
void TUNRAstopModule(TunraHandle playing);
void TUNRAfreeModule(TunraHandle module);
void TUNRAstopBackgroundPlay();
void TUNRAclose();                                          // safe in every state
// clang-format on
