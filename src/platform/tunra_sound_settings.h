// The music player's sound settings as every player keeps them: the record,
// the setup's three choices, the range each value may take, and the settings
// as text. Plain C++ for every target; where a player keeps them is its own
// (a file on Linux, tunra_settings_file.h; the registry on Windows;
// localStorage on a web page).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tunra {

struct SoundSettings {
  bool soundOn = true;
  int sampleRate = 44100;     // Hz
  int interpolation = 4;      // taps of the resampling filter: 1, 2, 4 or 8
  int stereoSeparation = 40;  // percent; 100 keeps a module's hard Amiga panning
  friend bool operator==(const SoundSettings&, const SoundSettings&) = default;
};

// The choices of the sound setup.
SoundSettings standardSettings();     // 44.1 kHz, cubic
SoundSettings highQualitySettings();  // 48 kHz, 8-tap sinc
SoundSettings silentSettings();       // no sound device at all

// The setup's answers by number, in the order its buttons stand (the web
// page's start screen gives these numbers too), and the settings each stands
// for: nothing for Cancel or any other number.
enum SetupChoice { CHOICE_HIGH_QUALITY = 1, CHOICE_STANDARD, CHOICE_NO_SOUND, CHOICE_CANCEL };
std::optional<SoundSettings> settingsOfChoice(int choice);

// The ranges of the saved values, the one check every player makes of them:
// sound 1 (on) or 0 (off), a rate of 8000 to 192000 Hz, 1, 2, 4 or 8 taps, a
// separation of 0 to 200 percent. The settings of four such values; nothing
// when one is out of its range. The values are as wide as a registry DWORD
// or nine decimal digits, so that none wraps before it is checked.
std::optional<SoundSettings> settingsFromValues(int64_t sound, int64_t sampleRate, int64_t interpolation,
                                                int64_t stereoSeparation);
// True when every value of the settings lies in its range.
bool usableSettings(const SoundSettings& settings);

// The settings as the text of a settings file (key=value lines), and its
// reading back: false, with *settings untouched, for a text with a missing,
// unknown or out-of-range value.
std::string formatSettings(const SoundSettings& settings);
bool parseSettings(const std::string& text, SoundSettings* settings);

}  // namespace tunra
