// The words of kvex-capture (kvex_capture.cpp describes them) read and
// checked: the options of a capture, or the exit status and the message it
// prints instead. Nothing here starts the demo, writes or exits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct KeyPress {
  int code;  // capture::KEY_ESCAPE, KEY_SPACE or KEY_S
  double seconds;
};

// A video made to a set of rules: its frame size, rate, scaling and encoding
// (encoding.cpp gives the encoder settings of each). Both are BT.709 and tagged so.
//   party   for the big screen and archives: 1920x1080 at 30 fps, the 4:3
//           picture (1440x1080) centred between black bars, sharp-scaled;
//           H.264 Main at level 4.1, two passes, a key frame every 2 s or
//           sooner; AAC-LC stereo 48 kHz at 256 kbit/s; the index first
//   online  for uploading to a video site: the 4:3 picture at 2880x2160,
//           60 fps, sharp-scaled; H.264 High at level 5.2 at a fixed quality,
//           closed GOPs of 30 frames, no edit list;
//           AAC-LC stereo 48 kHz at 384 kbit/s
enum class Preset { none, party, online };
inline constexpr const char* PRESET_CHOICES = "party, online";

struct CaptureOptions {
  int fps = 60;
  int scale = 4;  // with a preset, the whole factor its picture has, if any (online 9)
  Preset preset = Preset::none;
  std::string switches;
  std::vector<KeyPress> keys;
  std::optional<double> seconds;
  std::string out;
  std::string frames;
  std::string raw;  // --raw DIR
};

struct CaptureArguments {
  int status = -1;  // 2 when the words are refused (err then holds the message and the usage), 0 for
                    // --version (out then holds it), else -1
  std::string out, err;
  CaptureOptions options;
};

CaptureArguments readCaptureArguments(int argc, char** argv);

// The frames a capture makes at most: --seconds' worth, else UINT64_MAX.
uint64_t frameLimit(const CaptureOptions& options);

// The output as the words name it: --out's file, --raw's or --frames' folder.
const std::string& givenOutput(const CaptureOptions& options);
