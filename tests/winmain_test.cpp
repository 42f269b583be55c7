// WinMain on the headless fakes, with the real demo data and fake effect
// steps: the start-up order, its failures and messages, and both shutdowns.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "shell/clock.h"
#include "shell/main_loop.h"

namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// Each effect ends in its first frame; step 1 can also post a message to the window.
UINT postInGlowField = 0;
// The pitch endAtOnce was last handed, kept so that a test can check it once WinMain has returned.
int pitchDrawnWith = 0;
StepResult endAtOnce(double, const EffectCanvas& canvas)
{
  pitchDrawnWith = canvas.pitch;
  return {true, -1};
}
// Second of the four steps in loopSteps. With a message to post it returns false, so the effect
// goes on and the run has to end through the window, not by running out of effects.
StepResult glowField(double, const EffectCanvas&)
{
  if (postInGlowField != 0) {
    // The key code goes along with WM_KEYDOWN alone; WM_CLOSE is posted with both parameters 0.
    PostMessageA(fake::windowHandle(0), postInGlowField, postInGlowField == WM_KEYDOWN ? VK_ESCAPE : 0, 0);
    return {false, -1};
  }
  return {true, -1};
}
void noOverlay(uint32_t*, const uint32_t*, int, int) {}

// The key's root in decimal, as the expected call text has it: 0x80000001, Windows'
// HKEY_CURRENT_USER, becomes "2147483649".
const std::string KEY = std::to_string(0x80000001u) + " Software\\Velmoria\\KVEX";
// What a run with saved settings calls up to the music. It is built from KEY and has to stay below
// it: globals of one file are initialised in the order of their definitions.
const Calls START = {"startup", "readConfigRegistry " + KEY, "init", "startBackgroundPlay 0"};

