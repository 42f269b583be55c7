// The picture loader against pictures written byte by byte here and against
// ImageMagick decoding the same files; bad files; texel maps; file names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/loader.h"
#include "missing_tool.h"
#include "not_a_file.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// The top byte is not zero, while a pixel loaded as 0x00RRGGBB has a zero top byte, so a pixel
// still holding this value was not written by the loader.
constexpr uint32_t SENTINEL = 0xDEADBEEFu;
const char* const IMAGEMAGICK = "/usr/bin/convert";

// A picture as 0x00RRGGBB pixels, top row first.
struct Picture {
  // The size is kept apart from the pixels and can disagree with them: imageMagick() fills the
  // pixels and leaves both numbers 0.
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  // Nothing is range-checked, and the width must be set first: with width 0 every row would read
  // from the start of the pixels.
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The generator's sequence is fixed by the standard, so a seed gives the same picture on each run.
// The mask clears the top byte to match what a loaded surface holds.
Picture randomPicture(int width, int height, uint32_t seed)
{
  std::mt19937 rng(seed);
  Picture p{width, height, std::vector<uint32_t>(size_t(width) * size_t(height))};
  for (uint32_t& v : p.pixels) v = rng() & 0xFFFFFFu;
  return p;
}

// Header fields of an uncompressed true-colour TGA.
struct TgaHeader {
  // These go into the header as given and need not be the picture's own size, which is how a test
  // makes a header that contradicts its pixels. They have no default, so the initialiser has to
  // supply them.
  int width, height;
  // The length is stored in a single byte of the header, so at most 255 bytes can be described.
  std::vector<uint8_t> id;   // identification field
  int colourMapEntries = 0;  // 24-bit entries of a colour map
};

// Low byte first, as TGA stores its numbers: 320 is 0x0140 and goes out as 0x40, 0x01.
void put16(std::vector<uint8_t>& out, int v)
{
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t((v >> 8) & 0xFF));
}

// The file bytes: header, id field, colour map, then the rows bottom first in blue, green, red.
std::vector<uint8_t> tgaBytes(const Picture& p, const TgaHeader& h)
{
  std::vector<uint8_t> out;
  // The pushes from here to the origin byte add up to 18 bytes. Pixels therefore start at 18 plus
  // the id length plus three bytes per colour map entry.
  out.push_back(uint8_t(h.id.size()));
  out.push_back(h.colourMapEntries ? 1 : 0);  // colour map type
  out.push_back(2);                           // uncompressed true colour
  put16(out, 0);                              // first colour map entry
  put16(out, h.colourMapEntries);
  out.push_back(h.colourMapEntries ? 24 : 0);
  put16(out, 0);  // x origin
  put16(out, 0);  // y origin
  put16(out, h.width);
  put16(out, h.height);
  out.push_back(24);
  out.push_back(0);  // bottom-left origin, no alpha
  out.insert(out.end(), h.id.begin(), h.id.end());
  // Recognisable filler: two entries give 0x40 to 0x45, which a reader starting at byte 18 takes
  // for the pixels 0x424140 and 0x454443.
  for (int i = 0; i < h.colourMapEntries * 3; ++i) out.push_back(uint8_t(0x40 + i));
  // The loops run over the picture's size and not the header's, so a false header leaves the pixel
  // bytes unchanged. Rows follow each other without padding.
  for (int y = p.height - 1; y >= 0; --y)
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = p.at(x, y);
      out.push_back(uint8_t(v & 0xFF));
      out.push_back(uint8_t((v >> 8) & 0xFF));
      out.push_back(uint8_t((v >> 16) & 0xFF));
    }
  return out;
}

std::vector<uint8_t> tgaBytes(const Picture& p) { return tgaBytes(p, {p.width, p.height, {}}); }

