// The windows, the console's picture and keys on a real X server (Xvfb,
// started here): the windowed client area as xwininfo reports it, the picture
// read back from the server, keys typed with xdotool, Alt+Enter, a window
// manager's close request, and the message boxes of the sound setup and error report.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/picture_rect.h"
#include "platform/ptc.h"
#include "platform/sdl/win32_sdl.h"
#include "platform/tunra.h"
#include "platform/tunra_internal.h"
#include "platform/win32_core.h"
#include "support/demo_windows.h"
#include "virtual_display.h"

// Xlib's macros (None, Bool, Status) clash with GoogleTest's names: last.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

using support::receivedMessages;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms)
{
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Frame pixel (x, y) of the test pattern: blocks of 20 x 20 in distinct
// colours, or every pixel its own colour.
uint32_t blockColour(int x, int y)
{
  const uint32_t bx = static_cast<uint32_t>(x / 20), by = static_cast<uint32_t>(y / 20);
  return ((bx * 16 + 15) << 16) | ((by * 24 + 15) << 8) | ((bx + by) % 2 ? 0xc0u : 0x40u);
}
uint32_t pixelColour(int x, int y)
{
  uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
  h ^= h >> 13;
  return (h * 2246822519u) & 0xffffffu;
}

class XDisplay : public ::testing::Test {
protected:
  // One server for all cases. SDL stays connected to it until the process
  // ends: SDL_Quit would unload the GL driver and D-Bus with memory of theirs
  // still allocated, which the leak checker then reports as ours.
  // No session bus either: without one D-Bus would launch its own for SDL
  // and keep a buffer of the exchange that the leak checker reports.
  // The server must also take connections: with many servers starting and
  // stopping at once, the number it reports may still belong to one that is
  // going away for a moment.
  static void SetUpTestSuite()
  {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    serverUp = server.start() && waitFor([] {
                 Display* d = XOpenDisplay(nullptr);
                 if (d != nullptr) XCloseDisplay(d);
                 return d != nullptr;
               });
  }
  static void TearDownTestSuite() { server.stop(); }

  void SetUp() override
  {
    ASSERT_TRUE(serverUp) << "Xvfb did not start or take connections";
    unsetenv("SDL_VIDEODRIVER");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    support::registerRecordingClasses();
  }
  void TearDown() override
  {
    console.reset();
    win32::resetState();
    if (xDisplay != nullptr) XCloseDisplay(xDisplay);
  }

  HWND windowed() { return shown(support::createDemoWindowed()); }
  HWND fullscreen() { return shown(support::createDemoFullscreen()); }
  HWND shown(HWND created)
  {
    window = created;
    ShowWindow(window, SW_SHOWDEFAULT);
    return window;
  }
  void open(bool windowedOutput, int width, int height)
  {
    console.reset(ptc::consoleCreate());
    format.reset(ptc::formatCreate(32, 0xff0000, 0xff00, 0xff, 0));
    support::openDemoConsole(console.get(), format.get(), window, windowedOutput, width, height);
    ASSERT_TRUE(waitFor([&] {
      pump();
      return mapped();
    })) << "the window never showed";
  }
  // Draws the pattern into a frame and shows it a few times.
  void show(uint32_t (*colour)(int, int))
  {
    ptc::SurfaceObject frame(ptc::surfaceCreate(320, 200, format.get()));
    auto* p = static_cast<uint32_t*>(ptc::surfaceLock(frame.get()));
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) p[y * 320 + x] = colour(x, y);
    ptc::surfaceUnlock(frame.get());
    for (int i = 0; i < 3; ++i) {
      pump();
      ptc::surfaceCopy(frame.get(), console.get());
      ptc::consoleUpdate(console.get());
      std::this_thread::sleep_for(20ms);
    }
  }
  std::vector<UINT> pump() { return support::pumpMessages(window); }
  unsigned long xid() const
  {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(win32sdl::sdlWindow(window), &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
  }
  std::string xwininfo() const { return VirtualDisplay::run("xwininfo -id " + std::to_string(xid()) + " 2>&1"); }
  bool mapped() const { return xwininfo().find("IsViewable") != std::string::npos; }
  static int field(const std::string& text, const std::string& name)
  {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(name + ":\\s*(-?\\d+)"))) return -1;
    return std::stoi(m[1]);
  }
  // The window's pixels as the X server has them, 0x00RRGGBB.
  std::vector<uint32_t> grab(int* width, int* height)
  {
    if (xDisplay == nullptr) xDisplay = XOpenDisplay(nullptr);
    XWindowAttributes a;
    XGetWindowAttributes(xDisplay, xid(), &a);
    *width = a.width;
    *height = a.height;
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(xDisplay, xid(), 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int row = 0; row < a.height; ++row)
      for (int col = 0; col < a.width; ++col)
        pixels.push_back(static_cast<uint32_t>(XGetPixel(image, col, row)) & 0xffffffu);
    XDestroyImage(image);
    return pixels;
  }
  std::vector<int> readKeys() { return support::readConsoleKeys(console.get()); }
  // Shows every pixel in its own colour: the window's 320 x 200 pixels are the frame's.
  void expectFrameOneToOne()
  {
    show(pixelColour);
    int w = 0, h = 0;
    const std::vector<uint32_t> shot = grab(&w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    for (int y = 0; y < 200; ++y)
      for (int col = 0; col < 320; ++col)
        ASSERT_EQ(shot[static_cast<size_t>(y * 320 + col)], pixelColour(col, y)) << col << "," << y;
  }
  // Checks the centre of every pattern block inside the picture rectangle.
  void expectBlocks(const std::vector<uint32_t>& shot, int width, int height)
  {
    const ptc::PictureRect r = ptc::pictureRect(width, height, 320, 200);
    for (int by = 0; by < 10; ++by)
      for (int bx = 0; bx < 16; ++bx) {
        const int sx = r.x + (bx * 20 + 10) * r.width / 320, sy = r.y + (by * 20 + 10) * r.height / 200;
        ASSERT_EQ(shot[static_cast<size_t>(sy * width + sx)], blockColour(bx * 20, by * 20))
            << "block " << bx << "," << by << " at " << sx << "," << sy;
      }
    // The bars, where there are any, are black.
    if (r.x > 0) {
      EXPECT_EQ(shot[static_cast<size_t>(height / 2 * width + r.x / 2)], 0u);
    }
    if (r.y > 0) {
      EXPECT_EQ(shot[static_cast<size_t>(r.y / 2 * width + width / 2)], 0u);
    }
  }

  static inline VirtualDisplay server;
  static inline bool serverUp = false;
  Display* xDisplay = nullptr;
  HWND window = nullptr;
  ptc::ConsoleObject console;
  ptc::FormatObject format;
};

