// The Win32 subset's windows and the console's display on SDL's dummy video
// driver: no display needed. Window sizes, console sizes and options, where
// key-downs go with and without a console, Alt+Enter, close requests, and
// failures.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ptc.h"
#include "platform/sdl/win32_sdl.h"
#include "platform/tunra.h"
#include "platform/tunra_internal.h"
#include "platform/win32_core.h"
#include "support/demo_windows.h"

namespace {

using support::receivedMessages;

class DummyDisplay : public ::testing::Test {
protected:
  void SetUp() override
  {
    // SDL reads this variable when its video subsystem starts, so it must be set before a test
    // creates a window. The final 1 overwrites an existing value, including the unusable driver
    // name that NoWindowWithoutVideoOrClass leaves behind.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    win32sdl::allowHeadlessVideo(true);
    support::registerRecordingClasses();
  }
  void TearDown() override
  {
    // The console goes first because it was opened on one of the windows, whose state is reset
    // next.
    console.reset();
    win32::resetState();
    win32sdl::allowHeadlessVideo(false);
  }

  static HWND windowed() { return support::createDemoWindowed(); }
  static HWND fullscreen() { return support::createDemoFullscreen(); }
  // The new console is created before reset lets go of the old one. Tests that open several in a
  // loop therefore reset the console at the end of each round, so that two never exist side by
  // side.
  void open(HWND window, bool windowedOutput, int width, int height)
  {
    console.reset(ptc::consoleCreate());
    format.reset(ptc::formatCreate(32, 0xff0000, 0xff00, 0xff, 0));
    support::openDemoConsole(console.get(), format.get(), window, windowedOutput, width, height);
  }
  // The event is only queued here; nothing reacts until pump runs. The window ID ties it to one
  // window, and the modifiers travel inside the event, so SDL's own keyboard state is not changed.
  // SDL copies the event, which lets it be a local.
  static void pushKey(HWND window, SDL_Keycode key, Uint16 mod = KMOD_NONE, bool repeat = false)
  {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(win32sdl::sdlWindow(window));
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  std::vector<int> readKeys() { return support::readConsoleKeys(console.get()); }
  // Returns the messages that came out for the window. An empty list after pushed keys therefore
  // means that the display layer consumed them.
  static std::vector<UINT> pump(HWND window) { return support::pumpMessages(window); }

  ptc::ConsoleObject console;
  ptc::FormatObject format;
};

TEST_F(DummyDisplay, WindowedWindowHasTheClientSizeAskedFor)
{
  HWND window = windowed();
  ASSERT_NE(window, nullptr);
  int w = 0, h = 0;
  SDL_GetWindowSize(win32sdl::sdlWindow(window), &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  EXPECT_NE(SDL_GetWindowFlags(win32sdl::sdlWindow(window)) & SDL_WINDOW_RESIZABLE, 0u);
  EXPECT_EQ(ShowWindow(window, SW_SHOWDEFAULT), FALSE) << "was hidden";
  EXPECT_NE(SDL_GetWindowFlags(win32sdl::sdlWindow(window)) & SDL_WINDOW_SHOWN, 0u);
}

TEST_F(DummyDisplay, ConsoleSizesAndWindowedWindowFollowingThem)
{
  struct Case {
    int width, height;
  };
  // The window starts at 320 by 200, so only the second case shows that opening a console resizes
  // it.
  for (const Case c : {Case{320, 200}, Case{640, 480}}) {
    HWND window = windowed();
    ASSERT_NE(window, nullptr);
    open(window, true, c.width, c.height);
    EXPECT_EQ(ptc::consoleWidth(console.get()), c.width);
    EXPECT_EQ(ptc::consoleHeight(console.get()), c.height);
    EXPECT_EQ(ptc::formatBits(ptc::consoleFormat(console.get())), 32);
    int w = 0, h = 0;
    SDL_GetWindowSize(win32sdl::sdlWindow(window), &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    // A frame copied and shown, twice, and a closed console ignoring both.
    ptc::SurfaceObject frame(ptc::surfaceCreate(320, 200, format.get()));
    // The frame stays 320 by 200 in both rounds, so the 640 by 480 console also takes a copy from
    // a surface of another size.
    for (int i = 0; i < 2; ++i) {
      ptc::surfaceCopy(frame.get(), console.get());
      ptc::consoleUpdate(console.get());
    }
    // After the close, the copy and the update must return without throwing; there is no result to
    // compare.
    ptc::consoleClose(console.get());
    ptc::surfaceCopy(frame.get(), console.get());
    ptc::consoleUpdate(console.get());
    console.reset();
  }
}

TEST_F(DummyDisplay, FullScreenPopupCoversTheScreenWithoutCursor)
{
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_GT(screenWidth, 0);
  EXPECT_GT(screenHeight, 0);
  EXPECT_EQ(GetSystemMetrics(42), 0);
  HWND window = fullscreen();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(SDL_GetWindowFlags(win32sdl::sdlWindow(window)) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  open(window, false, 320, 200);
  // The console keeps the size it was opened with, although its window covers the whole screen.
  EXPECT_EQ(ptc::consoleWidth(console.get()), 320);
}

TEST_F(DummyDisplay, OptionsAcceptedAndRefused)
{
  console.reset(ptc::consoleCreate());
  for (const char* o : {"DirectX", "synchronized update", "fullscreen primary secondary", "windowed output",
                        "default width 640", "default height 480"})
    EXPECT_TRUE(ptc::consoleOption(console.get(), o)) << o;
  // A size option needs a number that is present, not negative and free of trailing characters:
  // "4x" is refused although it begins with a digit.
  for (const char* o : {"", "default width", "default width -5", "default height 4x", "make it fast"})
    EXPECT_FALSE(ptc::consoleOption(console.get(), o)) << o;
  EXPECT_FALSE(ptc::consoleOption(console.get(), nullptr));
}

TEST_F(DummyDisplay, OptionsAreRefusedWhileTheConsoleIsOpen)
{
  HWND window = windowed();
  ASSERT_NE(window, nullptr);
  // Width and height of 0 ask for the console's default size, which is 320 wide until an option
  // changes it.
  open(window, false, 0, 0);
  EXPECT_EQ(ptc::consoleWidth(console.get()), 320) << "the default size";
  // These same strings are accepted by a console that is not open, so the refusal comes from its
  // state and not from the text.
  for (const char* o : {"windowed output", "default width 640", "DirectX"})
    EXPECT_FALSE(ptc::consoleOption(console.get(), o)) << o;
  ptc::consoleClose(console.get());
  // Closing lifts the refusal. The new default counts only from the next open that passes 0 as the
  // width, which then yields 640 instead of 320.
  EXPECT_TRUE(ptc::consoleOption(console.get(), "default width 640"));
  ptc::consoleOpen(console.get(), window, 0, 0, format.get(), 0);
  EXPECT_EQ(ptc::consoleWidth(console.get()), 640);
}

TEST_F(DummyDisplay, KeysGoToTheOpenConsoleAndNotToTheWindowProcedure)
{
  HWND window = windowed();
  ASSERT_NE(window, nullptr);
  open(window, true, 320, 200);
  EXPECT_EQ(ptc::consoleKeyPressed(console.get()), 0);
  for (SDL_Keycode k : {SDLK_SPACE, SDLK_ESCAPE, SDLK_s, SDLK_a, SDLK_F1}) pushKey(window, k);
  EXPECT_EQ(pump(window), std::vector<UINT>{});
  std::vector<int> codes;
  // consoleKeyPressed only reports that a key is waiting; consoleReadKey takes it out of the
  // queue, which is what ends this loop.
  while (ptc::consoleKeyPressed(console.get()) == 1) {
    ptc::Key* key = ptc::consoleReadKey(console.get());
    ASSERT_NE(key, nullptr);
    codes.push_back(ptc::keyCode(key));
    // The reader owns the key it was given and has to destroy it.
    ptc::keyDestroy(key);
  }
  // Keys come out in the order they were pushed, and letters as their capitals: SDLK_s is 115 and
  // arrives as 83.
  EXPECT_EQ(codes, (std::vector<int>{32, 27, 83, 65, 0x70}));
  // An empty queue gives null at once instead of waiting for a key.
  EXPECT_EQ(ptc::consoleReadKey(console.get()), nullptr);
  EXPECT_TRUE(receivedMessages.empty());

  // Once the console is closed the window gets its key-downs again.
  ptc::consoleClose(console.get());
  pushKey(window, SDLK_ESCAPE);
  EXPECT_EQ(pump(window), std::vector<UINT>{WM_KEYDOWN});
  ASSERT_EQ(receivedMessages.size(), 1u);
  EXPECT_EQ(receivedMessages[0].wParam, WPARAM{VK_ESCAPE});
}

// Alt+Enter as the console's own: full screen and back to a window of the
// console's size, the cursor hidden in full screen only, no key for the
// program, nothing for the window procedure; a held key's repeats switch
// nothing, and without a console the combination does nothing at all.
TEST_F(DummyDisplay, AltEnterSwitchesTheDisplayAndIsNoKey)
{
  struct Case {
    bool windowed;
    int width, height;
  };
  for (const Case c : {Case{false, 320, 200}, Case{false, 640, 480}, Case{true, 320, 200}}) {
    SCOPED_TRACE(std::string(c.windowed ? "windowed " : "full screen ") + std::to_string(c.width));
    HWND window = c.windowed ? windowed() : fullscreen();
    ASSERT_NE(window, nullptr);
    open(window, c.windowed, c.width, c.height);
    SDL_Window* native = win32sdl::sdlWindow(window);
    // SDL_WINDOW_FULLSCREEN_DESKTOP includes this bit, so the test holds for both of SDL's
    // full-screen modes.
    const auto isFullScreen = [native] { return (SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN) != 0; };
    EXPECT_EQ(isFullScreen(), !c.windowed);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), c.windowed ? SDL_ENABLE : SDL_DISABLE);
    struct Press {
      SDL_Keycode key;
      Uint16 mod;
    };
    // Either Enter key works with either Alt, and Shift held as well makes no difference. Each
    // press flips the mode, so a full-screen start goes to window, full screen and window again.
    for (const Press press : {Press{SDLK_RETURN, KMOD_LALT}, Press{SDLK_KP_ENTER, KMOD_RALT},
                              Press{SDLK_RETURN, KMOD_LALT | KMOD_LSHIFT}}) {
      const bool wasFullScreen = isFullScreen();
      // A keyboard sends Alt's own key-down first; it must not reach the program as a key either.
      pushKey(window, SDLK_LALT, KMOD_LALT);
      pushKey(window, press.key, press.mod);
      // If a repeat switched as well, it would undo the first switch and the mode would look
      // unchanged below.
      pushKey(window, press.key, press.mod, true);  // held: repeats
      EXPECT_EQ(pump(window), std::vector<UINT>{});
      EXPECT_EQ(readKeys(), std::vector<int>{});
      EXPECT_EQ(isFullScreen(), !wasFullScreen);
      EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), isFullScreen() ? SDL_DISABLE : SDL_ENABLE);
      // The size is compared only in a window, since in full screen the window covers the screen
      // whatever the console's size.
      if (!isFullScreen()) {
        int w = 0, h = 0;
        SDL_GetWindowSize(native, &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
      }
      EXPECT_EQ(ptc::consoleWidth(console.get()), c.width) << "the console keeps its size";
    }
    // Enter alone is a key as before, and so are the others.
    pushKey(window, SDLK_RETURN);
    pushKey(window, SDLK_SPACE);
    EXPECT_EQ(pump(window), std::vector<UINT>{});
    EXPECT_EQ(readKeys(), (std::vector<int>{VK_RETURN, VK_SPACE}));

    ptc::consoleClose(console.get());
    // The mode is read after the close, so the check depends only on what the key press does and
    // not on the mode that closing leaves.
    const bool fullScreenAfter = isFullScreen();
    pushKey(window, SDLK_RETURN, KMOD_LALT);
    EXPECT_EQ(pump(window), std::vector<UINT>{});
    EXPECT_EQ(isFullScreen(), fullScreenAfter);
    EXPECT_TRUE(receivedMessages.empty());
    console.reset();
  }
}

TEST_F(DummyDisplay, CloseRequestBecomesWmClose)
{
  HWND window = windowed();
  ASSERT_NE(window, nullptr);
  open(window, true, 320, 200);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SDL_GetWindowID(win32sdl::sdlWindow(window));
  SDL_PushEvent(&e);
  // Unlike key-downs, a close request goes to the window procedure even while a console is open.
  EXPECT_EQ(pump(window), std::vector<UINT>{WM_CLOSE});
  ASSERT_EQ(receivedMessages.size(), 1u);
  EXPECT_EQ(receivedMessages[0].hwnd, window);
}

TEST_F(DummyDisplay, VirtualKeyCodes)
{
  struct Case {
    SDL_Keycode key;
    int code;
  };
  // Letters give the code of their capital, so SDLK_z, which is 122, becomes 90, while digits keep
  // their character code. The keypad digits have codes of their own, and a key without a
  // counterpart gives 0.
  const Case cases[] = {{SDLK_ESCAPE, 27},
                        {SDLK_SPACE, 32},
                        {SDLK_s, 83},
                        {SDLK_a, 65},
                        {SDLK_z, 90},
                        // clang-format off
                        {SDLK_0, 48},      {SDLK_9, 57},     {SDLK_RETURN, 13}, {SDLK_LEFT, 0x25},
                        {SDLK_F12, 0x7B},  {SDLK_KP_0, 0x60}, {SDLK_KP_9, 0x69}, {SDLK_UNKNOWN, 0}};
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(win32sdl::virtualKey(c.key), c.code) << SDL_GetKeyName(c.key);
}

TEST_F(DummyDisplay, ConsoleOnAWindowWithoutDisplayIsAnError)
{
  // This creates a window record with no SDL window behind it. Opening a console on it must fail
  // with the same message as opening one on a null window.
  HWND headless = win32::createWindowRecord("KVEX2000_WINDOWED", WS_OVERLAPPEDWINDOW, 320, 200);
  for (HWND window : {headless, static_cast<HWND>(nullptr)}) {
    try {
      open(window, true, 320, 200);
      // Reached only if open returned without throwing.
      ADD_FAILURE() << "opened";
    } catch (const ptc::DynamicError& e) {
      EXPECT_STREQ(e.message(), "could not open console");
    }
  }
}

TEST_F(DummyDisplay, NoWindowWithoutVideoOrClass)
{
  EXPECT_EQ(
      CreateWindowExA(0, "NO_SUCH_CLASS", "", WS_OVERLAPPEDWINDOW, 0, 0, 336, 239, nullptr, nullptr, nullptr, nullptr),
      nullptr);
  // SDL chooses its driver when video starts, so a running subsystem must be shut down before the
  // new name can take effect. The next SetUp puts the dummy driver back.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  EXPECT_EQ(windowed(), nullptr);
  // The record must not outlive the failed creation, or index 0 would still yield a window.
  EXPECT_EQ(win32::windowAt(0), nullptr) << "no window record left behind";
}

TEST_F(DummyDisplay, ErrorReportWithoutDisplayGoesToStderr)
{
  ptc::Error* error = ptc::errorCreate("could not load image");
  testing::internal::CaptureStderr();
  // Reporting adds the newline and does not take ownership, so the error is destroyed separately
  // below.
  ptc::errorReport(error);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "could not load image\n");
  ptc::errorDestroy(error);
}

// The viewer chose nothing: the standard settings hold for this start, and
// nothing is saved that would make later starts skip the setup.
TEST_F(DummyDisplay, SoundSetupWithoutDisplayTakesTheStandardChoiceAndSavesNothing)
{
  const std::filesystem::path config = std::filesystem::path(testing::TempDir()) / "kvex_unshown_setup";
  // A directory left by an earlier run would make the final check for saved settings fail.
  std::filesystem::remove_all(config);
  // Settings would be written below this directory, so its absence at the end shows that none were
  // saved.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  testing::internal::CaptureStderr();
  // The setup reports success with 1 although it could not be shown, so the caller carries on with
  // the standard settings.
  EXPECT_EQ(TUNRAconfig(), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Tunra: the sound setup cannot be shown: no display: neither DISPLAY nor WAYLAND_DISPLAY"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("nothing is saved"), std::string::npos) << said;
  EXPECT_EQ(tunra::currentSettings(), tunra::standardSettings());
  // An explicit request to save is also turned down after an unshown setup: it returns 0 and
  // creates no directory.
  EXPECT_EQ(TUNRAwriteConfigRegistry(HKEY_CURRENT_USER, "Software\\Velmoria\\KVEX"), 0);
  EXPECT_FALSE(std::filesystem::exists(config)) << "settings written";
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
