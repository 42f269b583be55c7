// The generated pictures (see pictures.h).
#include "content/pictures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float TAU = 2.0f * std::numbers::pi_v<float>;

Picture fromImage(const Image& image) { return {image.width, image.height, packImage(image)}; }

// Cosine palette: a + b cos(2 pi (c t + d)) per channel.
Rgb palette(float t, Rgb a, Rgb b, Rgb c, Rgb d)
{
  return {a.r + b.r * std::cos(TAU * (c.r * t + d.r)), a.g + b.g * std::cos(TAU * (c.g * t + d.g)),
          a.b + b.b * std::cos(TAU * (c.b * t + d.b))};
}

// Value noise on a lattice of cells x cells that wraps around the 512 x 512 texture.
float tiledNoise(float x, float y, int cells, uint32_t seed)
{
  const float scale = static_cast<float>(cells) / 512.0f;
  const float fx = x * scale, fy = y * scale;
  const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  const float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
  auto wrap = [cells](int v) { return static_cast<uint32_t>(((v % cells) + cells) % cells); };
  auto corner = [&](int dx, int dy) { return hashUnit(wrap(ix + dx), wrap(iy + dy), seed); };
  auto fade = [](float t) { return t * t * t * (t * (t * 6 - 15) + 10); };
  const float sx = fade(tx), sy = fade(ty);
  const float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * sx;
  const float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * sx;
  return top + (bottom - top) * sy;
}

// Octaves of tiled noise from cells to cells << (octaves - 1), summed to 0..1.
float tiledFbm(float x, float y, int cells, int octaves, uint32_t seed)
{
  float sum = 0, weight = 1, total = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += tiledNoise(x, y, cells << o, seed + static_cast<uint32_t>(o)) * weight;
    total += weight;
    weight *= 0.55f;
  }
  return sum / total;
}

// A mask of the given size holding one line of text.
Mask textMask(FontFace& font, const std::string& text, int pixelSize, int width, int height, int x, int baseline)
{
  Mask mask(width, height);
  drawText(mask, font, text, pixelSize, x, baseline);
  return mask;
}

// Largest pixel size at which text fits into maxWidth and maxHeight (ascent + descent).
int fitSize(FontFace& font, const std::string& text, int maxWidth, int maxHeight)
{
  int size = 8;
  while (size < 400) {
    const TextExtent e = measureText(font, text, size + 1);
    if (e.width > maxWidth || e.ascent + e.descent > maxHeight) break;
    ++size;
  }
  return size;
}

// Light from the top left on the slopes of a blurred coverage: > 0 lit, < 0 shaded.
float bevel(const Mask& soft, int x, int y)
{
  const float dx = soft.get(x + 1, y) - soft.get(x - 1, y);
  const float dy = soft.get(x, y + 1) - soft.get(x, y - 1);
  return (dx + dy) * 0.5f * -1.0f;
}

// Chrome fill of a letter line: sky above the horizon, warm ground below.
Rgb chrome(float v)
{
  const Rgb skyTop{0.95f, 0.98f, 1.0f}, skyLow{0.20f, 0.45f, 0.95f};
  const Rgb groundHigh{1.0f, 0.80f, 0.35f}, groundLow{0.75f, 0.15f, 0.35f};
  if (v < 0.52f) return mix(skyTop, skyLow, smoothStep(0.0f, 0.52f, v));
  return mix(groundHigh, groundLow, smoothStep(0.52f, 1.0f, v));
}

}  // namespace