TEST_F(XDisplay, WindowedClientAreaIs320x200AndShowsTheFrameAsItIs)
{
  ASSERT_NE(windowed(), nullptr);
  open(true, 320, 200);
  const std::string info = xwininfo();
  EXPECT_EQ(field(info, "Width"), 320) << info;
  EXPECT_EQ(field(info, "Height"), 200) << info;
  ASSERT_NO_FATAL_FAILURE(expectFrameOneToOne());
}

TEST_F(XDisplay, WindowedAt640x480FillsTheClientAreaAtFourToThree)
{
  ASSERT_NE(windowed(), nullptr);
  open(true, 640, 480);
  EXPECT_TRUE(waitFor([&] {
    pump();
    return field(xwininfo(), "Width") == 640 && field(xwininfo(), "Height") == 480;
  })) << xwininfo();
  EXPECT_EQ(ptc::consoleWidth(console.get()), 640);
  EXPECT_EQ(ptc::consoleHeight(console.get()), 480);
  show(blockColour);
  int w = 0, h = 0;
  const std::vector<uint32_t> shot = grab(&w, &h);
  ASSERT_EQ(w, 640);
  expectBlocks(shot, w, h);
}

TEST_F(XDisplay, ResizedWindowScalesThePictureWithBars)
{
  ASSERT_NE(windowed(), nullptr);
  open(true, 320, 200);
  VirtualDisplay::run("xdotool windowsize " + std::to_string(xid()) + " 800 500");
  ASSERT_TRUE(waitFor([&] {
    pump();
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(SDL_GetRenderer(win32sdl::sdlWindow(window)), &w, &h);
    return w == 800 && h == 500;
  }));
  show(blockColour);
  int w = 0, h = 0;
  const std::vector<uint32_t> shot = grab(&w, &h);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 500);
  expectBlocks(shot, w, h);
  EXPECT_EQ(shot[250 * 800 + 10], 0u) << "left bar";
  EXPECT_EQ(shot[250 * 800 + 790], 0u) << "right bar";
}

