#include "capture/encoding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// One x264 thread for each segment of a preset's video: x264's output
// depends on how many threads it splits the frames over, and with a rate
// buffer no thread count but one gives the same bytes each run (frame
// threads plan the buffer with the sizes of the frames still being encoded,
// sliced threads with the slices' sizes so far, as far as they have come:
// two whole-demo party videos on 8 sliced threads differed from their first
// frame). The segments run side by side instead, one to a core.
const std::vector<std::string> ONE_THREAD = {"-threads", "1"};

// The colour conversion's threads: they cut the frame into bands, which
// changes none of its bytes. One for a segment, which shares the machine
// with the others; four for the video without a preset, in one piece.
constexpr const char* SEGMENT_CONVERSION_THREADS = "1";
constexpr const char* WHOLE_CONVERSION_THREADS = "4";

// The party video's average and the online video's quality (encodingFor says why).
constexpr long PARTY_RATE = 24000000;
constexpr const char* ONLINE_CRF = "21";
// A first-pass frame (x264's faster first-pass settings) against a
// second-pass one, both on one thread.
constexpr double PARTY_FIRST_PASS_COST = 0.3;

// The segments' length: 10 s of the party video, 5 s of the online one, a
// whole number of either's GOPs. A constant of the preset, never the
// machine's cores, so that the bytes are the same on every machine; each
// segment starts with a key frame and its own rate buffer, full. The whole
// demo is 23 party segments and 45 online ones: enough for 12 cores and
// more, and a key frame every 300 frames costs little.
constexpr uint64_t PARTY_SEGMENT_FRAMES = 300;
constexpr uint64_t ONLINE_SEGMENT_FRAMES = 300;

// The seconds of the segment before that each party segment's two passes
// run over first, then drop. x264's second pass spends less than it planned
// on its first second, before its rate control measures what the frames
// really cost: each segment's first second in the rotozoomer's busiest
// phase took 38 Mbit where its others took 46 to 55, the video's worst
// second (29.8 dB against our frames in 4:2:0, 30.5 to 31.5 around it).
// After a 2 s run-up that second has 46 Mbit and its PSNR in YUV rose by
// 0.9 dB (0.1 after a 1 s one ending on a key frame of its own); 3 s did no
// better than 2. A run-up ends on a key frame, where the join starts the
// segment (segmentList's inpoint): its frames are encoded, never shown. The
// online video's fixed quality does not depend on what came before.
constexpr int PARTY_RUN_UP_SECONDS = 2;
// The rate buffer a run-up starts with. x264 starts one 90% full; after a
// run-up the segment's first frame then finds it as full as x264 left it,
// while the joined video's buffer there is as the segment before left it:
// in the rotozoomer's busiest phase far lower, and the joined video ran 4
// Mbit dry (its frame sizes simulated at the level's 50 Mbit/s into 62.5
// Mbit, 90% full at the start). A run-up starts with the 10% x264 keeps in
// the buffer at least, as the segment before left it there at least: the
// run-up is the same frames.
constexpr const char* PARTY_RATE_BUFFER = "62500k";
constexpr const char* PARTY_RUN_UP_BUFFER = "6250k";

// RGB into the 4:2:0 picture with the BT.709 matrix at limited range, as
// players take HD video, and the stream tagged so (primaries, transfer,
// matrix, range), so that none has to guess. Black is Y 16, Cb and Cr 128;
// the chroma of each 2x2 block is taken from its own pixels across (the bars
// end on a macroblock's edge), so the bars decode to exact black but for the
// 16 columns next to the picture, which the decoder's deblocking filter and
// a player's chroma interpolation reach across.
std::vector<std::string> bt709Picture(const char* threads)
{
  return {"-vf",
          std::string("scale=out_color_matrix=bt709:out_range=tv:threads=") + threads + ",format=yuv420p",
          "-pix_fmt",
          "yuv420p",
          "-colorspace",
          "bt709",
          "-color_primaries",
          "bt709",
          "-color_trc",
          "bt709",
          "-color_range",
          "tv"};
}

template <typename... Lists> std::vector<std::string> joined(const Lists&... lists)
{
  std::vector<std::string> all;
  (all.insert(all.end(), lists.begin(), lists.end()), ...);
  return all;
}

// How ffmpeg makes the video: the picture's codec settings, run once or as
// two passes over the same frames, and the sound's, which are joined to it.
struct Encoding {
  int passes = 1;
  std::vector<double> costs = {1.0};    // encodingPassCosts
  uint64_t segmentFrames = UINT64_MAX;  // one segment, however long
  int runUpSeconds = 0;                 // segmentRunUpFrames
  long rate = 0;                        // the average of two passes, bits per second
  std::vector<std::string> video;
  std::vector<std::vector<std::string>> passVideo;  // each pass's own, after `video`; none when empty
  std::vector<std::string> runUpVideo;              // the last pass's of a segment with a run-up
  std::vector<std::string> sound;
  std::vector<std::string> join;  // the container's settings
};

