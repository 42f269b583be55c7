// kvex-render for Node: the bench of the native tool, with its words and its
// figures (render_bench.h); the frames and sheets need libpng and stay native.
//   node kvex-render.js bench --effect N [--frames K] | --all [--data DIR]
#include <cstdio>
#include <cstring>

#include "render/render_bench.h"

int main(int argc, char** argv)
{
  if (argc >= 2 && std::strcmp(argv[1], "bench") == 0) return renderBench(argc - 2, argv + 2, "data");
  std::fputs("usage: node kvex-render.js bench --effect N [--frames K] | --all [--data DIR]\n", stderr);
  return 2;
}
