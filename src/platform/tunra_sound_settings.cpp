/*
 * Checks the four sound values against their ranges and turns the settings into text and back. The
 * values travel as int64_t and become a SoundSettings in settingsFromValues, which parseSettings
 * and usableSettings both go through. parseSettings also applies the same range predicates line by
 * line, so a bad value ends the reading at once. Nothing is kept between calls.
 */
#include "platform/tunra_sound_settings.h"

#include <sstream>

namespace tunra {

namespace {

constexpr int64_t MIN_SAMPLE_RATE = 8000;
constexpr int64_t MAX_SAMPLE_RATE = 192000;
constexpr int64_t MAX_SEPARATION = 200;
constexpr std::size_t MAX_DIGITS = 9;  // below 2^31: a number of the text never wraps

// A number of decimal digits only, no sign; false for anything else.
bool parseNumber(const std::string& text, int64_t* value)
{
  // Leading zeros count towards the length: 000044100 passes with nine digits, 0000044100 is
  // refused.
  if (text.empty() || text.size() > MAX_DIGITS) return false;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Digits are taken from the left: "48" gives 4, then 4 * 10 + 8 = 48.
    n = n * 10 + (c - '0');
  }
  *value = n;
  return true;
}

// The range of each value.
bool soundOk(int64_t sound) { return sound == 0 || sound == 1; }
bool rateOk(int64_t hz) { return hz >= MIN_SAMPLE_RATE && hz <= MAX_SAMPLE_RATE; }
bool interpolationOk(int64_t taps) { return taps == 1 || taps == 2 || taps == 4 || taps == 8; }
bool separationOk(int64_t percent) { return percent >= 0 && percent <= MAX_SEPARATION; }

// Dropping \r as well lets a file with CRLF line ends read the same, since getline strips only the
// \n.
std::string trim(const std::string& s)
{
  const size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const size_t end = s.find_last_not_of(" \t\r");
  // Both positions are inclusive, hence the + 1: " on" has begin 1 and end 2, so two characters.
  return s.substr(begin, end - begin + 1);
}

}  // namespace

SoundSettings standardSettings() { return SoundSettings{}; }

SoundSettings highQualitySettings()
{
  SoundSettings s;
  s.sampleRate = 48000;
  s.interpolation = 8;
  return s;
}

SoundSettings silentSettings()
{
  // The rate and filter keep their defaults because the range check covers them even with the
  // sound off.
  SoundSettings s;
  s.soundOn = false;
  return s;
}

std::optional<SoundSettings> settingsOfChoice(int choice)
{
  switch (choice) {
  case CHOICE_HIGH_QUALITY: return highQualitySettings();
  case CHOICE_STANDARD: return standardSettings();
  case CHOICE_NO_SOUND: return silentSettings();
  default: return std::nullopt;
  }
}

std::optional<SoundSettings> settingsFromValues(int64_t sound, int64_t sampleRate, int64_t interpolation,
                                                int64_t stereoSeparation)
{
  // The check must come before the casts: 4294967300 taps narrowed to a 32-bit int would become 4
  // and pass.
  if (!(soundOk(sound) && rateOk(sampleRate) && interpolationOk(interpolation) && separationOk(stereoSeparation))) {
    return std::nullopt;
  }
  // Each value is in its range now, far inside an int.
  return SoundSettings{sound == 1, static_cast<int>(sampleRate), static_cast<int>(interpolation),
                       static_cast<int>(stereoSeparation)};
}

bool usableSettings(const SoundSettings& s)
{
  return settingsFromValues(s.soundOn ? 1 : 0, s.sampleRate, s.interpolation, s.stereoSeparation).has_value();
}

// The names and the words on and off must match those parseSettings accepts, as it refuses a file
// with any other name. Values are written unchecked.
std::string formatSettings(const SoundSettings& s)
{
  std::ostringstream out;
  out << "# KVEX 2000 sound settings\n"
      << "sound=" << (s.soundOn ? "on" : "off") << "\n"
      << "rate=" << s.sampleRate << "\n"
      << "interpolation=" << s.interpolation << "\n"
      << "separation=" << s.stereoSeparation << "\n";
  return out.str();
}

bool parseSettings(const std::string& text, SoundSettings* settings)
{
  // -1: not given, which the range check refuses. A value out of its range fails at once, as a later line of
  // the same name does not make the file good.
  int64_t sound = -1, rate = -1, interpolation = -1, separation = -1;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    // A # opens a comment only at the start of a line; after a value it becomes part of the value,
    // which is then refused.
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    const std::string name = trim(line.substr(0, equals)), value = trim(line.substr(equals + 1));
    if (name == "sound") {
      if (value != "on" && value != "off") return false;
      sound = value == "on" ? 1 : 0;
    } else if (name == "rate") {
      if (!parseNumber(value, &rate) || !rateOk(rate)) return false;
    } else if (name == "interpolation") {
      if (!parseNumber(value, &interpolation) || !interpolationOk(interpolation)) return false;
    } else if (name == "separation") {
      if (!parseNumber(value, &separation) || !separationOk(separation)) return false;
    } else {
      return false;
    }
  }
  // When a name is repeated the last value wins: rate=44100 followed by rate=48000 gives 48000.
  const std::optional<SoundSettings> s = settingsFromValues(sound, rate, interpolation, separation);
  if (!s) return false;
  *settings = *s;
  return true;
}

}  // namespace tunra
