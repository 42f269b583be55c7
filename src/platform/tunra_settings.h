// The music player's sound settings and where they are kept: a small
// key=value file under $XDG_CONFIG_HOME (default ~/.config) in the folder
// named by the registry key, "Software\Velmoria\KVEX" giving Velmoria/KVEX.
// Plain C++; the player (tunra_sdl.cpp) and its setup use it.
#pragma once

#include <string>

#include "platform/win32.h"

namespace tunra {

struct SoundSettings {
  bool soundOn = true;
  int sampleRate = 44100;       // Hz
  int interpolation = 4;        // taps of the resampling filter: 1, 2, 4 or 8
  int stereoSeparation = 40;    // percent; 100 keeps a module's hard Amiga panning
  friend bool operator==(const SoundSettings&, const SoundSettings&) = default;
};

// The choices of the sound setup.
SoundSettings standardSettings();     // 44.1 kHz, cubic
SoundSettings highQualitySettings();  // 48 kHz, 8-tap sinc
SoundSettings silentSettings();       // no sound device at all

// The settings file for a root and key; empty when there is none to be had
// (another root, a key with no usable folder name, no home folder).
std::string settingsPath(HKEY root, const char* key);

// Reads the file; false, with *settings untouched, when it is missing,
// unreadable, not a regular file, too long or has a missing or bad value.
bool readSettings(const std::string& path, SoundSettings* settings);

// Writes the file through a temporary file renamed into place, making the
// folders it needs; false when any step fails, with the old file unchanged.
bool writeSettings(const std::string& path, const SoundSettings& settings);

// The text of the file, and its reading back (false for a bad text).
std::string formatSettings(const SoundSettings& settings);
bool parseSettings(const std::string& text, SoundSettings* settings);

}  // namespace tunra
