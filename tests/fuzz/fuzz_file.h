// A private scratch file for the fuzzers whose readers take a file name: each
// input is written there whole before the reader runs, and the file goes when
// the fuzzer ends.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

struct ScratchFile {
  std::string path;
  explicit ScratchFile(const char* name)
  {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/kvex_fuzz_" + std::to_string(::getpid()) + "_" + name;
  }
  ~ScratchFile() { ::unlink(path.c_str()); }

  void write(const uint8_t* data, size_t size) const
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
  }
};

// A broken promise of the code under test: libFuzzer reports the input.
inline void check(bool condition)
{
  if (!condition) std::abort();
}