TEST_F(XDisplay, FullScreenCoversTheScreenWithTheFrameAtFourToThree)
{
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  ASSERT_NE(fullscreen(), nullptr);
  open(false, 320, 200);
  const std::string info = xwininfo();
  EXPECT_EQ(field(info, "Width"), 1280) << info;
  EXPECT_EQ(field(info, "Height"), 1024) << info;
  EXPECT_EQ(field(info, "Absolute upper-left X"), 0) << info;
  EXPECT_EQ(field(info, "Absolute upper-left Y"), 0) << info;
  show(blockColour);
  int w = 0, h = 0;
  const std::vector<uint32_t> shot = grab(&w, &h);
  ASSERT_EQ(w, 1280);
  expectBlocks(shot, w, h);
  for (int row : {0, 31, 992, 1023}) EXPECT_EQ(shot[static_cast<size_t>(row * 1280 + 640)], 0u) << "bar row " << row;
}

TEST_F(XDisplay, KeysTypedArriveThroughTheConsoleOnly)
{
  ASSERT_NE(windowed(), nullptr);
  open(true, 320, 200);
  const std::string id = std::to_string(xid());
  VirtualDisplay::run("xdotool windowfocus --sync " + id + " key space Escape s a 2>&1");
  std::vector<int> codes;
  EXPECT_TRUE(waitFor([&] {
    const auto more = readKeys();
    codes.insert(codes.end(), more.begin(), more.end());
    return codes.size() >= 4;
  }));
  EXPECT_EQ(codes, (std::vector<int>{32, 27, 83, 65}));
  pump();
  for (const MSG& m : receivedMessages) EXPECT_NE(m.message, UINT{WM_KEYDOWN}) << "key " << m.wParam;
}

// Alt+Enter typed on the X server: a window whose client area is the
// console's size showing the frame one to one, then the screen again, with no
// key for the program either time.
TEST_F(XDisplay, AltEnterSwitchesBetweenFullScreenAndAWindowOfTheConsoleSize)
{
  ASSERT_NE(fullscreen(), nullptr);
  open(false, 320, 200);
  const std::string id = std::to_string(xid());
  const auto sized = [&](int width, int height) {
    return waitFor([&] {
      pump();
      const std::string info = xwininfo();
      return field(info, "Width") == width && field(info, "Height") == height;
    });
  };
  VirtualDisplay::run("xdotool windowfocus --sync " + id + " key alt+Return 2>&1");
  ASSERT_TRUE(sized(320, 200)) << xwininfo();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  ASSERT_NO_FATAL_FAILURE(expectFrameOneToOne());

  VirtualDisplay::run("xdotool windowfocus --sync " + id + " key alt+KP_Enter 2>&1");
  ASSERT_TRUE(sized(1280, 1024)) << xwininfo();
  const std::string info = xwininfo();
  EXPECT_EQ(field(info, "Absolute upper-left X"), 0) << info;
  EXPECT_EQ(field(info, "Absolute upper-left Y"), 0) << info;
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  show(blockColour);
  int w = 0, h = 0;
  const std::vector<uint32_t> shot = grab(&w, &h);
  ASSERT_EQ(w, 1280);
  expectBlocks(shot, w, h);
  EXPECT_EQ(readKeys(), std::vector<int>{});
  for (const MSG& m : receivedMessages) EXPECT_NE(m.message, UINT{WM_KEYDOWN}) << "key " << m.wParam;
}

