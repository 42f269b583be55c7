// kvex-render as a user runs it: frames and sheets from a directory of
// pictures made here (and from the demo's own data when it has been built),
// its printed flags, and its exit statuses for bad arguments and missing files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "effect_fixtures.h"
#include "missing_tool.h"
#include "not_a_file.h"
#include "platform/files.h"
#include "shell/effect_frame.h"
#include "support/png_image.h"
#include "support/small_disk.h"

namespace {

// Runs kvex-render through the shell, collects its exit status, stdout and stderr, and checks its
// pictures pixel by pixel against frames drawn in this process by the same effect code. The
// fixture writes one set of pictures for the suite. Each test builds a command line, passes it to
// run(), then reads the output back with readPpm or the PNG reader and compares it with
// expectedFrame. The later tests cover failures: bad arguments, a full disk, and things that are
// not files in a picture's place.
struct Outcome {
  int status;
  std::string out, err;
};

// Reads the file byte for byte. One that cannot be opened gives an empty string, the same as an
// empty file.
std::string slurp(const std::string& path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The picture directory is made once for the suite and also takes the tests' output files, so a
// later run overwrites an earlier one's frame.
class KvexRender : public ::testing::Test {
protected:
  static void SetUpTestSuite() { dir = fixtures::writeDemoPictures(fixtures::freshDirectory("kvex_render_test")); }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }
  // With a limit, a run that has not ended after that many seconds is killed.
  Outcome run(const std::string& args, int limit = 0)
  {
    // popen's pipe carries stdout only, so stderr goes to a file. The redirection truncates it at
    // each run, and no message from an earlier run remains.
    const std::string errPath = dir + "/stderr.txt";
    // The shell splits this string and nothing in it is quoted, so the arguments and paths must
    // hold no spaces or shell characters.
    const std::string command = (limit > 0 ? "timeout -s KILL " + std::to_string(limit) + " " : std::string()) +
                                KVEX_RENDER + " " + args + " 2>" + errPath;
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 256> buf{};
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    // pclose waits for the command to end, so the stderr file is complete when it is read on the
    // next line. A shell ended by a signal gives -1, which matches no exit status.
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, slurp(errPath)};
  }
  // Static because SetUpTestSuite fills it before the first test object exists.
  static std::string dir;
};
std::string KvexRender::dir;

// Gives an empty vector for anything but a whole 320 by 200 picture, so a missing, cut or overlong
// file fails the caller's comparison with 64000 pixels.
std::vector<uint32_t> readPpm(const std::string& path)
{
  const std::string bytes = slurp(path);
  const std::string header = "P6\n320 200\n255\n";
  std::vector<uint32_t> pixels;
  // The header is 15 bytes and the pixels are 320 * 200 * 3 = 192000, so exactly 192015 bytes
  // pass. The size test also keeps the loop below from reading past the end.
  if (bytes.compare(0, header.size(), header) != 0 || bytes.size() != header.size() + 320 * 200 * 3) return pixels;
  // Bytes 0x12, 0x34, 0x56 become 0x123456, the layout of the masks in expectedFrame. The uint8_t
  // casts matter where char is signed: without them 0xFF would widen to a negative value and spoil
  // the higher bits.
  for (size_t i = header.size(); i < bytes.size(); i += 3)
    pixels.push_back(uint32_t{uint8_t(bytes[i])} << 16 | uint32_t{uint8_t(bytes[i + 1])} << 8 | uint8_t(bytes[i + 2]));
  return pixels;
}

// The frame drawn in this process from the same pictures.
std::vector<uint32_t> expectedFrame(const std::string& data, int effect, double t, bool logo)
{
  // Must come before acquireDemoData, which is given no directory.
  setDataDirectory(data);
  ptc::FormatObject format(ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0));
  ptc::SurfaceObject frame(ptc::surfaceCreate(320, 200, format.get()));
  DemoData demo;
  acquireDemoData(demo, format.get());
  drawEffectFrame(effect, t, logo, demo, frame.get());
  const auto* p = static_cast<const uint32_t*>(ptc::surfaceLock(frame.get()));
  // Copies the pixels out, since the surface is released when the function returns. Taking 64000
  // in one stretch relies on rows of 320 pixels with no padding between them.
  std::vector<uint32_t> pixels(p, p + 320 * 200);
  freeDemoBlocks(demo);
  setDataDirectory("");
  return pixels;
}

