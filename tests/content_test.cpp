// The generated demo data: the picture writer against our loader, the four
// pictures as the demo reads them, the music as libopenmpt plays it, the
// desktop's icons, and the generator's repeatability.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "image/loader.h"
#include "image/tga_writer.h"
#include "missing_tool.h"
#include "support/png_image.h"
#include "support/small_disk.h"

namespace {

namespace fs = std::filesystem;

// The folder comes from KVEX_DATA when that is set; otherwise it is "data" under the current
// directory, so the tests then depend on where they are started.
std::string dataPath(const std::string& name)
{
  const char* dir = std::getenv("KVEX_DATA");
  return std::string(dir ? dir : "data") + "/" + name;
}

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before indexing the bytes.
std::vector<uint8_t> readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pixels run row by row from the top as 0xRRGGBB: in a 3 x 2 picture at(1, 1) is pixels[4]. at()
// does not check its range, so callers keep x and y inside the picture.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Loads a picture the way the demo does: into a surface of the given size.
Picture loadPicture(const std::string& path, int width, int height)
{
  // The masks put red in bits 16-23, green in 8-15 and blue in 0-7; the shifts passed to channel()
  // rely on this.
  const ptc::FormatObject format(ptc::formatCreate(32, 0xFF0000u, 0xFF00u, 0xFFu, 0u));
  const ptc::SurfaceObject surface(ptc::surfaceCreate(width, height, format.get()));
  loadImage(surface.get(), path.c_str());
  Picture p{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
  const auto* px = static_cast<const uint32_t*>(ptc::surfaceLock(surface.get()));
  // The pitch is in bytes while px steps in 4-byte pixels. Rows are found by pitch, not by width,
  // because a surface row may be longer than the picture's.
  const int pitch = ptc::surfacePitch(surface.get()) / 4;
  // Dropping the top byte lets the tests compare with plain 0xRRGGBB values, whatever the surface
  // holds there.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels[size_t(y) * size_t(width) + size_t(x)] = px[y * pitch + x] & 0xFFFFFFu;
  ptc::surfaceUnlock(surface.get());
  return p;
}

int channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }
// Sums the three channel distances, giving 0 to 765: 0x112233 against 0x445566 is 51 + 51 + 51 =
// 153.
int difference(uint32_t a, uint32_t b)
{
  return std::abs(channel(a, 16) - channel(b, 16)) + std::abs(channel(a, 8) - channel(b, 8)) +
         std::abs(channel(a, 0) - channel(b, 0));
}

// ---- the writer -------------------------------------------------------------

TEST(TgaWriter, WritesTheLayoutTheLoaderReads)
{
  // All eighteen channel bytes differ, so a swapped row, column or colour order cannot go
  // unnoticed.
  const std::vector<uint32_t> pixels = {0x112233, 0x445566, 0x778899,   // top row
                                        0xAABBCC, 0xDDEEFF, 0x010203};  // bottom row
  const std::vector<uint8_t> bytes = encodeTga(3, 2, pixels);
  // Type 2 is uncompressed true colour; width 3 and height 2 are stored low byte first, then 24
  // bits per pixel and a descriptor of 0, which means rows from the bottom up.
  const std::vector<uint8_t> header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0};
  // 18 + 18 = 36 bytes, so rows have no padding and nothing follows the pixels. It is an ASSERT
  // because the slices below need those bytes to exist.
  ASSERT_EQ(bytes.size(), 18u + 3 * 2 * 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 18), header);
  // The first pixel in the file is the bottom-left one, in blue, green, red order.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 18, bytes.begin() + 21), (std::vector<uint8_t>{0xCC, 0xBB, 0xAA}));

  // The process id keeps test processes running at the same time from sharing a file.
  const fs::path path = fs::temp_directory_path() / ("kvex_tga_writer_" + std::to_string(::getpid()) + ".tga");
  // The round trip shows that the loader undoes both the bottom-up rows and the blue-first order.
  ASSERT_TRUE(writeTga(path.string(), 3, 2, pixels));
  EXPECT_EQ(loadPicture(path.string(), 3, 2).pixels, pixels);
  fs::remove(path);
  EXPECT_FALSE(writeTga("/nonexistent-dir/x.tga", 3, 2, pixels));
}

