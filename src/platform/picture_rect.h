// How a display shows the 320x200 frame inside an output of a given size in
// pixels, for the viewer's two choices:
//
//   aspect   fourThree  the screen shape the frame was drawn for: 4:3, its
//                       pixels 5:6 (a little taller than wide)
//            square     the frame's own shape, 16:10, square pixels
//   scaling  sharp      the picture fills the largest rectangle of its shape;
//                       the frame is first enlarged by whole factors with
//                       nearest neighbour, to the smallest multiple that
//                       covers the rectangle, then fitted smoothly
//            integer    whole factors only: the largest multiple that fits,
//                       black borders around it
//            smooth     the largest rectangle of its shape, bilinear straight
//                       from the frame
//
// An output of exactly the frame's size shows it one to one, whatever the
// choice. Everything else is centred, the rest black bars.
//
//   pictureRect      the destination rectangle of the picture
//   sharpPrescale    the whole factors of sharp scaling's first step
//   readAspect, readScaling, aspectName, scalingName   the choices as the
//                    command line and the page spell them
#pragma once

#include <cstdint>
#include <cstring>

namespace ptc {

enum class Aspect { fourThree, square };
enum class Scaling { sharp, integer, smooth };

struct Presentation {
  Aspect aspect = Aspect::fourThree;
  Scaling scaling = Scaling::sharp;
  friend bool operator==(const Presentation&, const Presentation&) = default;
};

struct PictureRect {
  int x, y, width, height;
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// The whole factors along x and y of a scaling step.
struct Factors {
  int x, y;
  friend bool operator==(const Factors&, const Factors&) = default;
};

// The shape of the picture as width:height, in whole numbers.
constexpr Factors pictureShape(Aspect aspect, int frameWidth, int frameHeight)
{
  return aspect == Aspect::fourThree ? Factors{4, 3} : Factors{frameWidth, frameHeight};
}

constexpr PictureRect centredPicture(int64_t outputWidth, int64_t outputHeight, int64_t width, int64_t height)
{
  return {static_cast<int>((outputWidth - width) / 2), static_cast<int>((outputHeight - height) / 2),
          static_cast<int>(width), static_cast<int>(height)};
}

// The largest rectangle of the shape sx:sy inside the output, its other side
// rounded to the nearest pixel.
constexpr PictureRect fittedPicture(int64_t w, int64_t h, int64_t sx, int64_t sy)
{
  if (w * sy > h * sx) return centredPicture(w, h, (h * sx * 2 + sy) / (sy * 2), h);
  return centredPicture(w, h, w, (w * sy * 2 + sx) / (sx * 2));
}

// Integer scaling's factors: x the largest that fits, y the whole number
// nearest to x times the height of a pixel over its width (6/5 at 4:3, 1
// when square), or the one below it when that is too tall; x made smaller
// until the picture fits. {0, 0} when not even one frame pixel per output
// pixel fits.
constexpr Factors integerFactors(int outputWidth, int outputHeight, int frameWidth, int frameHeight, Aspect aspect)
{
  if (frameWidth <= 0 || frameHeight <= 0) return {0, 0};
  const Factors shape = pictureShape(aspect, frameWidth, frameHeight);
  // A pixel's height over its width: (shape.y / frameHeight) / (shape.x / frameWidth).
  const int64_t num = int64_t{shape.y} * frameWidth, den = int64_t{shape.x} * frameHeight;
  for (int64_t kx = outputWidth / frameWidth; kx >= 1; --kx) {
    const int64_t choices[2] = {(kx * num * 2 + den) / (den * 2), kx * num / den};  // nearest, below
    for (const int64_t ky : choices) {
      if (ky >= 1 && ky * frameHeight <= outputHeight) return {static_cast<int>(kx), static_cast<int>(ky)};
    }
  }
  return {0, 0};
}

constexpr PictureRect pictureRect(int outputWidth, int outputHeight, int frameWidth, int frameHeight,
                                  Presentation presentation = {})
{
  if (outputWidth <= 0 || outputHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) return {0, 0, 0, 0};
  if (outputWidth == frameWidth && outputHeight == frameHeight) return {0, 0, frameWidth, frameHeight};
  if (presentation.scaling == Scaling::integer) {
    const Factors k = integerFactors(outputWidth, outputHeight, frameWidth, frameHeight, presentation.aspect);
    // An output smaller than the frame cannot take whole factors: the fitted picture then.
    if (k.x > 0)
      return centredPicture(outputWidth, outputHeight, int64_t{k.x} * frameWidth, int64_t{k.y} * frameHeight);
  }
  const Factors shape = pictureShape(presentation.aspect, frameWidth, frameHeight);
  return fittedPicture(outputWidth, outputHeight, shape.x, shape.y);
}

// Sharp scaling's first step: the smallest whole factors that make the frame
// at least as large as the picture along each axis (at least 1).
constexpr Factors sharpPrescale(const PictureRect& picture, int frameWidth, int frameHeight)
{
  if (frameWidth <= 0 || frameHeight <= 0) return {1, 1};
  const int kx = (picture.width + frameWidth - 1) / frameWidth, ky = (picture.height + frameHeight - 1) / frameHeight;
  return {kx < 1 ? 1 : kx, ky < 1 ? 1 : ky};
}

// The choices as they are spelled: "4:3", "square"; "sharp", "integer",
// "smooth". False for anything else, the choice untouched.
inline bool readAspect(const char* text, Aspect* aspect)
{
  if (std::strcmp(text, "4:3") == 0) return *aspect = Aspect::fourThree, true;
  if (std::strcmp(text, "square") == 0) return *aspect = Aspect::square, true;
  return false;
}
inline bool readScaling(const char* text, Scaling* scaling)
{
  if (std::strcmp(text, "sharp") == 0) return *scaling = Scaling::sharp, true;
  if (std::strcmp(text, "integer") == 0) return *scaling = Scaling::integer, true;
  if (std::strcmp(text, "smooth") == 0) return *scaling = Scaling::smooth, true;
  return false;
}
constexpr const char* aspectName(Aspect aspect) { return aspect == Aspect::square ? "square" : "4:3"; }
constexpr const char* scalingName(Scaling scaling)
{
  return scaling == Scaling::integer ? "integer" : scaling == Scaling::smooth ? "smooth" : "sharp";
}
inline constexpr const char* ASPECT_CHOICES = "4:3, square";
inline constexpr const char* SCALING_CHOICES = "sharp, integer, smooth";

}  // namespace ptc