Picture makeTexture()
{
  constexpr int SIZE = 512;
  Image image(SIZE, SIZE);
  for (int y = 0; y < SIZE; ++y)
    for (int x = 0; x < SIZE; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      const float u = fx / SIZE, v = fy / SIZE;  // one period of every term
      // Large colour regions: slow noise and sine waves with whole periods.
      const float broad = tiledFbm(fx, fy, 4, 3, 11);
      const float waves = 0.5f + 0.25f * std::sin(TAU * (2 * u + v)) + 0.25f * std::sin(TAU * (3 * v - u));
      const float hue = broad * 1.4f + waves * 0.6f;
      Rgb colour = palette(hue, {0.55f, 0.5f, 0.5f}, {0.45f, 0.45f, 0.5f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.33f, 0.67f});

      // 8 x 8 tiles with a wobbling edge, bevelled: light on the top left.
      const float wobbleX = fx + 5.0f * std::sin(TAU * 3 * v);
      const float wobbleY = fy + 5.0f * std::sin(TAU * 2 * u);
      const float cx = std::fmod(wobbleX + SIZE, 64.0f) / 64.0f, cy = std::fmod(wobbleY + SIZE, 64.0f) / 64.0f;
      const float edge = std::min(std::min(cx, 1 - cx), std::min(cy, 1 - cy));
      float shade = 0.55f + 0.45f * smoothStep(0.0f, 0.12f, edge);
      if (edge < 0.12f) shade += (cx < 0.12f || cy < 0.12f) ? 0.25f : -0.15f;

      // A figure in every tile, in the opposite colour: a ring, a double ring
      // or a diamond, chosen per tile (8 x 8 tiles, so the choice tiles too).
      const auto tileX = static_cast<uint32_t>(std::floor((wobbleX + SIZE) / 64.0f)) % 8;
      const auto tileY = static_cast<uint32_t>(std::floor((wobbleY + SIZE) / 64.0f)) % 8;
      const float pick = hashUnit(tileX, tileY, 91);
      const float dx = cx - 0.5f, dy = cy - 0.5f;
      const float radius = std::sqrt(dx * dx + dy * dy);
      auto band = [](float distance, float width) {
        return 1.0f - smoothStep(width * 0.4f, width, std::fabs(distance));
      };
      float figure = 0;
      if (pick < 0.45f) figure = band(radius - (0.22f + 0.12f * hashUnit(tileX, tileY, 92)), 0.06f);
      else if (pick < 0.75f) figure = std::max(band(radius - 0.32f, 0.045f), band(radius - 0.18f, 0.045f));
      else figure = band(std::fabs(dx) + std::fabs(dy) - 0.3f, 0.06f);
      figure = std::max(figure, 1.0f - smoothStep(0.03f, 0.06f, radius));  // a stud in the middle
      const Rgb opposite =
          mix(palette(hue + 0.5f, {0.55f, 0.5f, 0.5f}, {0.45f, 0.45f, 0.5f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.33f, 0.67f}),
              {1, 1, 1}, 0.35f);
      colour = mix(colour, opposite, figure * 0.9f);

      // Fine grain and mid-scale mottling keep every area busy.
      const float fine = tiledFbm(fx, fy, 64, 3, 29);
      const float mid = tiledFbm(fx, fy, 16, 2, 47);
      shade *= 0.7f + 0.3f * fine + 0.3f * (mid - 0.5f);
      // Diagonal stripes, 16 periods across.
      shade *= 0.9f + 0.1f * std::sin(TAU * 16 * (u + v));
      image.at(x, y) = colour * shade;
    }
  return fromImage(image);
}