// No version strings or dates in the file: the same frames make the same bytes.
const std::vector<std::string> BIT_EXACT = {"-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact"};

Encoding encodingFor(Preset preset)
{
  Encoding e;
  switch (preset) {
  case Preset::none:
    e.video = joined(std::vector<std::string>{"-c:v", "libx264", "-preset", "fast", "-crf", "18"},
                     bt709Picture(WHOLE_CONVERSION_THREADS));
    e.sound = {"-c:a", "aac", "-b:a", "192k"};
    e.join = {"-movflags", "+faststart"};
    return e;
  case Preset::party:
    // For the big screen and archives. The party rules: Main at level 4.1 or
    // below, two passes at 8 Mbit/s or more. The rate buffer is the level's
    // own (50 Mbit/s, 62.5 Mbit): the rotozoomer's busiest seconds take all
    // of it (at 10 Mbit/s on average and a 20 Mbit/s buffer they lost their
    // detail). The average lifts the seconds around them: at 16 Mbit/s the
    // busiest were at the buffer's rate already; at 24 the worst second is
    // 30.7 dB PSNR against our frames in 4:2:0 (kvex-video-quality; against
    // our RGB frames 26.3, where 4:2:0 itself allows no more than 28.6), as
    // in one piece instead of segments. A key frame at least every 2 s, for
    // seeking. The first pass only writes what the frames cost, which the
    // buffer does not change; the second keeps it. Each segment's second
    // pass has its share of the whole video's bits (segmentRates), as one
    // two-pass encoding of the whole would give it, after its run-up (see
    // PARTY_RUN_UP_SECONDS): the joined video's buffer, simulated on its
    // frame sizes, comes down to 13 Mbit of its 62.5 at the lowest.
    e.passes = 2;
    e.costs = {PARTY_FIRST_PASS_COST, 1.0};
    e.segmentFrames = PARTY_SEGMENT_FRAMES;
    e.runUpSeconds = PARTY_RUN_UP_SECONDS;
    e.rate = PARTY_RATE;
    e.video = joined(std::vector<std::string>{"-c:v", "libx264", "-preset", "medium", "-profile:v", "main", "-level:v",
                                              "4.1", "-g", "60"},
                     bt709Picture(SEGMENT_CONVERSION_THREADS), ONE_THREAD);
    e.passVideo = {{}, {"-maxrate", "50M", "-bufsize", PARTY_RATE_BUFFER}};
    e.runUpVideo = {"-rc_init_occupancy", PARTY_RUN_UP_BUFFER};
    e.sound = {"-c:a", "aac", "-profile:a", "aac_low", "-b:a", "256k", "-ar", "48000", "-ac", "2"};
    e.join = {"-movflags", "+faststart"};
    break;
  case Preset::online:
    // For uploading: the sites encode it again, so it carries no visible
    // loss of its own, at the rate they ask for at 2160 lines and 60 fps
    // (53-68 Mbit/s). Fixed quality: CRF 18 made 85 Mbit/s with peaks of
    // 292 Mbit/s a second, CRF 21 makes 64 Mbit/s with peaks of 209, inside
    // level 5.2's 300 (5.2: 2880x2160 at 60 fps is more macroblocks a second
    // than 5.1 has). No rate buffer. The sites' layout:
    // closed GOPs of half the frame rate (a key frame every 30 frames, none
    // at scene cuts between), and no edit list: the frames' offsets may be
    // negative instead, so that the first picture is shown at 0. The sound
    // then plays its encoder's 1024 samples of priming too and comes 21 ms
    // late, as in any AAC file without an edit list: far less than one
    // notices.
    e.video = joined(std::vector<std::string>{"-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-level:v",
                                              "5.2", "-crf", ONLINE_CRF, "-g", "30", "-keyint_min", "30",
                                              "-sc_threshold", "0", "-flags", "+cgop"},
                     bt709Picture(SEGMENT_CONVERSION_THREADS), ONE_THREAD);
    e.segmentFrames = ONLINE_SEGMENT_FRAMES;
    // ffmpeg's AAC encoder spends only what the sound needs; with mid/side
    // stereo it stays near 310 kbit/s on the quieter opening. Left and right
    // coded apart, it keeps above 320 kbit/s throughout.
    e.sound = {"-c:a", "aac", "-profile:a", "aac_low", "-b:a", "384k", "-aac_ms", "0", "-ar", "48000", "-ac", "2"};
    e.join = {"-movflags", "+faststart+negative_cts_offsets", "-use_editlist", "0"};
    break;
  }
  e.join = joined(e.join, BIT_EXACT);
  return e;
}