TEST_F(KvexRender, FramesAndTheirFlags)
{
  struct Case {
    int effect;
    double t;
    bool logo;
    // The whole of stdout, compared exactly. Only effect 3 prints a volume line, with a dash where
    // there is no volume to report.
    const char* printed;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0.2, true, "effectDone=0\n"},   {0, 0.5, false, "effectDone=1\n"},
      {1, 1.0, false, "effectDone=0\n"},  {1, 7.5, true, "effectDone=1\n"},
      {2, 11.0, false, "effectDone=0\n"}, {2, 15.5, false, "effectDone=1\n"},
      {3, 0.3, true, "effectDone=0\nvolume=-\n"}, {3, 1.71875, false, "effectDone=0\nvolume=63\n"},
      {3, 2.3, false, "effectDone=1\nvolume=-\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (const char* ext : {".png", ".ppm"}) {
      const std::string out = dir + "/frame" + ext;
      std::ostringstream args;
      // The stream prints six significant digits, just enough for 1.71875. A time with more digits
      // would reach the tool rounded and no longer match the one given to expectedFrame.
      args << "frame --effect " << c.effect << " --time " << c.t << (c.logo ? " --logo" : "") << " --data " << dir
           << " --out " << out;
      const Outcome r = run(args.str());
      EXPECT_EQ(r.status, 0) << args.str() << "\n" << r.err;
      EXPECT_EQ(r.out, c.printed) << args.str();
      // The third character tells the two extensions apart: 'n' in .png, 'p' in .ppm.
      const std::vector<uint32_t> pixels = ext[2] == 'n' ? support::readOpaquePng(out).pixels : readPpm(out);
      EXPECT_EQ(pixels, expectedFrame(dir, c.effect, c.t, c.logo)) << args.str();
    }
  }
}

