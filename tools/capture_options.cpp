/*
 * Turns the command line into capture options or a refusal. parseOptions walks the words once; a
 * failed check there or in the small parsers it calls goes through usage(), which throws a Refusal
 * that readCaptureArguments catches and turns into the status and message. Checks that weigh
 * options against each other wait until the words are all read, so the order of the options does
 * not matter to them.
 */
#include "capture_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/capture/capture.h"
#include "platform/program_options.h"

namespace {

// What is wrong with the words; readCaptureArguments turns it into the message.
struct Refusal {
  std::string problem;
};

[[noreturn]] void usage(const std::string& problem) { throw Refusal{problem}; }

long parseWhole(const char* text, long low, long high, const char* what)
{
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // strtol reports overflow only through errno, hence the reset before the call. An end still at
  // the start means no digits, and one short of the terminator means trailing text, as in "60x".
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    usage(std::string(what) + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

double parseSeconds(const char* text, const char* what)
{
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  // strtod also reads "inf" and "nan"; a NaN would slip through both range comparisons, so
  // isfinite has to catch it.
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value < 0 || value > 1e6) {
    usage(std::string(what) + " must be a number of seconds");
  }
  return value;
}

int parseKeyName(const std::string& name)
{
  std::string lower;
  for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "escape" || lower == "esc") return capture::KEY_ESCAPE;
  if (lower == "space") return capture::KEY_SPACE;
  if (lower == "s") return capture::KEY_S;
  usage("unknown key '" + name + "' (Escape, Space or S)");
}

CaptureOptions parseOptions(int argc, char** argv)
{
  CaptureOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i past the value, so the loop does not read it as an option. The next word is taken
    // whatever it looks like: "--out --fps" names the output "--fps".
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--fps") {
      options.fps = static_cast<int>(parseWhole(value(), 1, 1000, "--fps"));
    } else if (arg == "--scale") {
      options.scale = static_cast<int>(parseWhole(value(), 1, 16, "--scale"));
    } else if (arg == "--switches") {
      options.switches = value();
    } else if (arg == "--key") {
      const std::string press = value();
      const auto at = press.find('@');
      if (at == std::string::npos) usage("--key takes KEY@SECONDS, e.g. Space@12.5");
      options.keys.push_back({parseKeyName(press.substr(0, at)), parseSeconds(press.c_str() + at + 1, "--key")});
    } else if (arg == "--seconds") {
      options.seconds = parseSeconds(value(), "--seconds");
    } else if (arg == "--out") {
      options.out = value();
    } else if (arg == "--frames") {
      options.frames = value();
    } else if (arg == "--help" || arg == "-h") {
      // Help takes the path of a refusal, so it too ends with status 2 and the usage in err.
      usage("offline capture of the demo");
    } else {
      usage("unknown argument '" + arg + "'");
    }
  }
  // Equal when both are given or neither is; an empty value counts as not given.
  if (options.out.empty() == options.frames.empty()) usage("give one of --out FILE.mp4 and --frames DIR");
  // At 60 fps, 0.005 seconds is 0.3 frames and rounds to 0, which is refused; 0.01 is 0.6 and
  // rounds to 1.
  if (options.seconds && std::llround(*options.seconds * options.fps) < 1) usage("--seconds is shorter than a frame");
  const bool loops = options.switches.find('l') != std::string::npos;
  const bool escapes = std::any_of(options.keys.begin(), options.keys.end(),
                                   [](const KeyPress& k) { return k.code == capture::KEY_ESCAPE; });
  if (loops && !options.seconds && !escapes) usage("with the loop switch l the demo never ends: give --seconds");
  return options;
}

}  // namespace

CaptureArguments readCaptureArguments(int argc, char** argv)
{
  CaptureArguments r;
  if (argc == 2 && std::string(argv[1]) == "--version") {
    r.status = 0;
    r.out = ptc::versionText("kvex-capture") + "\n";
    return r;
  }
  try {
    r.options = parseOptions(argc, argv);
  } catch (const Refusal& refusal) {
    r.status = 2;
    r.err = "kvex-capture: " + refusal.problem +
            "\n"
            "usage: kvex-capture [--fps N] [--scale K] [--switches LETTERS] [--key KEY@SECONDS ...]\n"
            "                    [--seconds S] (--out FILE.mp4 | --frames DIR)\n"
            "       kvex-capture --version\n"
            "       KEY is Escape, Space or S\n";
  }
  return r;
}