Picture makeBigLogo(Fonts& fonts)
{
  constexpr int W = 418, H = 266;
  constexpr int BAR_ROW = 138, GLINT_X = 212;
  // Where the flight ends (the zoom's path drifts up into the gap before the E).
  constexpr int END_X = 220, END_Y = 100;
  FontFace& font = *fonts.bold;

  // Two lines, "KVEX" above the bar and "2000" below it.
  const int topSize = fitSize(font, "KVEX", 392, 124);
  const int lowSize = fitSize(font, "2000", 300, 104);
  const TextExtent top = measureText(font, "KVEX", topSize);
  const TextExtent low = measureText(font, "2000", lowSize);
  const int topBase = BAR_ROW - 8;
  const int lowBase = BAR_ROW + 10 + low.ascent;
  Mask letters = textMask(font, "KVEX", topSize, W, H, (W - top.width) / 2, topBase);
  drawText(letters, font, "2000", lowSize, (W - low.width) / 2, lowBase);
  const Mask soft = blurMask(letters, 2);
  const Mask glow = blurMask(letters, 5);

  Image image(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float cover = letters.at(x, y);
      // Fill position within its own line: 0 at the top of the line, 1 at the baseline.
      const bool upper = y < BAR_ROW;
      const float lineTop = upper ? static_cast<float>(topBase - top.ascent) : static_cast<float>(lowBase - low.ascent);
      const float lineHeight = upper ? static_cast<float>(top.ascent) : static_cast<float>(low.ascent);
      const float v = std::clamp((static_cast<float>(y) - lineTop) / lineHeight, 0.0f, 1.0f);
      Rgb fill = chrome(v);
      const float light = bevel(soft, x, y) * 3.0f;
      fill = light > 0 ? mix(fill, {1, 1, 1}, std::min(1.0f, light)) : fill * (1.0f + std::max(-0.7f, light));
      // Deep blue glow around the lettering, fading into black.
      const Rgb halo = Rgb{0.10f, 0.25f, 0.85f} * std::min(1.0f, glow.get(x, y) * 1.6f);
      Rgb c = mix(halo, fill, cover);

      // The bar between the lines and the glint where the zoom flies in.
      const float bar = 1.0f - smoothStep(1.0f, 2.5f, std::fabs(static_cast<float>(y) - BAR_ROW));
      const float barFade = smoothStep(20.0f, 60.0f, static_cast<float>(std::min(x, W - 1 - x)));
      c = c + Rgb{0.45f, 0.75f, 1.0f} * (bar * barFade);
      const float gx = static_cast<float>(x - GLINT_X), gy = static_cast<float>(y - BAR_ROW);
      const float dist = std::sqrt(gx * gx + gy * gy);
      const float angle = std::atan2(gy, gx);
      const float rays = std::pow(std::fabs(std::cos(angle * 4.0f)), 24.0f) * std::exp(-dist / 18.0f);
      const float cross = std::exp(-std::fabs(gy) * 1.2f) * std::exp(-std::fabs(gx) / 60.0f) +
                          std::exp(-std::fabs(gx) * 1.2f) * std::exp(-std::fabs(gy) / 30.0f);
      const float core = std::exp(-dist * dist / 18.0f);
      const float flare = core + 0.8f * rays + 0.6f * cross;
      const float ring = std::exp(-std::pow((dist - 11.0f) / 1.3f, 2.0f)) * 0.35f;
      c = c + Rgb{1.0f, 0.95f, 0.8f} * flare + Rgb{1.0f, 0.4f, 0.8f} * ring;
      // A small four-pointed star on the chrome where the flight ends.
      const float ex = static_cast<float>(x - END_X), ey = static_cast<float>(y - END_Y);
      const float star = std::exp(-(ex * ex + ey * ey) / 3.0f) +
                         0.7f * std::exp(-std::fabs(ey) * 1.5f) * std::exp(-std::fabs(ex) / 7.0f) +
                         0.7f * std::exp(-std::fabs(ex) * 1.5f) * std::exp(-std::fabs(ey) / 7.0f);
      c = c + Rgb{0.85f, 0.95f, 1.0f} * star;
      image.at(x, y) = c;
    }
  return fromImage(image);
}

namespace {

// Largest coverage within a disc of the given radius: the mask grown outward.
Mask dilate(const Mask& mask, float radius)
{
  Mask out(mask.width, mask.height);
  const int r = static_cast<int>(std::ceil(radius));
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x) {
      float best = 0;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
          if (static_cast<float>(dx * dx + dy * dy) <= radius * radius) best = std::max(best, mask.get(x + dx, y + dy));
      out.at(x, y) = best;
    }
  return out;
}

}  // namespace

