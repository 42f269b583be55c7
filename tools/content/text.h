// Anti-aliased text with FreeType: measuring a line and drawing it as
// coverage into a mask.
#pragma once

#include <memory>
#include <string>

#include "content/raster.h"

struct FontFace;  // a FreeType face, opened once per font file

struct FontDeleter {
  void operator()(FontFace* face) const;
};
using Font = std::unique_ptr<FontFace, FontDeleter>;

// Opens the font file; null when FreeType cannot read it.
Font openFont(const std::string& path);

struct TextExtent {
  int width = 0;    // advance of the whole line, with kerning
  int ascent = 0;   // rows above the baseline of the tallest glyph
  int descent = 0;  // rows below the baseline
};

TextExtent measureText(FontFace& font, const std::string& text, int pixelSize);

// Adds the glyph coverage of text (ASCII) with its pen at (x, baseline);
// coverage saturates at 1.
void drawText(Mask& mask, FontFace& font, const std::string& text, int pixelSize, int x, int baseline);
