// What ffmpeg is told to make a capture's video: for each preset, the
// picture's codec settings, rate control and pixel formats, the passes and
// their statistics files, the sound's codec and the container's settings,
// as the argument lists of its runs (after the program's name). A pure
// function of the options, the layout and the pass: nothing here starts a
// process, touches a file or reads a global. The video output runs them
// (video_output.cpp); the raw output writes them into its encode.sh.
//
//   EncodingFiles     the names the runs read and write, as the output chose them
//   encodingPasses    the runs over the frames: 1, or 2 for a two-pass video
//   encodingPassCosts what a frame of each pass costs, against one of the last
//   passArguments     one pass: the raw frames into the silent video
//   joinArguments     the last run: the silent video and the WAV joined, the sound encoded
//   passLogFiles      the files x264 leaves under a pass log name
#pragma once

#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/layout.h"

// Plain file names: the arguments mark each as a file for ffmpeg ("file:"),
// so that a name with a colon is no protocol and one starting with "-" no option.
struct EncodingFiles {
  std::string frames;   // the raw frames, 0x00RRGGBB words; empty: ffmpeg's standard input
  std::string passLog;  // what the first pass tells the second, the start of its files' names
  std::string video;    // the silent video of the last pass
  std::string sound;    // the WAV
  std::string output;   // the video with its sound
};

int encodingPasses(const CaptureOptions& options);

// For each pass, its time per frame over the last pass's, as measured on the
// whole demo: the progress line's estimate of the passes to come.
std::vector<double> encodingPassCosts(const CaptureOptions& options);

// Pass `pass`, from 0; a first pass of two only writes its statistics.
std::vector<std::string> passArguments(const CaptureOptions& options, const Layout& layout, int pass,
                                       const EncodingFiles& files);

std::vector<std::string> joinArguments(const CaptureOptions& options, const EncodingFiles& files);

// While x264 writes them and after.
std::vector<std::string> passLogFiles(const std::string& passLog);
