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
//   segmentFrames     the frames of each segment, encoded on its own
//   segmentRunUpFrames the frames before its own that a segment is encoded from
//   encodedFrames     the frames a pass encodes, the run-ups with them
//   passArguments     one pass of one segment: its raw frames into its silent video
//   segmentRates      each segment's rate in the last of two passes, from the first's statistics
//   segmentList       the segments' videos in order, for the joining
//   segmentNumber     a segment's number in the names of its files
//   joinArguments     the last run: the segments' videos joined with the WAV, the sound encoded
//   passLogFiles      the files x264 leaves under a pass log name
//
// A video is encoded in segments of a fixed number of frames, each from a
// key frame on by an ffmpeg of its own on one x264 thread, as many at once
// as the machine has cores: a thread of x264 gives the same bytes each run
// with a rate buffer too, and the segments' length is the preset's own, so
// the bytes do not depend on how many run at once. The segments' videos
// are joined as they are (the concat demuxer, no encoding). A party
// segment after the first is encoded from a run-up, the last frames of the
// one before, which the join leaves out, so that its rate control has
// settled by its own first frame as it has in a video of one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/layout.h"

// Plain file names: the arguments mark each as a file for ffmpeg ("file:"),
// so that a name with a colon is no protocol and one starting with "-" no option.
struct EncodingFiles {
  std::string frames;    // the raw frames, 0x00RRGGBB words; empty: ffmpeg's standard input
  std::string passLog;   // what the first pass tells the second, the start of its files' names
  std::string video;     // the silent video of the last pass
  std::string sound;     // the WAV
  std::string output;    // the video with its sound
  std::string segments;  // the list of the segments' silent videos (segmentList), which the join reads
};

int encodingPasses(const CaptureOptions& options);

// For each pass, its time per frame over the last pass's, as measured on the
// whole demo: the progress line's estimate of the passes to come.
std::vector<double> encodingPassCosts(const CaptureOptions& options);

// The frames of every segment but the last, which has those left over;
// UINT64_MAX when the video is one segment, however long.
uint64_t segmentFrames(const CaptureOptions& options);

// The frames that every segment but the first is encoded from before its
// own: the last of the segment before. Its own first frame is a key frame,
// where the join starts it (segmentList). 0: none.
uint64_t segmentRunUpFrames(const CaptureOptions& options);

// The frames each pass encodes for a video of `frames` frames: its own and
// the segments' run-ups.
double encodedFrames(const CaptureOptions& options, double frames);

// Pass `pass`, from 0, of segment `segment`, from 0; a first pass of two
// only writes its statistics. `rate`: the segment's average in bits per
// second in the last of two passes (segmentRates); 0 for the preset's own.
std::vector<std::string> passArguments(const CaptureOptions& options, const Layout& layout, int pass,
                                       const EncodingFiles& files, long rate = 0, std::size_t segment = 0);

// The rates of the segments' last pass, in bits per second, from the text of
// each segment's first-pass statistics (x264's log, a line per frame, the
// run-up's first): the whole video at the preset's average, each frame
// counted once, shared out between the segments as
// x264's two passes share it out between frames (a frame's bits grow with
// its complexity to the power 1 - qcomp), so that the busiest seconds take
// more; a segment's rate covers its run-up too. Throws when a statistics
// file holds no frame of its segment that it can read.
std::vector<long> segmentRates(const CaptureOptions& options, const std::vector<std::string>& firstPassStats);

// The concat demuxer's list of the segments' files (full names; a quote in
// one is escaped as the list's syntax asks), each after the first from the
// end of its run-up on.
std::string segmentList(const CaptureOptions& options, const std::vector<std::string>& segmentNames);

// Segment k's number in the names of its files: 0000, 0001, ...
std::string segmentNumber(std::size_t k);

std::vector<std::string> joinArguments(const CaptureOptions& options, const EncodingFiles& files);

// While x264 writes them and after.
std::vector<std::string> passLogFiles(const std::string& passLog);
