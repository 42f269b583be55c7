// Fuzzes the sound settings reader with any bytes as the settings file.
//
// The file reader and the text parser must agree (the reader refuses files
// over its size limit), a refused file must leave the settings as they were,
// and settings that are taken must write out as a text that reads back the
// same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_file.h"
#include "platform/tunra_settings_file.h"

namespace {

constexpr size_t MAX_FILE_BYTES = 4096;

tunra::SoundSettings sentinel()
{
  tunra::SoundSettings s;
  s.soundOn = false;
  s.sampleRate = 12345;
  s.interpolation = 2;
  s.stereoSeparation = 77;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const ScratchFile scratch("sound.conf");
  scratch.write(data, size);

  tunra::SoundSettings fromFile = sentinel();
  const bool read = tunra::readSettings(scratch.path, &fromFile);
  tunra::SoundSettings fromText = sentinel();
  const bool parsed = tunra::parseSettings(std::string(reinterpret_cast<const char*>(data), size), &fromText);

  check(read == (parsed && size <= MAX_FILE_BYTES));
  if (!read) check(fromFile == sentinel());
  if (!parsed) {
    check(fromText == sentinel());
    return 0;
  }
  if (read) check(fromFile == fromText);
  tunra::SoundSettings again = sentinel();
  check(tunra::parseSettings(tunra::formatSettings(fromText), &again));
  check(again == fromText);
  return 0;
}