Picture makeLogoTag(Fonts& fonts)
{
  constexpr int W = 86, H = 47;
  constexpr uint32_t GLOW = 168u << 8;
  FontFace& font = *fonts.bold;
  const int size = fitSize(font, "KVEX", W - 12, H - 14);
  const TextExtent e = measureText(font, "KVEX", size);
  const int baseline = (H + e.ascent - e.descent) / 2;
  const Mask letters = textMask(font, "KVEX", size, W, H, (W - e.width) / 2, baseline);
  const Mask soft = blurMask(letters, 1);
  const Mask outline = dilate(letters, 1.5f);  // a dark rim keeps the letters apart from any frame
  const Mask halo = dilate(letters, 4.0f);     // the half-tone glow around the rim
  const Rgb rim{0.04f, 0.06f, 0.25f};

  Picture tag{W, H, std::vector<uint32_t>(static_cast<size_t>(W * H), 0)};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float cover = letters.get(x, y);
      uint32_t pixel = 0;
      if (outline.get(x, y) >= 0.5f) {
        const float v = static_cast<float>(y - (baseline - e.ascent)) / static_cast<float>(e.ascent);
        Rgb fill = chrome(std::clamp(v, 0.0f, 1.0f));
        const float light = bevel(soft, x, y) * 2.0f;
        fill = light > 0 ? mix(fill, {1, 1, 1}, std::min(1.0f, light)) : fill * (1.0f + std::max(-0.5f, light));
        pixel = packRgb(mix(rim, fill, cover));
        // Green 0 and 168 are keys: move the opaque colour off them.
        const uint32_t green = (pixel >> 8) & 0xFF;
        if (green == 0 || green == 168) pixel = (pixel & 0xFF00FF) | ((green + 1) << 8);
      } else if (halo.get(x, y) >= 0.5f) {
        pixel = GLOW;
      }
      tag.pixels[static_cast<size_t>(y * W + x)] = pixel;
    }
  return tag;
}

Picture makeCredits(Fonts& fonts)
{
  constexpr int W = 320, H = 686;
  struct Line {
    const char* text;
    int size;
    bool bold;
    Rgb colour;
    int gapAfter;
  };
  const Rgb heading{1.0f, 0.75f, 0.25f}, body{0.92f, 0.92f, 0.96f}, accent{0.45f, 0.8f, 1.0f};
  const Line lines[] = {
      {"KVEX 2000", 44, true, {1, 1, 1}, 6},
      {"a demo by Tamrel", 16, false, accent, 40},
      {"CODE", 18, true, heading, 4},
      {"Tamrel", 16, false, body, 20},
      {"GRAPHICS", 18, true, heading, 4},
      {"Tamrel", 16, false, body, 20},
      {"MUSIC", 18, true, heading, 4},
      {"Tamrel", 16, false, body, 40},
      {"MADE IN CODE", 18, true, heading, 6},
      {"Every picture and every note", 15, false, body, 3},
      {"was generated by a program:", 15, false, body, 3},
      {"letters drawn with FreeType,", 15, false, body, 3},
      {"the texture grown from sine", 15, false, body, 3},
      {"waves and noise, the samples", 15, false, body, 3},
      {"synthesized and the song", 15, false, body, 3},
      {"written note by note as a", 15, false, body, 3},
      {"four-channel tracker module.", 15, false, body, 40},
      {"GREETINGS", 18, true, heading, 6},
      {"to the demo scene:", 15, false, body, 3},
      {"every coder, pixel artist,", 15, false, body, 3},
      {"musician, swapper and party", 15, false, body, 3},
      {"organiser who keeps the", 15, false, body, 3},
      {"real-time spirit alive.", 15, false, body, 44},
      {"Thanks for watching!", 20, true, accent, 8},
      {"See you at the next party.", 15, false, body, 0},
  };

  // Measure the block, then centre it on the picture.
  int total = 0;
  for (const Line& line : lines) {
    FontFace& font = line.bold ? *fonts.bold : *fonts.regular;
    const TextExtent e = measureText(font, line.text, line.size);
    total += e.ascent + e.descent + line.gapAfter;
  }
  Image image(W, H);
  int y = (H - total) / 2;
  bool first = true;
  for (const Line& line : lines) {
    FontFace& font = line.bold ? *fonts.bold : *fonts.regular;
    const TextExtent e = measureText(font, line.text, line.size);
    const int baseline = y + e.ascent;
    // Each line is drawn into a strip of its own, with room for its glow.
    constexpr int PAD = 16;
    const int stripTop = y - PAD;
    const Mask mask =
        textMask(font, line.text, line.size, W, e.ascent + e.descent + 2 * PAD, (W - e.width) / 2, e.ascent + PAD);
    const Mask glow = blurMask(mask, first ? 4 : 1);
    for (int sy = 0; sy < mask.height; ++sy) {
      const int py = stripTop + sy;
      if (py < 0 || py >= H) continue;
      for (int px = 0; px < W; ++px) {
        const float cover = mask.get(px, sy);
        Rgb colour = line.colour;
        if (first) {  // the title in chrome with a blue glow
          const float v = static_cast<float>(py - (baseline - e.ascent)) / static_cast<float>(e.ascent);
          colour = chrome(std::clamp(v, 0.0f, 1.0f));
        }
        const Rgb halo =
            (first ? Rgb{0.1f, 0.3f, 1.0f} : line.colour * 0.25f) * std::min(1.0f, glow.get(px, sy) * 1.5f);
        Rgb& out = image.at(px, py);
        out = out + mix(halo, colour, cover);
      }
    }
    y = baseline + e.descent + line.gapAfter;
    first = false;
  }
  return fromImage(image);
}

