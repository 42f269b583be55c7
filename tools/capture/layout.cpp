/*
 * Takes the frame size from the preset, otherwise from --scale: scale 4 gives 1280 wide and 960
 * high.
 */
#include "capture/layout.h"

#include "effects/effects.h"

Layout layoutFor(const CaptureOptions& options)
{
  switch (options.preset) {
  case Preset::party: return {1920, 1080, true, 0};
  case Preset::online: return {2880, 2160, true, 0};
  case Preset::none: break;
  }
  const int width = FRAME_WIDTH * options.scale;
  return {width, width * 3 / 4, false, options.scale};
}