// The picture as the loader is meant to read the bytes: from offset 18,
// bottom-up rows of the given width, blue green red; bytes past the end are 0.
Picture readAsLoaderDoes(const std::vector<uint8_t>& bytes, int width, int height)
{
  Picture p{width, height, std::vector<uint32_t>(size_t(width) * size_t(height), 0u)};
  // Bytes are widened to 32 bits before they are shifted into place, and the bounds check is what
  // turns a short file into black pixels or missing channels.
  const auto byteAt = [&](size_t i) { return i < bytes.size() ? uint32_t(bytes[i]) : 0u; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // For a 5 x 4 picture, (0, 3) is the first pixel in the file and lies at 18; (4, 0) is the
      // last and lies at 18 + 3 * (3 * 5 + 4) = 75.
      const size_t at = 18 + 3 * (size_t(height - 1 - y) * size_t(width) + size_t(x));
      p.pixels[size_t(y) * size_t(width) + size_t(x)] = byteAt(at + 2) << 16 | byteAt(at + 1) << 8 | byteAt(at);
    }
  return p;
}

class LoaderTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder carries the test's name, so tests running side by side do not share files.
    // Removing it first clears what an interrupted run left behind.
    dir = fs::path(::testing::TempDir()) / (std::string("kvex_loader_") + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The masks put red, green and blue where Picture has them, with no alpha, so surface pixels
    // and Picture pixels compare as plain numbers.
    format = ptc::FormatObject(ptc::formatCreate(32, 0xFF0000u, 0xFF00u, 0xFFu, 0u));
  }
  void TearDown() override
  {
    // The data directory outlives the fixture, so it is reset here; otherwise later tests would
    // resolve names beginning with the data folder into a folder that is about to be deleted.
    setDataDirectory("");
    fs::remove_all(dir);
  }

  // An existing file of that name is replaced, which lets loops reuse one name. The stream closes
  // on return, so the bytes have left its buffer before the caller loads the path.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
  {
    const std::string path = (dir / name).string();
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  // The pixels are filled as one run of width * height values, which relies on rows lying directly
  // behind one another; contents() relies on the same.
  ptc::SurfaceObject surface(int width, int height, uint32_t fill = SENTINEL)
  {
    ptc::SurfaceObject s(ptc::surfaceCreate(width, height, format.get()));
    auto* p = static_cast<uint32_t*>(ptc::surfaceLock(s.get()));
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) p[i] = fill;
    ptc::surfaceUnlock(s.get());
    return s;
  }

  // The pixels are copied while the surface is locked, so the result stays valid after the unlock
  // and after the surface is gone.
  static Picture contents(ptc::Surface* s)
  {
    Picture p{ptc::surfaceWidth(s), ptc::surfaceHeight(s), {}};
    const auto* px = static_cast<const uint32_t*>(ptc::surfaceLock(s));
    p.pixels.assign(px, px + size_t(p.width) * size_t(p.height));
    ptc::surfaceUnlock(s);
    return p;
  }

  // ImageMagick's reading of the file as 0x00RRGGBB, top row first; empty when it fails.
  // It keeps a TGA's rows in file order and marks them bottom-left: -auto-orient turns them upright.
  Picture imageMagick(const std::string& path)
  {
    const std::string raw = (dir / "decoded.rgb").string();
    const std::string cmd = std::string(IMAGEMAGICK) + " '" + path + "' -auto-orient -depth 8 'rgb:" + raw + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream f(raw, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Raw rgb output carries no size, so width and height stay 0 here. A caller has to set the
    // width before using at().
    Picture p;
    for (size_t i = 0; i + 2 < b.size(); i += 3)
      p.pixels.push_back(uint32_t(b[i]) << 16 | uint32_t(b[i + 1]) << 8 | b[i + 2]);
    return p;
  }

  // Tests call this last, after the comparisons that need no tool, so those still count on a
  // machine without ImageMagick.
  static void skipWithoutImageMagick() { skipWithoutTool(IMAGEMAGICK, "scripts/deps.sh test installs ImageMagick"); }

  // The sizes are compared first so that the loop cannot index past either picture. A failed
  // assertion leaves this helper but not the calling test. Coordinates in the message come from
  // got.width: index 7 at width 5 is (2, 1).
  static void expectSame(const Picture& got, const Picture& expected)
  {
    ASSERT_EQ(got.pixels.size(), expected.pixels.size());
    for (size_t i = 0; i < got.pixels.size(); ++i)
      ASSERT_EQ(got.pixels[i], expected.pixels[i])
          << "pixel (" << i % size_t(got.width) << ", " << i / size_t(got.width) << ")";
  }

  fs::path dir;
  ptc::FormatObject format;
};

