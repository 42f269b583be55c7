// The Windows program's readers against names that are no disk file, under
// Wine: a device (CON, NUL, COM1) or a folder where a picture or the module
// should be is refused as a missing file is, at once; a real picture loads.
// usage: files_wine_test.exe FOLDER PICTURE     (FOLDER: any folder; PICTURE: a TGA)
// Prints one line per case and exits 0 when every case is as expected.
#include <cstdio>
#include <string>
#include <vector>

#include "image/loader.h"
#include "platform/files.h"
#include "platform/module_file.h"

namespace {

// What loadImage does with the name: "loaded" or the error's message.
std::string loadPicture(const std::string& name)
{
  const ptc::FormatObject format(ptc::formatCreate(32, 0xFF0000u, 0xFF00u, 0xFFu, 0u));
  const ptc::SurfaceObject surface(ptc::surfaceCreate(8, 8, format.get()));
  try {
    loadImage(surface.get(), name.c_str());
  } catch (const ptc::DynamicError& e) {
    return e.message();
  }
  return "loaded";
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: files_wine_test.exe FOLDER PICTURE\n");
    return 2;
  }
  const std::string folder = argv[1], picture = argv[2];
  int wrong = 0;
  auto expect = [&](const std::string& what, const std::string& got, const std::string& expected) {
    const bool ok = got == expected;
    std::printf("%s: %s: %s\n", ok ? "PASS" : "FAIL", what.c_str(), got.c_str());
    wrong += ok ? 0 : 1;
  };
  const std::vector<std::string> notFiles = {"CON", "NUL", "\\\\.\\NUL", "COM1", folder + "\\CON", folder};
  for (const std::string& name : notFiles) {
    expect("picture " + name, loadPicture(name), "could not load image");
    std::vector<char> bytes;
    expect("module " + name, readModuleBytes(name, bytes) ? "read" : "refused", "refused");
  }
  expect("picture " + picture, loadPicture(picture), "loaded");
  return wrong == 0 ? 0 : 1;
}
