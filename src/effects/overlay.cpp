// The small logo laid over the bottom-right corner of the finished frame.
// The logo's green byte is its key: 0 transparent, 168 half-tone, else opaque.
#include "effects/effects.h"

namespace {
constexpr uint32_t KEY_TRANSPARENT = 0;
constexpr uint32_t KEY_HALF_TONE = 0xA8;
constexpr uint32_t RGB_MASK = 0x00FFFFFF;
// Half-tone: each channel v becomes (v >> 1) + 128, all three at once.
constexpr uint32_t HALF_MASK = 0x007F7F7F;
constexpr uint32_t HALF_ADD = 0x00808080;
}  // namespace

void overlayLogo(uint32_t* dest, const uint32_t* logo, int framePitch, int logoPitch)
{
  for (int y = 0; y < LOGO_HEIGHT; ++y, dest += framePitch, logo += logoPitch) {
    for (int x = 0; x < LOGO_WIDTH; ++x) {
      const uint32_t l = logo[x];
      const uint32_t f = dest[x];
      const uint32_t key = (l >> 8) & 0xFFu;
      dest[x] = key == KEY_TRANSPARENT ? (f & RGB_MASK)
                : key == KEY_HALF_TONE ? (((f >> 1) & HALF_MASK) + HALF_ADD)
                                       : (l & RGB_MASK);
    }
  }
}
