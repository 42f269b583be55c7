// FreeType text (see text.h).
#include "content/text.h"

#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H

// Measures and draws single lines of text through one shared glyph walk. The walk renders each
// glyph into the face's single slot and hands it to a visitor, which must use it before the next
// glyph loads. Measuring keeps the extremes, drawing adds coverage to the mask, so both see
// identical pen positions.
struct FontFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

void FontDeleter::operator()(FontFace* font) const
{
  // The face goes first, because closing the library also destroys the faces it still owns.
  if (font->face) FT_Done_Face(font->face);
  if (font->library) FT_Done_FreeType(font->library);
  delete font;
}

Font openFont(const std::string& path)
{
  Font font(new FontFace);
  // On failure the deleter releases whatever was opened, the library included.
  if (FT_Init_FreeType(&font->library) != 0 || FT_New_Face(font->library, path.c_str(), 0, &font->face) != 0)
    return nullptr;
  return font;
}

namespace {

// Walks the glyphs of a line, calling visit(glyph slot, pen x) for each.
template <typename Visit> int walkGlyphs(FontFace& font, const std::string& text, int pixelSize, Visit visit)
{
  FT_Set_Pixel_Sizes(font.face, 0, static_cast<FT_UInt>(pixelSize));
  const bool kerning = FT_HAS_KERNING(font.face);
  FT_UInt previous = 0;
  long pen = 0;  // 26.6
  for (char ch : text) {
    const FT_UInt index = FT_Get_Char_Index(font.face, static_cast<FT_ULong>(static_cast<unsigned char>(ch)));
    // Index 0 is the missing glyph, so no pair with it is kerned.
    if (kerning && previous && index) {
      FT_Vector delta;
      FT_Get_Kerning(font.face, previous, index, FT_KERNING_DEFAULT, &delta);
      pen += delta.x;
    }
    if (FT_Load_Glyph(font.face, index, FT_LOAD_RENDER) == 0) {
      // The pen counts 64ths of a pixel: advances of 480 and 480 make 960, which is pixel 15.
      visit(font.face->glyph, static_cast<int>(pen >> 6));
      pen += font.face->glyph->advance.x;
    }
    previous = index;
  }
  return static_cast<int>(pen >> 6);
}

}  // namespace

TextExtent measureText(FontFace& font, const std::string& text, int pixelSize)
{
  TextExtent extent;
  extent.width = walkGlyphs(font, text, pixelSize, [&](FT_GlyphSlot glyph, int) {
    extent.ascent = std::max(extent.ascent, glyph->bitmap_top);
    // A bitmap of 12 rows with its top 9 above the baseline reaches 3 below; glyphs ending higher
    // leave 0.
    extent.descent = std::max(extent.descent, static_cast<int>(glyph->bitmap.rows) - glyph->bitmap_top);
  });
  return extent;
}

void drawText(Mask& mask, FontFace& font, const std::string& text, int pixelSize, int x, int baseline)
{
  walkGlyphs(font, text, pixelSize, [&](FT_GlyphSlot glyph, int penX) {
    const FT_Bitmap& bitmap = glyph->bitmap;
    const int left = x + penX + glyph->bitmap_left;
    const int top = baseline - glyph->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row)
      for (unsigned col = 0; col < bitmap.width; ++col) {
        const int px = left + static_cast<int>(col);
        const int py = top + static_cast<int>(row);
        if (px < 0 || py < 0 || px >= mask.width || py >= mask.height) continue;
        // Rows are pitch bytes apart, which may exceed the width.
        const unsigned char value = bitmap.buffer[static_cast<long>(row) * bitmap.pitch + col];
        float& cell = mask.at(px, py);
        cell = std::min(1.0f, cell + static_cast<float>(value) / 255.0f);
      }
  });
}