// ---- the pictures -------------------------------------------------------------

struct PictureFile {
  const char* name;
  int width, height;
};
// The tests below repeat these sizes as literals, so a picture that changes size has to change in
// both places.
constexpr PictureFile PICTURES[] = {
    {"amg1.tga", 512, 512}, {"biglogo.tga", 418, 266}, {"logo.tga", 86, 47}, {"credits2.tga", 320, 686}};

TEST(DemoPictures, HaveTheLayoutAndSizeTheDemoReads)
{
  for (const PictureFile& p : PICTURES) {
    SCOPED_TRACE(p.name);
    const std::vector<uint8_t> bytes = readFile(dataPath(p.name));
    // For the 512 x 512 texture this is 18 + 786432 = 786450 bytes. The size is settled first
    // because the header bytes are indexed next.
    ASSERT_EQ(bytes.size(), 18u + size_t(p.width) * size_t(p.height) * 3);
    EXPECT_EQ(bytes[0], 0);  // no identification field
    EXPECT_EQ(bytes[1], 0);  // no colour map
    EXPECT_EQ(bytes[2], 2);  // uncompressed true colour
    // Low byte first: a width of 418 is stored as 162, 1 and read back as 162 + 256.
    EXPECT_EQ(bytes[12] | bytes[13] << 8, p.width);
    EXPECT_EQ(bytes[14] | bytes[15] << 8, p.height);
    EXPECT_EQ(bytes[16], 24);
    EXPECT_EQ(bytes[17] & 0x20, 0);  // rows bottom-up
    const Picture loaded = loadPicture(dataPath(p.name), p.width, p.height);
    EXPECT_GT(std::count_if(loaded.pixels.begin(), loaded.pixels.end(), [](uint32_t v) { return v != 0; }), 0);
  }
}

TEST(DemoPictures, TextureTilesAndIsBusyEverywhere)
{
  const Picture t = loadPicture(dataPath("amg1.tga"), 512, 512);
  // The seam (last row or column against the first) differs no more than
  // neighbouring rows and columns inside the picture do on average.
  long seamRows = 0, seamCols = 0, inner = 0;
  // i walks along the seams while k walks across the picture, so one pass adds up both seams and
  // every neighbouring pair inside, in both directions.
  for (int i = 0; i < 512; ++i) {
    seamRows += difference(t.at(i, 511), t.at(i, 0));
    seamCols += difference(t.at(511, i), t.at(0, i));
    for (int k = 1; k < 512; ++k)
      inner += difference(t.at(i, k), t.at(i, k - 1)) + difference(t.at(k, i), t.at(k - 1, i));
  }
  // Each of the 512 rows and 512 columns has 511 neighbouring pairs, which makes 2 * 511 * 512
  // differences in the sum.
  const double innerMean = double(inner) / (2.0 * 511 * 512);
  // The limit is twice the inner mean: if neighbours differ by 30 on average, the seam may average
  // up to 60.
  EXPECT_LE(double(seamRows) / 512.0, 2.0 * innerMean);
  EXPECT_LE(double(seamCols) / 512.0, 2.0 * innerMean);

  // No flat areas: every 32 x 32 block varies, and the picture uses many colours.
  for (int by = 0; by < 512; by += 32)
    for (int bx = 0; bx < 512; bx += 32) {
      // low starts at the largest possible channel sum and high at the smallest, so the block's
      // first pixel replaces the starting value of low and no real value is missed.
      int low = 255 * 3, high = 0;
      for (int y = by; y < by + 32; ++y)
        for (int x = bx; x < bx + 32; ++x) {
          const int sum = channel(t.at(x, y), 16) + channel(t.at(x, y), 8) + channel(t.at(x, y), 0);
          low = std::min(low, sum);
          high = std::max(high, sum);
        }
      EXPECT_GT(high - low, 120) << "block " << bx << "," << by;
    }
  // Sorting a copy keeps the picture intact and brings equal colours together, which std::unique
  // needs in order to count distinct ones.
  std::vector<uint32_t> colours = t.pixels;
  std::sort(colours.begin(), colours.end());
  EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 20000);
}

