// Where the console shows the 320x200 frame for an output size: one to one at
// the frame's own size, otherwise the largest centred 4:3 picture.
#include <gtest/gtest.h>

#include "platform/picture_rect.h"

namespace {

using ptc::PictureRect;
using ptc::pictureRect;

TEST(PictureRect, FourToThreeCentredWithBars) {
  struct Case {
    int outputWidth, outputHeight;
    PictureRect expected;
  };
  const Case cases[] = {
      {320, 200, {0, 0, 320, 200}},       // windowed: the frame as it is
      {640, 480, {0, 0, 640, 480}},       // t: 4:3 fills it, pixels 2 x 2.4
      {1920, 1080, {240, 0, 1440, 1080}}, // wide screen: bars left and right
      {1280, 1024, {0, 32, 1280, 960}},   // 5:4 screen: bars top and bottom
      {640, 400, {53, 0, 533, 400}},      // HiDPI window of 320x200 points
      {800, 600, {0, 0, 800, 600}},
      {1024, 768, {0, 0, 1024, 768}},
      {2560, 1440, {320, 0, 1920, 1440}},
      {321, 200, {27, 0, 267, 200}},
      {102, 1000, {0, 461, 102, 77}},     // tall window: 76.5 rounded
      {1, 1, {0, 0, 1, 1}},
      {0, 480, {0, 0, 0, 0}},
      {640, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const PictureRect r = pictureRect(c.outputWidth, c.outputHeight, 320, 200);
    EXPECT_EQ(r, c.expected) << c.outputWidth << "x" << c.outputHeight << " gives " << r.x << "," << r.y << " "
                             << r.width << "x" << r.height;
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x * 2 + r.width, c.outputWidth);
    EXPECT_LE(r.y * 2 + r.height, c.outputHeight);
  }
}

}  // namespace