// Every run's first words: only errors on its stderr, and its output written over.
std::vector<std::string> quietFfmpeg() { return {"-hide_banner", "-nostats", "-loglevel", "error", "-y"}; }

std::string ffmpegFile(const std::string& name) { return "file:" + name; }

}  // namespace

int encodingPasses(const CaptureOptions& options) { return encodingFor(options.preset).passes; }

uint64_t segmentFrames(const CaptureOptions& options) { return encodingFor(options.preset).segmentFrames; }

std::vector<double> encodingPassCosts(const CaptureOptions& options) { return encodingFor(options.preset).costs; }

uint64_t segmentRunUpFrames(const CaptureOptions& options)
{
  return static_cast<uint64_t>(encodingFor(options.preset).runUpSeconds) * static_cast<uint64_t>(options.fps);
}

double encodedFrames(const CaptureOptions& options, double frames)
{
  const uint64_t length = segmentFrames(options), runUp = segmentRunUpFrames(options);
  if (runUp == 0 || !(frames > 0)) return frames;
  const double later = std::ceil(frames / static_cast<double>(length)) - 1;
  return frames + static_cast<double>(runUp) * later;
}

std::vector<std::string> passArguments(const CaptureOptions& options, const Layout& layout, int pass,
                                       const EncodingFiles& files, long rate, std::size_t segment)
{
  const Encoding e = encodingFor(options.preset);
  std::vector<std::string> a = quietFfmpeg();
  // 0x00RRGGBB words are the bytes B, G, R, 0 on a little-endian machine: ffmpeg's bgr0.
  a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "bgr0", "-video_size",
                     std::to_string(layout.width) + "x" + std::to_string(layout.height), "-framerate",
                     std::to_string(options.fps), "-i", files.frames.empty() ? "pipe:0" : ffmpegFile(files.frames)});
  // ffmpeg reads its inputs on threads of their own only when it has more
  // than one: with a second, silent one that is never used, the frames are
  // read beside the colour conversion and the encoding instead of between
  // them. That matters most from a pipe, read a piece at a time.
  a.insert(a.end(), {"-f", "lavfi", "-t", "0.01", "-i", "anullsrc", "-map", "0:v"});
  a.insert(a.end(), e.video.begin(), e.video.end());
  const bool runUp = segment > 0 && e.runUpSeconds > 0;
  // The first frame after a run-up is a key frame, wherever x264 put the ones before.
  if (runUp) a.insert(a.end(), {"-force_key_frames", "expr:eq(n," + std::to_string(segmentRunUpFrames(options)) + ")"});
  if (!e.passVideo.empty()) {
    const std::vector<std::string>& own = e.passVideo[static_cast<std::size_t>(pass)];
    a.insert(a.end(), own.begin(), own.end());
  }
  if (runUp && pass + 1 == e.passes) a.insert(a.end(), e.runUpVideo.begin(), e.runUpVideo.end());
  if (e.passes > 1) {
    const long bits = pass + 1 == e.passes && rate > 0 ? rate : e.rate;
    a.insert(a.end(), {"-b:v", std::to_string(bits), "-pass", std::to_string(pass + 1), "-passlogfile", files.passLog});
  }
  if (pass + 1 < e.passes) {
    a.insert(a.end(), {"-f", "null", "-"});
  } else {
    a.insert(a.end(), {"-f", "mp4", ffmpegFile(files.video)});
  }
  return a;
}

std::vector<std::string> joinArguments(const CaptureOptions& options, const EncodingFiles& files)
{
  const Encoding e = encodingFor(options.preset);
  std::vector<std::string> a = quietFfmpeg();
  a.insert(a.end(), {"-f", "concat", "-safe", "0", "-i", ffmpegFile(files.segments), "-f", "wav", "-i",
                     ffmpegFile(files.sound), "-map", "0:v", "-map", "1:a", "-c:v", "copy"});
  a.insert(a.end(), e.sound.begin(), e.sound.end());
  a.insert(a.end(), e.join.begin(), e.join.end());
  a.insert(a.end(), {"-f", "mp4", ffmpegFile(files.output)});
  return a;
}

namespace {

// A frame of a first pass as x264's statistics give it: its type and
// quantiser, and the bits of its texture, motion vectors and the rest.
struct FirstPassFrame {
  char type;
  double qscale, tex, mv, misc;
};

// A line's field NAME:VALUE (after a space), or NaN.
double field(const std::string& line, const char* name)
{
  const std::size_t at = line.find(std::string(" ") + name + ":");
  if (at == std::string::npos) return NAN;
  const char* start = line.c_str() + at + std::strlen(name) + 2;
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  return end == start ? NAN : value;
}

std::vector<FirstPassFrame> firstPassFrames(const std::string& stats)
{
  std::vector<FirstPassFrame> frames;
  std::istringstream lines(stats);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t type = line.find(" type:");
    const double q = field(line, "q"), tex = field(line, "tex"), mv = field(line, "mv"), misc = field(line, "misc");
    if (type == std::string::npos || type + 6 >= line.size() || !std::isfinite(q) || !std::isfinite(tex) ||
        !std::isfinite(mv) || !std::isfinite(misc)) {
      continue;
    }
    // x264's quantiser scale of a QP.
    frames.push_back({line[type + 6], 0.85 * std::exp2((q - 12.0) / 6.0), tex, mv, misc});
  }
  return frames;
}

