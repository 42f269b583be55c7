// The words of kvex-render (kvex_render.cpp describes them) read and checked:
// what main runs, or the exit status and the texts it prints instead. Nothing
// here reads a file or exits.
#pragma once

#include <cmath>
#include <string>

#include "render/render_bench.h"

inline constexpr int MAX_SHEET_FRAMES = 100;

struct RenderOptions {
  std::string mode;  // "frame" or "sheet"
  int effect = -1;
  double time = NAN, from = NAN, to = NAN;
  int count = 0;
  bool logo = false;
  std::string data;
  std::string out;
};

struct RenderArguments {
  int status = -1;       // the exit status when the words end the program here (0 help, 2 bad), else -1
  std::string out, err;  // printed on stdout and stderr before
  bool bench = false;    // the words after "bench", read into benchOptions
  BenchOptions benchOptions;
  RenderOptions options;  // a frame or a sheet
};

RenderArguments readRenderArguments(int argc, char** argv, const char* defaultDataDir);

// The time of frame i of a sheet, the count times spread evenly from from to
// to, both exactly; an effect time between the two whenever they are.
double sheetTime(const RenderOptions& o, int i);
