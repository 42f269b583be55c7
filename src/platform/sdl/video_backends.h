// Which of SDL's video drivers the demo takes, and why there is no window
// when SDL starts none. Only drivers that show a picture count: SDL's
// "offscreen" and "dummy" ones (and "evdev", dummy with keys) would play the
// whole demo unseen, so they are never chosen (tests of the display may
// allow them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace videobackends {

// The value for SDL's video driver hint: the drivers asked for (SDL_VIDEODRIVER,
// comma-separated; all of `available` when empty), in that order, less the
// ones that show nothing unless they are allowed. Empty when none is left.
std::string driverList(std::string_view asked, const std::vector<std::string>& available, bool headlessAllowed);

// What SDL's backends need and this system lacks: each library (such as
// "libX11.so.6") that would not load, for X11 and for Wayland.
struct MissingLibraries {
  std::vector<std::string> x11;
  std::vector<std::string> wayland;
};
MissingLibraries missingLibraries();

// Why SDL's video did not start, given what is missing, the DISPLAY and
// WAYLAND_DISPLAY values (null when unset) and SDL's own words: "no video
// backend: ..." naming the libraries when neither X11 nor Wayland can be had,
// "no display: ..." when the one that can leads to no server.
std::string noVideoCause(const MissingLibraries& missing, const char* display, const char* waylandDisplay,
                         std::string_view sdlError);

}  // namespace videobackends