TEST(DemoPictures, BigLogoIsOnBlackWithDetailAtTheZoomPoint)
{
  const Picture logo = loadPicture(dataPath("biglogo.tga"), 418, 266);
  for (const auto& [x, y] : {std::pair{0, 0}, {417, 0}, {0, 265}, {417, 265}, {209, 0}, {209, 265}})
    EXPECT_EQ(logo.at(x, y), 0u) << x << "," << y;
  // The zoom starts on (212, 138) and its path ends near (220, 100), about
  // 36 x 24 texels filling the frame: both places hold detail, not flat colour.
  for (const auto& [cx, cy] : {std::pair{212, 138}, {220, 100}}) {
    // The window is 36 x 24 pixels: around (212, 138) it covers x 194 to 229 and y 126 to 149. Any
    // new centre must keep it inside the picture, since at() has no range check.
    int low = 255 * 3, high = 0;
    std::vector<uint32_t> colours;
    for (int y = cy - 12; y < cy + 12; ++y)
      for (int x = cx - 18; x < cx + 18; ++x) {
        const uint32_t v = logo.at(x, y);
        low = std::min(low, channel(v, 16) + channel(v, 8) + channel(v, 0));
        high = std::max(high, channel(v, 16) + channel(v, 8) + channel(v, 0));
        colours.push_back(v);
      }
    EXPECT_GT(high - low, 500) << cx << "," << cy;
    std::sort(colours.begin(), colours.end());
    // More than 200 different colours are wanted among the window's 864 pixels, so strong contrast
    // between a few flat colours is not enough.
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 200) << cx << "," << cy;
  }
}

TEST(DemoPictures, LogoTagUsesTheThreeKeyClasses)
{
  const Picture tag = loadPicture(dataPath("logo.tga"), 86, 47);
  // The green channel alone decides the class: 0 is transparent, 168 is glow and any other value
  // is opaque.
  auto key = [&](int x, int y) { return channel(tag.at(x, y), 8); };
  auto opaque = [&](int x, int y) { return key(x, y) != 0 && key(x, y) != 168; };
  int transparent = 0, glow = 0, solid = 0;
  for (int y = 0; y < 47; ++y)
    for (int x = 0; x < 86; ++x) {
      // The conditional below picks a counter and the increment applies to that one, so each pixel
      // is counted once: a key of 168 raises glow.
      const int k = key(x, y);
      (k == 0 ? transparent : k == 168 ? glow : solid)++;
      // The letters sit inside their glow: no opaque pixel touches the background.
      if (opaque(x, y))
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          // Only the four direct neighbours count, so touching the background at a corner is
          // allowed; places outside the picture are skipped.
          const int nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < 86 && ny < 47) {
            EXPECT_NE(key(nx, ny), 0) << "opaque " << x << "," << y << " next to transparent";
          }
        }
    }
  // A quarter of the tag's 4042 pixels, rounded down, is 1010.
  EXPECT_GT(transparent, 86 * 47 / 4);
  EXPECT_GT(glow, 200);
  EXPECT_GT(solid, 500);
  // The border is transparent, so the tag blends into the frame's corner.
  for (int x = 0; x < 86; ++x) EXPECT_EQ(key(x, 0) | key(x, 46), 0) << x;
  // Two keys joined by OR are zero only if both are, so one check covers the left and right edges.
  for (int y = 0; y < 47; ++y) EXPECT_EQ(key(0, y) | key(85, y), 0) << y;
}

