// Where the Linux music player keeps its sound settings: a small
// key=value file under $XDG_CONFIG_HOME (default ~/.config) in the folder
// named by the registry key, "Software\Velmoria\KVEX" giving Velmoria/KVEX.
// POSIX; tunra_sdl.cpp reads and writes it.
#pragma once

#include <string>

#include "platform/tunra_sound_settings.h"
#include "platform/win32.h"

namespace tunra {

// The settings file for a root and key; empty when there is none to be had
// (another root, a key with no usable folder name, no home folder).
std::string settingsPath(HKEY root, const char* key);

// Reads the file; false, with *settings untouched, when it is missing,
// unreadable, not a regular file, too long or has a missing or bad value.
bool readSettings(const std::string& path, SoundSettings* settings);

// Writes the file through a working file of its own, flushed to the disk and
// renamed into place, making the folders it needs; false when any step
// fails, with the old file unchanged.
bool writeSettings(const std::string& path, const SoundSettings& settings);

}  // namespace tunra
