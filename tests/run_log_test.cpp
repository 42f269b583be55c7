// The run log, written into a fresh folder for each case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "fakes/fake_platform.h"
#include "platform/ptc.h"
#include "shell/run_log.h"

namespace {

namespace fs = std::filesystem;

class RunLog : public ::testing::Test {
protected:
  void SetUp() override
  {
    fake::reset();
    folder = fs::temp_directory_path() /
             ("kvex_run_log_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    path = (folder / "kvex2000.log").string();
    ptc::consoleOpen(console.get(), nullptr, 320, 200, format.get(), 0);
  }
  void TearDown() override
  {
    fs::remove_all(folder);
    ptc::timerClockSource(nullptr);
  }
  std::string contents() const
  {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The log of a run in which effect 1 showed 10 frames in a second.
  bool writeOneEffectLog()
  {
    LoopState state;
    state.frameCount[0] = 10;
    state.effectSeconds[0] = state.effectTotalSeconds[0] = 1.0;
    return writeRunLog(path.c_str(), console.get(), state);
  }
  static constexpr const char* ONE_EFFECT_LOG =
      "%% Logfile of KVEX 2000 by Tamrel\n%% Console: 320x200 with 32 bpp\n"
      "%% Effect 1 running at 10.000 fps\n";

  fs::path folder;
  std::string path;
  ptc::ConsoleObject console{ptc::consoleCreate()};
  ptc::FormatObject format{ptc::formatCreate(32, 0xff0000, 0xff00, 0xff, 0)};
};

TEST_F(RunLog, ListsTheConsoleAndEachEffectThatRan)
{
  struct Case {
    const char* name;
    uint32_t frames[4];
    double seconds[4];
    double totals[4];
    int width, height;
    const char* effectLines;
  };
  // clang-format off
  const Case cases[] = {
      {"complete run", {600, 3000, 6000, 1500}, {10.0, 50.0, 100.0, 25.0}, {10.0, 50.0, 100.0, 25.0}, 320, 200,
       "%% Effect 1 running at 60.000 fps\n%% Effect 2 running at 60.000 fps\n"
       "%% Effect 3 running at 60.000 fps\n%% Effect 4 running at 60.000 fps\n"},
      // Escape in the glow field: no line for the effects that never ran.
      {"escape in effect 2", {245, 100, 0, 0}, {4.1, 2.5, 0.0, 0.0}, {4.1, 2.5, 0.0, 0.0}, 640, 480,
       "%% Effect 1 running at 59.756 fps\n%% Effect 2 running at 40.000 fps\n"},
      // Entered in the frame in which Escape was read: a short time and no frames.
      {"escape as effect 3 begins", {245, 3400, 0, 0}, {4.1, 56.9, 1e-6, 0.0}, {4.1, 56.9, 1e-6, 0.0}, 320, 200,
       "%% Effect 1 running at 59.756 fps\n%% Effect 2 running at 59.754 fps\n"
       "%% Effect 3 running at 0.000 fps\n"},
      // Looping: frames over all passes by seconds over all passes.
      {"two passes", {490, 6800, 15000, 3800}, {4.1, 56.9, 127.0, 32.0}, {8.2, 113.8, 254.0, 64.0}, 320, 200,
       "%% Effect 1 running at 59.756 fps\n%% Effect 2 running at 59.754 fps\n"
       "%% Effect 3 running at 59.055 fps\n%% Effect 4 running at 59.375 fps\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ptc::consoleOpen(console.get(), nullptr, c.width, c.height, format.get(), 0);
    LoopState state;
    for (int i = 0; i < 4; ++i) {
      state.frameCount[i] = c.frames[i];
      state.effectSeconds[i] = c.seconds[i];
      state.effectTotalSeconds[i] = c.totals[i];
    }
    ASSERT_TRUE(writeRunLog(path.c_str(), console.get(), state));
    EXPECT_EQ(contents(), "%% Logfile of KVEX 2000 by Tamrel\n%% Console: " + std::to_string(c.width) + "x" +
                              std::to_string(c.height) + " with 32 bpp\n" + c.effectLines);
  }
}

TEST_F(RunLog, ReplacesAnOldLogAndLeavesNoTemporaryFile)
{
  {
    std::ofstream(path) << "an old log that is much longer than the new one will be\n" << std::string(4000, 'x');
  }
  ASSERT_TRUE(writeOneEffectLog());
  EXPECT_EQ(contents(), ONE_EFFECT_LOG);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(RunLog, AWorkingNameThatIsTakenIsNeverWrittenThrough)
{
  // A link under the working name, to a file of someone else's and to a name
  // that does not exist yet; and a folder under the next one.
  const fs::path other = folder / "elsewhere" / "notes.txt";
  fs::create_directories(other.parent_path());
  {
    std::ofstream(other) << "not a log";
  }
  fs::create_symlink(other, path + ".part");
  fs::create_symlink(folder / "elsewhere" / "new.txt", path + ".1.part");
  fs::create_directory(path + ".2.part");
  ASSERT_TRUE(writeOneEffectLog());
  EXPECT_EQ(contents(), ONE_EFFECT_LOG);
  EXPECT_FALSE(fs::is_symlink(path));
  std::ifstream in(other);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a log");
  EXPECT_FALSE(fs::exists(folder / "elsewhere" / "new.txt"));
  EXPECT_EQ(fs::read_symlink(path + ".part"), other);
  EXPECT_TRUE(fs::is_directory(path + ".2.part"));
  EXPECT_FALSE(fs::exists(path + ".3.part"));
}

TEST_F(RunLog, ALogThatCannotBeCreatedIsSkipped)
{
  const std::string missing = (folder / "no such folder" / "kvex2000.log").string();
  EXPECT_FALSE(writeRunLog(missing.c_str(), console.get(), LoopState{}));
  EXPECT_FALSE(fs::exists(missing));
  // A folder standing where the log should go: the file cannot replace it.
  fs::create_directories(path);
  EXPECT_FALSE(writeRunLog(path.c_str(), console.get(), LoopState{}));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_FALSE(fs::exists(path + ".part"));
}

}  // namespace
