#include "capture/encoding.h"

namespace {

// The same thread count on every machine: x264's output depends on how many
// threads it splits the frames over, and on nothing else of the machine's.
// Without a rate buffer its frame threads give the same bytes each run. With
// one, no threads do: frame threads plan the buffer with the sizes of the
// frames still being encoded, sliced threads (all on one frame) with the
// slices' sizes so far, as far as they have come. Two whole-demo party videos
// on 8 sliced threads differed from their first frame; on one thread they do
// not. A rate buffer therefore means one thread.
const std::vector<std::string> FRAME_THREADS = {"-threads", "8"};
const std::vector<std::string> ONE_THREAD = {"-threads", "1"};

// The colour conversion's threads: they cut the frame into bands, which
// changes none of its bytes.
constexpr const char* CONVERSION_THREADS = "4";

// The party video's average and the online video's quality (encodingFor says why).
constexpr const char* PARTY_RATE = "24M";
constexpr const char* ONLINE_CRF = "21";
// A first-pass frame, on 8 threads and faster settings, against a second-pass
// one on one thread: the whole demo's passes took 50 s and 640 s.
constexpr double PARTY_FIRST_PASS_COST = 0.08;

// RGB into the 4:2:0 picture with the BT.709 matrix at limited range, as
// players take HD video, and the stream tagged so (primaries, transfer,
// matrix, range), so that none has to guess. Black is Y 16, Cb and Cr 128;
// the chroma of each 2x2 block is taken from its own pixels across (the bars
// end on a macroblock's edge), so the bars decode to exact black but for the
// 16 columns next to the picture, which the decoder's deblocking filter and
// a player's chroma interpolation reach across.
std::vector<std::string> bt709Picture()
{
  return {"-vf",
          std::string("scale=out_color_matrix=bt709:out_range=tv:threads=") + CONVERSION_THREADS + ",format=yuv420p",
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
  std::vector<double> costs = {1.0};  // encodingPassCosts
  std::vector<std::string> video;
  std::vector<std::vector<std::string>> passVideo;  // each pass's own, after `video`; none when empty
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
    e.video = joined(std::vector<std::string>{"-c:v", "libx264", "-preset", "fast", "-crf", "18"}, bt709Picture());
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
    // 30.6 dB PSNR against our frames in 4:2:0 (kvex-video-quality; against
    // our RGB frames 26.3, where 4:2:0 itself allows no more than 28.5). A
    // key frame at least every 2 s, for seeking. The first pass only writes
    // what the frames cost, which the buffer does not change: it runs on
    // frame threads without it, about three times as fast; the second, with
    // it, on one thread.
    e.passes = 2;
    e.costs = {PARTY_FIRST_PASS_COST, 1.0};
    e.video = joined(std::vector<std::string>{"-c:v", "libx264", "-preset", "medium", "-profile:v", "main", "-level:v",
                                              "4.1", "-b:v", PARTY_RATE, "-g", "60"},
                     bt709Picture());
    e.passVideo = {FRAME_THREADS,
                   joined(std::vector<std::string>{"-maxrate", "50M", "-bufsize", "62500k"}, ONE_THREAD)};
    e.sound = {"-c:a", "aac", "-profile:a", "aac_low", "-b:a", "256k", "-ar", "48000", "-ac", "2"};
    e.join = {"-movflags", "+faststart"};
    break;
  case Preset::online:
    // For uploading: the sites encode it again, so it carries no visible
    // loss of its own, at the rate they ask for at 2160 lines and 60 fps
    // (53-68 Mbit/s). Fixed quality: CRF 18 made 85 Mbit/s with peaks of
    // 292 Mbit/s a second, CRF 21 makes 64 Mbit/s with peaks of 209, inside
    // level 5.2's 300 (5.2: 2880x2160 at 60 fps is more macroblocks a second
    // than 5.1 has). No rate buffer, so that it runs on
    // frame threads and gives the same bytes each run. The sites' layout:
    // closed GOPs of half the frame rate (a key frame every 30 frames, none
    // at scene cuts between), and no edit list: the frames' offsets may be
    // negative instead, so that the first picture is shown at 0. The sound
    // then plays its encoder's 1024 samples of priming too and comes 21 ms
    // late, as in any AAC file without an edit list: far less than one
    // notices.
    e.video = joined(std::vector<std::string>{"-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-level:v",
                                              "5.2", "-crf", ONLINE_CRF, "-g", "30", "-keyint_min", "30",
                                              "-sc_threshold", "0", "-flags", "+cgop"},
                     bt709Picture(), FRAME_THREADS);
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

std::vector<double> encodingPassCosts(const CaptureOptions& options) { return encodingFor(options.preset).costs; }

std::vector<std::string> passArguments(const CaptureOptions& options, const Layout& layout, int pass,
                                       const EncodingFiles& files)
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
  if (!e.passVideo.empty()) {
    const std::vector<std::string>& own = e.passVideo[static_cast<std::size_t>(pass)];
    a.insert(a.end(), own.begin(), own.end());
  }
  if (e.passes > 1) a.insert(a.end(), {"-pass", std::to_string(pass + 1), "-passlogfile", files.passLog});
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
  a.insert(a.end(), {"-i", ffmpegFile(files.video), "-f", "wav", "-i", ffmpegFile(files.sound), "-map", "0:v", "-map",
                     "1:a", "-c:v", "copy"});
  a.insert(a.end(), e.sound.begin(), e.sound.end());
  a.insert(a.end(), e.join.begin(), e.join.end());
  a.insert(a.end(), {"-f", "mp4", ffmpegFile(files.output)});
  return a;
}

std::vector<std::string> passLogFiles(const std::string& passLog)
{
  std::vector<std::string> files;
  for (const char* end : {"-0.log", "-0.log.mbtree", "-0.log.temp", "-0.log.mbtree.temp"})
    files.push_back(passLog + end);
  return files;
}
