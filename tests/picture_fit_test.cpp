// The GDI console's scaler against a plain double-precision reference: the
// frame enlarged by whole factors with nearest neighbour, then bilinear with
// pixel centres aligned. Where the reference takes one frame pixel (inside an
// enlarged pixel, or a destination of exactly the enlarged size) the result is
// that pixel exactly; where it blends, within 2 of 255 per channel (the 8-bit
// weights and the rounding of each axis).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/picture_fit.h"

namespace {

// Its top byte is set, while randomPicture leaves that byte zero in real pixels, so a gap pixel
// copied into the result cannot pass for a frame pixel.
constexpr uint32_t OUTSIDE = 0xffffffffu;  // in the gap after each source row: never read

// pitch counts pixels, not bytes, from one row's start to the next; where it exceeds width, the
// rest of the row is gap.
struct Picture {
  int width, height, pitch;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * pitch + x)]; }
};

// The same seed gives the same picture, so a failing case can be repeated. Only the first width
// pixels of a row are drawn over; the gap keeps OUTSIDE.
Picture randomPicture(int width, int height, int pitch, unsigned seed)
{
  Picture p{width, height, pitch, std::vector<uint32_t>(static_cast<size_t>(pitch * height), OUTSIDE)};
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels[static_cast<size_t>(y * pitch + x)] = random() & 0xffffffu;
  return p;
}

struct Sample {
  int first, second;
  double weight;  // of second
};

// Works on one axis in enlarged pixels and divides by factor at the end to get frame pixels. With
// size 320, factor 4 and outSize 1152, i = 3 gives u = 3.39: enlarged pixels 3 and 4, so frame
// pixels 0 and 1 with weight 0.39. i = 4 gives u = 4.5: enlarged pixels 4 and 5, both frame pixel
// 1, so nothing is blended.
Sample referenceSample(int i, int size, int factor, int outSize)
{
  const double enlarged = static_cast<double>(size) * factor;
  // When enlarging, the first centre falls before pixel 0 (320 to 960 at factor 1 gives -0.33);
  // the clamp repeats the edge pixel instead of indexing outside the frame.
  const double u = std::clamp((i + 0.5) * enlarged / outSize - 0.5, 0.0, enlarged - 1);
  const int pixel = static_cast<int>(std::floor(u));
  const int next = std::min(pixel + 1, size * factor - 1);
  return {pixel / factor, next / factor, u - pixel};
}

bool onePixel(const Sample& s) { return s.first == s.second || s.weight == 0.0; }

double channel(uint32_t pixel, int shift) { return static_cast<double>((pixel >> shift) & 0xffu); }

struct Result {
  int exactWrong = 0;  // where the reference takes one pixel
  int blendWrong = 0;  // beyond 2 where it blends
  int exact = 0;
};

Result compare(const Picture& source, int kx, int ky, int outWidth, int outHeight)
{
  ptc::PictureFit fit;
  EXPECT_TRUE(ptc::preparePictureFit(fit, source.width, source.height, kx, ky, outWidth, outHeight));
  // One element beyond the picture keeps its fill value unless fitPicture writes too far.
  std::vector<uint32_t> out(static_cast<size_t>(outWidth * outHeight) + 1, 0x5a5a5a5au);
  ptc::fitPicture(fit, source.pixels.data(), source.pitch, out.data());
  EXPECT_EQ(out.back(), 0x5a5a5a5au) << "written past the destination";
  Result result;
  for (int y = 0; y < outHeight; ++y) {
    const Sample sy = referenceSample(y, source.height, ky, outHeight);
    for (int x = 0; x < outWidth; ++x) {
      const Sample sx = referenceSample(x, source.width, kx, outWidth);
      const uint32_t got = out[static_cast<size_t>(y * outWidth + x)];
      // Equality needs both axes to take one pixel: a blend along either one brings in rounding.
      if (onePixel(sx) && onePixel(sy)) {
        ++result.exact;
        result.exactWrong += got != source.at(sx.first, sy.first);
        continue;
      }
      for (int shift : {0, 8, 16}) {
        const auto across = [&](int row) {
          return channel(source.at(sx.first, row), shift) * (1 - sx.weight) +
                 channel(source.at(sx.second, row), shift) * sx.weight;
        };
        const double expected = across(sy.first) * (1 - sy.weight) + across(sy.second) * sy.weight;
        if (std::abs(channel(got, shift) - expected) > 2.0) {
          ++result.blendWrong;
          break;
        }
      }
      // The top byte must stay zero in blended pixels; one that also failed above counts twice,
      // which does not matter to a check for 0.
      result.blendWrong += (got >> 24) != 0;
    }
  }
  return result;
}

