// --frames DIR: one PNG per frame (frame000000.png, ...) and audio.wav,
// gathered in DIR.part (DIR.1.part, ... when that name is taken) and
// renamed to DIR.
#include <png.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "capture/output.h"
#include "capture/wav_writer.h"
#include "capture/working_folder.h"
#include "platform/capture/capture.h"
#include "platform/error_cause.h"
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
  // What went wrong in libpng: the system's reason for a failed write, else libpng's own words.
  struct PngTrouble {
    std::FILE* file;
    int error = 0;
    std::string message;
  };
  static void pngWrite(png_structp png, png_bytep data, png_size_t size)
  {
    auto* trouble = static_cast<PngTrouble*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, trouble->file) != size) {
      trouble->error = errno;
      png_error(png, "write failed");
    }
  }
  static void pngFlush(png_structp) {}
  [[noreturn]] static void pngError(png_structp png, png_const_charp message)
  {
    auto* trouble = static_cast<PngTrouble*>(png_get_error_ptr(png));
    if (trouble->message.empty()) trouble->message = message;
    png_longjmp(png, 1);
  }
  static void pngWarning(png_structp, png_const_charp) {}

  // The frame through libpng; false when it gave up (longjmp'd here).
  bool encodePng(png_structp png, png_infop info, PngTrouble& trouble, const uint32_t* pixels, int width, int height)
  {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, &trouble, pngWrite, pngFlush);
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
    return true;
  }

  void writePng(const std::string& path, const uint32_t* pixels, int width, int height)
  {
    std::FILE* file = createNewFile(path);
    if (file == nullptr) failedOn("write", path);
    PngTrouble trouble{file, 0, {}};
    // libpng's messages come here rather than to stderr.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &trouble, pngError, pngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    row_.resize(static_cast<std::size_t>(width) * 3);
    const bool ok = png != nullptr && info != nullptr && encodePng(png, info, trouble, pixels, width, height);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0 && trouble.error == 0) trouble.error = errno;
    if (ok && trouble.error == 0) return;
    const std::string why = trouble.error != 0         ? std::strerror(trouble.error)
                            : !trouble.message.empty() ? "libpng: " + trouble.message
                                                       : "libpng could not start";
    throw std::runtime_error("cannot write " + inQuotes(path) + ": " + why);
  }

  // First made, last gone: what follows writes into it, and is closed before it goes.
  WorkingFolder work_;
  std::unique_ptr<WavWriter> wav_;
  std::vector<png_byte> row_;
  uint64_t count_ = 0;
};

}  // namespace

std::unique_ptr<Output> openFramesOutput(const std::string& dir) { return std::make_unique<FramesOutput>(dir); }
