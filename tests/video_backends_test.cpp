// Which of SDL's video drivers the demo takes, and the cause it gives when
// there is no window: the missing libraries, or the display that leads nowhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sdl/video_backends.h"

namespace {

using videobackends::driverList;
using videobackends::MissingLibraries;
using videobackends::noVideoCause;

// Tables of cases go through two functions: driverList, which cuts a wish and SDL's drivers down
// to a comma-separated list, and noVideoCause, which builds one sentence from the missing
// libraries, the two display variables and SDL's own error. Both get all they judge as arguments,
// so the cases can describe machines unlike this one. The last test alone looks at the real
// machine.
TEST(VideoBackends, DriversThatShowNothingAreNeverTaken)
{
  const std::vector<std::string> sdl = {"x11", "wayland", "KMSDRM", "offscreen", "dummy", "evdev"};
  // An empty wish takes SDL's drivers in SDL's order, less offscreen, dummy and evdev unless
  // headless is allowed. A wish is filtered the same way: "dummy,x11" leaves "x11", and empty
  // entries vanish, so ",x11,," does too.
  const struct {
    const char* asked;
    bool headlessAllowed;
    const char* list;
  } cases[] = {
      {"", false, "x11,wayland,KMSDRM"},
      {"", true, "x11,wayland,KMSDRM,offscreen,dummy,evdev"},
      {"wayland", false, "wayland"},
      {"offscreen", false, ""},
      {"DUMMY", false, ""},
      {"dummy,x11", false, "x11"},
      {",x11,,", false, "x11"},
      {"dummy", true, "dummy"},
  };
  for (const auto& c : cases) EXPECT_EQ(driverList(c.asked, sdl, c.headlessAllowed), c.list) << c.asked;
}

TEST(VideoBackends, TheCauseNamesTheMissingLibrariesOrTheDisplay)
{
  const MissingLibraries none;
  const MissingLibraries bare = {{"libX11.so.6", "libXext.so.6"}, {"libwayland-client.so.0", "libxkbcommon.so.0"}};
  // One missing library is enough to rule out X11, even with libX11 present.
  const MissingLibraries noXext = {{"libXext.so.6"}, {"libwayland-client.so.0"}};
  const MissingLibraries waylandOnly = {{"libX11.so.6", "libXext.so.6"}, {}};
  // A null variable and an empty one count as not set. When neither system has its libraries, they
  // are the cause even if DISPLAY is set, and SDL's text is left out. The last case has an escape
  // byte in DISPLAY, which must come out as the visible characters \x1b, so that printing the
  // cause sends no control code to a terminal.
  const struct {
    MissingLibraries missing;
    const char *display, *wayland, *sdl;
    std::string cause;
  } cases[] = {
      {bare, ":1", nullptr, "x11 not available",
       "no video backend: libX11.so.6 and libXext.so.6 for X11 and libwayland-client.so.0 and libxkbcommon.so.0 "
       "for Wayland are not installed (on Debian and Ubuntu: apt install libx11-6 libxext6)"},
      {none, nullptr, nullptr, "", "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {none, "", "", "", "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {none, ":7", nullptr, "x11 not available",
       "no display: DISPLAY ':7' leads to no X server that lets us in (SDL: x11 not available)"},
      {waylandOnly, ":0", "wayland-0", "",
       "no display: DISPLAY ':0' names an X server, but libX11.so.6 and libXext.so.6 are not installed "
       "(apt install libx11-6 libxext6); WAYLAND_DISPLAY 'wayland-0' leads to no Wayland compositor"},
      {noXext, nullptr, "wayland-1", "",
       "no video backend: libXext.so.6 for X11 and libwayland-client.so.0 for Wayland are not installed "
       "(on Debian and Ubuntu: apt install libxext6)"},
      {none, "\x1b[2J", nullptr, "", "no display: DISPLAY '\\x1b[2J' leads to no X server that lets us in"},
  };
  for (const auto& c : cases) EXPECT_EQ(noVideoCause(c.missing, c.display, c.wayland, c.sdl), c.cause) << c.cause;
}

TEST(VideoBackends, TheLibrariesOfThisMachineAreThere)
{
  // The test machine has X11 (the display tests run on Xvfb): nothing of it is missing.
  EXPECT_TRUE(videobackends::missingLibraries().x11.empty());
}

}  // namespace