// x264's rate control: the second pass gives each frame the quantiser
// complexity^(1 - qcomp) / rateFactor (I frames theirs over ipratio, B frames
// times pbratio), and a frame's bits follow from the first pass's at its own
// quantiser as below.
constexpr double QCOMP = 0.6, IP_RATIO = 1.4, PB_RATIO = 1.3;

double bitsAt(const FirstPassFrame& f, double qscale)
{
  qscale = std::max(qscale, 0.1);
  return (f.tex + 0.1) * std::pow(f.qscale / qscale, 1.1) +
         f.mv * std::pow(std::max(f.qscale, 1.0) / std::max(qscale, 1.0), 0.5) + f.misc;
}

double secondPassBits(const FirstPassFrame& f, double rateFactor)
{
  // Its bits at quantiser scale 1.
  const double complexity = (f.tex + 0.1) * std::pow(f.qscale, 1.1) + f.mv * std::sqrt(std::max(f.qscale, 1.0));
  double q = std::pow(std::max(complexity, 1.0), 1 - QCOMP) / rateFactor;
  if (f.type == 'I' || f.type == 'i') q /= IP_RATIO;
  if (f.type == 'B' || f.type == 'b') q *= PB_RATIO;
  return bitsAt(f, q);
}

}  // namespace

std::vector<long> segmentRates(const CaptureOptions& options, const std::vector<std::string>& firstPassStats)
{
  const Encoding e = encodingFor(options.preset);
  // Every segment but the first begins with its run-up: the frames of the
  // one before, which are in the whole once.
  const std::size_t runUp = static_cast<std::size_t>(segmentRunUpFrames(options));
  std::vector<std::vector<FirstPassFrame>> segments;
  double frames = 0;
  for (const std::string& stats : firstPassStats) {
    const std::size_t own = segments.empty() ? 0 : runUp;
    segments.push_back(firstPassFrames(stats));
    if (segments.back().size() <= own)
      throw std::runtime_error("a first pass's statistics hold no frame of its segment");
    frames += static_cast<double>(segments.back().size() - own);
  }
  const double wanted = static_cast<double>(e.rate) * frames / options.fps;
  auto total = [&](double rateFactor) {
    double bits = 0;
    for (std::size_t k = 0; k < segments.size(); ++k)
      for (std::size_t i = k == 0 ? 0 : runUp; i < segments[k].size(); ++i)
        bits += secondPassBits(segments[k][i], rateFactor);
    return bits;
  };
  // The bits grow with the rate factor: halved into the one that gives the whole its average.
  double low = 1e-9, high = 1e9;
  for (int i = 0; i < 200; ++i) {
    const double middle = std::sqrt(low * high);
    (total(middle) < wanted ? low : high) = middle;
  }
  // A segment's rate covers its run-up too, at the same rate factor.
  std::vector<long> rates;
  for (const auto& segment : segments) {
    double bits = 0;
    for (const FirstPassFrame& f : segment) bits += secondPassBits(f, low);
    // In kbit/s: the figure is the same on every machine that parses the same statistics.
    rates.push_back(1000 * std::lround(bits * options.fps / static_cast<double>(segment.size()) / 1000));
  }
  return rates;
}

std::string segmentNumber(std::size_t k)
{
  char number[32];
  std::snprintf(number, sizeof number, "%04zu", k);
  return number;
}

std::string segmentList(const CaptureOptions& options, const std::vector<std::string>& segmentNames)
{
  const int runUp = encodingFor(options.preset).runUpSeconds;
  std::string list = "ffconcat version 1.0\n";
  for (std::size_t k = 0; k < segmentNames.size(); ++k) {
    list += "file '";
    for (const char c : segmentNames[k]) list += c == '\'' ? std::string("'\\''") : std::string(1, c);
    list += "'\n";
    // From the key frame after its run-up on: the concat demuxer starts the segment there, in whole seconds.
    if (k > 0 && runUp > 0) list += "inpoint " + std::to_string(runUp) + "\n";
  }
  return list;
}

std::vector<std::string> passLogFiles(const std::string& passLog)
{
  std::vector<std::string> files;
  for (const char* end : {"-0.log", "-0.log.mbtree", "-0.log.temp", "-0.log.mbtree.temp"})
    files.push_back(passLog + end);
  return files;
}
