/*
 * Turns the command line into checked CaptureOptions, or into an exit status and the text to
 * print. parseOptions takes the words from left to right, then makes the checks that need several
 * of them together: preset against rate and scale, the single output, the length, the loop switch.
 * A word it cannot take is thrown as a Refusal and a call for help as HelpAsked;
 * readCaptureArguments catches both and makes the text from them. frameLimit and givenOutput are
 * meant for options that passed these checks.
 */
#include "capture/capture_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/capture/capture.h"
#include "platform/error_cause.h"
#include "shell/program_options.h"

namespace {

// What is wrong with the words; readCaptureArguments turns it into the message.
struct Refusal {
  std::string problem;
};

// Callers count on its not returning: parseKeyName ends with it, and parseOptions reads the preset
// right after the test that calls it.
[[noreturn]] void usage(const std::string& problem) { throw Refusal{problem}; }

// --help or -h among the words.
struct HelpAsked {};

// Printed after each refusal as well as for --help. The presets' sizes and rates are plain text
// here and have to change together with applyPreset.
const char* const USAGE =
    "usage: kvex-capture [--preset NAME | --fps N --scale K] [--switches LETTERS]\n"
    "                    [--key KEY@SECONDS ...] [--seconds S] (--out FILE.mp4 | --frames DIR | --raw DIR)\n"
    "       kvex-capture --help | --version\n"
    "       NAME is party: for the big screen and archives (1920x1080, 30 fps, two-pass H.264 Main 4.1),\n"
    "            or online: for uploading to a video site, which encodes it again\n"
    "            (2880x2160, 60 fps, H.264 High 5.2 at about 60 Mbit/s, too heavy for most laptops to play)\n"
    "       KEY is Escape, Space or S\n"
    "       --out encodes a preset's video in segments of 300 frames, each by an ffmpeg of its own,\n"
    "            as many at once as there are cores (KVEX_CAPTURE_JOBS=N: N), then joins them; the bytes\n"
    "            are the same whatever the cores. Its working folder FILE.part holds the demo's frames:\n"
    "            about 256 KB a frame (1.7 GB for the whole party video, 3.4 GB for the online one)\n"
    "       --raw DIR writes the frames as they go to ffmpeg (compressed by zstd, a file a segment),\n"
    "            the sound, and encode.sh, the ffmpeg commands of --out on them\n";

// strtol sets errno only on failure, so it is cleared first. An empty text leaves end at its
// start, and "30fps" leaves it on the f; both are refused, as is 1001 for --fps. The callers'
// bounds are small enough for the cast to int to lose nothing.
long parseWhole(const char* text, long low, long high, const char* what)
{
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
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
  // isfinite is needed for "nan", which strtod accepts and which would pass both comparisons. The
  // upper bound keeps seconds times fps, at most 1e9, well within what llround can return.
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value < 0 || value > 1e6) {
    usage(std::string(what) + " must be a number of seconds");
  }
  return value;
}

int parseKeyName(const std::string& name)
{
  std::string lower;
  // tolower is undefined for negative values, which a plain char can have, hence the cast to
  // unsigned char.
  for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "escape" || lower == "esc") return capture::KEY_ESCAPE;
  if (lower == "space") return capture::KEY_SPACE;
  if (lower == "s") return capture::KEY_S;
  usage("unknown key " + inQuotes(name) + " (Escape, Space or S)");
}

std::optional<Preset> presetNamed(const std::string& name)
{
  if (name == "party") return Preset::party;
  if (name == "online") return Preset::online;
  return std::nullopt;
}

// A --fps or --scale given again: the same value once more is taken, another is refused.
int given(const std::optional<int>& before, int value, const char* option)
{
  // "--fps 30 --fps 30" passes; "--fps 30 --fps 60" is refused as "--fps 60 contradicts --fps 30".
  if (before && *before != value) {
    usage(std::string(option) + " " + std::to_string(value) + " contradicts " + option + " " + std::to_string(*before));
  }
  return value;
}

// The preset's own rate and scale, and a given --fps or --scale that says otherwise refused.
void applyPreset(CaptureOptions& options, const std::string& name, std::optional<int> fps, std::optional<int> scale)
{
  // Called with a preset set, so whatever is not party is online. fps and scale come as optionals
  // because the defaults in options, 60 and 4, would look like words the user gave.
  const bool party = options.preset == Preset::party;
  const int presetFps = party ? 30 : 60;
  if (fps && *fps != presetFps) {
    usage("--fps " + std::to_string(*fps) + " contradicts --preset " + name + ", which is " +
          std::to_string(presetFps) + " fps");
  }
  if (party && scale) {
    usage("--scale " + std::to_string(*scale) +
          " contradicts --preset party, whose 4:3 picture is 1440x1080, sharp-scaled, in a 1920x1080 frame "
          "(no whole scale)");
  }
  if (!party && scale && *scale != 9) {
    usage("--scale " + std::to_string(*scale) + " contradicts --preset online, whose picture is 2880x2160 (--scale 9)");
  }
  options.fps = presetFps;
  // The picture's width over the demo's 320 columns: 2880 / 320 is 9, but 1440 / 320 is 4.5, no
  // whole factor, so party has 0.
  options.scale = party ? 0 : 9;
}

