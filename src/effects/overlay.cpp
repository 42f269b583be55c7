// The small logo laid over the bottom-right corner of the finished frame.
// The logo's green byte is its key (LOGO_KEY_* in effects.h).
#include "effects/effects.h"

void overlayLogo(uint32_t* dest, const uint32_t* logo, int framePitch, int logoPitch)
{
  for (int y = 0; y < LOGO_HEIGHT; ++y, dest += framePitch, logo += logoPitch) {
    for (int x = 0; x < LOGO_WIDTH; ++x) {
      const uint32_t l = logo[x];
      const uint32_t f = dest[x];
      const uint32_t key = (l >> LOGO_KEY_SHIFT) & 0xFFu;
      dest[x] = key == LOGO_KEY_TRANSPARENT ? (f & LOGO_RGB_MASK)
                : key == LOGO_KEY_HALF_TONE ? (((f >> 1) & LOGO_HALF_MASK) + LOGO_HALF_ADD)
                                            : (l & LOGO_RGB_MASK);
    }
  }
}
