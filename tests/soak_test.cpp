// The soak: the demo looped with `l` for an hour of demo time (or
// KVEX_SOAK_SECONDS), on the capture backends with their frame clock (so it
// takes minutes), the music rendered in step. Every pass of the sequence must
// show the same frames and make the same sound as the first, and after the
// first pass the process must not grow: heap in use, resident memory, open
// files and threads are sampled at the start of every pass.
#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/capture/capture.h"
#include "platform/files.h"
#include "platform/win32.h"
#include "platform/win32_core.h"
#include "shell/clock.h"

namespace {

constexpr int FPS = 60;

uint64_t fnv1a(const void* data, std::size_t bytes, uint64_t h = 14695981039346656037ull)
{
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

long statusKilobytes(const char* field)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

int entries(const char* folder)
{
  int n = 0;
  if (DIR* d = ::opendir(folder)) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

struct Sample {
  std::size_t heapBytes;  // malloc'd and not freed
  long rssKilobytes;
  int files;
  int threads;
};

Sample sample()
{
  const struct mallinfo2 m = mallinfo2();
  return {m.uordblks + m.hblkhd, statusKilobytes("VmRSS"), entries("/proc/self/fd"), entries("/proc/self/task")};
}

struct Pass {
  std::size_t firstFrame;  // index into the frame hashes
  std::size_t frames;
  uint64_t sound;
  Sample atStart;
};

TEST(Soak, AnHourOfLoopingShowsTheSameFramesInConstantMemory)
{
#ifndef KVEX_LONG_TESTS
  GTEST_SKIP() << "the hour runs in the optimised tree only";
#endif
  // KVEX_SOAK_SECONDS runs it shorter or longer.
  const char* length = std::getenv("KVEX_SOAK_SECONDS");
  const double seconds = length ? std::strtod(length, nullptr) : 3600.0;
  const char* data = std::getenv("KVEX_DATA");
  ASSERT_NE(data, nullptr);
  setDataDirectory(data);

  win32::resetState();
  // Everything the test keeps is made here, before the run, so that what
  // grows during it is the demo's.
  const auto totalFrames = static_cast<std::size_t>(seconds * FPS);
  std::vector<uint64_t> hashes(totalFrames + 1);  // written now: its pages are resident before the run
  std::size_t shown = 0;
  std::vector<Pass> passes;
  passes.reserve(64);
  std::vector<int16_t> samples;
  samples.reserve(1 << 16);
  int lastEffect = -1;
  capture::beginAudio(FPS);
  capture::beginVideo(FPS, [&](const capture::Frame& f) {
    // A pass starts with the logo zoom's first frame.
    if (demoClock.effect == 0 && lastEffect != 0 && passes.size() < passes.capacity())
      passes.push_back(Pass{shown, 0, 14695981039346656037ull, sample()});
    lastEffect = demoClock.effect;
    Pass& pass = passes.back();
    hashes[std::min(shown++, totalFrames)] = fnv1a(f.pixels, std::size_t(f.width) * std::size_t(f.height) * 4);
    ++pass.frames;
    samples.clear();
    capture::renderAudioFrame(f.index, samples);
    pass.sound = fnv1a(samples.data(), samples.size() * 2, pass.sound);
    if (shown >= totalFrames) capture::requestStop();
  });
  std::string commandLine = "l";
  EXPECT_EQ(WinMain(nullptr, nullptr, commandLine.data(), SW_SHOWDEFAULT), 0);
  capture::endAudio();
  capture::endVideo();
  EXPECT_EQ(capture::reportedError(), "");
  const Sample atEnd = sample();

  ASSERT_GE(passes.size(), 3u);
  const Pass& first = passes[0];
  const Pass& second = passes[1];
  std::printf("%zu passes of %zu frames (%.1f s) in %.0f s of demo time\n", passes.size(), first.frames,
              double(first.frames) / FPS, seconds);
  std::printf("pass  frames  same-frames  same-sound  heap-bytes  VmRSS-kB  files  threads (at its start)\n");
  for (std::size_t p = 0; p < passes.size(); ++p) {
    const Pass& pass = passes[p];
    std::size_t same = 0;
    for (std::size_t i = 0; i < pass.frames && i < first.frames; ++i)
      same += hashes[pass.firstFrame + i] == hashes[first.firstFrame + i];
    const bool whole = p + 1 < passes.size();
    std::printf("%4zu  %6zu  %11zu  %10s  %10zu  %8ld  %5d  %7d\n", p + 1, pass.frames, same,
                whole ? (pass.sound == first.sound ? "yes" : "no") : "-", pass.atStart.heapBytes,
                pass.atStart.rssKilobytes, pass.atStart.files, pass.atStart.threads);
    // Every pass shows the first pass's frames; the last, cut one a beginning of them.
    EXPECT_EQ(same, std::min(pass.frames, first.frames)) << "pass " << p + 1 << " shows other frames than the first";
    if (whole) {
      EXPECT_EQ(pass.frames, first.frames) << "pass " << p + 1;
      EXPECT_EQ(pass.sound, first.sound) << "pass " << p + 1 << " sounds other than the first";
    }
    // From the second pass on, everything the run needs has been made once.
    if (p >= 2) {
      EXPECT_LE(pass.atStart.heapBytes, second.atStart.heapBytes) << "heap grew by pass " << p + 1;
      EXPECT_LE(pass.atStart.rssKilobytes, second.atStart.rssKilobytes + 256) << "VmRSS grew by pass " << p + 1;
      EXPECT_EQ(pass.atStart.files, second.atStart.files);
      EXPECT_EQ(pass.atStart.threads, second.atStart.threads);
    }
  }
  std::printf("after the run: heap %zu bytes, VmRSS %ld kB\n", atEnd.heapBytes, atEnd.rssKilobytes);
}

}  // namespace
