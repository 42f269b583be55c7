// The sound settings file: where it lives, what it holds, and that anything
// wrong in its place reads as "no usable saved settings" and nothing worse.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/tunra.h"
#include "platform/tunra_settings_file.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using tunra::SoundSettings;

constexpr const char* KEY = "Software\\Velmoria\\KVEX";

// Each test gets an empty scratch folder as its configuration root, so the path built here and the
// one settingsPath derives from KEY must name the same file.
class SettingsFolder : public ::testing::Test {
protected:
  void SetUp() override
  {
    // A fatal failure in SetUp skips the test body, so no test runs with an empty root, which
    // would turn path into one directly under "/".
    ASSERT_TRUE(scratch.make("kvex-settings"));
    root = scratch.path();
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    path = root + "/Velmoria/KVEX/sound.conf";
  }
  void writeFile(const std::string& text)
  {
    // An ofstream creates no folders, so they are made first. The temporary stream closes at the
    // end of its statement, so the text is on file before a test reads it.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  support::ScratchFolder scratch;
  std::string root;
  std::string path;
};

TEST_F(SettingsFolder, PathComesFromTheRegistryKey)
{
  EXPECT_EQ(tunra::settingsPath(HKEY_CURRENT_USER, KEY), path);
  // A leading "Software\" is dropped, so the key with it and the key without it lead to one file;
  // when nothing follows it, as in the next check, the result is empty.
  EXPECT_EQ(tunra::settingsPath(HKEY_CURRENT_USER, "Velmoria\\KVEX"), path);
  EXPECT_EQ(tunra::settingsPath(HKEY_CURRENT_USER, "Software\\"), "");
  EXPECT_EQ(tunra::settingsPath(HKEY_CURRENT_USER, "Software\\..\\..\\etc"), "") << "no way out of the folder";
  EXPECT_EQ(tunra::settingsPath(reinterpret_cast<HKEY>(uintptr_t{0x80000002u}), KEY), "") << "only the user's root";

  setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored, as the XDG rules say
  // HOME has to point into the scratch folder before the fallback is checked, as the expected path
  // is HOME/.config. SetUp sets XDG_CONFIG_HOME again for the next test.
  setenv("HOME", root.c_str(), 1);
  EXPECT_EQ(tunra::settingsPath(HKEY_CURRENT_USER, KEY), root + "/.config/Velmoria/KVEX/sound.conf");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(tunra::settingsPath(HKEY_CURRENT_USER, KEY), root + "/.config/Velmoria/KVEX/sound.conf");
}

TEST_F(SettingsFolder, WrittenSettingsReadBackThroughTheRegistryCalls)
{
  const SoundSettings choices[] = {tunra::standardSettings(), tunra::highQualitySettings(), tunra::silentSettings()};
  for (const SoundSettings& written : choices) {
    ASSERT_TRUE(tunra::writeSettings(path, written));
    SoundSettings read;
    // A rate that differs from the 44100 of standardSettings, so a read that returns true without
    // filling the struct shows up in the comparison.
    read.sampleRate = 1;
    ASSERT_TRUE(tunra::readSettings(path, &read));
    EXPECT_EQ(read, written);
  }
  // These take the key instead of a path; the read finds the file the last pass of the loop left,
  // the silent settings.
  EXPECT_EQ(TUNRAreadConfigRegistry(HKEY_CURRENT_USER, KEY), 1);
  EXPECT_EQ(TUNRAwriteConfigRegistry(HKEY_CURRENT_USER, KEY), 1);
  // No temporary file is left beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(SettingsFolder, StandardChoiceSoundsRightForAHardPannedModule)
{
  const SoundSettings s = tunra::standardSettings();
  EXPECT_TRUE(s.soundOn);
  EXPECT_EQ(s.sampleRate, 44100);
  // The separation only has to lie within 20 to 60, while the rate is fixed at 44100; a change of
  // the default inside that band keeps this test passing.
  EXPECT_GE(s.stereoSeparation, 20);
  EXPECT_LE(s.stereoSeparation, 60);
  EXPECT_FALSE(tunra::silentSettings().soundOn);
}

TEST_F(SettingsFolder, BadFilesReadAsNoUsableSettings)
{
  const std::string good = tunra::formatSettings(tunra::highQualitySettings());
  // clang-format off
  const std::string bad[] = {
      "",
      "garbage",
      "sound=on\nrate=44100\ninterpolation=4\n",                         // a value missing
      "sound=maybe\nrate=44100\ninterpolation=4\nseparation=40\n",
      "sound=on\nrate=-44100\ninterpolation=4\nseparation=40\n",
      "sound=on\nrate=99999999999999\ninterpolation=4\nseparation=40\n",
      "sound=on\nrate=44100\ninterpolation=3\nseparation=40\n",
      "sound=on\nrate=44100\ninterpolation=4\nseparation=40\nvolume=11\n",  // not ours
      good.substr(0, good.size() / 2),                                    // cut short
      std::string(10000, 'x'),
      std::string("sound=on\0rate=44100\n", 20),
  };
  // clang-format on
  for (const std::string& text : bad) {
    // Opening the stream truncates the file, so nothing of the previous case remains behind a
    // shorter text.
    writeFile(text);
    // Starts from known values, so a reader that stores fields as it parses and fails on a later
    // line is caught by the comparison below.
    SoundSettings s = tunra::standardSettings();
    EXPECT_FALSE(tunra::readSettings(path, &s)) << "read: " << text.substr(0, 60);
    EXPECT_EQ(s, tunra::standardSettings()) << "left untouched";
    EXPECT_EQ(TUNRAreadConfigRegistry(HKEY_CURRENT_USER, KEY), 0);
  }
  // What the reader has to tolerate: a comment, an empty line, blanks around the name and the
  // value, and a carriage return before the newline.
  writeFile("# comment\n\n  sound = off \r\nrate=22050\ninterpolation=1\nseparation=0\n");
  SoundSettings s;
  ASSERT_TRUE(tunra::readSettings(path, &s));
  EXPECT_FALSE(s.soundOn);
  EXPECT_EQ(s.sampleRate, 22050);
}

TEST_F(SettingsFolder, ThingsInTheFilesPlace)
{
  SoundSettings s;
  EXPECT_FALSE(tunra::readSettings(path, &s)) << "missing";
  EXPECT_EQ(TUNRAreadConfigRegistry(HKEY_CURRENT_USER, KEY), 0);

  // Also creates the parent folders, which the mkfifo below relies on.
  fs::create_directories(path);  // a folder where the file should be
  EXPECT_FALSE(tunra::readSettings(path, &s));
  EXPECT_FALSE(tunra::writeSettings(path, s));
  // The failed write must not have replaced the folder with a file.
  EXPECT_TRUE(fs::is_directory(path));
  fs::remove(path);

  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // would block a plain open
  EXPECT_FALSE(tunra::readSettings(path, &s));
  fs::remove(path);

  // The whole tree goes, so that a plain file can take the name of its top folder; the settings
  // path then runs through something that is not a folder.
  fs::remove_all(root + "/Velmoria");
  std::ofstream(root + "/Velmoria") << "a file where a folder should be";
  EXPECT_FALSE(tunra::readSettings(tunra::settingsPath(HKEY_CURRENT_USER, KEY), &s));
  EXPECT_FALSE(tunra::writeSettings(tunra::settingsPath(HKEY_CURRENT_USER, KEY), s));
}

// The file unreadable and its folder closed to writing. Root may do both
// whatever the modes say, so as root (as in CI) the checks run in a child
// that has become nobody.
TEST_F(SettingsFolder, UnreadableFileAndUnwritableFolder)
{
  ASSERT_TRUE(tunra::writeSettings(path, tunra::silentSettings()));
  const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                    fs::perms::others_exec;
  // Open is mode 0755, and without the owner's write bit this is 0555: the folder can still be
  // listed and entered, but no file can be created or renamed in it.
  const auto readOnly = open & ~fs::perms::owner_write;
  const fs::path folder = fs::path(path).parent_path();
  fs::permissions(path, fs::perms::none);
  // Runs from root/Velmoria up to root itself and stops there, since the next parent's path is
  // shorter than root. mkdtemp creates its folder with mode 0700, so without this the child could
  // not get as far as the file, and the check would pass for the wrong reason.
  for (fs::path p = folder.parent_path(); p.string().size() >= root.size(); p = p.parent_path())
    fs::permissions(p, open);
  fs::permissions(folder, readOnly);
  // Returns bits instead of using EXPECT, because a failure recorded in a forked child would not
  // reach the parent's test result. Both going wrong gives 1 | 2 = 3.
  const auto check = [this] {
    SoundSettings s;
    int failures = 0;
    if (tunra::readSettings(path, &s)) failures |= 1;
    if (tunra::writeSettings(path, s)) failures |= 2;
    return failures;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(check(), 0);
  } else {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The group is changed first, as a process that has given up root may no longer do so. _exit
    // ends the child without running destructors or exit handlers, so its copy of scratch does not
    // delete the folder the parent still uses.
    if (child == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 ? check() : 4);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read an unreadable file, 2: wrote into a closed folder, 4: no nobody";
  }
  // Needed for the read below and for cleaning up: ScratchFolder::remove restores permissions on
  // the top folder only, so a non-root run could not empty this one.
  fs::permissions(folder, open);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  SoundSettings s;
  ASSERT_TRUE(tunra::readSettings(path, &s)) << "the old file is kept";
  EXPECT_EQ(s, tunra::silentSettings());
}

TEST_F(SettingsFolder, ReplacingKeepsEitherTheOldOrTheNewFile)
{
  ASSERT_TRUE(tunra::writeSettings(path, tunra::silentSettings()));
  const auto before = fs::status(path);
  // Writes over an existing file; the comparison below fails if any of the silent values survive.
  ASSERT_TRUE(tunra::writeSettings(path, tunra::highQualitySettings()));
  SoundSettings s;
  ASSERT_TRUE(tunra::readSettings(path, &s));
  EXPECT_EQ(s, tunra::highQualitySettings());
  EXPECT_EQ(before.type(), fs::file_type::regular);
}

}  // namespace