TEST(PictureFit, FollowsTheReference)
{
  struct Case {
    const char* name;
    int width, height, pitch, kx, ky, outWidth, outHeight;
  };
  // The row with pitch 41 leaves four OUTSIDE pixels after each 37; the one-pixel source has no
  // neighbour to blend with, so its whole output must be exact.
  const Case cases[] = {
      {"sharp 4:3 on 1280x720: 3x4, fitted to 960x720", 320, 200, 320, 3, 4, 960, 720},
      {"sharp square on 1280x720: 4x4 to 1152x720", 320, 200, 320, 4, 4, 1152, 720},
      {"sharp 4:3 on 1920x1080: 5x6 to 1440x1080", 320, 200, 320, 5, 6, 1440, 1080},
      {"sharp at the enlarged size: a copy", 320, 200, 320, 3, 3, 960, 600},
      {"one to one", 320, 200, 320, 1, 1, 320, 200},
      {"smooth to 960x720", 320, 200, 320, 1, 1, 960, 720},
      {"smooth to 1229x768", 320, 200, 320, 1, 1, 1229, 768},
      {"smooth into a small window", 320, 200, 320, 1, 1, 100, 62},
      {"a source with a gap after each row", 37, 23, 41, 2, 3, 70, 65},
      {"one pixel", 1, 1, 1, 1, 1, 5, 3},
      {"one row and one column, sharp", 9, 1, 9, 4, 7, 31, 5},
  };
  for (const Case& c : cases) {
    const Picture source = randomPicture(c.width, c.height, c.pitch, static_cast<unsigned>(c.outWidth));
    const Result r = compare(source, c.kx, c.ky, c.outWidth, c.outHeight);
    EXPECT_EQ(r.exactWrong, 0) << c.name << ": of " << r.exact << " pixels that copy one frame pixel";
    EXPECT_EQ(r.blendWrong, 0) << c.name;
  }
}

// Blending equal colours must give the colour back with no tolerance: weights that add up to less
// than the whole would darken it. 151x97 is no whole multiple of 64x40, so fractional weights do
// occur.
TEST(PictureFit, OneColourStaysThatColour)
{
  Picture source{64, 40, 64, std::vector<uint32_t>(64 * 40, 0x00c08040u)};
  for (const int factor : {1, 3}) {
    ptc::PictureFit fit;
    ASSERT_TRUE(ptc::preparePictureFit(fit, 64, 40, factor, factor, 151, 97));
    std::vector<uint32_t> out(151 * 97, 0);
    ptc::fitPicture(fit, source.pixels.data(), source.pitch, out.data());
    EXPECT_EQ(std::count(out.begin(), out.end(), 0x00c08040u), 151 * 97) << "factor " << factor;
  }
}

TEST(PictureFit, RefusesEmptySizesAndFactors)
{
  const int cases[][6] = {{0, 200, 1, 1, 960, 720},
                          {320, 200, 0, 1, 960, 720},
                          {320, 200, 1, -2, 960, 720},
                          {320, 200, 1, 1, 0, 720},
                          {320, 200, 1, 1, 960, -1}};
  const Picture source = randomPicture(4, 4, 4, 1);
  for (const auto& c : cases) {
    ptc::PictureFit fit;
    ASSERT_TRUE(ptc::preparePictureFit(fit, 4, 4, 1, 1, 8, 8));  // a good one first: refusing empties it
    EXPECT_FALSE(ptc::preparePictureFit(fit, c[0], c[1], c[2], c[3], c[4], c[5]));
    // Sized for the 8x8 fit made first: had the refused call left that fit in place, fitPicture
    // would overwrite the sevens.
    std::vector<uint32_t> out(64, 7u);
    ptc::fitPicture(fit, source.pixels.data(), 4, out.data());
    EXPECT_EQ(std::count(out.begin(), out.end(), 7u), 64);
  }
}

}  // namespace
