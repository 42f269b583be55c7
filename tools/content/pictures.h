// The demo's pictures, drawn in code: the rotozoom texture, the big title
// logo, the small corner tag, the credits and the program icon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/text.h"

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows from the top
};

struct Fonts {
  Font bold;
  Font regular;
};

// 512x512, seamless in both directions.
Picture makeTexture();
// 418x266 "KVEX 2000" on black, with a glint at column 212, row 138.
Picture makeBigLogo(Fonts& fonts);
// 86x47 "KVEX" keyed by green: 0 transparent, 168 half-tone glow, else opaque.
Picture makeLogoTag(Fonts& fonts);
// 320x686 credits on black.
Picture makeCredits(Fonts& fonts);

// An icon image: size x size pixels 0xAARRGGBB, rows from the top.
Picture makeIconImage(Fonts& fonts, int size);
// The bytes of a .ico file holding the given square 32-bit images.
std::vector<uint8_t> encodeIcon(const std::vector<Picture>& images);
