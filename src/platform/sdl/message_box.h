// SDL's message boxes as the program's own modal boxes (the sound setup, the
// error report): one that a close request by signal (SIGINT, SIGTERM; see
// win32::installSignalHandlers) takes away, where SDL_ShowMessageBox alone
// would wait for an answer however the program is asked to end.
//
// Before SDL's video is up, the box is shown from a child process of its own,
// which the signal ends, together with the one SDL forks to draw the box (SDL
// 2.26 on X11 waits for that child without looking at signals). Once video is
// up the box is shown from this process, as a child would share the program's
// display connection; a signal then takes effect when the box is answered.
// Only platform code includes this header.
#pragma once

#include <string>

#include <SDL.h>

namespace sdlbox {

enum class End {
  answered,        // *button is the chosen button's id, or -1 for the box closed through its window
  closeRequested,  // a SIGINT or SIGTERM came before or while the box showed
  notShown,        // the box could not be shown; *error says why
};

End show(const SDL_MessageBoxData& box, int* button, std::string* error);

}  // namespace sdlbox
