// The credits step as the main loop runs it: clock, frame, and the fade's
// volume handed to the music player. Kept apart from the drawing so that
// tools that draw credits frames need no music player.
#include "effects/effects.h"
#include "shell/clock.h"

bool creditsStep(ptc::Surface* credits, ptc::Surface* frame, int& creditsTop, TunraHandle musicPlayHandle)
{
  const CreditsFrame f = drawCredits(demoTime(), credits, frame, creditsTop);
  if (f.volume >= 0) TUNRAsetMusicVolume(musicPlayHandle, f.volume);
  return f.done;
}
