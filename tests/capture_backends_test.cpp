// The capture backends alone: the frame clock and scheduled keys of the
// off-screen console, the in-step music renderer on a small generated module,
// and the headless windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "not_a_file.h"
#include "platform/capture/capture.h"
#include "platform/ptc.h"
#include "platform/tunra.h"
#include "platform/win32_core.h"

namespace {

// ---------------------------------------------------------------- console

struct ConsoleFixture : testing::Test {
  // The surface is created from the format, so the format is declared first; members are destroyed
  // in reverse order, which releases the surface before it.
  ptc::FormatObject format{ptc::formatCreate(32, 0xff0000, 0xff00, 0xff, 0)};
  ptc::ConsoleObject console{ptc::consoleCreate()};
  ptc::SurfaceObject surface{ptc::surfaceCreate(4, 3, format.get())};
  std::vector<capture::Frame> frames;
  // A Frame refers to its pixels through a pointer, so storing one copies no picture. The pixels
  // of the first frame are therefore copied while the callback runs.
  std::vector<uint32_t> firstPixels;

  // The callback is installed before the console opens. It holds this, so it must not be called
  // after the fixture is gone.
  void begin(int fps)
  {
    capture::beginVideo(fps, [this](const capture::Frame& f) {
      frames.push_back(f);
      if (frames.size() == 1) firstPixels.assign(f.pixels, f.pixels + f.width * f.height);
    });
    ptc::consoleOpen(console.get(), nullptr, 320, 200, format.get(), 0);
  }
  // Ends the capture while the members the callback writes to still exist.
  void TearDown() override { capture::endVideo(); }

  // One pass of the main loop as far as the console is concerned; the key read, 0 for none.
  int pass()
  {
    // The update moves the clock, so the key check after it already sees the keys that fall due in
    // this frame.
    ptc::surfaceCopy(surface.get(), console.get());
    ptc::consoleUpdate(console.get());
    // At most one key is taken in a pass, so a second key due at the same time waits for the next
    // pass.
    if (ptc::consoleKeyPressed(console.get()) != 1) return 0;
    // The caller owns the key object: its code is read first, then it is destroyed.
    ptc::Key* key = ptc::consoleReadKey(console.get());
    const int code = ptc::keyCode(key);
    ptc::keyDestroy(key);
    return code;
  }
};

TEST_F(ConsoleFixture, EachUpdateHandsOverTheCopiedFrameAndAdvancesTheClockByOneFrame)
{
  begin(60);
  // The 4 x 3 surface is filled as 12 consecutive pixels. Each has its own value, and the last is
  // 0x00102030 + 11 = 0x0010203B, which is checked below.
  auto* p = static_cast<uint32_t*>(ptc::surfaceLock(surface.get()));
  for (uint32_t i = 0; i < 12; ++i) p[i] = 0x00102030u + i;
  ptc::surfaceUnlock(surface.get());
  ptc::Timer* timer = ptc::timerCreate();
  ptc::timerStart(timer);
  // No update has happened since the start, so the timer has not moved, however long the test
  // really took.
  EXPECT_EQ(ptc::timerTime(timer), 0.0);
  for (int i = 0; i < 3; ++i) pass();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].index, 2u);
  // A frame has the size of the copied surface, while the console keeps the 320 x 200 it was
  // opened with.
  EXPECT_EQ(frames[0].width, 4);
  EXPECT_EQ(frames[0].height, 3);
  EXPECT_EQ(firstPixels[11], 0x0010203Bu);
  EXPECT_EQ(ptc::timerTime(timer), 3.0 / 60.0);
  EXPECT_EQ(ptc::consoleWidth(console.get()), 320);
  EXPECT_EQ(ptc::consoleHeight(console.get()), 200);
  ptc::timerDestroy(timer);
}