TEST_F(KvexRender, Sheet)
{
  const std::string out = dir + "/sheet.png";
  const Outcome r = run("sheet --effect 2 --from 0 --to 15 --count 6 --logo --data " + dir + " --out " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  const support::PngImage sheet = support::readOpaquePng(out);
  // Each frame takes a cell of 324 by 220 pixels after a margin of 4, four cells to a row. Six
  // frames need two rows, which makes 1300 by 444.
  EXPECT_EQ(sheet.width, 4 + 4 * 324);
  EXPECT_EQ(sheet.height, 4 + 2 * 220);
  // The last frame (t = 15, fade 0) is black, the logo over it.
  const std::vector<uint32_t> last = expectedFrame(dir, 2, 15.0, true);
  // The sixth frame has index 5, so it sits in column 1 of row 1, with its corner at (328, 224).
  const int left = 4 + 1 * 324, top = 4 + 1 * 220;
  // Mismatches are counted so that a failure prints one number, not up to 64000 pixels.
  int wrong = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      wrong += sheet.pixels[size_t((top + y) * sheet.width + left + x)] != last[size_t(y * 320 + x)];
  EXPECT_EQ(wrong, 0);
}

// Times near the largest double, given and derived: a sheet's steps between
// two huge ends used to overflow to minus infinity.
TEST_F(KvexRender, ExtremeTimes)
{
  for (int effect = 0; effect < 4; ++effect) {
    const std::string out = dir + "/far.png";
    const std::string args =
        "frame --effect " + std::to_string(effect) + " --time 1.7976931348623157e308 --data " + dir + " --out " + out;
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    EXPECT_EQ(r.out, effect == 3 ? "effectDone=1\nvolume=-\n" : "effectDone=1\n") << args;
    const std::vector<uint32_t> pixels = support::readOpaquePng(out).pixels;
    EXPECT_EQ(pixels, std::vector<uint32_t>(320 * 200, 0u)) << args;  // every effect is black after its end
  }
  struct Sheet {
    std::string range;
    // Serves twice: its length is the --count of the run, and its values are the times at which
    // the frames must have been drawn. A range may run downwards.
    std::vector<double> times;
  };
  const Sheet sheets[] = {
      {"--from 1e308 --to 0", {1e308, 5e307, 0.0}},
      {"--from 0 --to 1.7976931348623157e308", {0.0, 1.7976931348623157e308 / 2, 1.7976931348623157e308}},
      {"--from 0.1 --to 0", {0.1, 0.1 - 0.1 / 3, 0.1 - 0.2 / 3, 0.0}},  // the last step once rounded to below 0
  };
  for (const Sheet& s : sheets) {
    const std::string out = dir + "/far_sheet.png";
    const int count = static_cast<int>(s.times.size());
    const std::string args =
        "sheet --effect 2 " + s.range + " --count " + std::to_string(count) + " --data " + dir + " --out " + out;
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << args << "\n" << r.err;
    EXPECT_EQ(r.err, "") << args;
    const support::PngImage sheet = support::readOpaquePng(out);
    // Stops the test on a wrong width, because the indexing below depends on it. With at most four
    // frames there is a single row, so frame i starts at x = 4 + i * 324, y = 4.
    ASSERT_EQ(sheet.width, 4 + count * 324) << args;
    for (int i = 0; i < count; ++i) {
      const std::vector<uint32_t> expected = expectedFrame(dir, 2, s.times[size_t(i)], false);
      int wrong = 0;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
          wrong += sheet.pixels[size_t((4 + y) * sheet.width + 4 + i * 324 + x)] != expected[size_t(y * 320 + x)];
      EXPECT_EQ(wrong, 0) << args << " frame " << i;
    }
  }
}

TEST_F(KvexRender, OnTheDemosOwnData)
{
  const char* data = std::getenv("KVEX_DATA");
  if (!data || !std::filesystem::exists(std::string(data) + "/amg1.tga")) GTEST_SKIP() << "no demo data built";
  for (int effect = 0; effect < 4; ++effect) {
    // No --data here: the tool finds the directory by itself, and the comparison shows that it
    // drew from the same pictures as KVEX_DATA holds.
    const Outcome r = run("frame --effect " + std::to_string(effect) + " --time 0.3 --logo --out " + dir + "/own.png");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(support::readOpaquePng(dir + "/own.png").pixels, expectedFrame(data, effect, 0.3, true))
        << "effect " << effect;
  }
  EXPECT_EQ(run("sheet --effect 1 --from 0 --to 7 --count 8 --out " + dir + "/own_sheet.png").status, 0);
}

TEST_F(KvexRender, BadArgumentsAndMissingFiles)
{
  struct Case {
    std::string args;
    int status;
    const char* message;  // in stderr
  };
  // Added to the bad command lines so that missing pictures cannot be what makes them fail.
  const std::string data = " --data " + dir;
  const std::string emptyDir = fixtures::freshDirectory("kvex_render_empty");
  // Status 2 stands for arguments that are refused, 1 for a valid request whose picture could not
  // be loaded or written.
  const Case cases[] = {
      {"", 2, "usage:"},
      {"draw --effect 0", 2, "usage:"},
      {"frame --effect 0 --time 0.1" + data, 2, "--out is missing"},
      {"frame --effect 4 --time 0.1 --out x.png" + data, 2, "usage:"},
      {"frame --effect 0 --time -1 --out x.png" + data, 2, "usage:"},
      {"frame --effect 0 --time nan --out x.png" + data, 2, "usage:"},
      {"frame --effect 0 --time 0.1 --out x.bmp" + data, 2, "usage:"},
      {"frame --effect 0 --out x.png" + data, 2, "--time is missing"},
      {"frame --effect 0 --time 0.1 --colour --out x.png" + data, 2, "unknown option"},
      {"sheet --effect 0 --from 0 --to 1 --count 0 --out x.png" + data, 2, "usage:"},
      {"sheet --effect 0 --from 0 --to 1 --count 3 --out x.ppm" + data, 2, "usage:"},
      {"sheet --effect 0 --time 1 --count 3 --out x.png" + data, 2, "usage:"},
      {"frame --effect 0 --time 0.1 --data " + emptyDir + " --out " + emptyDir + "/x.png", 1, "could not load image"},
      {"frame --effect 0 --time 0.1 --out /nonexistent/dir/x.png" + data, 1,
       "kvex-render: cannot write '/nonexistent/dir/x.png': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\nstderr: " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
  // A failed load must not leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(emptyDir + "/x.png"));
  std::filesystem::remove_all(emptyDir);
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 can match only at the very start, so this tests a prefix. Help that was
  // asked for goes to stdout, while the usage text for bad arguments is looked for on stderr.
  EXPECT_EQ(help.out.rfind("usage: kvex-render frame", 0), 0u) << help.out;
}

// A full disk: the picture is written whole or not at all. A new name gets
// nothing, an old file stays as it was (libpng once removed an old PNG it had
// opened, and a PPM was cut to its first 4096 bytes), and no working file is left.
TEST_F(KvexRender, AFullDiskLeavesTheOldFileWholeAndNothingUnderANewName)
{
  const std::string disk = fixtures::freshDirectory("kvex_render_full_disk");
  support::SmallDisk small;
  std::string why;
  // The disk holds 524288 bytes, enough for the two old pictures and small enough to fill quickly.
  if (!small.mount(disk, 512 * 1024, &why)) {
    skipOrFailUnderCi(why);
    // The helper can leave only itself, so the test has to return here.
    return;
  }
  const std::string frame = " --data " + dir + " --effect 0 --time 0.3";
  // Both old files must be written and read back before the filler takes the remaining room.
  for (const char* old : {"old.ppm", "old.png"})
    ASSERT_EQ(run("frame" + frame + " --out " + disk + "/" + old).status, 0);
  const std::string oldPpm = slurp(disk + "/old.ppm"), oldPng = slurp(disk + "/old.png");
  support::fillDisk(disk + "/filler");
  // These ask for effect 1 while the old files hold effect 0, so a replaced file would show in its
  // bytes.
  const struct {
    std::string args, name;
  } cases[] = {
      {"frame --effect 1 --time 1 --data " + dir, "new.ppm"},
      {"frame --effect 1 --time 1 --data " + dir, "new.png"},
      {"frame --effect 1 --time 1 --data " + dir, "old.ppm"},
      {"frame --effect 1 --time 1 --data " + dir, "old.png"},
      {"sheet --effect 1 --from 0 --to 2 --count 3 --data " + dir, "old.png"},
  };
  for (const auto& c : cases) {
    const std::string out = disk + "/" + c.name;
    const Outcome r = run(c.args + " --out " + out);
    EXPECT_EQ(r.status, 1) << c.args << " " << c.name;
    EXPECT_EQ(r.err, "kvex-render: cannot write '" + out + "': No space left on device\n");
    EXPECT_EQ(r.out, "") << "the flags of a frame that was not written";
    EXPECT_EQ(slurp(disk + "/old.ppm"), oldPpm) << c.name;
    EXPECT_EQ(slurp(disk + "/old.png"), oldPng) << c.name;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(disk)) left.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    // An extra name would be a leftover working file.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "old.png", "old.ppm"})) << c.name;
  }
}

TEST_F(KvexRender, APictureThatIsNoFileIsTheLoadersErrorAtOnce)
{
  for (const char* picture : {"amg1.tga", "biglogo.tga", "logo.tga", "credits2.tga"}) {
    for (const auto& kind : not_a_file::KINDS) {
      SCOPED_TRACE(std::string(kind.what) + " for " + picture);
      // Each round spoils one picture, so it gets a set of its own and leaves the suite's
      // directory intact for the other tests.
      const std::string data = fixtures::writeDemoPictures(fixtures::freshDirectory("kvex_render_not_a_file"));
      // The name has to be free before something else can be made under it.
      std::filesystem::remove(data + "/" + picture);
      kind.make(data + "/" + picture);
      // A run held by the file is killed after ten seconds, and fails.
      const auto began = std::chrono::steady_clock::now();
      const Outcome r = run("frame --effect 0 --time 0.1 --data " + data + " --out " + data + "/x.png", 10);
      const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.err, "kvex-render: could not load image\n");
      // Catches a run that gives the right message but only after waiting on the file.
      EXPECT_LT(took, not_a_file::REFUSAL_SECONDS) << "seconds to the message";
      EXPECT_FALSE(std::filesystem::exists(data + "/x.png"));
      std::filesystem::remove_all(data);
    }
  }
}

}  // namespace
