// The platform's file calls: regular files opened for reading and everything
// else refused at once; output names as a shell gives them; working files and
// folders made under names of their own, never through a link; the rename
// into place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "not_a_file.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readText(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Files : public ::testing::Test {
protected:
  void SetUp() override
  {
    folder = fs::path(testing::TempDir()) /
             ("kvex_files_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    folder = fs::canonical(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder;
};

TEST_F(Files, RegularFilesOpenAndEverythingElseIsRefusedAtOnce)
{
  const fs::path file = folder / "picture.tga";
  std::ofstream(file, std::ios::binary) << "pixels";
  fs::create_symlink(file.filename(), folder / "link.tga");
  for (const fs::path& path : {file, folder / "link.tga"}) {
    const FileObject opened(openRegularFile(path.string()));
    ASSERT_TRUE(opened) << path;
    char bytes[16] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, opened.get()), 6u);
    EXPECT_STREQ(bytes, "pixels");
  }
  auto cases = not_a_file::make(folder, "picture.tga");
  cases.push_back({"a missing file", (folder / "absent.tga").string()});
  cases.push_back({"an empty name", ""});
  for (const auto& c : cases) {
    const auto refused = not_a_file::within(2s, [&] { return openRegularFile(c.path) == nullptr; });
    ASSERT_TRUE(refused.has_value()) << c.what << " held the opener";
    EXPECT_TRUE(*refused) << c.what << " opened";
  }
  // None of them holds the opener (above): each says what it is instead.
  const std::map<std::string, std::string> why = {
      {"a FIFO", "a FIFO, not a file"},
      {"a folder", "a folder, not a file"},
      {"/dev/zero", "a device, not a file"},
      {"a link loop", "Too many levels of symbolic links"},
      {"a missing file", "No such file or directory"},
      {"an empty name", "No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(openRegularFile(c.path, &reason), nullptr);
    EXPECT_EQ(reason, why.at(c.what)) << c.what;
  }
}

TEST_F(Files, OutputNamesLoseTheirEndSlashesAndNameTheFolderItself)
{
  fs::create_directories(folder / "sub");
  const struct {
    std::string given, expected;
  } cases[] = {
      {"shots/", "shots"},
      {"shots///", "shots"},
      {"a/b/c.mp4", "a/b/c.mp4"},
      {"sub/../x.mp4", "sub/../x.mp4"},  // the kernel resolves the folder: still beside sub
      {"/", "/"},
      {(folder / "sub" / ".").string(), (folder / "sub").string()},
      {(folder / "sub" / "..").string() + "/", folder.string()},
      {(folder / "sub" / "." / ".").string(), (folder / "sub").string()},
  };
  for (const auto& c : cases) EXPECT_EQ(outputName(c.given), c.expected) << c.given;
}

TEST_F(Files, WorkingNamesAreNewAndNeverGoThroughALink)
{
  const fs::path target = folder / "kvex2000.log";
  const fs::path other = folder / "someone else's file";
  std::ofstream(other) << "precious";
  // Every taken kind of name is passed over: a link to a file, a link to
  // nothing (which a plain open would create), a folder, a file.
  fs::create_symlink(other, folder / "kvex2000.log.part");
  fs::create_symlink(folder / "made through the link", folder / "kvex2000.log.1.part");
  fs::create_directory(folder / "kvex2000.log.2.part");
  std::ofstream(folder / "kvex2000.log.3.part") << "mine";

  std::string working;
  std::FILE* file = createWorkingFile(target.string(), true, &working);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(working, target.string() + ".4.part");
  std::fputs("%% Logfile\n", file);
  ASSERT_TRUE(closeToDisk(file));
  ASSERT_TRUE(renameIntoPlace(working, target.string()));

  EXPECT_EQ(readText(target), "%% Logfile\n");
  EXPECT_FALSE(fs::exists(working));
  EXPECT_EQ(readText(other), "precious");
  EXPECT_FALSE(fs::exists(folder / "made through the link"));
  EXPECT_EQ(fs::read_symlink(folder / "kvex2000.log.part"), other);
  EXPECT_TRUE(fs::is_directory(folder / "kvex2000.log.2.part"));
  EXPECT_EQ(readText(folder / "kvex2000.log.3.part"), "mine");

  // Folders the same way.
  std::string workFolder;
  ASSERT_TRUE(createWorkingFolder(target.string(), &workFolder));
  EXPECT_EQ(workFolder, target.string() + ".4.part");
  EXPECT_TRUE(fs::is_directory(workFolder));
  EXPECT_TRUE(fs::is_empty(workFolder));
}

TEST_F(Files, ANewFileIsRefusedOnAnyTakenName)
{
  std::ofstream(folder / "taken") << "kept";
  fs::create_symlink(folder / "nowhere", folder / "dangling");
  fs::create_directory(folder / "folder");
  for (const char* name : {"taken", "dangling", "folder"}) {
    EXPECT_EQ(createNewFile((folder / name).string()), nullptr) << name;
  }
  EXPECT_EQ(readText(folder / "taken"), "kept");
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
  // So many names taken that something else is wrong: none is made.
  const fs::path target = folder / "busy";
  std::ofstream(folder / "busy.part").put('x');
  for (int n = 1; n < 100; ++n) std::ofstream(folder / ("busy." + std::to_string(n) + ".part")).put('x');
  std::string working;
  EXPECT_EQ(createWorkingFile(target.string(), false, &working), nullptr);
  EXPECT_FALSE(createWorkingFolder(target.string(), &working));
}

TEST_F(Files, TheRenameReplacesTheTargetOrLeavesBothAsTheyWere)
{
  const fs::path target = folder / "sound.conf";
  std::ofstream(target) << "old";
  std::string working;
  std::FILE* file = createWorkingFile(target.string(), false, &working);
  ASSERT_NE(file, nullptr);
  std::fputs("new", file);
  ASSERT_TRUE(closeToDisk(file));
  ASSERT_TRUE(renameIntoPlace(working, target.string()));
  EXPECT_EQ(readText(target), "new");

  // A folder in the target's place is not replaced; the working file stays for its writer to remove.
  const fs::path folderTarget = folder / "kvex2000.log";
  fs::create_directory(folderTarget);
  file = createWorkingFile(folderTarget.string(), true, &working);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(closeToDisk(file));
  EXPECT_FALSE(renameIntoPlace(working, folderTarget.string()));
  EXPECT_TRUE(fs::is_directory(folderTarget));
  EXPECT_TRUE(fs::exists(working));
}

}  // namespace
