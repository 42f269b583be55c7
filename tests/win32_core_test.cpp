// The Win32 subset's message queue and dispatch: the order the shell's
// message pump and window procedure rely on, without any display.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32_core.h"
#include "support/demo_windows.h"

namespace {

// Tests post messages by hand, then either take them out one at a time with PeekMessageA, to check
// order and filters, or let the pump dispatch them to shellProcedure, which logs each call as one
// of these records. Queue, classes and windows are state of the whole process, so the fixture
// resets them around each test and then registers one class with two windows. The tests at the end
// need no window: they check the border arithmetic and the joining of the command line.
struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
};
// Global because a window procedure is a plain function with no place for a test's own data. SetUp
// empties it.
std::vector<Seen> seen;

// The shell's window procedure, in short: close and Escape post WM_DESTROY,
// WM_DESTROY posts the quit message, other keys are swallowed.
LRESULT CALLBACK shellProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  // Logged before the switch, so swallowed keys show up as well.
  seen.push_back({window, message, wParam});
  switch (message) {
  case WM_DESTROY: PostQuitMessage(0); return 0;
  // Posting instead of calling puts WM_DESTROY behind whatever is already queued.
  case WM_CLOSE: PostMessageA(window, WM_DESTROY, 0, 0); return 0;
  case WM_KEYDOWN:
    if (wParam == VK_ESCAPE) PostMessageA(window, WM_DESTROY, 0, 0);
    return 0;
  default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

class MessageQueue : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The reset has to come before RegisterClassA, which refuses a class name that is still
    // registered.
    win32::resetState();
    seen.clear();
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = shellProcedure;
    windowClass.lpszClassName = "KVEX2000_WINDOWED";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    // The order of creation matters: ClassesAndWindows expects this window at index 0 and the
    // other at index 1.
    window = win32::createWindowRecord("KVEX2000_WINDOWED", WS_OVERLAPPEDWINDOW, 320, 200);
    other = win32::createWindowRecord("KVEX2000_WINDOWED", WS_OVERLAPPEDWINDOW, 320, 200);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { win32::resetState(); }

  static std::vector<UINT> pump(HWND filter) { return support::pumpMessages(filter); }

  HWND window = nullptr;
  HWND other = nullptr;
};

TEST_F(MessageQueue, PostedMessagesComeInOrderAndQuitComesAfterThem)
{
  PostMessageA(window, WM_KEYDOWN, 'A', 0);
  // Posted between A and B, yet delivered after both: the quit request waits until no posted
  // message is left. Its exit code arrives in wParam, and it passes the window filter although it
  // has no window of its own.
  PostQuitMessage(3);
  PostMessageA(window, WM_KEYDOWN, 'B', 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, WPARAM{'A'});
  ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, WPARAM{'B'});
  ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT{WM_QUIT});
  EXPECT_EQ(m.wParam, WPARAM{3});
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_FALSE(PeekMessageA(&m, window, 0, 0, PM_REMOVE)) << "the quit message is taken once";
}

TEST_F(MessageQueue, FilterOnWindowLeavesOtherWindowsMessagesQueued)
{
  PostMessageA(other, WM_KEYDOWN, 'O', 0);
  PostMessageA(nullptr, WM_KEYDOWN, 'T', 0);  // a thread message
  PostMessageA(window, WM_KEYDOWN, 'W', 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, WPARAM{'W'});
  // The two messages still queued belong to the other window and to no window, so this filter
  // finds nothing.
  EXPECT_FALSE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
  // A null filter takes whatever is queued, in the order of posting: O before T.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, WPARAM{'O'});
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, WPARAM{'T'});
}

