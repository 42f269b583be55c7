// Writers killed with SIGKILL at random moments, many times: the settings file
// and the run log must always read as one whole version, the old or the new,
// never a mix or a part. A kill that leaves the writer's temporary file behind
// shows that it came in the middle of a write.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tunra_settings_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int KILLS = 150;

std::string readFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts the program, kills it after `delay`, and reaps it.
void runAndKill(const std::vector<std::string>& args, const std::vector<std::string>& env,
                std::chrono::microseconds delay)
{
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The writers only end by the kill: any other end is a failed write.
  ASSERT_TRUE(WIFSIGNALED(status)) << args[0] << " ended by itself with " << status;
}

class NothingLost : public ::testing::Test {
protected:
  void SetUp() override
  {
    folder = fs::temp_directory_path() /
             ("kvex_lost_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
              std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Temporary files that a writer of `name` left beside it (name plus a suffix), removed.
  static int sweepTemporaries(const fs::path& name)
  {
    int n = 0;
    const std::string prefix = name.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(name.parent_path())) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) {
        fs::remove(entry.path());
        ++n;
      }
    }
    return n;
  }

  fs::path folder;
  std::mt19937 random{2000};
};

TEST_F(NothingLost, SettingsFileIsAlwaysTheOldOrTheNewSettings)
{
  const std::string config = "XDG_CONFIG_HOME=" + folder.string();
  tunra::SoundSettings a = tunra::standardSettings();
  tunra::SoundSettings b = tunra::highQualitySettings();
  b.stereoSeparation = 100;
  const fs::path velmoria = folder / "Velmoria";
  ASSERT_TRUE(tunra::writeSettings((velmoria / "KVEX-A" / "sound.conf").string(), a));
  ASSERT_TRUE(tunra::writeSettings((velmoria / "KVEX-B" / "sound.conf").string(), b));
  const fs::path target = velmoria / "KVEX" / "sound.conf";
  ASSERT_TRUE(tunra::writeSettings(target.string(), a));
  const std::string textA = tunra::formatSettings(a), textB = tunra::formatSettings(b);

  int inTheMiddle = 0, sawA = 0, sawB = 0;
  std::uniform_int_distribution<int> delay(0, 30000);
  for (int k = 0; k < KILLS; ++k) {
    runAndKill({SETTINGS_WRITER}, {config}, std::chrono::microseconds(delay(random)));
    const std::string text = readFile(target);
    ASSERT_TRUE(text == textA || text == textB) << "after kill " << k << " the file reads:\n" << text;
    (text == textA ? sawA : sawB)++;
    inTheMiddle += sweepTemporaries(target);
  }
  std::printf("%d kills: the file read A %d times, B %d times; %d kills came in the middle of a write\n", KILLS, sawA,
              sawB, inTheMiddle);
  EXPECT_GT(sawB, 0) << "the writer never got to write";
}

TEST_F(NothingLost, RunLogIsWholeOrAbsent)
{
  const fs::path log = folder / "kvex2000.log";
  const fs::path refs = folder / "refs";
  fs::create_directories(refs);
  ASSERT_EQ(std::system((std::string(LOG_WRITER) + " " + (refs / "a").string() + " a").c_str()), 0);
  ASSERT_EQ(std::system((std::string(LOG_WRITER) + " " + (refs / "b").string() + " b").c_str()), 0);
  const std::string logA = readFile(refs / "a"), logB = readFile(refs / "b");
  ASSERT_NE(logA, logB);
  ASSERT_EQ(logA.rfind("%% Logfile of KVEX 2000 by Tamrel\n", 0), 0u);

  int inTheMiddle = 0, absent = 0;
  std::uniform_int_distribution<int> delay(0, 20000);
  for (int k = 0; k < KILLS; ++k) {
    runAndKill({LOG_WRITER, log.string()}, {}, std::chrono::microseconds(delay(random)));
    inTheMiddle += sweepTemporaries(log);
    if (!fs::exists(log)) {
      ++absent;
      continue;
    }
    const std::string text = readFile(log);
    ASSERT_TRUE(text == logA || text == logB) << "after kill " << k << " the log reads:\n" << text;
  }
  std::printf("%d kills: the log was whole after every one (none yet %d times); %d kills left a partial temporary\n",
              KILLS, absent, inTheMiddle);
}

}  // namespace
