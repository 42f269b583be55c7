// The demo run once for each pass of the output: its own WinMain and main
// loop on the capture console and music player, every frame drawn at
// exactly frame / fps seconds of demo time. On the demo's thread each
// frame's sound is rendered and the frame scaled into a canvas, which the
// frame writer hands to the output; the sound of the last pass goes to the
// output too. A pass ends with the demo, at the frame limit, on a failure
// or on a stop signal; every pass must show as many frames as the first.
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture_options.h"
#include "capture/layout.h"
#include "capture/output.h"
#include "capture/progress.h"

struct PassesRun {
  uint64_t frames = 0;  // shown in the last pass run
  std::string failure;  // empty when every pass went through, or a stop signal ended it
};

PassesRun runPasses(const CaptureOptions& options, const Layout& layout, Output& output, Progress& progress);
