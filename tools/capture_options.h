// The words of kvex-capture (kvex_capture.cpp describes them) read and
// checked: the options of a capture, or the exit status and the message it
// prints instead. Nothing here starts the demo, writes or exits.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct KeyPress {
  int code;  // capture::KEY_ESCAPE, KEY_SPACE or KEY_S
  double seconds;
};

struct CaptureOptions {
  int fps = 60;
  int scale = 4;
  std::string switches;
  std::vector<KeyPress> keys;
  std::optional<double> seconds;
  std::string out;
  std::string frames;
};

struct CaptureArguments {
  int status = -1;  // 2 when the words are refused (err then holds the message and the usage), 0 for
                    // --version (out then holds it), else -1
  std::string out, err;
  CaptureOptions options;
};

CaptureArguments readCaptureArguments(int argc, char** argv);
