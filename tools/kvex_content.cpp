// kvex-content: writes the demo's pictures, music and icon, all made in code.
//
// usage: kvex-content --out DIR [--icons ICONS]
//        kvex-content --help | --version
//   DIR/amg1.tga      512x512 rotozoom texture, seamless
//   DIR/biglogo.tga   418x266 title logo
//   DIR/logo.tga      86x47 corner tag, keyed by its green channel
//   DIR/credits2.tga  320x686 credits
//   DIR/sleeping.mod  the music, a 4-channel ProTracker module
//   DIR/kvex.ico      the program icon, 32x32 and 16x16
// and with --icons, the same icon for the Linux desktop:
//   ICONS/kvex-N.png      N x N with alpha, N = 16, 32, 48, 64, 128, 256 (the icon theme's sizes)
//   ICONS/window_icon.inc the 64x64 image as C++ initialisers, built into the
//                         Linux program for its windows
// The same build writes the same bytes: nothing depends on time or chance.
// Each file is written whole or not at all (a working name, then renamed),
// and a failure names the file and the system's reason, exit status 1.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "content/pictures.h"
#include "content/song.h"
#include "image/tga_writer.h"
#include "platform/error_cause.h"
#include "platform/files.h"
#include "platform/standard_streams.h"
#include "shell/program_options.h"

#ifndef KVEX_FONT_DIR
#define KVEX_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace {

// The bytes written whole under the name (writeWholeFile); *why says why not.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* why)
{
  return writeWholeFile(
      path, false, [&](std::FILE* file) { return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(); },
      why);
}

// An icon image (0xAARRGGBB) as the bytes of a PNG file with alpha; empty on failure.
std::vector<uint8_t> encodePng(const Picture& icon)
{
  std::vector<uint8_t> rgba;
  for (const uint32_t p : icon.pixels)
    for (const int shift : {16, 8, 0, 24}) rgba.push_back(static_cast<uint8_t>((p >> shift) & 0xFF));
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(icon.width);
  png.height = static_cast<png_uint_32>(icon.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  std::vector<uint8_t> bytes;
  if (png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), icon.width * 4, nullptr)) {
    bytes.resize(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rgba.data(), icon.width * 4, nullptr)) bytes.clear();
  }
  png_image_free(&png);
  return bytes;
}

// The image as a C++ source fragment: its size, then its pixels 0xAARRGGBB
// from the top row, for "constexpr ... = {\n#include ...\n};".
std::vector<uint8_t> encodeInitialisers(const Picture& icon)
{
  std::string text = "// kvex-content's icon, " + std::to_string(icon.width) + "x" + std::to_string(icon.height) +
                     ": width, height, then pixels 0xAARRGGBB from the top row.\n" + std::to_string(icon.width) + ", " +
                     std::to_string(icon.height) + ",\n";
  char word[16];
  for (size_t i = 0; i < icon.pixels.size(); ++i) {
    std::snprintf(word, sizeof word, "0x%08x,", static_cast<unsigned>(icon.pixels[i]));
    text += word;
    text += (i + 1) % 8 == 0 ? '\n' : ' ';
  }
  return {text.begin(), text.end()};
}

constexpr int DESKTOP_ICON_SIZES[] = {16, 32, 48, 64, 128, 256};
constexpr int WINDOW_ICON_SIZE = 64;

int fail(const std::string& message)
{
  std::fprintf(stderr, "kvex-content: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv)
{
  keepStandardDescriptors();
  checkStandardOutputAtExit("kvex-content");
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts(versionText("kvex-content").c_str());
    return 0;
  }
  static const char USAGE[] = "usage: kvex-content --out DIR [--icons DIR]\n       kvex-content --help | --version\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  const bool icons = argc == 5 && std::strcmp(argv[3], "--icons") == 0;
  if ((argc != 3 && !icons) || std::strcmp(argv[1], "--out") != 0) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const std::string dir = argv[2];
  const std::string iconDir = icons ? argv[4] : "";
  for (const std::string& folder : {dir, iconDir}) {
    std::error_code error;
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    if (error) return fail("cannot create " + inQuotes(folder) + ": " + error.message());
  }

  const std::string fontDir = KVEX_FONT_DIR;
  Fonts fonts{openFont(fontDir + "/DejaVuSans-Bold.ttf"), openFont(fontDir + "/DejaVuSans.ttf")};
  if (!fonts.bold || !fonts.regular) return fail("cannot open the DejaVu fonts in " + inQuotes(fontDir));

  struct Output {
    const char* name;
    Picture picture;
  };
  const Output pictures[] = {
      {"amg1.tga", makeTexture()},
      {"biglogo.tga", makeBigLogo(fonts)},
      {"logo.tga", makeLogoTag(fonts)},
      {"credits2.tga", makeCredits(fonts)},
  };
  std::string why;
  const auto cannotWrite = [&](const std::string& path) { return fail("cannot write " + inQuotes(path) + ": " + why); };
  for (const Output& out : pictures) {
    const std::string path = dir + "/" + out.name;
    if (!writeTga(path, out.picture.width, out.picture.height, out.picture.pixels, &why)) return cannotWrite(path);
  }
  if (!writeBytes(dir + "/sleeping.mod", makeSong(), &why)) return cannotWrite(dir + "/sleeping.mod");
  if (!writeBytes(dir + "/kvex.ico", encodeIcon({makeIconImage(fonts, 32), makeIconImage(fonts, 16)}), &why))
    return cannotWrite(dir + "/kvex.ico");
  if (!icons) return 0;
  for (const int size : DESKTOP_ICON_SIZES) {
    const std::string path = iconDir + "/kvex-" + std::to_string(size) + ".png";
    const std::vector<uint8_t> png = encodePng(makeIconImage(fonts, size));
    if (png.empty()) return fail("cannot encode " + inQuotes(path) + " as PNG");
    if (!writeBytes(path, png, &why)) return cannotWrite(path);
  }
  if (!writeBytes(iconDir + "/window_icon.inc", encodeInitialisers(makeIconImage(fonts, WINDOW_ICON_SIZE)), &why))
    return cannotWrite(iconDir + "/window_icon.inc");
  return 0;
}