TEST(DemoPictures, CreditsAreLinesOfReadableTextOnBlack)
{
  const Picture credits = loadPicture(dataPath("credits2.tga"), 320, 686);
  // Rows holding text, grouped into runs: each run is one line of text.
  std::vector<int> runs;
  // Height of the text line being scanned; 0 means the scan is between lines.
  int run = 0;
  for (int y = 0; y < 686; ++y) {
    int bright = 0;
    for (int x = 0; x < 320; ++x)
      bright =
          std::max(bright, channel(credits.at(x, y), 16) + channel(credits.at(x, y), 8) + channel(credits.at(x, y), 0));
    // The row's brightest pixel decides, and dim pixels up to 300 of 765 do not make it text. Rows
    // of 0, 400, 400, 0 store one run of 2 when the fourth row is reached.
    if (bright > 300) {
      ++run;
    } else if (run) {
      runs.push_back(run);
      run = 0;
    }
  }
  // A run is stored only when a dark row follows it, so text on the last row would still be in run
  // and missing from the list.
  ASSERT_EQ(run, 0) << "text reaches the bottom edge";
  EXPECT_GE(runs.size(), 20u);
  // Ten rows is the least height, so a stray speck or a part cut off by a dark row fails as a line
  // of its own.
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_GE(runs[i], 10) << "line " << i;
  // The top and bottom rows must be exactly black, which is stricter than the brightness limit
  // used for finding text.
  for (int x = 0; x < 320; ++x) EXPECT_EQ(credits.at(x, 0) | credits.at(x, 685), 0u);
}

// ---- the music -------------------------------------------------------------------

struct ModuleLog {
  std::vector<std::string> messages;
};

// The user pointer is the fixture's log, as given to libopenmpt in SetUp. The text is copied into
// a string, so it stays valid after the callback returns.
void collectLog(const char* message, void* user) { static_cast<ModuleLog*>(user)->messages.emplace_back(message); }

// GoogleTest builds a new fixture for each test, so one test may seek or play the module to its
// end without disturbing another. The raw bytes serve checks on the file's layout, the module
// checks on how it plays.
class DemoModule : public ::testing::Test {
protected:
  void SetUp() override
  {
    bytes = readFile(dataPath("sleeping.mod"));
    // The part before the patterns is 20 bytes of title, 31 sample headers of 30, 2 bytes of song
    // length and restart, 128 orders and a 4-byte tag: 1084 in all.
    ASSERT_GT(bytes.size(), 1084u);
    module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), collectLog, &log, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override
  {
    // TearDown also runs when an ASSERT in SetUp has failed, and module is then still null.
    if (module) openmpt_module_destroy(module);
  }
  // Module files store 16-bit numbers high byte first: 0x01, 0x20 is 288. The caller must make
  // sure that at + 1 is inside the file.
  int be16(size_t at) const { return bytes[at] << 8 | bytes[at + 1]; }

  std::vector<uint8_t> bytes;
  ModuleLog log;
  openmpt_module* module = nullptr;
};

TEST_F(DemoModule, IsAFourChannelProTrackerModuleOfTheRightLength)
{
  EXPECT_EQ(std::string(bytes.begin() + 1080, bytes.begin() + 1084), "M.K.");
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(log.messages.empty()) << log.messages.front();
  EXPECT_EQ(openmpt_module_get_num_channels(module), 4);
  EXPECT_EQ(openmpt_module_get_num_samples(module), 31);
  const double duration = openmpt_module_get_duration_seconds(module);
  EXPECT_GE(duration, 210.0);
  EXPECT_LE(duration, 240.0);
  // The string belongs to the caller and has to be freed; EXPECT lets the test go on to do so
  // after a mismatch.
  const char* type = openmpt_module_get_metadata(module, "type");
  EXPECT_STREQ(type, "mod");
  openmpt_free_string(type);
}

