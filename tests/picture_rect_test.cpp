// Where a display shows the 320x200 frame for an output size and the viewer's
// choices: one to one at the frame's own size; otherwise the largest centred
// picture of the aspect's shape (sharp, smooth) or the largest whole multiple
// (integer), the rest black bars.
#include <gtest/gtest.h>

#include "platform/picture_rect.h"

namespace {

using ptc::Aspect;
using ptc::Factors;
using ptc::PictureRect;
using ptc::pictureRect;
using ptc::Presentation;
using ptc::Scaling;

void expectInside(const PictureRect& r, int outputWidth, int outputHeight)
{
  EXPECT_GE(r.x, 0);
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.x * 2 + r.width, outputWidth);
  EXPECT_LE(r.y * 2 + r.height, outputHeight);
}

TEST(PictureRect, FourToThreeCentredWithBars)
{
  struct Case {
    int outputWidth, outputHeight;
    PictureRect expected;
  };
  // clang-format off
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
  // clang-format on
  for (const Case& c : cases) {
    const PictureRect r = pictureRect(c.outputWidth, c.outputHeight, 320, 200);
    EXPECT_EQ(r, c.expected) << c.outputWidth << "x" << c.outputHeight << " gives " << r.x << "," << r.y << " "
                             << r.width << "x" << r.height;
    expectInside(r, c.outputWidth, c.outputHeight);
  }
}

TEST(PictureRect, EveryAspectAndScaling)
{
  struct Case {
    int outputWidth, outputHeight;
    Aspect aspect;
    Scaling scaling;
    PictureRect expected;
  };
  constexpr Aspect F = Aspect::fourThree, Q = Aspect::square;
  constexpr Scaling SHARP = Scaling::sharp, INT = Scaling::integer, SMOOTH = Scaling::smooth;
  // clang-format off
  const Case cases[] = {
      // The frame's own size is one to one whatever the choice.
      {320, 200, F, INT, {0, 0, 320, 200}},
      {320, 200, Q, SMOOTH, {0, 0, 320, 200}},
      // Sharp and smooth fill the same rectangle of the aspect's shape.
      {1920, 1080, F, SHARP, {240, 0, 1440, 1080}},
      {1920, 1080, F, SMOOTH, {240, 0, 1440, 1080}},
      {1920, 1080, Q, SHARP, {96, 0, 1728, 1080}},       // 16:10 in 16:9
      {1920, 1080, Q, SMOOTH, {96, 0, 1728, 1080}},
      {1920, 1200, Q, SHARP, {0, 0, 1920, 1200}},        // 16:10 fills 16:10
      {1280, 1024, Q, SMOOTH, {0, 112, 1280, 800}},      // bars top and bottom
      {640, 480, Q, SHARP, {0, 40, 640, 400}},
      // Integer: whole factors; at 4:3 a pixel is 6/5 as tall as wide, the
      // vertical factor the nearest whole number to that, or the one below.
      {1920, 1080, F, INT, {320, 40, 1280, 1000}},       // 4 x 5: 5 x 6 would be 1600 x 1200
      {1920, 1080, Q, INT, {160, 40, 1600, 1000}},       // 5 x 5
      {1920, 1200, Q, INT, {0, 0, 1920, 1200}},          // 6 x 6
      {3840, 2160, F, INT, {480, 80, 2880, 2000}},       // 9 x 10: 9 x 11 is too tall
      {3840, 2160, Q, INT, {320, 80, 3200, 2000}},       // 10 x 10
      {640, 480, F, INT, {0, 40, 640, 400}},             // 2 x 2: 2.4 rounds to 2
      {640, 480, Q, INT, {0, 40, 640, 400}},
      {1600, 1200, F, INT, {0, 0, 1600, 1200}},          // 5 x 6 exactly 4:3
      {960, 720, F, INT, {0, 60, 960, 600}},             // 3 x 3: 3.6 rounds to 4, 800 is too tall
      {1024, 768, F, INT, {32, 84, 960, 600}},           // 3 x 3, as at 960 x 720
      {400, 300, F, INT, {40, 50, 320, 200}},            // 1 x 1
      // An output smaller than the frame takes no whole factor: the fitted picture.
      {300, 300, F, INT, {0, 37, 300, 225}},
      {300, 300, Q, INT, {0, 56, 300, 188}},
      {0, 300, Q, INT, {0, 0, 0, 0}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const PictureRect r = pictureRect(c.outputWidth, c.outputHeight, 320, 200, {c.aspect, c.scaling});
    EXPECT_EQ(r, c.expected) << c.outputWidth << "x" << c.outputHeight << " " << ptc::aspectName(c.aspect) << " "
                             << ptc::scalingName(c.scaling) << " gives " << r.x << "," << r.y << " " << r.width << "x"
                             << r.height;
    expectInside(r, c.outputWidth, c.outputHeight);
  }
}

TEST(PictureRect, SharpPrescaleCoversThePicture)
{
  struct Case {
    PictureRect picture;
    Factors expected;
  };
  // clang-format off
  const Case cases[] = {
      {{0, 0, 320, 200}, {1, 1}},
      {{0, 0, 640, 480}, {2, 3}},      // 640 x 600 then smooth to 640 x 480
      {{240, 0, 1440, 1080}, {5, 6}},  // 1600 x 1200
      {{0, 0, 2880, 2160}, {9, 11}},
      {{0, 0, 100, 50}, {1, 1}},       // smaller than the frame: no enlargement
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(ptc::sharpPrescale(c.picture, 320, 200), c.expected) << c.picture.width;
}

TEST(PictureRect, ChoicesReadAsSpelled)
{
  Aspect aspect = Aspect::fourThree;
  EXPECT_TRUE(ptc::readAspect("square", &aspect));
  EXPECT_EQ(aspect, Aspect::square);
  EXPECT_TRUE(ptc::readAspect("4:3", &aspect));
  EXPECT_EQ(aspect, Aspect::fourThree);
  for (const char* bad : {"", "wide", "Square", "4:3 ", "16:10"}) {
    aspect = Aspect::square;
    EXPECT_FALSE(ptc::readAspect(bad, &aspect)) << bad;
    EXPECT_EQ(aspect, Aspect::square) << bad;
  }
  Scaling scaling = Scaling::sharp;
  for (Scaling s : {Scaling::sharp, Scaling::integer, Scaling::smooth}) {
    EXPECT_TRUE(ptc::readScaling(ptc::scalingName(s), &scaling));
    EXPECT_EQ(scaling, s);
  }
  EXPECT_FALSE(ptc::readScaling("nearest", &scaling));
  EXPECT_EQ(scaling, Scaling::smooth);
}

}  // namespace