// The left list comes by value, so appending to START or another shared list leaves that list as
// it was.
Calls operator+(Calls a, const Calls& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs WinMain in a scratch folder made the current directory, with the built data linked in as
// "data", so that a log or a missing file in one test does not reach the next.
class WinMainRun : public ::testing::Test {
protected:
  void SetUp() override
  {
    fake::reset();
    postInGlowField = 0;
    pitchDrawnWith = 0;
    // Process-wide, so TearDown puts demoLoopSteps back. One frame for each of the four steps
    // gives the four updates the orderly run counts.
    loopSteps = {{endAtOnce, glowField, endAtOnce, endAtOnce}, noOverlay};
    // Taken before the assertion below: GoogleTest calls TearDown even after a fatal failure in
    // SetUp, and TearDown returns to this path.
    previous = fs::current_path();
    const char* data = std::getenv("KVEX_DATA");
    ASSERT_NE(data, nullptr) << "KVEX_DATA names the built data folder";
    // Has to be an absolute path: a relative one would be looked up from the scratch folder once
    // it is the link's target.
    dataFolder = data;
    folder = fs::temp_directory_path() /
             ("kvex_winmain_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Leftovers of a run that was cut short would make the creation of the link fail.
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::create_directory_symlink(dataFolder, folder / "data");
    fs::current_path(folder);
  }
  void TearDown() override
  {
    // Out of the folder before it is deleted, or the process would stand in a directory that no
    // longer exists and the next SetUp could not read its current path.
    fs::current_path(previous);
    // Removes the link, not what it points to: remove_all does not follow symbolic links.
    fs::remove_all(folder);
    loopSteps = demoLoopSteps;
    ptc::timerClockSource(nullptr);
  }

  int run(const char* commandLine)
  {
    // WinMain takes a writable string, hence a copy. The + 1 brings the terminator along, so ""
    // still gives a buffer of one byte.
    std::vector<char> line(commandLine, commandLine + std::strlen(commandLine) + 1);
    return WinMain(nullptr, nullptr, line.data(), SW_SHOW);
  }
  // A data folder of our own in the current directory, lacking one file.
  void dataWithout(const char* name)
  {
    // The link has to go first: with it in place, the last line would delete the file from the
    // built data itself.
    fs::remove(folder / "data");
    fs::copy(dataFolder, folder / "data");
    fs::remove(folder / "data" / name);
  }
  bool logWritten() const { return fs::exists(folder / "kvex2000.log"); }

  fs::path dataFolder, folder, previous;
};

TEST_F(WinMainRun, OrderlyRunStartsInOrderAndShutsDownInOrder)
{
  EXPECT_EQ(run("f"), 0);
  // 7 is the module loadModule returned and 9 what playModule returned for it; they are given back
  // in the reverse order, the playing one first.
  const Calls expected = START + Calls{"loadModule data\\sleeping.mod",
                                       "playModule 7 1",
                                       "stopModule 9",
                                       "freeModule 7",
                                       "stopBackgroundPlay",
                                       "close"};
  EXPECT_EQ(fake::state.tunraCalls, expected);
  EXPECT_EQ(fake::state.consoleOptions, (Calls{"DirectX", "synchronized update", "fullscreen primary secondary"}));
  ASSERT_EQ(fake::state.windows.size(), 1u);
  EXPECT_EQ(fake::state.windows[0].className, "KVEX2000_WINDOW");
  EXPECT_EQ(fake::state.windows[0].shownWith, SW_SHOW);
  EXPECT_EQ(fake::state.consoleWidth, 320);
  EXPECT_EQ(fake::state.consoleHeight, 200);
  // Closed by a call, not merely destroyed: a run ended through the window leaves this false
  // although liveConsoles is 0 there too.
  EXPECT_TRUE(fake::state.consoleClosed);
  EXPECT_EQ(fake::state.liveConsoles, 0);
  EXPECT_EQ(fake::state.updates, 4);  // one frame per effect
  EXPECT_TRUE(fake::state.reportedErrors.empty());
  std::ifstream log(folder / "kvex2000.log");
  std::string line;
  int lines = 0;
  while (std::getline(log, line)) ++lines;
  EXPECT_EQ(lines, 6);
  EXPECT_EQ(pitchDrawnWith, 320);
}

// Small letters count wherever they stand and capitals do not: "window" works through its w, and
// in "-sft" the dash is passed over while s opens the setup, f writes the log and t asks for
// 640x480.
TEST_F(WinMainRun, SwitchesAreLettersAnywhereInTheCommandLine)
{
  struct Case {
    const char* commandLine;
    const char* windowClass;
    int width, height;
    Calls options;
    bool setup, log;
  };
  const Calls base = {"DirectX", "synchronized update", "fullscreen primary secondary"};
  // clang-format off
  const Case cases[] = {
      {"", "KVEX2000_WINDOW", 320, 200, base, false, false},
      {"window", "KVEX2000_WINDOWED", 320, 200, base + Calls{"windowed output"}, false, false},
      {"W T S F L", "KVEX2000_WINDOW", 320, 200, base, false, false},
      {"tw", "KVEX2000_WINDOWED", 640, 480,
       base + Calls{"windowed output", "default width 640", "default height 480"}, false, false},
      {"-sft", "KVEX2000_WINDOW", 640, 480, base + Calls{"default width 640", "default height 480"}, true, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    fake::reset();
    // A log left by an earlier case would pass for this one's.
    fs::remove(folder / "kvex2000.log");
    EXPECT_EQ(run(c.commandLine), 0);
    ASSERT_EQ(fake::state.windows.size(), 1u);
    EXPECT_EQ(fake::state.windows[0].className, c.windowClass);
    EXPECT_EQ(fake::state.consoleWidth, c.width);
    EXPECT_EQ(fake::state.consoleHeight, c.height);
    EXPECT_EQ(fake::state.consoleOptions, c.options);
    // Index 2 follows "startup" and "readConfigRegistry"; without the setup "init" stands there.
    EXPECT_EQ(fake::state.tunraCalls[2] == "config", c.setup);
    EXPECT_EQ(logWritten(), c.log);
  }
}

TEST_F(WinMainRun, StartUpFailuresAreReportedOnceAfterTheDisplayIsReleased)
{
  struct Case {
    const char* name;
    // 0 is failure in each of these; for readConfig it means no saved settings, which leads to the
    // setup.
    int readConfig, config, init, startBackground;
    uint32_t loadModule, playModule;
    const char* missingFile;
    const char* message;
    Calls calls;
    // The sound system starts before the window is made, the pictures and the module load after
    // it, so this tells on which side the failure falls.
    bool window;
    int status;  // a cancelled setup is the viewer's choice, every other report an error
  };
  // The box says what to do.
  const char* NO_INIT =
      "Tunra: could not init\n\nStart the demo with the switch s and choose \"No sound\" to watch it without music.";
  const Calls withoutSettings = {"startup", "readConfigRegistry " + KEY, "config"};
  // The module is loaded after the pictures, so a run that lacks an image stops at START, without
  // this loadModule.
  const Calls pictures = START + Calls{"loadModule data\\sleeping.mod"};
  const Case cases[] = {
      {"setup cancelled", 0, 0, 1, 1, 7, 9, nullptr, "Tunra: abort", withoutSettings + Calls{"close"}, false, 0},
      {"no init", 1, 1, 0, 1, 7, 9, nullptr, NO_INIT, Calls{"startup", "readConfigRegistry " + KEY, "init", "close"},
       false, 1},
      {"no background play", 1, 1, 1, 0, 7, 9, nullptr, "Tunra: could not start background play",
       START + Calls{"close"}, false, 1},
      {"no module", 1, 1, 1, 1, 0, 9, nullptr, "could not load module", pictures + Calls{"close"}, true, 1},
      {"module does not play", 1, 1, 1, 1, 7, 0, nullptr, "could not play module",
       pictures + Calls{"playModule 7 1", "close"}, true, 1},
      {"no texture", 1, 1, 1, 1, 7, 9, "amg1.tga", "could not load image", START + Calls{"close"}, true, 1},
      {"no big logo", 1, 1, 1, 1, 7, 9, "biglogo.tga", "could not load image", START + Calls{"close"}, true, 1},
      {"no logo", 1, 1, 1, 1, 7, 9, "logo.tga", "could not load image", START + Calls{"close"}, true, 1},
      {"no credits", 1, 1, 1, 1, 7, 9, "credits2.tga", "could not load image", START + Calls{"close"}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    fake::state.readConfigResult = c.readConfig;
    fake::state.configResult = c.config;
    fake::state.initResult = c.init;
    fake::state.startBackgroundResult = c.startBackground;
    fake::state.loadModuleResult = c.loadModule;
    fake::state.playModuleResult = c.playModule;
    if (c.missingFile != nullptr) dataWithout(c.missingFile);
    EXPECT_EQ(run("f"), c.status);
    // Comparing with a list of one also catches a second report of the same failure.
    EXPECT_EQ(fake::state.reportedErrors, Calls{c.message});
    EXPECT_EQ(fake::state.liveConsolesAtReport, 0);
    EXPECT_EQ(fake::state.tunraCalls, c.calls);
    EXPECT_EQ(fake::state.windows.size(), c.window ? 1u : 0u);
    EXPECT_EQ(fake::state.updates, 0);
    EXPECT_FALSE(logWritten());
    if (c.missingFile != nullptr) {
      // Back to the link for the next case: dataWithout removes "data" with fs::remove, which
      // fails on a folder that still has files.
      fs::remove_all(folder / "data");
      fs::create_directory_symlink(dataFolder, folder / "data");
    }
  }
}

TEST_F(WinMainRun, ACompletedSetupIsSaved)
{
  // The two ways into the setup: no saved settings with an empty command line, and the switch s
  // although settings were read.
  for (const char* commandLine : {"", "s"}) {
    fake::reset();
    fake::state.readConfigResult = commandLine[0] == 's' ? 1 : 0;
    EXPECT_EQ(run(commandLine), 0);
    EXPECT_EQ(fake::state.tunraCalls.at(2), "config");
    // Saved before init, so the choice is kept even if the sound then fails to start. The at()
    // calls throw on a list that is too short instead of reading past its end.
    EXPECT_EQ(fake::state.tunraCalls.at(3), "writeConfigRegistry " + KEY);
    EXPECT_EQ(fake::state.tunraCalls.at(4), "init");
  }
}

TEST_F(WinMainRun, EndingThroughTheWindowSkipsTheLogAndTheMusicShutdown)
{
  for (UINT message : {UINT{WM_CLOSE}, UINT{WM_KEYDOWN}}) {
    SCOPED_TRACE(message);
    fake::reset();
    postInGlowField = message;
    // The switch f would give a log in an orderly run, so its absence below shows that this way
    // out skips it.
    EXPECT_EQ(run("f"), 0);
    const Calls expected = START + Calls{"loadModule data\\sleeping.mod", "playModule 7 1", "close"};
    EXPECT_EQ(fake::state.tunraCalls, expected);
    EXPECT_FALSE(fake::state.consoleClosed);
    EXPECT_EQ(fake::state.liveConsoles, 0);
    EXPECT_FALSE(logWritten());
  }
}

}  // namespace