TEST_F(LoaderTest, FirstBytesAreTheBottomLeftPixelInBlueGreenRed)
{
  // 2 x 2 picture: bottom row then top row, three bytes a pixel.
  std::vector<uint8_t> bytes = tgaBytes(Picture{2, 2, {0, 0, 0, 0}});
  // All twelve bytes differ, so a swap of rows, columns or channels changes at least one expected
  // pixel.
  const uint8_t pixels[] = {0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x31, 0x32, 0x33};
  std::copy(std::begin(pixels), std::end(pixels), bytes.begin() + 18);
  const std::string path = write("order.tga", bytes);
  const ptc::SurfaceObject s = surface(2, 2);
  // False is the result of a load that worked; a file that cannot be loaded is reported by an
  // exception instead.
  EXPECT_FALSE(loadImage(s.get(), path.c_str()));
  const Picture got = contents(s.get());
  EXPECT_EQ(got.at(0, 1), 0x030201u);  // first three bytes: bottom left
  EXPECT_EQ(got.at(1, 1), 0x131211u);
  EXPECT_EQ(got.at(0, 0), 0x232221u);
  EXPECT_EQ(got.at(1, 0), 0x333231u);  // last three bytes: top right
}

TEST_F(LoaderTest, AgreesWithTheWrittenPictureAndImageMagick)
{
  // A row of 37 pixels takes 111 bytes, not a multiple of four, so a loader that expected padded
  // rows would go wrong from the second row on.
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {37, 23}, {64, 3}, {320, 200}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const Picture picture = randomPicture(size.width, size.height, uint32_t(size.width * 1000 + size.height));
    const std::string path = write("random.tga", tgaBytes(picture));
    const ptc::SurfaceObject s = surface(size.width, size.height);
    loadImage(s.get(), path.c_str());
    const Picture got = contents(s.get());
    expectSame(got, picture);

    // Moving on instead of skipping here keeps the comparison with the written picture running for
    // the remaining sizes.
    if (!fs::exists(IMAGEMAGICK)) continue;
    Picture decoded = imageMagick(path);
    decoded.width = size.width;
    expectSame(got, decoded);
  }
  skipWithoutImageMagick();
}

// The loader reads from byte 18 with the surface's size, whatever the header
// says; the expected pictures are the same bytes read that way.
TEST_F(LoaderTest, HeaderFieldsAreNotLookedAt)
{
  const Picture picture = randomPicture(5, 4, 7);
  const std::vector<uint8_t> plain = tgaBytes(picture);
  struct HeaderCase {
    const char* name;
    TgaHeader header;
    int surfaceWidth, surfaceHeight;
  };
  // The narrow surface reads pixels without regard to the picture's row ends: its (0, 2) is file
  // pixel 3, still in the picture's bottom row. The five id bytes are not a multiple of three, so
  // they also shift the channels: the first pixel becomes 0x65766B, from 'k', 'v', 'e'.
  const HeaderCase cases[] = {
      {"header states smaller sizes", {2, 1, {}}, 5, 4},
      {"header states larger sizes", {300, 300, {}}, 5, 4},
      {"surface narrower than the picture", {5, 4, {}}, 3, 4},
      {"identification field shifts the pixels", {5, 4, {'k', 'v', 'e', 'x', '!'}}, 5, 4},
      {"colour map shifts the pixels", {5, 4, {}, 2}, 5, 4},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = tgaBytes(picture, c.header);
    const std::string path = write("header.tga", bytes);
    const ptc::SurfaceObject s = surface(c.surfaceWidth, c.surfaceHeight);
    loadImage(s.get(), path.c_str());
    expectSame(contents(s.get()), readAsLoaderDoes(bytes, c.surfaceWidth, c.surfaceHeight));
  }
  // Shifted by an identification field of one pixel's size, the top-right pixel is the picture's (4, 0) less one.
  const std::vector<uint8_t> shifted = tgaBytes(picture, {5, 4, {1, 2, 3}});
  const std::string path = write("shifted.tga", shifted);
  const ptc::SurfaceObject s = surface(5, 4);
  loadImage(s.get(), path.c_str());
  // The three id bytes take the place of file pixel 0, so surface pixel n shows picture pixel n -
  // 1. (1, 3) is number 1 and shows number 0, which is (0, 3); (4, 0) is number 19 and shows
  // number 18, which is (3, 0).
  EXPECT_EQ(contents(s.get()).at(1, 3), picture.at(0, 3));
  EXPECT_EQ(contents(s.get()).at(4, 0), picture.at(3, 0));
}