// A window manager's close request: WM_DELETE_WINDOW through WM_PROTOCOLS.
TEST_F(XDisplay, CloseRequestReachesTheWindowProcedure)
{
  ASSERT_NE(windowed(), nullptr);
  open(true, 320, 200);
  xDisplay = XOpenDisplay(nullptr);
  ASSERT_NE(xDisplay, nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid();
  e.xclient.message_type = XInternAtom(xDisplay, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(xDisplay, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(xDisplay, xid(), False, NoEventMask, &e);
  XFlush(xDisplay);
  std::vector<UINT> taken;
  EXPECT_TRUE(waitFor([&] {
    const auto more = pump();
    taken.insert(taken.end(), more.begin(), more.end());
    return !taken.empty();
  }));
  EXPECT_EQ(taken, std::vector<UINT>{WM_CLOSE});
  ASSERT_EQ(receivedMessages.size(), 1u);
  EXPECT_EQ(receivedMessages[0].message, UINT{WM_CLOSE});
}

// Runs the action (a shell command on $id) on the window named so once it
// shows, again while the window stays, for up to ten seconds; from a process
// of its own, not a thread of ours: SDL shows its message boxes from a forked
// child, which would inherit a lock or pipe held by another thread just then.
// The loop ends when this object goes, and is waited for: X hands a window id
// out again once its window is gone, so a loop left running would act on the
// next box of a later case.
class ActOnWindowNamed {
public:
  ActOnWindowNamed(const std::string& name, const std::string& action)
  {
    char folder[] = "/tmp/kvex_act_XXXXXX";
    if (mkdtemp(folder) != nullptr) dir_ = folder;
    const std::string stop = "'" + dir_ + "/stop'";
    const std::string script = "pause() { for _ in $(seq $1); do [ -e " + stop +
                               " ] && return 1; sleep 0.05; done; };"
                               " for i in $(seq 200); do"
                               "  id=$(xwininfo -root -tree | grep -F '\"" +
                               name +
                               "\"' | awk '{print $1}' | head -n 1);"
                               "  [ -n \"$id\" ] && break; pause 1 || break;"
                               " done;"
                               " for i in $(seq 10); do"
                               "  pause 6 || break; xwininfo -id \"$id\" >/dev/null 2>&1 || break;"
                               "  " +
                               action +
                               "; pause 14 || break;"
                               " done;"
                               " touch '" +
                               dir_ + "/done'";
    const std::string command = "(" + script + ") >/dev/null 2>&1 &";
    [[maybe_unused]] const int status = std::system(command.c_str());
  }
  ~ActOnWindowNamed()
  {
    if (dir_.empty()) return;
    std::FILE* stop = std::fopen((dir_ + "/stop").c_str(), "w");
    if (stop != nullptr) std::fclose(stop);
    const std::string done = dir_ + "/done";
    for (int i = 0; i < 300 && access(done.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    [[maybe_unused]] const int status = std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  ActOnWindowNamed(const ActOnWindowNamed&) = delete;
  ActOnWindowNamed& operator=(const ActOnWindowNamed&) = delete;

private:
  std::string dir_;
};

std::string pressKey(const std::string& key) { return "xdotool windowfocus --sync \"$id\" key " + key; }

// A window manager's close request (WM_DELETE_WINDOW), sent with python3-xlib.
std::string requestClose()
{
  return "/usr/bin/python3 -c \""
         "import sys; from Xlib import display, X, protocol; d = display.Display(); "
         "w = d.create_resource_object('window', int(sys.argv[1], 0)); "
         "w.send_event(protocol.event.ClientMessage(window=w, client_type=d.intern_atom('WM_PROTOCOLS'), "
         "data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))); d.flush()\" \"$id\"";
}

TEST_F(XDisplay, SoundSetupTakesStandardOnReturnAndCancelsOnEscapeOrClose)
{
  struct Case {
    std::string action;
    int result;
  };
  const Case cases[] = {{pressKey("Return"), 1}, {pressKey("Escape"), 0}, {requestClose(), 0}};
  for (const Case& c : cases) {
    TUNRAstartup();
    const ActOnWindowNamed user("KVEX 2000 sound setup", c.action);
    testing::internal::CaptureStderr();
    EXPECT_EQ(TUNRAconfig(), c.result) << c.action;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the box was shown";
    if (c.result == 1) {
      EXPECT_EQ(tunra::currentSettings(), tunra::standardSettings());
    }
  }
}

TEST_F(XDisplay, ErrorReportShowsABoxAndWritesStderr)
{
  ptc::Error* error = ptc::errorCreate("could not load module");
  const ActOnWindowNamed user("KVEX 2000", pressKey("Return"));
  testing::internal::CaptureStderr();
  ptc::errorReport(error);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "could not load module\n");
  ptc::errorDestroy(error);
}

}  // namespace