TEST_F(ConsoleFixture, TheClockIsAFrameCountSoItDoesNotDriftOverAWholeDemo)
{
  begin(60);
  ptc::Timer* timer = ptc::timerCreate();
  ptc::timerStart(timer);
  // 13221 frames at 60 a second are 220.35 s. The comparisons below are exact: a clock that added
  // 1/60 at each update would gather rounding errors and could miss them.
  for (int i = 0; i < 13221; ++i) ptc::consoleUpdate(console.get());
  EXPECT_EQ(capture::framesShown(), 13221u);
  EXPECT_EQ(capture::clockSeconds(), 13221.0 / 60.0);
  EXPECT_EQ(ptc::timerTime(timer), 13221.0 / 60.0);
  ptc::timerDestroy(timer);
}

TEST_F(ConsoleFixture, KeysArriveInTheFrameWhoseUpdateReachesTheirSecondOnePerFrame)
{
  begin(10);
  // Frame n's update brings the clock to (n + 1) / 10 s.
  capture::scheduleKey(capture::KEY_S, 0.3);       // read in frame 2
  capture::scheduleKey(capture::KEY_SPACE, 0.1);   // frame 0
  capture::scheduleKey(capture::KEY_ESCAPE, 0.1);  // frame 1: the frame after Space
  // The clock goes from 0.2 s in frame 1 to 0.3 s in frame 2, so this key and S fall due together.
  // S was scheduled by an earlier call and is read first, although its time is later.
  capture::scheduleKey(capture::KEY_SPACE, 0.25);  // frame 3: after S
  std::vector<int> read;
  // Two passes more than there are keys: the zeros at the end show that no key is delivered twice.
  for (int i = 0; i < 6; ++i) read.push_back(pass());
  EXPECT_EQ(read,
            (std::vector<int>{capture::KEY_SPACE, capture::KEY_ESCAPE, capture::KEY_S, capture::KEY_SPACE, 0, 0}));
}

TEST_F(ConsoleFixture, AStopRequestReadsAsEscapeBeforeAnyKeyAndEndsTheHandOver)
{
  begin(60);
  capture::scheduleKey(capture::KEY_SPACE, 0.0);
  pass();
  ASSERT_EQ(frames.size(), 1u);
  capture::requestStop();
  EXPECT_EQ(pass(), capture::KEY_ESCAPE);
  // The second pass copied and updated as usual, but the callback received no further frame.
  EXPECT_EQ(frames.size(), 1u);
}

TEST_F(ConsoleFixture, OptionsAreTakenAsByTheDisplaysAndOnlyBeforeOpening)
{
  ptc::ConsoleObject fresh(ptc::consoleCreate());
  for (const char* o : {"DirectX", "synchronized update", "fullscreen primary secondary", "windowed output",
                        "default width 640", "default height 480"})
    EXPECT_TRUE(ptc::consoleOption(fresh.get(), o)) << o;
  // An unknown option is answered with false, not with an exception.
  EXPECT_FALSE(ptc::consoleOption(fresh.get(), "make it fast"));
  begin(60);
  EXPECT_FALSE(ptc::consoleOption(console.get(), "windowed output")) << "open";
  // A size of 0 x 0 leaves the choice to the default width and height options set above.
  ptc::consoleOpen(fresh.get(), nullptr, 0, 0, format.get(), 0);
  EXPECT_EQ(ptc::consoleWidth(fresh.get()), 640);
  EXPECT_EQ(ptc::consoleHeight(fresh.get()), 480);
  EXPECT_EQ(ptc::formatBits(ptc::consoleFormat(fresh.get())), 32);
}

TEST_F(ConsoleFixture, ErrorReportKeepsTheMessage)
{
  begin(60);
  ptc::Error* error = ptc::errorCreate("could not load image");
  testing::internal::CaptureStderr();
  ptc::errorReport(error);
  // The line on stderr ends with a newline; the message kept for reportedError has none.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "could not load image\n");
  EXPECT_EQ(capture::reportedError(), "could not load image");
  ptc::errorDestroy(error);
}

// ---------------------------------------------------------------- music

