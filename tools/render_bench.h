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

// args are the words after "bench"; returns the exit status (2 for bad arguments).
int renderBench(int argc, char** argv, const char* defaultDataDir);
