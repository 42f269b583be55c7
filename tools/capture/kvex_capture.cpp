// kvex-capture: the demo rendered offline, frame by frame, to a video with its music.
//
// usage: kvex-capture [--preset NAME | --fps N --scale K] [--switches LETTERS]
//                     [--key KEY@SECONDS ...] [--seconds S] (--out FILE.mp4 | --frames DIR | --raw DIR)
//        kvex-capture --version
//
// Runs the demo's own WinMain and main loop on the capture console and music
// player: every frame is drawn at exactly frame / fps seconds of demo time,
// whatever the machine's speed, and the music is rendered in step with it.
//   --preset NAME      a video to a set of rules (capture_options.h):
//                      party   for the big screen and archives: 1920x1080
//                              30 fps, the 4:3 picture between black bars,
//                              two-pass H.264 Main 4.1
//                      online  for uploading: 2880x2160 60 fps, H.264 High 5.2
//                              at a fixed quality, about 60 Mbit/s
//                      Both scale sharply, as the live display does. A --fps
//                      or --scale that says otherwise is refused, and so is
//                      a second --preset, --fps or --scale that contradicts the first.
//   --fps N            frames per second of the video (default 60)
//   --scale K          each frame scaled by K to the 4:3 shape, nearest
//                      neighbour: 320x200 becomes 320K x 240K (default 4)
//   --switches LETTERS the demo's command line (l loops, with --seconds)
//   --key KEY@SECONDS  presses Escape, Space or S at that second of the demo
//   --seconds S        stops after S seconds of video
//   --out FILE.mp4     H.264 and AAC through Debian's ffmpeg program
//   --frames DIR       DIR/frame000000.png ... and DIR/audio.wav
//   --raw DIR          DIR/video0000.raw.zst, ..., the frames of each
//                      segment as --out hands them to ffmpeg (compressed by
//                      zstd), DIR/audio.wav, and DIR/encode.sh, --out's
//                      ffmpeg commands on them (for timing ffmpeg alone)
//   --segment-rates PRESET STATS...
//                      (not in the usage; for encode.sh) the rate of each
//                      segment's last pass from the first passes' statistics
//
// --out runs the demo once and appends its frames (320x200, 256000 bytes
// each) to a file in its working folder: the folder needs about 256 KB a
// frame, and room for the video twice. The video is encoded beside the demo
// in segments of the preset's fixed length (encoding.h), each from a key
// frame on by an ffmpeg of its own on one x264 thread, as many at once as
// the machine has cores (the environment's KVEX_CAPTURE_JOBS=N says N), and
// the segments are joined as they are at the end. Of two passes, every
// segment's first runs first, then each segment's second at its share of
// the whole video's rate.
// The data folder is found as the demo finds it. Progress goes to stderr:
// "frame N of M" about once a second while the demo runs, then the share
// of the encoding done (every pass of every segment), with the time the
// whole job still takes. The result appears under its name only when the
// capture has succeeded; until then it is made in a working folder of its own beside it, with the encoder's pass logs;
// the folder it goes into must be there (none is made). Ctrl-C, SIGTERM and the terminal closing (SIGHUP) stop it
// within a second, whatever ffmpeg does, and leave nothing behind; its
// ffmpeg ends with it, also when it is killed outright. A failure names its
// cause: the system's reason, or ffmpeg's last lines and how it ended.
// Exit status 0; 1 when the capture failed, 2 for bad arguments, 128 + N
// when signal N stopped it.
//
// Two runs with the same words make the same bytes with the same ffmpeg, a
// preset's video whatever the machine's cores and KVEX_CAPTURE_JOBS: the
// segments' length is the preset's own, each x264 runs on one thread, and
// the file holds no dates or versions of the muxer.
//
// Its parts, a file each beside this one: capture_options (the words),
// layout and scaler (the output's frames), passes (the demo run once per
// pass), frame_writer (the frames handed to the output on a thread of their
// own), output with video_output, raw_output and frames_output, and
// working_folder (where they write, and how they give up), encoding (what
// ffmpeg is told), ffmpeg_run (the ffmpeg process), wav_writer, progress
// (stderr) and stop_signals.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/encoding.h"
#include "capture/layout.h"
#include "capture/output.h"
#include "capture/passes.h"
#include "capture/progress.h"
#include "capture/stop_signals.h"
#include "platform/standard_streams.h"

namespace {

// The output made whole under its name; the failure, empty when none.
std::string finish(Output& output, const CaptureOptions& options, Progress& progress)
{
  const auto began = Progress::Clock::now();
  std::string failure;
  try {
    progress.finishing(givenOutput(options));
    output.finish();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  progress.addWriting(Progress::Clock::now() - began);
  return failure;
}

// kvex-capture --segment-rates PRESET STATS...: the rate of each segment's
// last pass from the first passes' statistics files, a line each, as --out
// gives them (for --raw's encode.sh; not in the usage).
int segmentRatesOf(int argc, char** argv)
{
  std::vector<std::string> words = {argv[0], "--preset", argc > 2 ? argv[2] : "", "--out", "-.mp4"};
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  const CaptureArguments preset = readCaptureArguments(static_cast<int>(pointers.size()), pointers.data());
  if (preset.status >= 0 || encodingPasses(preset.options) < 2 || argc < 4) {
    std::fprintf(stderr,
                 "kvex-capture: --segment-rates takes a preset of two passes and its first passes' statistics\n");
    return 2;
  }
  try {
    std::vector<std::string> stats;
    for (int i = 3; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (!in) throw std::runtime_error(std::string("cannot read '") + argv[i] + "'");
      stats.push_back(text.str());
    }
    for (const long rate : segmentRates(preset.options, stats)) std::printf("%ld\n", rate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvex-capture: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  keepStandardDescriptors();
  checkStandardOutputAtExit("kvex-capture");
  if (argc > 1 && std::strcmp(argv[1], "--segment-rates") == 0) return segmentRatesOf(argc, argv);
  const CaptureArguments arguments = readCaptureArguments(argc, argv);
  if (arguments.status >= 0) {
    std::fputs(arguments.out.c_str(), stdout);
    std::fputs(arguments.err.c_str(), stderr);
    return arguments.status;
  }
  const CaptureOptions& options = arguments.options;
  catchStopSignals();

  const Layout layout = layoutFor(options);
  Progress progress(options);
  std::unique_ptr<Output> output;
  try {
    output = openOutput(options, layout, progress);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvex-capture: %s\n", e.what());
    return 1;
  }

  const PassesRun run = runPasses(options, layout, *output, progress);
  std::string failure = run.failure;
  if (failure.empty() && !interrupted) failure = finish(*output, options, progress);
  if (interrupted || !failure.empty()) {
    output.reset();  // one that has not finished gives up: what it runs stops, its working folder goes
    if (interrupted) {
      std::fprintf(stderr, "kvex-capture: interrupted; nothing written\n");
      return 128 + interrupted;
    }
    std::fprintf(stderr, "kvex-capture: %s\nkvex-capture: nothing written\n", failure.c_str());
    return 1;
  }
  progress.report(run.frames);
  return 0;
}
