#include "capture/scaler.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "effects/effects.h"
#include "platform/picture_fit.h"
#include "platform/picture_rect.h"

namespace {

// Nearest-neighbour scaling of a frame to width x K and the 4:3 shape:
// output pixel (x, y) is frame pixel (x / K, y x height / outHeight).
class NearestScaler final : public Scaler {
public:
  NearestScaler(int width, int height, int scale) : outWidth_(width * scale), outHeight_(width * scale * 3 / 4)
  {
    for (int x = 0; x < outWidth_; ++x) column_.push_back(x / scale);
    for (int y = 0; y < outHeight_; ++y) row_.push_back(static_cast<int>(int64_t{y} * height / outHeight_));
  }

  void scale(const capture::Frame& f, uint32_t* canvas) override
  {
    for (int y = 0; y < outHeight_; ++y) {
      uint32_t* out = canvas + static_cast<std::ptrdiff_t>(y) * outWidth_;
      if (y > 0 && row_[static_cast<std::size_t>(y)] == row_[static_cast<std::size_t>(y) - 1]) {
        std::memcpy(out, out - outWidth_, static_cast<std::size_t>(outWidth_) * 4);
        continue;
      }
      const uint32_t* in = f.pixels + static_cast<std::ptrdiff_t>(row_[static_cast<std::size_t>(y)]) * f.pitch;
      for (int x = 0; x < outWidth_; ++x) out[x] = in[column_[static_cast<std::size_t>(x)]] & 0x00FFFFFFu;
    }
  }

private:
  int outWidth_, outHeight_;
  std::vector<int> column_, row_;
};

// Sharp scaling as the live display does it (picture_rect.h): the 4:3
// picture that fits the canvas, the frame enlarged by sharpPrescale's whole
// factors and resampled to it by the console's own scaler (picture_fit.h).
class SharpScaler final : public Scaler {
public:
  SharpScaler(int width, int height, int canvasWidth, int canvasHeight)
      : canvasWidth_(canvasWidth), picture_(ptc::pictureRect(canvasWidth, canvasHeight, width, height))
  {
    const ptc::Factors k = ptc::sharpPrescale(picture_, width, height);
    if (!ptc::preparePictureFit(fit_, width, height, k.x, k.y, picture_.width, picture_.height)) {
      throw std::runtime_error("no picture fits the frame");
    }
  }

  void scale(const capture::Frame& f, uint32_t* canvas) override
  {
    uint32_t* corner = canvas + static_cast<std::ptrdiff_t>(picture_.y) * canvasWidth_ + picture_.x;
    ptc::fitPicture(fit_, f.pixels, f.pitch, corner, canvasWidth_);
  }

private:
  int canvasWidth_;
  ptc::PictureRect picture_;
  ptc::PictureFit fit_;
};

}  // namespace

std::unique_ptr<Scaler> scalerFor(const Layout& layout)
{
  if (layout.sharp) return std::make_unique<SharpScaler>(FRAME_WIDTH, FRAME_HEIGHT, layout.width, layout.height);
  return std::make_unique<NearestScaler>(FRAME_WIDTH, FRAME_HEIGHT, layout.scale);
}
