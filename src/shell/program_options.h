// What a program's entry takes from its command line before WinMain sees it:
// the viewer's long options (--aspect, --scaling), --help (-h; /? on
// Windows) and --version. The shell reads its switches as single letters
// anywhere on its line, so every long option and its value are taken out
// and the other words go to WinMain, joined with blanks; a word of the
// shell's is never read here, whatever its letters.
//
//   readProgramOptions  the words after the program's name, read
//   splitCommandLine    a Windows command line into its words
//   usageText           what --help shows
//   versionText         what --version shows
#pragma once

#include <string>
#include <vector>

#include "platform/picture_rect.h"

struct ProgramOptions {
  enum class Action { run, help, version, error };
  Action action = Action::run;
  std::string commandLine;         // the words left for the shell
  ptc::Presentation presentation;  // --aspect, --scaling; the defaults without them
  std::string error;               // with Action::error: one line, with the program's name
};

// Any word that starts with "--" is a long option: --aspect VALUE or
// --aspect=VALUE, the same for --scaling, --help, --version; any other is
// an error naming what is accepted. "-h" asks for the usage, and so does
// "/?" where windowsHelp is set. An error comes before help, help before the
// version.
ProgramOptions readProgramOptions(const std::vector<std::string>& words, bool windowsHelp = false);

// The words of a command line as Windows hands it over, split at blanks and
// tabs; quotes are kept as they stand (the shell reads letters, not words).
std::vector<std::string> splitCommandLine(const char* line);

// Where the program finds its data and keeps its sound settings, as --help
// tells it on each platform.
struct UsagePlaces {
  const char* data;
  const char* settings;
};
// The usage: the command line, the switches, the long options, the keys and
// the two places; lines end in '\n'.
std::string usageText(const UsagePlaces& places);

// "kvex2000 VERSION" for the demo; the tools pass their own name.
std::string versionText(const char* program = "kvex2000");
