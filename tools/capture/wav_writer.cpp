/*
 * Streams samples into a new file behind a 44-byte header that is written twice. The constructor
 * puts down a header with a data size of 0 to hold the place, append() adds samples after it and
 * counts their bytes, and close() seeks back to overwrite it with the counted size.
 */
#include "capture/wav_writer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/error_cause.h"
#include "platform/files.h"

namespace {

constexpr int CHANNELS = 2;

}  // namespace

WavWriter::WavWriter(const std::string& path, int sampleRate)
    : path_(path), file_(createNewFile(path)), rate_(static_cast<uint32_t>(sampleRate))
{
  if (file_ == nullptr) failed();
  writeHeader(0);
}

WavWriter::~WavWriter()
{
  if (file_ != nullptr) std::fclose(file_);
}

void WavWriter::append(const std::vector<int16_t>& samples)
{
  if (std::fwrite(samples.data(), sizeof(int16_t), samples.size(), file_) != samples.size()) failed();
  bytes_ += samples.size() * sizeof(int16_t);
}

void WavWriter::close()
{
  // The RIFF size is 32 bits wide and holds 36 more than the data, so 4294967259 data bytes are
  // the most that do not wrap it.
  if (bytes_ > 0xFFFFFFFFu - 36u) throw std::runtime_error("the sound is too long for a WAV file");
  if (std::fseek(file_, 0, SEEK_SET) != 0) failed();
  writeHeader(static_cast<uint32_t>(bytes_));
  const int status = std::fclose(file_);
  // Cleared before the status is checked: fclose ends the stream even when it fails, and the
  // destructor must not close it again.
  file_ = nullptr;
  if (status != 0) failed();
}

void WavWriter::writeHeader(uint32_t dataBytes)
{
  uint8_t h[44];
  auto put16 = [&](int at, uint32_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](int at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  std::memcpy(h, "RIFF", 4);
  // The 44 header bytes less the 8 of "RIFF" and this field.
  put32(4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);  // PCM
  put16(22, CHANNELS);
  put32(24, rate_);
  put32(28, rate_ * CHANNELS * 2);
  put16(32, CHANNELS * 2);
  put16(34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(40, dataBytes);
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) failed();
}

void WavWriter::failed() { throw std::runtime_error("cannot write " + inQuotes(path_) + ": " + std::strerror(errno)); }
