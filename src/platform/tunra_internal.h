// Views of the music player's state, for tests.
#pragma once

#include "platform/tunra.h"
#include "platform/tunra_sound_settings.h"

namespace tunra {

// Seconds into the song of a playing handle; negative for a handle that is not playing.
double playingSeconds(TunraHandle playing);
// The order of the song a playing handle is at; negative for a handle that is not playing.
int playingOrder(TunraHandle playing);
// True while an audio device is open.
bool deviceOpen();
// The settings the next TUNRAinit uses.
SoundSettings currentSettings();

}  // namespace tunra
