// The two windows and the window procedure, on the fake Win32 subset.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fakes/fake_platform.h"
#include "platform/ptc.h"
#include "shell/window.h"

namespace {

// The tests create windows with createWindowed and createFullscreen on a fake platform that notes
// classes, windows, messages and music calls in fake::state, and then read those notes. The window
// procedure is reached in two ways: by DispatchMessageA, which proves that the class is tied to
// it, and by direct calls that check its answer to single messages. Since the notes pile up, SetUp
// resets them for each test, and loops clear the lists they are about to check. Windows are noted
// in order of creation, so a test that makes both finds the windowed one at index 0 and the
// full-screen one at index 1.
class Window : public ::testing::Test {
protected:
  void SetUp() override { fake::reset(); }
  void TearDown() override { ptc::timerClockSource(nullptr); }
  // A made-up handle that is not null; a test checks that this same value reaches the window
  // class.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(uintptr_t{0x400000});
};

// What the class gives each window: its messages reach the window procedure,
// and it shows the program's icon, from the program's own resources, and the
// standard arrow.
TEST_F(Window, BothWindowsTakeTheProcedureTheProgramsIconAndTheArrow)
{
  const HWND windows[] = {createWindowed(instance, SW_SHOWNORMAL), createFullscreen(instance, SW_SHOWNORMAL)};
  for (int i = 0; i < 2; ++i) {
    const std::string& className = fake::state.windows.at(static_cast<size_t>(i)).className;
    SCOPED_TRACE(className);
    // The class is looked up by the window's own class name, so the order of registration doesn't
    // matter.
    const auto c = std::find_if(fake::state.classes.begin(), fake::state.classes.end(),
                                [&](const fake::WindowClass& k) { return k.name == className; });
    ASSERT_NE(c, fake::state.classes.end()) << "no class registered";
    EXPECT_EQ(c->iconName, "IDI_MAIN");
    EXPECT_EQ(c->fields.hInstance, instance);
    EXPECT_TRUE(c->cursorIsArrow);
    // Messages left from creating the windows or from the previous pass would spoil the count of
    // one below.
    fake::state.messages.clear();
    const MSG close{windows[i], WM_CLOSE, 0, 0, 0, {0, 0}};
    EXPECT_EQ(DispatchMessageA(&close), 0);
    ASSERT_EQ(fake::state.messages.size(), 1u);
    EXPECT_EQ(fake::state.messages[0].message, UINT{WM_DESTROY}) << "the procedure's answer to a close request";
    EXPECT_EQ(fake::state.messages[0].hwnd, windows[i]);
  }
}

TEST_F(Window, WindowedHasA320By200ClientAreaAndFullscreenCoversTheScreen)
{
  // The size has to be set before createFullscreen runs, which takes its width and height from the
  // screen.
  fake::state.screenWidth = 1280;
  fake::state.screenHeight = 720;
  const HWND windowed = createWindowed(instance, SW_SHOWDEFAULT);
  const HWND full = createFullscreen(instance, SW_SHOW);
  EXPECT_EQ(windowed, fake::windowHandle(0));
  EXPECT_EQ(full, fake::windowHandle(1));
  const fake::Window& w = fake::state.windows[0];
  EXPECT_EQ(w.title, "KVEX 2000 by Tamrel");
  EXPECT_EQ(w.style, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
  EXPECT_EQ(w.x, CW_USEDEFAULT);
  EXPECT_EQ(w.y, CW_USEDEFAULT);
  EXPECT_EQ(w.width, 320 + 16);  // the fake's borders: 8 each side, 31 above, 8 below
  // 31 above and 8 below make 39, so the client area keeps its 200 rows in a window 239 high.
  EXPECT_EQ(w.height, 200 + 39);
  EXPECT_EQ(w.shownWith, SW_SHOWDEFAULT);
  const fake::Window& f = fake::state.windows[1];
  EXPECT_EQ(f.title, "KVEX 2000 by Tamrel");
  EXPECT_EQ(f.style, static_cast<DWORD>(WS_POPUP));
  EXPECT_EQ(f.x, 0);
  EXPECT_EQ(f.y, 0);
  EXPECT_EQ(f.width, 1280);
  EXPECT_EQ(f.height, 720);
  EXPECT_EQ(f.shownWith, SW_SHOW);
}

TEST_F(Window, NoWindowIsReportedAsCouldNotCreateWindow)
{
  fake::state.failWindowCreation = true;
  for (auto create : {createWindowed, createFullscreen}) {
    // The exception is caught by hand because its message is checked too. The catch sits inside
    // the loop, so the second function is tried after the first has thrown.
    try {
      create(instance, SW_SHOW);
      ADD_FAILURE() << "no error";
    } catch (const ptc::DynamicError& e) {
      EXPECT_STREQ(e.message(), "could not create window");
    }
  }
}

TEST_F(Window, ProcedureTurnsCloseAndEscapeIntoDestroyAndDestroyIntoQuit)
{
  // Each case gives a message and all that may follow from it: messages posted, music calls made
  // and calls to the default procedure. Keys other than Escape are swallowed, with no default call
  // either. Escape counts when it goes down; its key-up takes the default road like WM_SIZE.
  // WM_DESTROY closes the music as well as asking to quit.
  struct Case {
    UINT message;
    WPARAM wParam;
    std::vector<UINT> posted;
    std::vector<std::string> music;
    int defaultCalls;
  };
  // clang-format off
  const Case cases[] = {
      {WM_CLOSE, 0, {WM_DESTROY}, {}, 0},
      {WM_KEYDOWN, VK_ESCAPE, {WM_DESTROY}, {}, 0},
      {WM_KEYDOWN, VK_SPACE, {}, {}, 0},
      {WM_KEYDOWN, 'S', {}, {}, 0},
      {WM_DESTROY, 0, {WM_QUIT}, {"close"}, 0},
      {WM_SIZE, 0, {}, {}, 1},
      {WM_KEYUP, VK_ESCAPE, {}, {}, 1},
  };
  // clang-format on
  const HWND window = createWindowed(instance, SW_SHOW);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fake::state.messages.clear();
    fake::state.tunraCalls.clear();
    fake::state.defWindowProcCalls = 0;
    EXPECT_EQ(windowProc(window, c.message, c.wParam, 0), 0);
    std::vector<UINT> posted;
    for (const MSG& m : fake::state.messages) {
      posted.push_back(m.message);
      // The quit message belongs to no window, while WM_DESTROY must name the one that was asked.
      EXPECT_EQ(m.hwnd, m.message == WM_QUIT ? nullptr : window);
      // For the quit message this is the exit code, 0.
      EXPECT_EQ(m.wParam, 0u);
    }
    EXPECT_EQ(posted, c.posted);
    EXPECT_EQ(fake::state.tunraCalls, c.music);
    EXPECT_EQ(fake::state.defWindowProcCalls, c.defaultCalls);
  }
}

}  // namespace