TEST_F(LoaderTest, ShortFileLeavesTheRowsItDoesNotSupplyBlack)
{
  const Picture picture = randomPicture(4, 3, 11);
  const std::vector<uint8_t> whole = tgaBytes(picture);
  // The whole file is 18 + 3 * 12 = 54 bytes, with 12 bytes to a row. The counts of rows and
  // pixels are written out by hand, so the expectation does not depend on readAsLoaderDoes().
  const struct {
    const char* name;
    size_t bytes;
    int fullRows;    // bottom rows supplied completely
    int partPixels;  // pixels of the next row supplied
  } cases[] = {
      {"empty file", 0, 0, 0},
      {"header cut short", 10, 0, 0},
      {"header only", 18, 0, 0},
      {"one and a half rows", 18 + 12 + 6, 1, 2},
      {"all but the last pixel", whole.size() - 3, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("short.tga", std::vector<uint8_t>(whole.begin(), whole.begin() + long(c.bytes)));
    const ptc::SurfaceObject s = surface(4, 3);
    EXPECT_FALSE(loadImage(s.get(), path.c_str()));
    const Picture got = contents(s.get());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const int fromBottom = 2 - y;
        // With 36 bytes the bottom row is complete and the next has two pixels: (0, 1) and (1, 1)
        // come from the file, (2, 1) and (3, 1) must be 0. As the surface starts as SENTINEL, the
        // 0 proves that the loader wrote them.
        const bool supplied = fromBottom < c.fullRows || (fromBottom == c.fullRows && x < c.partPixels);
        EXPECT_EQ(got.at(x, y), supplied ? picture.at(x, y) : 0u) << "(" << x << ", " << y << ")";
      }
  }
  // The last pixel lost its red byte only: blue and green arrived.
  const std::string path = write("short.tga", std::vector<uint8_t>(whole.begin(), whole.end() - 1));
  const ptc::SurfaceObject s = surface(4, 3);
  loadImage(s.get(), path.c_str());
  // Red is the last of a pixel's three bytes and the top-right pixel is the last in the file, so
  // the mask drops just the byte that was cut off.
  EXPECT_EQ(contents(s.get()).at(3, 0), picture.at(3, 0) & 0xFFFFu);
}

TEST_F(LoaderTest, MissingFileThrowsAndLeavesTheSurfaceAlone)
{
  // An absent file, a file in an absent folder, a folder in place of a file, and an empty name
  // must all end in the same error.
  const std::string cases[] = {(dir / "absent.tga").string(), (dir / "no" / "such" / "dir.tga").string(), dir.string(),
                               ""};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    const ptc::SurfaceObject s = surface(3, 2);
    try {
      loadImage(s.get(), path.c_str());
      // Reached only when loadImage returns, since a throw jumps past it.
      ADD_FAILURE() << "no error";
    } catch (const ptc::DynamicError& e) {
      EXPECT_STREQ(e.message(), "could not load image");
    }
    for (uint32_t v : contents(s.get()).pixels) EXPECT_EQ(v, SENTINEL);
    // The folder case does exist, so existence alone would fail it; the test is that no regular
    // file has appeared.
    EXPECT_FALSE(fs::exists(path) && fs::is_regular_file(path));  // never created
  }
}

