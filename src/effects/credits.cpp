// Effect 3, the credits scroll: the 320 x 686 credits picture rises through
// a black frame at 400 rows per unit of effect time while the music fades.
// It draws through the console's clear, clip and area copy only.
#include "effects/effects.h"
#include "tables/fixed.h"

namespace {
constexpr int CREDITS_HEIGHT = 686;
constexpr int FADE_START = 687;  // the picture's last row has entered the frame
constexpr int FADE_LAST = 886;   // the picture has left the top; the volume stays
constexpr int FADE_SPAN = 214;

// Clips the frame to rows top..199 of the whole width.
void clipRows(ptc::Surface* frame, int top)
{
  const ptc::AreaObject area(ptc::areaCreate(0, top, FRAME_WIDTH, FRAME_HEIGHT));
  ptc::surfaceClip(frame, area.get());
}
}  // namespace

// Credits row r lands on frame row r + 200 - scrollPos. The volume
// ((900 - min(scrollPos, 886)) * 64) / 214 falls from 63 to 4 over 687..886.
// Every position past the end draws the same black frame with the kept clip
// top, so the position is held at the first of them, 901; a time before 0
// scrolls from 0.
CreditsFrame drawCredits(double t, ptc::Surface* credits, ptc::Surface* frame, int& creditsTop)
{
  const double rows = t * CREDITS_ROWS_PER_UNIT;
  int scrollPos = rows >= CREDITS_SCROLL_END + 1 ? CREDITS_SCROLL_END + 1 : rows > 0.0 ? truncToInt(rows) : 0;
  ptc::surfaceClear(frame);
  CreditsFrame result{false, -1};
  int clipTop = 0;
  if (scrollPos > CREDITS_SCROLL_END) {
    clipTop = creditsTop;
    result.done = true;
  } else if (scrollPos < FRAME_HEIGHT) {
    clipTop = FRAME_HEIGHT - scrollPos;
    creditsTop = clipTop;
  } else {
    creditsTop = 0;
    if (scrollPos >= FADE_START) {
      if (scrollPos > FADE_LAST) scrollPos = FADE_LAST;
      result.volume = ((CREDITS_SCROLL_END - scrollPos) << 6) / FADE_SPAN;
    }
  }
  clipRows(frame, clipTop);
  const int top = FRAME_HEIGHT - scrollPos;
  {
    const ptc::AreaObject destination(ptc::areaCreate(0, top, FRAME_WIDTH, top + CREDITS_HEIGHT));
    ptc::surfaceCopyArea(credits, frame, ptc::surfaceArea(credits), destination.get());
  }
  clipRows(frame, 0);
  return result;
}
