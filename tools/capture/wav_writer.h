// The sound of a capture as a WAV file: 16-bit stereo PCM at the capture's
// sample rate, little-endian like every machine this runs on. The file is
// made new (never over another); the sizes in its header are written when it
// is closed. Failures throw with the reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class WavWriter {
public:
  WavWriter(const std::string& path, int sampleRate);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Interleaved left and right samples.
  void append(const std::vector<int16_t>& samples);
  void close();

private:
  void writeHeader(uint32_t dataBytes);
  [[noreturn]] void failed();

  std::string path_;
  std::FILE* file_;
  uint32_t rate_;
  uint64_t bytes_ = 0;
};
