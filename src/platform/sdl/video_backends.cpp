/*
 * Works out which SDL video drivers may be tried and words the reason when none starts. The driver
 * list comes from text alone, while the library check asks the dynamic loader; its answer, the
 * display variables and SDL's message then become one sentence for the user. Nothing is remembered
 * between calls, so each check sees the system as it is at that moment.
 */
#include "platform/sdl/video_backends.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>

#include "platform/error_cause.h"

namespace videobackends {

namespace {

// The libraries SDL opens for each backend, with the Debian package that has each.
struct Library {
  const char* name;
  const char* package;
};
constexpr Library X11_LIBRARIES[] = {{"libX11.so.6", "libx11-6"}, {"libXext.so.6", "libxext6"}};
constexpr Library WAYLAND_LIBRARIES[] = {{"libwayland-client.so.0", "libwayland-client0"},
                                         {"libwayland-egl.so.1", "libwayland-egl1"},
                                         {"libwayland-cursor.so.0", "libwayland-cursor0"},
                                         {"libxkbcommon.so.0", "libxkbcommon0"}};

bool equalNoCase(std::string_view a, std::string_view b)
{
  // The sizes must match first, because the loop indexes both views by the length of a. The casts
  // matter too: tolower is undefined for a negative char.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool showsNothing(std::string_view driver)
{
  return equalNoCase(driver, "offscreen") || equalNoCase(driver, "dummy") || equalNoCase(driver, "evdev");
}

template <size_t N> std::vector<std::string> notLoading(const Library (&libraries)[N])
{
  std::vector<std::string> missing;
  for (const Library& library : libraries) {
    // Loading by name follows the loader's own search path, so a file that is present but cannot
    // be loaded counts as missing too. Only the answer is wanted, hence the handle is closed at
    // once.
    void* handle = ::dlopen(library.name, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) missing.emplace_back(library.name);
    else ::dlclose(handle);
  }
  return missing;
}

std::string joined(const std::vector<std::string>& names)
{
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // The last separator differs: three names a, b, c become "a, b and c", two become "a and b".
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string packagesOf(const std::vector<std::string>& names)
{
  std::string text;
  // Only the X11 table is searched, so a Wayland name adds nothing. Both X11 libraries give
  // "libx11-6 libxext6", separated by a space to fit an apt command.
  for (const std::string& name : names)
    for (const Library& library : X11_LIBRARIES)
      if (name == library.name) (text += text.empty() ? "" : " ") += library.package;
  return text;
}

std::string notInstalled(const std::vector<std::string>& names)
{
  return joined(names) + (names.size() > 1 ? " are" : " is") + " not installed";
}

bool set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::string driverList(std::string_view asked, const std::vector<std::string>& available, bool headlessAllowed)
{
  std::vector<std::string> wanted;
  if (asked.empty()) {
    wanted = available;
  } else {
    // Empty items are skipped: "x11,,wayland" yields x11 at 0, nothing at 4 and wayland at 5. The
    // min turns a missing comma into the end of the text, and start then passes the size, which
    // ends the loop.
    for (size_t start = 0; start <= asked.size();) {
      const size_t comma = std::min(asked.find(',', start), asked.size());
      if (comma > start) wanted.emplace_back(asked.substr(start, comma - start));
      start = comma + 1;
    }
  }
  std::string list;
  for (const std::string& driver : wanted)
    if (headlessAllowed || !showsNothing(driver)) (list += list.empty() ? "" : ",") += driver;
  return list;
}

MissingLibraries missingLibraries() { return {notLoading(X11_LIBRARIES), notLoading(WAYLAND_LIBRARIES)}; }

std::string noVideoCause(const MissingLibraries& missing, const char* display, const char* waylandDisplay,
                         std::string_view sdlError)
{
  const std::string sdl = sdlError.empty() ? std::string() : " (SDL: " + std::string(sdlError) + ")";
  // The order of the cases matters: with neither backend loadable, the display variables cannot
  // help, so they are not looked at. If just one backend is missing, the variables decide what is
  // said.
  if (!missing.x11.empty() && !missing.wayland.empty()) {
    return "no video backend: " + joined(missing.x11) + " for X11 and " + joined(missing.wayland) +
           " for Wayland are not installed (on Debian and Ubuntu: apt install " + packagesOf(missing.x11) + ")";
  }
  if (!set(display) && !set(waylandDisplay)) return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set" + sdl;
  std::string why;
  // Each variable that is set gets its own clause, so with both set the text holds two, joined by
  // "; ".
  if (set(display)) {
    why = "DISPLAY " + inQuotes(display) +
          (missing.x11.empty() ? " leads to no X server that lets us in"
                               : " names an X server, but " + notInstalled(missing.x11) + " (apt install " +
                                     packagesOf(missing.x11) + ")");
  }
  if (set(waylandDisplay)) {
    if (!why.empty()) why += "; ";
    why += "WAYLAND_DISPLAY " + inQuotes(waylandDisplay) +
           (missing.wayland.empty() ? " leads to no Wayland compositor"
                                    : " names a Wayland compositor, but " + notInstalled(missing.wayland));
  }
  return "no display: " + why + sdl;
}

}  // namespace videobackends
