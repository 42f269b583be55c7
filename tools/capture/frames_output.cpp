// --frames DIR: one PNG per frame (frame000000.png, ...) and audio.wav,
// gathered in DIR.part (DIR.1.part, ... when that name is taken) and
// renamed to DIR.
#include <png.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "capture/output.h"
#include "capture/wav_writer.h"
#include "capture/working_folder.h"
#include "platform/capture/capture.h"
#include "platform/files.h"

namespace {

class FramesOutput final : public Output {
public:
  explicit FramesOutput(const std::string& dir) : work_(dir, WorkingFolder::Kind::folder)
  {
    wav_ = std::make_unique<WavWriter>(work_.add("audio.wav"), capture::audioSampleRate());
  }

  void frame(const uint32_t* pixels, int width, int height) override
  {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06" PRIu64 ".png", count_++);
    writePng(work_.add(name), pixels, width, height);
  }
  void sound(const std::vector<int16_t>& samples) override { wav_->append(samples); }

  void finish() override
  {
    wav_->close();
    work_.renameToFinal();
  }

private:
  void writePng(const std::string& path, const uint32_t* pixels, int width, int height)
  {
    std::FILE* file = createNewFile(path);
    if (file == nullptr) failedOn("write", path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    row_.resize(static_cast<std::size_t>(width) * 3);
    bool ok = png != nullptr && info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
      png_init_io(png, file);
      // Frames are many: one cheap filter and fast deflate, speed over the last few per cent of size.
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
      png_set_compression_level(png, 1);
      png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      for (int y = 0; y < height; ++y) {
        const uint32_t* in = pixels + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x) {
          const auto at = static_cast<std::size_t>(x) * 3;
          row_[at] = static_cast<png_byte>(in[x] >> 16);
          row_[at + 1] = static_cast<png_byte>(in[x] >> 8);
          row_[at + 2] = static_cast<png_byte>(in[x]);
        }
        png_write_row(png, row_.data());
      }
      png_write_end(png, nullptr);
    } else {
      ok = false;
    }
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + path);
  }

  // First made, last gone: what follows writes into it, and is closed before it goes.
  WorkingFolder work_;
  std::unique_ptr<WavWriter> wav_;
  std::vector<png_byte> row_;
  uint64_t count_ = 0;
};

}  // namespace

std::unique_ptr<Output> openFramesOutput(const std::string& dir) { return std::make_unique<FramesOutput>(dir); }