Picture makeIconImage(Fonts& fonts, int size)
{
  FontFace& font = *fonts.bold;
  const bool large = size >= 32;
  const char* rows[2] = {large ? "KV" : "K", large ? "EX" : ""};
  Mask letters(size, size);
  const int lineHeight = large ? size / 2 : size;
  // The rim grows with the icon, a pixel at 32 and below; the letters leave room for it.
  const float rim = std::max(1.0f, static_cast<float>(size) / 32.0f);
  const int margin = static_cast<int>(std::ceil(rim));
  const int pixelSize = fitSize(font, large ? "KV" : "K", size - 2 * margin, lineHeight - margin);
  for (int r = 0; r < (large ? 2 : 1); ++r) {
    const TextExtent e = measureText(font, rows[r], pixelSize);
    const int baseline = r * lineHeight + (lineHeight + e.ascent - e.descent) / 2;
    drawText(letters, font, rows[r], pixelSize, (size - e.width) / 2, baseline);
  }
  const Mask rimMask = dilate(letters, rim);

  // Chrome letters in a dark rim, on a transparent ground.
  Picture icon{size, size, std::vector<uint32_t>(static_cast<size_t>(size * size), 0)};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float cover = letters.get(x, y);
      const float v = static_cast<float>(y % lineHeight) / static_cast<float>(lineHeight);
      const Rgb c = mix(Rgb{0.04f, 0.06f, 0.25f}, chrome(v), cover);
      const uint32_t alpha = toByte(std::max(cover, rimMask.get(x, y)));
      icon.pixels[static_cast<size_t>(y * size + x)] = (alpha << 24) | packRgb(c);
    }
  return icon;
}

std::vector<uint8_t> encodeIcon(const std::vector<Picture>& images)
{
  std::vector<uint8_t> out;
  auto put16 = [&out](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const auto count = static_cast<uint32_t>(images.size());
  put16(0);
  put16(1);  // icon resource
  put16(count);
  uint32_t offset = 6 + 16 * count;
  for (const Picture& image : images) {
    const auto side = static_cast<uint32_t>(image.width);
    const uint32_t maskRow = ((side + 31) / 32) * 4;
    const uint32_t bytes = 40 + side * side * 4 + maskRow * side;
    out.push_back(static_cast<uint8_t>(side & 0xFF));  // 256 would be 0
    out.push_back(static_cast<uint8_t>(side & 0xFF));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(1);   // planes
    put16(32);  // bits per pixel
    put32(bytes);
    put32(offset);
    offset += bytes;
  }
  for (const Picture& image : images) {
    const auto side = static_cast<uint32_t>(image.width);
    const uint32_t maskRow = ((side + 31) / 32) * 4;
    // BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
    put32(40);
    put32(side);
    put32(side * 2);
    put16(1);
    put16(32);
    put32(0);  // BI_RGB
    put32(side * side * 4 + maskRow * side);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    for (uint32_t row = side; row-- > 0;)
      for (uint32_t x = 0; x < side; ++x) put32(image.pixels[row * side + x]);  // little-endian BGRA
    for (uint32_t row = side; row-- > 0;) {
      std::vector<uint8_t> bits(maskRow, 0);
      for (uint32_t x = 0; x < side; ++x)
        if ((image.pixels[row * side + x] >> 24) < 128)
          bits[x / 8] = static_cast<uint8_t>(bits[x / 8] | (0x80u >> (x % 8)));
      out.insert(out.end(), bits.begin(), bits.end());
    }
  }
  return out;
}