TEST(AudioFrames, SampleCountsCarryTheRemainderSoNothingDrifts)
{
  struct Case {
    int fps;
    uint64_t frames;
  };
  // At 48 kHz only 7 frames a second leaves a remainder: 48000 / 7 is 6857 and 1/7, so some frames
  // need 6858 samples. Over 1000 frames the total must be 6857142, not 6857000.
  const Case cases[] = {{60, 13221}, {7, 1000}, {24, 5000}, {1000, 3001}, {1, 3}};
  for (const Case& c : cases) {
    capture::beginAudio(c.fps);
    const auto rate = static_cast<uint64_t>(capture::audioSampleRate());
    uint64_t total = 0;
    for (uint64_t k = 0; k < c.frames; ++k) {
      const uint64_t n = capture::audioSamplesInFrame(k);
      // No frame may exceed the rounded-down share by more than one sample, so the remainder is
      // spread out and not delivered in one lump.
      EXPECT_LE(n, rate / static_cast<uint64_t>(c.fps) + 1) << c.fps;
      total += n;
    }
    EXPECT_EQ(total, c.frames * rate / static_cast<uint64_t>(c.fps)) << c.fps;
  }
}

// A ProTracker module of one 16-row pattern (1.92 s at speed 6, 125 BPM): a
// looped square wave sounds on rows 0..7 and is cut at row 8.
std::vector<char> squareWaveModule()
{
  // The header is a 20-byte title, 31 sample records of 30 bytes, song length and restart byte,
  // 128 orders and the 4-byte tag: 1084 bytes in all. The pattern and the sample data are appended
  // behind it.
  std::vector<char> m(20 + 31 * 30 + 2 + 128 + 4, 0);
  // The format stores 16-bit values high byte first and counts sample lengths in words, so 32
  // means 64 bytes.
  auto put16 = [&](std::size_t at, unsigned v) {
    m[at] = static_cast<char>(v >> 8);
    m[at + 1] = static_cast<char>(v & 0xff);
  };
  const std::size_t sample = 20;
  put16(sample + 22, 32);  // 64 bytes
  m[sample + 25] = 64;     // volume
  put16(sample + 26, 0);   // loop from the start
  put16(sample + 28, 32);  // over the whole sample
  // The other 30 samples stay empty; a loop length of one word is the format's way of saying that
  // a sample does not loop.
  for (std::size_t s = 1; s < 31; ++s) put16(20 + s * 30 + 28, 1);
  m[950] = 1;  // one order
  m[951] = 127;
  m[952] = 0;  // pattern 0
  std::copy_n("M.K.", 4, m.begin() + 1080);
  // 64 rows of 4 channels with 4 bytes each. Only the first channel is written, so rows lie 16
  // bytes apart.
  std::vector<char> pattern(64 * 4 * 4, 0);
  // Packs one note. Period 428 is 0x1AC: the 1 goes into the first byte and 0xAC into the second.
  // The instrument number is split between the high halves of bytes 0 and 2.
  auto cell = [&](int row, unsigned period, unsigned instrument, unsigned effect, unsigned param) {
    char* c = pattern.data() + row * 16;
    c[0] = static_cast<char>((instrument & 0xf0) | (period >> 8));
    c[1] = static_cast<char>(period & 0xff);
    c[2] = static_cast<char>(((instrument & 0x0f) << 4) | effect);
    c[3] = static_cast<char>(param);
  };
  cell(0, 428, 1, 0, 0);
  cell(8, 0, 0, 0xC, 0);   // volume 0
  // A row lasts 6 ticks of 20 ms, so 16 rows take 1.92 s; without the break all 64 rows would
  // play.
  cell(15, 0, 0, 0xD, 0);  // pattern break: the song is 16 rows
  m.insert(m.end(), pattern.begin(), pattern.end());
  for (int i = 0; i < 64; ++i) m.push_back(static_cast<char>(i < 32 ? 100 : -100));
  return m;
}