TEST_F(MessageQueue, RangeFilterAndNoRemove)
{
  PostMessageA(window, WM_KEYDOWN, 'K', 0);
  PostMessageA(window, WM_CLOSE, 0, 0);
  MSG m;
  // With equal bounds only WM_CLOSE matches, so the older key message is passed over. PM_NOREMOVE
  // leaves the match in the queue, and the next call gets it again.
  ASSERT_TRUE(PeekMessageA(&m, window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT{WM_CLOSE});
  ASSERT_TRUE(PeekMessageA(&m, window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  EXPECT_EQ(m.message, UINT{WM_CLOSE});
  // Bounds of 0 and 0 mean no range, which brings out the key message that was skipped.
  ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT{WM_KEYDOWN});
}

TEST_F(MessageQueue, CloseRequestRunsTheChainToQuit)
{
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(pump(window), (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_QUIT}));
  // The pump returned three messages but the procedure saw two, since WM_QUIT has no window to go
  // to.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, UINT{WM_CLOSE});
  EXPECT_EQ(seen[1].message, UINT{WM_DESTROY});
  EXPECT_EQ(seen[1].window, window);
}

TEST_F(MessageQueue, DispatchGoesToTheWindowsOwnClassProcedure)
{
  PostMessageA(window, WM_KEYDOWN, 'S', 0);
  PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(pump(window), (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_DESTROY, WM_QUIT}));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].wParam, WPARAM{'S'});
  EXPECT_EQ(seen[1].wParam, WPARAM{VK_ESCAPE});
  MSG quit{nullptr, WM_QUIT, 0, 0, 0, {0, 0}};
  EXPECT_EQ(DispatchMessageA(&quit), 0) << "a message without a window goes nowhere";
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(MessageQueue, DefaultHandlingOfCloseDestroysTheWindow)
{
  // Called directly, not through the queue, so the WM_CLOSE itself is not logged. WM_DESTROY is in
  // the log without any pumping, so it reached the procedure before this call returned.
  EXPECT_EQ(DefWindowProcA(window, WM_CLOSE, 0, 0), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, UINT{WM_DESTROY});
  EXPECT_FALSE(win32::isWindow(window));
  EXPECT_FALSE(PostMessageA(window, WM_CLOSE, 0, 0)) << "no posting to a window that is gone";
}

TEST_F(MessageQueue, ClassesAndWindows)
{
  WNDCLASSA again{};
  again.lpfnWndProc = shellProcedure;
  again.lpszClassName = "KVEX2000_WINDOWED";
  EXPECT_EQ(RegisterClassA(&again), 0) << "a class name is registered once";
  // The name is the registered one less its last two letters; a common beginning is not enough.
  EXPECT_EQ(win32::createWindowRecord("KVEX2000_WINDOW", WS_POPUP, 640, 480), nullptr) << "unknown class";
  EXPECT_EQ(win32::windowAt(0), window);
  EXPECT_EQ(win32::windowAt(1), other);
  EXPECT_EQ(win32::windowAt(2), nullptr);
}

TEST_F(MessageQueue, SignalBecomesCloseRequestForEveryWindow)
{
  win32::installSignalHandlers();
  // raise returns after the handler has run, so the signal is already noted when the queue is
  // read.
  std::raise(SIGTERM);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT{WM_CLOSE});
  EXPECT_FALSE(PeekMessageA(&m, window, 0, 0, PM_REMOVE)) << "one close request per signal";
  ASSERT_TRUE(PeekMessageA(&m, other, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT{WM_CLOSE});
  // Signal handlers belong to the process, so the defaults go back and a later Ctrl+C ends the
  // test program again.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

TEST(AdjustWindowRect, BordersGrowTheRectangleAndTheWindowKeepsTheClientSize)
{
  struct Case {
    DWORD style;
    RECT expected;
  };
  // The caption adds 23 above and the sizing border 8 on each side, so the overlapped window
  // starts at -31 = -(23 + 8). A popup has no borders and keeps its rectangle.
  const Case cases[] = {
      {WS_OVERLAPPEDWINDOW, {-8, -31, 328, 208}},
      {WS_POPUP, {0, 0, 320, 200}},
      {WS_OVERLAPPED | WS_CAPTION, {0, -23, 320, 200}},
  };
  for (const Case& c : cases) {
    RECT r{0, 0, 320, 200};
    ASSERT_TRUE(AdjustWindowRect(&r, c.style, FALSE));
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    // The borders reported alone must agree with the grown rectangle: 336 - 8 - 8 = 320 wide and
    // 239 - 31 - 8 = 200 high.
    const win32::Borders b = win32::windowBorders(c.style);
    EXPECT_EQ(r.right - r.left - b.left - b.right, 320);
    EXPECT_EQ(r.bottom - r.top - b.top - b.bottom, 200);
  }
  EXPECT_FALSE(AdjustWindowRect(nullptr, WS_POPUP, FALSE));
}

TEST(CommandLine, ArgumentsAfterTheProgramNameJoinedWithBlanks)
{
  struct Case {
    std::vector<const char*> argv;
    std::string expected;
  };
  // Arguments are joined without quotes, so "t l" and "f" can't be told from three arguments. An
  // empty argument still gets its blank, hence " s".
  const Case cases[] = {
      {{"kvex2000"}, ""},
      {{"kvex2000", "w"}, "w"},
      {{"kvex2000", "w", "f"}, "w f"},
      {{"kvex2000", "window"}, "window"},
      {{"kvex2000", "t l", "f"}, "t l f"},
      {{"kvex2000", "", "s"}, " s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(win32::joinCommandLine(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
}

}  // namespace
