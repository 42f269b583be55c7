// kvex-content: writes the demo's pictures, music and icon, all made in code.
//
// usage: kvex-content --out DIR
//   DIR/amg1.tga      512x512 rotozoom texture, seamless
//   DIR/biglogo.tga   418x266 title logo
//   DIR/logo.tga      86x47 corner tag, keyed by its green channel
//   DIR/credits2.tga  320x686 credits
//   DIR/sleeping.mod  the music, a 4-channel ProTracker module
//   DIR/kvex.ico      the program icon, 32x32 and 16x16
// The same build writes the same bytes: nothing depends on time or chance.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "content/pictures.h"
#include "content/song.h"
#include "image/tga_writer.h"

#ifndef KVEX_FONT_DIR
#define KVEX_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace {

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

int fail(const std::string& message)
{
  std::fprintf(stderr, "kvex-content: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 3 || std::strcmp(argv[1], "--out") != 0) {
    std::fprintf(stderr, "usage: kvex-content --out DIR\n");
    return 2;
  }
  const std::string dir = argv[2];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error)
    return fail("cannot create " + dir + ": " + error.message());

  const std::string fontDir = KVEX_FONT_DIR;
  Fonts fonts{openFont(fontDir + "/DejaVuSans-Bold.ttf"), openFont(fontDir + "/DejaVuSans.ttf")};
  if (!fonts.bold || !fonts.regular)
    return fail("cannot open the DejaVu fonts in " + fontDir);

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
  for (const Output& out : pictures)
    if (!writeTga(dir + "/" + out.name, out.picture.width, out.picture.height, out.picture.pixels))
      return fail(std::string("cannot write ") + out.name);
  if (!writeBytes(dir + "/sleeping.mod", makeSong()))
    return fail("cannot write sleeping.mod");
  if (!writeBytes(dir + "/kvex.ico", encodeIcon({makeIconImage(fonts, 32), makeIconImage(fonts, 16)})))
    return fail("cannot write kvex.ico");
  return 0;
}