TEST_F(LoaderTest, NamesThatAreNoFileAreRefusedAtOnceAsAMissingFileIs)
{
  for (const auto& c : not_a_file::make(dir, "picture.tga")) {
    SCOPED_TRACE(c.what);
    // The load runs under a time limit because opening a name that is no regular file may block.
    // The surface is made inside the function, and a load that succeeds falls through to false.
    const auto refused = not_a_file::within(std::chrono::seconds(2), [&] {
      const ptc::SurfaceObject s = surface(3, 2);
      try {
        loadImage(s.get(), c.path.c_str());
      } catch (const ptc::DynamicError& e) {
        return std::string(e.message()) == "could not load image" &&
               contents(s.get()).pixels == std::vector<uint32_t>(6, SENTINEL);
      }
      return false;
    });
    // An empty result means the time ran out, so this has to stop the test before the result is
    // dereferenced.
    ASSERT_TRUE(refused.has_value()) << "the loader was held";
    EXPECT_TRUE(*refused) << "loaded, or another error, or the surface touched";
  }
}

// Files of random bytes and lengths into surfaces of random sizes: never a
// read or write outside a buffer (the sanitizer tree watches), always the bytes as laid out.
TEST_F(LoaderTest, RandomFilesIntoRandomSurfaces)
{
  std::mt19937 rng(2000);
  for (int i = 0; i < 300; ++i) {
    const int width = int(rng() % 40) + 1, height = int(rng() % 40) + 1;
    const size_t full = 18 + 3 * size_t(width) * size_t(height);
    // Lengths run from 0 to full + 63, so the files cover a cut header, missing pixels and surplus
    // bytes after the last pixel.
    std::vector<uint8_t> bytes(rng() % (full + 64));
    for (uint8_t& b : bytes) b = uint8_t(rng());
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(bytes.size()) +
                 " bytes");
    const std::string path = write("random.bin", bytes);
    const ptc::SurfaceObject s = surface(width, height);
    std::vector<SpreadTexel> map(size_t(TEXEL_MAP_STRIDE) * size_t(height), SENTINEL);
    EXPECT_FALSE(loadTexelMap(s.get(), map.data(), path.c_str()));
    const Picture expected = readAsLoaderDoes(bytes, width, height);
    expectSame(contents(s.get()), expected);
    // The last column used is checked in each row: a wrong row spacing or a row that ends early
    // shows up there. Widths stay at 40 or less, well inside a map row.
    for (int y = 0; y < height; ++y)
      ASSERT_EQ(map[size_t(y) * TEXEL_MAP_STRIDE + size_t(width) - 1], spreadPixel(expected.at(width - 1, y)));
  }
}