TEST_F(DemoModule, SectionsChangeWhenTheEffectsDo)
{
  // Moments of the demo, in seconds from the start of the music: effect ends
  // and the rotozoom's phase changes, the credits' fade, the end of the run.
  const double moments[] = {4.08, 61.0, 99.2, 145.8, 179.7, 188.1, 212.6, 220.2};
  // Seeking to row 0 of each order returns that order's start time in seconds, so the list follows
  // the song's real tempo.
  std::vector<double> starts;
  for (int order = 0; order < openmpt_module_get_num_orders(module); ++order)
    starts.push_back(openmpt_module_set_position_order_row(module, order, 0));
  for (double moment : moments) {
    // Picks the start closest in time on either side: for 61.0, starts at 56 and 63 give 63, which
    // then fails the one-second limit.
    const double nearest = *std::min_element(starts.begin(), starts.end(), [moment](double a, double b) {
      return std::fabs(a - moment) < std::fabs(b - moment);
    });
    EXPECT_NEAR(nearest, moment, 1.0) << "no pattern starts near " << moment << " s";
  }
}

TEST_F(DemoModule, SamplesLoopWithoutAStepAndOneShotsEndSilent)
{
  // Sample data follows the patterns, each 64 rows * 4 channels * 4 bytes = 1024. The highest
  // number in the order table plus one is the pattern count: a highest of 11 puts the samples at
  // 1084 + 12 * 1024 = 13372.
  size_t at = 1084 + 1024 * size_t(*std::max_element(bytes.begin() + 952, bytes.begin() + 1080) + 1);
  for (size_t i = 0; i < 31; ++i) {
    const size_t header = 20 + i * 30;
    // Lengths and loop points are stored in 2-byte words, hence the doubling.
    const size_t length = size_t(be16(header + 22)) * 2;
    const size_t loopStart = size_t(be16(header + 26)) * 2, loopLength = size_t(be16(header + 28)) * 2;
    SCOPED_TRACE("sample " + std::to_string(i + 1));
    // Must hold before point() reads any of the sample's data.
    ASSERT_LE(at + length, bytes.size());
    EXPECT_LE(bytes[header + 25], 64);  // volume
    // Samples are signed 8-bit, so a byte of 0xFF is -1. The lambda sees at by reference and
    // follows it from sample to sample.
    auto point = [&](size_t k) { return int(int8_t(bytes[at + k])); };
    if (length == 0) {
      // A loop length of one word, 2 bytes, is how the format says there is no loop.
      EXPECT_EQ(loopLength, 2u);
    } else if (loopLength > 2) {
      ASSERT_LE(loopStart + loopLength, length);
      int largest = 0;
      for (size_t k = loopStart + 1; k < loopStart + loopLength; ++k)
        largest = std::max(largest, std::abs(point(k) - point(k - 1)));
      // The jump from the loop's last point to its first may be at most one more than the largest
      // step inside the loop: with steps up to 6, a jump of 7 passes and 8 fails.
      EXPECT_LE(std::abs(point(loopStart) - point(loopStart + loopLength - 1)), largest + 1);
    } else {
      // ProTracker-style playback repeats the first word after a one-shot ends, so both of its
      // bytes must be zero for silence.
      EXPECT_EQ(point(0), 0);
      EXPECT_EQ(point(1), 0);
      EXPECT_LE(std::abs(point(length - 1)), 1);
    }
    // Samples lie back to back in header order, so this is the next one's start, and after the
    // last it must be the end of the file.
    at += length;
  }
  EXPECT_EQ(at, bytes.size());
}