// A file of this test process: ctest runs the cases as parallel processes.
std::string writeFile(const std::string& name, const std::vector<char>& bytes)
{
  const std::string path = testing::TempDir() + std::to_string(getpid()) + "-" + name;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

double rms(const std::vector<int16_t>& s)
{
  double sum = 0;
  for (const int16_t v : s) sum += static_cast<double>(v) * v;
  // An empty buffer counts as silence, which avoids a division by zero.
  return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
}

struct MusicFixture : testing::Test {
  TunraHandle module = 0;
  TunraHandle playing = 0;
  // Number of the next frame to render. The tests advance it by one per render, so the music is
  // never asked for frames out of order.
  uint64_t next = 0;

  void SetUp() override
  {
    capture::beginAudio(50);  // 960 samples a frame at 48 kHz; a row is 6 frames
    // A failed assertion here skips the test body, but TearDown still runs and closes the player.
    ASSERT_EQ(TUNRAinit(), 1);
    module = TUNRAloadModule(writeFile("square.mod", squareWaveModule()).c_str());
    ASSERT_NE(module, 0u);
    playing = TUNRAplayModule(module, 1);
    ASSERT_NE(playing, 0u);
  }
  void TearDown() override { TUNRAclose(); }

  std::vector<int16_t> frame()
  {
    std::vector<int16_t> s;
    capture::renderAudioFrame(next++, s);
    return s;
  }
  // Skips to frame n.
  void skipTo(uint64_t n)
  {
    while (next < n) frame();
  }
};

TEST_F(MusicFixture, VolumeTakesEffectInTheFrameInWhichItIsSet)
{
  // Frames 10 to 12 lie in rows 1 and 2, well before the cut at frame 48, so a change in level can
  // only come from the volume calls. Volume 16 of 64 must give a quarter.
  skipTo(10);
  const double full = rms(frame());
  ASSERT_GT(full, 1000.0);
  TUNRAsetMusicVolume(playing, 16);
  const double quarter = rms(frame());
  EXPECT_NEAR(quarter / full, 0.25, 0.01);
  EXPECT_EQ(capture::musicVolume(), 16);
  TUNRAsetMusicVolume(playing, 64);
  EXPECT_NEAR(rms(frame()) / full, 1.0, 0.01);
  TUNRAsetMusicVolume(playing + 1, 0);  // not the playing handle
  EXPECT_EQ(capture::musicVolume(), 64);
}

TEST_F(MusicFixture, PositionZeroRestartsTheSongInTheNextFrame)
{
  skipTo(60);  // row 10: the tone is cut
  EXPECT_LT(rms(frame()), 1.0);
  // Without the restart the next frame, 61, would still be in the silent row 10.
  TUNRAsetPosition(playing, 0);
  EXPECT_GT(rms(frame()), 1000.0);
}

TEST_F(MusicFixture, TheSongRepeatsForEver)
{
  // 1.92 s a pass: pass 5 starts at frame 480; its rows 0..7 sound.
  skipTo(490);
  // A pass is 96 frames long. Frame 490 is 10 frames into its pass and sounds in row 1; frame 540
  // is 60 frames in, at row 10, after the cut.
  EXPECT_GT(rms(frame()), 1000.0);
  skipTo(540);
  EXPECT_LT(rms(frame()), 1.0);
}

TEST_F(MusicFixture, EveryFrameHasItsSamplesAlsoWhenNothingPlays)
{
  // 960 samples for each of two channels.
  EXPECT_EQ(frame().size(), 2u * 960u);
  TUNRAstopModule(playing);
  const auto silent = frame();
  EXPECT_EQ(silent.size(), 2u * 960u);
  EXPECT_EQ(rms(silent), 0.0);
  // Even a closed player must yield full-length frames, or the sound would fall behind the
  // picture. TearDown then closes it a second time.
  TUNRAclose();
  EXPECT_EQ(frame().size(), 2u * 960u);
}

TEST_F(MusicFixture, TwoRendersOfTheSameCallsAreIdentical)
{
  auto render = [&]() {
    std::vector<int16_t> all;
    TunraHandle p = TUNRAplayModule(module, 1);
    // Audio time and frame number both start over, so the volume change and the restart fall on
    // the same frames in each render.
    capture::beginAudio(50);
    next = 0;
    for (int k = 0; k < 200; ++k) {
      if (k == 50) TUNRAsetMusicVolume(p, 20);
      if (k == 120) TUNRAsetPosition(p, 0);
      capture::renderAudioFrame(next++, all);
    }
    return all;
  };
  const auto first = render();
  // The first render ends with the volume at 20, so equality also requires that a new play does
  // not inherit it.
  EXPECT_EQ(render(), first);
}

TEST(MusicLoad, FilesThatAreNoModuleFailToLoad)
{
  capture::beginAudio(60);
  // The calls up to background play follow the order of the demo's own start-up.
  EXPECT_EQ(TUNRAstartup(), 1);
  EXPECT_EQ(TUNRAreadConfigRegistry(HKEY_CURRENT_USER, "Software\\Velmoria\\KVEX"), 1);  // no questions asked
  EXPECT_EQ(TUNRAconfig(), 1);
  EXPECT_EQ(TUNRAinit(), 1);
  EXPECT_EQ(TUNRAstartBackgroundPlay(0), 1);
  EXPECT_EQ(TUNRAloadModule((testing::TempDir() + "no such module.mod").c_str()), 0u);
  EXPECT_EQ(TUNRAloadModule(writeFile("empty.mod", {}).c_str()), 0u);
  // Long enough to hold a whole header, but the tag position contains only the letter x.
  EXPECT_EQ(TUNRAloadModule(writeFile("text.mod", std::vector<char>(2000, 'x')).c_str()), 0u);
  const std::string folder = testing::TempDir() + "kvex_music_load";
  // Removes what an earlier run may have left, so the folder holds only the entries made below.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto& c : not_a_file::make(folder, "song.mod")) {
    // The load runs under a two-second limit. An empty result means that it did not return in
    // time, so a blocked load is reported as a failure of that case.
    const auto refused =
        not_a_file::within(std::chrono::seconds(2), [&] { return TUNRAloadModule(c.path.c_str()) == 0; });
    ASSERT_TRUE(refused.has_value()) << c.what << " held the player";
    EXPECT_TRUE(*refused) << c.what;
  }
  std::filesystem::remove_all(folder);
  // No module was loaded here, so this handle belongs to nothing: playing it gives 0, and the
  // calls after it must simply return.
  EXPECT_EQ(TUNRAplayModule(12345, 1), 0u);
  TUNRAsetMusicVolume(12345, 3);
  TUNRAsetPosition(12345, 0);
  TUNRAstopModule(12345);
  TUNRAfreeModule(12345);
  TUNRAclose();
  TUNRAclose();
}

