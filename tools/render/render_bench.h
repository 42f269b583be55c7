// kvex-render bench: drawing speed of the effects, on one thread, from the
// demo's pictures (loading and output are not timed).
//
//   kvex-render bench --effect N [--frames K] [--data DIR]
//       ns_per_pixel=X: the mean drawing time of K frames (default 600)
//       spread evenly over effect N's time range, per frame pixel.
//   kvex-render bench --all [--data DIR]
//       One line per effect over every frame the demo draws at 60 frames per
//       second, and realtime_factor=F: the demo's running time over the time
//       taken to draw all its frames, the small logo over every frame after
//       the logo zoom as the demo shows it.
// The renderers are those chosen at start-up (KVEX_SIMD forces a path); the
// path is printed as simd=NAME.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

// An effect time the draw functions take: finite and not negative. Every
// time the tool draws at is checked with it, those it derives too.
inline bool isEffectTime(double t) { return std::isfinite(t) && t >= 0.0; }

// A whole number from lo to hi, the whole text; false, v untouched, for anything else.
inline bool parseInt(const char* s, int lo, int hi, int& v)
{
  char* end = nullptr;
  const long l = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || l < lo || l > hi) return false;
  v = static_cast<int>(l);
  return true;
}

inline constexpr int BENCH_DEFAULT_FRAMES = 600;
inline constexpr int BENCH_MAX_FRAMES = 1000000;

struct BenchOptions {
  int effect = -1;  // 0..3, or -1 with all
  int frames = BENCH_DEFAULT_FRAMES;
  bool all = false;
  std::string dataDir;
};

// Reads the words after "bench": -1 when they are sound (options filled),
// else the exit status 2 with the message for stderr in err.
int readBenchArguments(int argc, char** argv, const char* defaultDataDir, BenchOptions& options, std::string& err);

// The time of frame k of K (0 <= k < K) of one effect's bench, spread evenly over its range.
double benchFrameTime(int effect, int k, int frames);

// Loads the pictures and runs the bench; returns the exit status.
int runBench(const BenchOptions& options);

// args are the words after "bench"; returns the exit status (2 for bad arguments).
int renderBench(int argc, char** argv, const char* defaultDataDir);