// The big logo: 418 x 266 into rows 512 texels apart; columns 418..511 keep what they held.
TEST_F(LoaderTest, TexelMapFillsTheSurfaceWidthOfRowsSpaced512Apart)
{
  constexpr int W = 418, H = 266;
  Picture picture = randomPicture(W, H, 2000);
  // White has a spread value that can be written down: 0xFF at bits 0, 10 and 20 makes 0x0FF3FCFF.
  // That check pins spreadPixel itself, which the other comparisons use to compute what they
  // expect.
  picture.pixels[0] = 0xFFFFFFu;  // top left white
  const std::string path = write("biglogo.tga", tgaBytes(picture));
  const ptc::SurfaceObject s = surface(W, H);
  std::vector<SpreadTexel> map(size_t(TEXEL_MAP_STRIDE) * H, SENTINEL);
  EXPECT_FALSE(loadTexelMap(s.get(), map.data(), path.c_str()));
  EXPECT_EQ(map[0], 0x0FF3FCFFu);

  // Without ImageMagick the written picture remains the reference, so the map and surface are
  // still checked in full.
  Picture reference = picture;
  if (fs::exists(IMAGEMAGICK)) {
    reference = imageMagick(path);
    reference.width = W;
    ASSERT_EQ(reference.pixels.size(), picture.pixels.size());
  }
  for (int row = 0; row < H; ++row)
    for (int col = 0; col < TEXEL_MAP_STRIDE; ++col) {
      const SpreadTexel expected = col < W ? spreadPixel(reference.at(col, row)) : SENTINEL;
      ASSERT_EQ(map[size_t(row) * TEXEL_MAP_STRIDE + size_t(col)], expected) << "(" << col << ", " << row << ")";
    }
  expectSame(contents(s.get()), reference);
  skipWithoutImageMagick();
}

// A surface wider than a texel row fills the 512 columns of each row and nothing beyond the map.
TEST_F(LoaderTest, TexelMapOfAWideSurfaceStopsAtTheRowEnd)
{
  const Picture picture = randomPicture(600, 2, 3);
  const std::string path = write("wide.tga", tgaBytes(picture));
  const ptc::SurfaceObject s = surface(600, 2);
  // The map has exactly two rows, 1024 texels, for a surface of 1200 pixels. The last 88 columns
  // of each row have to be dropped, since those of the second row would land past the end of the
  // vector.
  std::vector<SpreadTexel> map(size_t(TEXEL_MAP_STRIDE) * 2, SENTINEL);
  EXPECT_FALSE(loadTexelMap(s.get(), map.data(), path.c_str()));
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < TEXEL_MAP_STRIDE; ++col)
      ASSERT_EQ(map[size_t(row) * TEXEL_MAP_STRIDE + size_t(col)], spreadPixel(picture.at(col, row)));
}

// The folder replaces a leading "data" only as a whole path component, so "database\\x" merely has
// its backslash turned. A directory given with a trailing slash must not yield a double one, and
// an empty directory leaves "data" in place.
TEST(NativePath, TurnsBackslashesIntoTheSeparatorAndFindsTheDataFolder)
{
  const struct {
    const char* directory;
    const char* name;
    const char* expected;
  } cases[] = {
      {"", "data\\amg1.tga", "data/amg1.tga"},
      {"", "kvex2000.log", "kvex2000.log"},
      {"", "a\\b\\c", "a/b/c"},
      {"/opt/kvex/data", "data\\amg1.tga", "/opt/kvex/data/amg1.tga"},
      {"/opt/kvex/data/", "data\\logo.tga", "/opt/kvex/data/logo.tga"},
      {"/opt/kvex/data", "kvex2000.log", "kvex2000.log"},
      {"/opt/kvex/data", "database\\x", "database/x"},
      {"/opt/kvex/data", "data\\sub\\x.tga", "/opt/kvex/data/sub/x.tga"},
  };
  for (const auto& c : cases) {
    // The directory is shared state that nativePath reads, so it must be set before the call. This
    // test has no fixture to restore it, hence the reset after the loop.
    setDataDirectory(c.directory);
    EXPECT_EQ(nativePath(c.name), c.expected) << c.directory << " + " << c.name;
  }
  setDataDirectory("");
}

TEST_F(LoaderTest, DemoFileNamesLoadFromTheDataFolder)
{
  const Picture picture = randomPicture(3, 3, 5);
  // The file lies directly in the test's folder, with no "data" folder below it. The load works
  // only if "data\\" is replaced by the directory set on the next line.
  write("amg1.tga", tgaBytes(picture));
  setDataDirectory(dir.string());
  const ptc::SurfaceObject s = surface(3, 3);
  EXPECT_FALSE(loadImage(s.get(), "data\\amg1.tga"));
  expectSame(contents(s.get()), picture);
}

}  // namespace