// ---------------------------------------------------------------- windows

LRESULT CALLBACK recordingProcedure(HWND, UINT message, WPARAM, LPARAM);
// A window procedure is a plain function and cannot capture anything, so the messages are recorded
// at namespace scope and cleared by the test.
std::vector<UINT> seen;
LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  // Recorded before forwarding, because DefWindowProcA answers WM_CLOSE by destroying the window,
  // which calls this procedure again with WM_DESTROY.
  seen.push_back(message);
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(HeadlessWindows, WindowsAreCreatedWithoutADisplayAndGetTheirMessages)
{
  // Window state is shared by the whole process; resetting it here and at the end keeps classes
  // and windows from leaking between tests.
  win32::resetState();
  seen.clear();
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = recordingProcedure;
  windowClass.lpszClassName = "KVEX2000_WINDOW";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  // This class name was never registered, so creation must fail with null.
  EXPECT_EQ(CreateWindowExA(0, "UNKNOWN", "x", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr, nullptr, nullptr), nullptr);
  HWND window =
      CreateWindowExA(0, "KVEX2000_WINDOW", "KVEX 2000 by Tamrel", WS_POPUP | WS_VISIBLE, 0, 0,
                      GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
  ShowWindow(window, SW_SHOWDEFAULT);
  MSG message;
  EXPECT_FALSE(PeekMessageA(&message, window, 0, 0, PM_REMOVE));  // nothing comes from outside
  // A posted message only waits in the queue; the procedure sees it when it has been taken out and
  // dispatched.
  PostMessageA(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_REMOVE));
  DispatchMessageA(&message);
  // Creating and showing the window add nothing to the record: only the close and the destruction
  // it causes arrive.
  EXPECT_EQ(seen, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
  win32::resetState();
}

}  // namespace