TEST_F(DemoModule, PlaysWithoutClippingAndJumpsBackToItsStart)
{
  // A quick low-rate render of the whole song.
  constexpr int RATE = 11025;
  std::vector<float> left(size_t(RATE) / 2), right(size_t(RATE) / 2);
  double peak = 0, firstPeak = -1, lastPeak = 0;
  size_t frames = 0;
  // The repeat count is left at libopenmpt's default of playing once, so reading returns 0 at the
  // end of the song although its last pattern jumps back.
  for (;;) {
    const size_t n = openmpt_module_read_float_stereo(module, RATE, left.size(), left.data(), right.data());
    if (n == 0) break;
    double block = 0;
    for (size_t i = 0; i < n; ++i) block = std::max({block, double(std::fabs(left[i])), double(std::fabs(right[i]))});
    // -1 means no block has been read yet, so only the first half-second sets firstPeak, while
    // lastPeak is overwritten until the final block, which may be shorter.
    if (firstPeak < 0) firstPeak = block;
    lastPeak = block;
    peak = std::max(peak, block);
    frames += n;
  }
  EXPECT_LT(peak, 0.9);
  EXPECT_GT(peak, 0.2);
  // Frames divided by the rate are seconds: 2480625 frames would be 225 s.
  EXPECT_NEAR(double(frames) / RATE, openmpt_module_get_duration_seconds(module), 0.5);
  // The end and the start are both quiet, so the jump back joins them smoothly.
  EXPECT_LT(firstPeak, peak / 4);
  EXPECT_LT(lastPeak, peak / 4);

  // The last pattern ends the song by jumping to order 0 (B00).
  const int orders = bytes[950];
  const size_t last = 1084 + 1024 * size_t(bytes[952 + size_t(orders) - 1]);
  bool jump = false;
  // A cell is 4 bytes. The effect is the low half of the third, whose high half belongs to the
  // sample number, and the fourth is its parameter: 0x1B, 0x00 counts as B00.
  for (size_t cell = 0; cell < 64 * 4; ++cell)
    jump |= (bytes[last + cell * 4 + 2] & 0x0F) == 0xB && bytes[last + cell * 4 + 3] == 0;
  EXPECT_TRUE(jump);
  EXPECT_TRUE(log.messages.empty());
}

// ---- the generator -------------------------------------------------------------------

constexpr int DESKTOP_ICON_SIZES[] = {16, 32, 48, 64, 128, 256};

std::string iconPath(const std::string& name) { return std::string(KVEX_ICON_DIR) + "/" + name; }
std::string pngName(int size) { return "kvex-" + std::to_string(size) + ".png"; }

TEST(ContentGenerator, ASecondRunWritesTheSameBytesAsTheBuild)
{
  // The folder is not created here, so the generator has to make both it and the icons folder
  // inside it.
  const fs::path out = fs::temp_directory_path() / ("kvex_content_" + std::to_string(::getpid()));
  const std::string command =
      std::string(KVEX_CONTENT_EXE) + " --out " + out.string() + " --icons " + (out / "icons").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* name : {"amg1.tga", "biglogo.tga", "logo.tga", "credits2.tga", "sleeping.mod", "kvex.ico"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> again = readFile((out / name).string());
    // Needed beside the comparison: a missing file reads as empty, so two missing files would
    // compare equal.
    EXPECT_FALSE(again.empty());
    EXPECT_EQ(again, readFile(dataPath(name)));
  }
  std::vector<std::string> icons = {"window_icon.inc"};
  for (const int size : DESKTOP_ICON_SIZES) icons.push_back(pngName(size));
  for (const std::string& name : icons) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> again = readFile((out / "icons" / name).string());
    EXPECT_FALSE(again.empty());
    EXPECT_EQ(again, readFile(iconPath(name)));
  }
  fs::remove_all(out);
}

TEST(ContentGenerator, FailsOnABadCommandLineOrAnUnwritableFolder)
{
  // Each entry is a whole argument list that the shell splits. Folders cannot be created under
  // /proc even by root, so those cases fail for every user; the last one has a usable --out, so
  // the icons folder alone must cause the failure.
  const char* cases[] = {"",
                         "--bogus",
                         "--out",
                         "--out a b",
                         "--out /proc/kvex-content",
                         "--out a --icons",
                         "--out a --bogus b",
                         "--out /tmp --icons /proc/kvex-content"};
  for (const char* arguments : cases) {
    const std::string command = std::string(KVEX_CONTENT_EXE) + " " + arguments + " 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0) << arguments;
  }
}

