/*
 * Sorts a program's command-line words into display options, requests for help or the version, and
 * the words left for the shell. One pass over the words collects flags and the first error, and
 * the action is chosen only after the last word. A raw Windows line has to be split into words
 * before that pass. The usage and version texts are built separately and returned as strings for
 * the caller to show.
 */
#include "shell/program_options.h"

#include <cstring>

#include "platform/error_cause.h"

#ifndef KVEX_VERSION
#error "KVEX_VERSION: the project's version, set by the build"
#endif

namespace {

constexpr const char* PROGRAM = "kvex2000";
// Quoted in the unknown-option message only; the parsing compares names on its own, so a new
// option has to be added in both places.
constexpr const char* LONG_OPTIONS = "--aspect, --scaling, --help, --version";

bool startsWith(const std::string& word, const char* prefix)
{
  // compare() cuts the count to the word's length, so a word shorter than the prefix is simply
  // unequal.
  return word.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

ProgramOptions readProgramOptions(const std::vector<std::string>& words, bool windowsHelp)
{
  ProgramOptions options;
  bool help = false, version = false;
  std::string error;
  // Keeps the first message only; parsing goes on after an error, and later ones are dropped.
  const auto fail = [&error](const std::string& message) {
    if (error.empty()) error = std::string(PROGRAM) + ": " + message;
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-h" || (windowsHelp && word == "/?")) {
      help = true;
      continue;
    }
    if (!startsWith(word, "--")) {
      if (!options.commandLine.empty()) options.commandLine += ' ';
      options.commandLine += word;
      continue;
    }
    const size_t equals = word.find('=');
    // Without '=' the position is npos and substr takes the whole word. "--aspect=4:3" has it at
    // 8: name "--aspect", value "4:3".
    const std::string name = word.substr(0, equals);
    if (name == "--help" || name == "--version") {
      if (equals != std::string::npos) fail(name + " takes no value");
      (name == "--help" ? help : version) = true;
      continue;
    }
    const bool aspect = name == "--aspect";
    if (!aspect && name != "--scaling") {
      fail("unknown option " + inQuotes(name) + " (accepted: " + LONG_OPTIONS + ")");
      continue;
    }
    const char* choices = aspect ? ptc::ASPECT_CHOICES : ptc::SCALING_CHOICES;
    std::string value;
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < words.size()) {
      // Stepping i keeps the value from the shell, which would find the switch s in "smooth". The
      // next word is taken whatever it is, even "--help".
      value = words[++i];
    } else {
      fail(name + " needs a value (accepted: " + choices + ")");
      continue;
    }
    const bool known = aspect ? ptc::readAspect(value.c_str(), &options.presentation.aspect)
                              : ptc::readScaling(value.c_str(), &options.presentation.scaling);
    if (!known) fail("unknown " + name + " " + inQuotes(value) + " (accepted: " + choices + ")");
  }
  if (!error.empty()) {
    options.action = ProgramOptions::Action::error;
    options.error = error;
  } else if (help) {
    options.action = ProgramOptions::Action::help;
  } else if (version) {
    options.action = ProgramOptions::Action::version;
  }
  return options;
}

std::vector<std::string> splitCommandLine(const char* line)
{
  std::vector<std::string> words;
  std::string word;
  // The end of the line is handled like a blank, so the last word is stored before the loop
  // breaks. Runs of blanks add no empty words: "w  f" gives "w" and "f".
  for (const char* p = line != nullptr ? line : "";; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return words;
}

std::string usageText(const UsagePlaces& places)
{
  // The choices and defaults are written out by hand here, while the error messages take theirs
  // from ptc; a changed choice needs an edit here too.
  std::string text =
      "usage: kvex2000 [SWITCHES] [--aspect 4:3|square] [--scaling sharp|integer|smooth]\n"
      "       kvex2000 --help | --version\n"
      "KVEX 2000 by Tamrel, a real-time demo.\n"
      "\n"
      "Switches, single letters anywhere on the line (\"kvex2000 w f\"):\n"
      "  w  windowed; otherwise full screen\n"
      "  t  the display at 640x480 (the picture stays 320x200)\n"
      "  s  the sound setup, even when settings are saved\n"
      "  l  loop the demo\n"
      "  f  write kvex2000.log with each effect's frame rate\n"
      "\n"
      "Display:\n"
      "  --aspect 4:3       the 4:3 screen the demo was made for (default)\n"
      "  --aspect square    16:10, square pixels\n"
      "  --scaling sharp    whole-pixel enlargement, then smooth to the size (default)\n"
      "  --scaling integer  the largest whole multiple, black borders\n"
      "  --scaling smooth   smooth straight from 320x200\n"
      "\n"
      "Keys: Escape quits, Space skips to the next effect, S shows or hides the\n"
      "small logo, Alt+Enter switches between full screen and a window.\n"
      "\n"
      "Exit code: 0 when the demo ended or was quit (the sound setup cancelled\n"
      "too), 1 when it reported an error, 2 for a bad option.\n"
      "\n";
  // Both places must be non-null, since they are appended as C strings.
  text += "Data: ";
  text += places.data;
  text += "\nSound settings: ";
  text += places.settings;
  text += "\n";
  return text;
}

std::string versionText(const char* program) { return std::string(program) + " " + KVEX_VERSION; }