CaptureOptions parseOptions(int argc, char** argv)
{
  CaptureOptions options;
  std::optional<int> fps, scale;
  std::string presetName;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i on, so the loop does not read the value as an option. The next word is taken
    // whatever it looks like: "--out --raw" names a file "--raw".
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--fps") {
      fps = given(fps, static_cast<int>(parseWhole(value(), 1, 1000, "--fps")), "--fps");
      options.fps = *fps;
    } else if (arg == "--scale") {
      scale = given(scale, static_cast<int>(parseWhole(value(), 1, 16, "--scale")), "--scale");
      options.scale = *scale;
    } else if (arg == "--preset") {
      const std::string name = value();
      const std::optional<Preset> preset = presetNamed(name);
      if (!preset) usage("unknown preset " + inQuotes(name) + " (" + PRESET_CHOICES + ")");
      if (options.preset != Preset::none && *preset != options.preset) {
        usage("--preset " + name + " contradicts --preset " + presetName);
      }
      presetName = name;
      options.preset = *preset;
    } else if (arg == "--switches") {
      // Given again, the last one counts, as with --seconds and the outputs; each --key adds a
      // press instead.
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
    } else if (arg == "--raw") {
      options.raw = value();
    } else if (arg == "--help" || arg == "-h") {
      // Ends the reading here: a bad word before it is refused first, one after it is not looked
      // at.
      throw HelpAsked{};
    } else {
      usage("unknown argument " + inQuotes(arg));
    }
  }
  // After the loop, so that --preset and --fps may come in either order, and before the length
  // check, which needs the final rate.
  if (options.preset != Preset::none) applyPreset(options, presetName, fps, scale);
  // An empty value counts as an output not given.
  const int outputs = int{!options.out.empty()} + int{!options.frames.empty()} + int{!options.raw.empty()};
  if (outputs != 1) usage("give one of --out FILE.mp4, --frames DIR and --raw DIR");
  // Rounded as in frameLimit: 0.01 s is 0.6 of a frame at 60 fps and counts as one, but 0.3 at 30
  // fps, which is none and refused.
  if (options.seconds && std::llround(*options.seconds * options.fps) < 1) usage("--seconds is shorter than a frame");
  const bool loops = options.switches.find('l') != std::string::npos;
  const bool escapes = std::any_of(options.keys.begin(), options.keys.end(),
                                   [](const KeyPress& k) { return k.code == capture::KEY_ESCAPE; });
  // Without --seconds frameLimit sets no real bound, so a looping demo needs an Escape among the
  // keys to end.
  if (loops && !options.seconds && !escapes) usage("with the loop switch l the demo never ends: give --seconds");
  return options;
}

}  // namespace

CaptureArguments readCaptureArguments(int argc, char** argv)
{
  CaptureArguments r;
  // Taken only as the sole word; beside others it reaches parseOptions and is refused as unknown.
  if (argc == 2 && std::string(argv[1]) == "--version") {
    r.status = 0;
    r.out = versionText("kvex-capture") + "\n";
    return r;
  }
  try {
    // When this throws, r.options keeps its defaults; when it does not, status stays -1, the sign
    // to go on with the capture.
    r.options = parseOptions(argc, argv);
  } catch (const HelpAsked&) {
    r.status = 0;
    r.out = std::string("kvex-capture: offline capture of the demo\n") + USAGE;
  } catch (const Refusal& refusal) {
    r.status = 2;
    r.err = "kvex-capture: " + refusal.problem + "\n" + USAGE;
  }
  return r;
}

uint64_t frameLimit(const CaptureOptions& options)
{
  // 12.5 s at 30 fps is 375 frames. Options that passed parseOptions give at least 1.
  return options.seconds ? static_cast<uint64_t>(std::llround(*options.seconds * options.fps)) : UINT64_MAX;
}

const std::string& givenOutput(const CaptureOptions& options)
{
  // Exactly one of the three is set after parseOptions, so the order of the tests does not matter.
  // The reference is into options, which has to outlive it.
  return !options.out.empty() ? options.out : !options.raw.empty() ? options.raw : options.frames;
}