// A disk too small for the texture: the message names the file and the
// reason, the old file is as it was and no piece of the new one is left.
TEST(ContentGenerator, AFullDiskIsTheFileAndItsReasonAndTheOldFileStays)
{
  const fs::path disk = fs::temp_directory_path() / ("kvex_content_full_" + std::to_string(::getpid()));
  fs::create_directories(disk);
  support::SmallDisk small;
  std::string why;
  // The disk holds 65536 bytes and the texture needs 786450, so its write must run out of space.
  if (!small.mount(disk.string(), 64 << 10, &why)) {
    // A skip inside a helper returns only from the helper, so this test has to clean up and return
    // by itself.
    skipOrFailUnderCi(why);
    fs::remove_all(disk);
    return;
  }
  // The temporary stream closes at the end of the statement, so the old content is written out
  // before the generator starts.
  std::ofstream(disk / "amg1.tga") << "old";
  // The error output goes outside the small disk, where there is still room for it.
  const std::string err = (fs::temp_directory_path() / ("kvex_content_err_" + std::to_string(::getpid()))).string();
  const std::string command = std::string(KVEX_CONTENT_EXE) + " --out " + disk.string() + " 2>" + err;
  const int status = std::system(command.c_str());
  // system() returns a wait status, not an exit code; the first macro rules out death by a signal
  // before the second reads the code.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::ifstream in(err);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(said, "kvex-content: cannot write '" + (disk / "amg1.tga").string() + "': No space left on device\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(disk)) left.push_back(e.path().filename().string());
  // The single name also shows that no other output was written to the disk.
  EXPECT_EQ(left, std::vector<std::string>{"amg1.tga"});
  EXPECT_EQ(readFile((disk / "amg1.tga").string()), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // The disk is unmounted first because a folder that is still a mount point cannot be removed.
  small.unmount();
  fs::remove_all(disk);
  fs::remove(err);
}

TEST(ContentGenerator, IconHoldsTwo32BitImagesWithMasks)
{
  const std::vector<uint8_t> ico = readFile(dataPath("kvex.ico"));
  // A 6-byte header and two 16-byte directory entries must be there before anything is indexed.
  ASSERT_GE(ico.size(), 6u + 32);
  auto le16 = [&](size_t at) { return ico[at] | ico[at + 1] << 8; };
  auto le32 = [&](size_t at) { return size_t(le16(at)) | size_t(le16(at + 2)) << 16; };
  EXPECT_EQ(le16(0), 0);
  EXPECT_EQ(le16(2), 1);
  ASSERT_EQ(le16(4), 2);
  // The order is part of the check: the 32-pixel image comes first in the directory.
  const int sizes[] = {32, 16};
  for (size_t i = 0; i < 2; ++i) {
    const size_t entry = 6 + 16 * i;
    const size_t side = size_t(sizes[i]);
    EXPECT_EQ(ico[entry], side);
    EXPECT_EQ(le16(entry + 6), 32);  // bits per pixel
    const size_t bytes = le32(entry + 8), offset = le32(entry + 12);
    // For side 32 this is 40 + 4096 + 128 = 4264, for 16 it is 40 + 1024 + 64 = 1128. A mask row
    // takes 4 bytes at both sizes.
    EXPECT_EQ(bytes, 40 + side * side * 4 + side * 4);  // colour rows and 1-bit mask rows padded to 32 bits
    ASSERT_LE(offset + bytes, ico.size());
    EXPECT_EQ(le32(offset), 40u);
    EXPECT_EQ(le32(offset + 4), side);
    // An icon's bitmap header gives twice the height because it counts the colour rows and the
    // mask rows together.
    EXPECT_EQ(le32(offset + 8), 2 * side);
  }
}

// ---- the desktop's icons ---------------------------------------------------------

// An icon image, pixels 0xAARRGGBB from the top row.
using Icon = support::PngImage;

// The .ico's image of that side, as kvex_content.cpp writes it: BGRA rows from the bottom.
Icon icoImage(const std::vector<uint8_t>& ico, int side)
{
  // The top byte is widened to unsigned before the shift, since an alpha of 0x80 or more would not
  // fit a signed int. Bytes 0x33, 0x22, 0x11, 0xFF give 0xFF112233.
  auto le32 = [&](size_t at) {
    return uint32_t(ico[at] | ico[at + 1] << 8 | ico[at + 2] << 16) | uint32_t(ico[at + 3]) << 24;
  };
  const size_t count = ico.size() >= 6 ? size_t(ico[4] | ico[5] << 8) : 0;
  // Stops at the stated count or at the last entry that fits in the file, whichever comes first.
  for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= ico.size(); ++i) {
    const size_t entry = 6 + 16 * i;
    if (ico[entry] != side) continue;
    // The colour rows start after the image's 40-byte bitmap header.
    const size_t pixels = le32(entry + 12) + 40;
    // An image cut short gives an empty icon, which then fails the caller's comparison instead of
    // reading past the end.
    if (pixels + 4 * size_t(side) * size_t(side) > ico.size()) return {};
    Icon icon{side, side, std::vector<uint32_t>(size_t(side) * size_t(side))};
    // Turns the rows over: for side 16, the top row is read from stored row 15, 960 bytes into the
    // pixels.
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        icon.pixels[size_t(y * side + x)] = le32(pixels + 4 * size_t((side - 1 - y) * side + x));
    return icon;
  }
  return {};
}

