/*
 * Opens the output whose option is set, trying out before raw and falling back to frames.
 */
#include "capture/output.h"

std::unique_ptr<Output> openOutput(const CaptureOptions& options, const Layout& layout, Progress& progress)
{
  if (!options.out.empty()) return openVideoOutput(options.out, options, layout, progress);
  if (!options.raw.empty()) return openRawOutput(options.raw, options, layout);
  return openFramesOutput(options.frames);
}