// window_icon.inc: width, height, then the pixels, as C++ integer literals.
Icon readInitialisers(const std::string& path)
{
  std::ifstream in(path);
  std::string line, text;
  // Comment lines are dropped, and the added space keeps the last number of one line from joining
  // the first of the next.
  while (std::getline(in, line))
    if (line.rfind("//", 0) != 0) text += line + " ";
  std::vector<uint32_t> words;
  for (size_t at = 0; at < text.size();) {
    // Base 0 accepts both decimal and 0x numbers; used tells how many characters were taken, so
    // the scan resumes right after the number.
    size_t used = 0;
    words.push_back(uint32_t(std::stoul(text.substr(at), &used, 0)));
    at += used;
    while (at < text.size() && (text[at] == ',' || text[at] == ' ')) ++at;
  }
  if (words.size() < 2) return {};
  // The pixel count is not compared with width * height here; the caller's comparison with the
  // PNG's pixels catches a wrong count.
  return {int(words[0]), int(words[1]), std::vector<uint32_t>(words.begin() + 2, words.end())};
}

// Every size the icon theme gets, made from one drawing: the 16 and 32 the
// same pixels as kvex.ico's, the 64 the same as the window's icon; letters
// opaque, the ground around them transparent.
TEST(DesktopIcons, EverySizeIsTheProgramIcon)
{
  const std::vector<uint8_t> ico = readFile(dataPath("kvex.ico"));
  for (const int size : DESKTOP_ICON_SIZES) {
    SCOPED_TRACE(size);
    const Icon png = support::readPng(iconPath(pngName(size)));
    ASSERT_EQ(png.width, size);
    ASSERT_EQ(png.height, size);
    EXPECT_EQ(png.pixels[0] >> 24, 0u) << "corner transparent";
    // Only full alpha counts, so partly transparent edge pixels are left out; at size 16 more than
    // 64 of the 256 pixels must be opaque.
    const auto opaque = std::count_if(png.pixels.begin(), png.pixels.end(), [](uint32_t p) { return p >> 24 == 0xff; });
    EXPECT_GT(opaque, size * size / 4);
    if (size <= 32) {
      EXPECT_EQ(png.pixels, icoImage(ico, size).pixels);
    }
    if (size == 64) {
      const Icon window = readInitialisers(iconPath("window_icon.inc"));
      EXPECT_EQ(window.width, 64);
      EXPECT_EQ(window.height, 64);
      EXPECT_EQ(window.pixels, png.pixels);
    }
  }
}

}  // namespace
