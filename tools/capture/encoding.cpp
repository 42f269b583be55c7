#include "capture/encoding.h"

namespace {

// The same thread count on every machine: x264's output depends on how many
// threads it splits the frames over (and, with a rate buffer, on how they
// meet; the party preset runs on one), and on nothing else of the machine's.
constexpr const char* ENCODER_THREADS = "8";

// How ffmpeg makes the video: the picture's codec settings, run once or as
// two passes over the same frames, and the sound's, which are joined to it.
struct Encoding {
  int passes = 1;
  std::vector<std::string> video;
  std::vector<std::string> sound;
  std::vector<std::string> join;  // the container's settings
};

Encoding encodingFor(Preset preset)
{
  Encoding e;
  switch (preset) {
  case Preset::none:
    e.video = {"-c:v", "libx264", "-preset", "fast", "-crf", "18", "-pix_fmt", "yuv420p"};
    e.sound = {"-c:a", "aac", "-b:a", "192k"};
    e.join = {"-movflags", "+faststart"};
    return e;
  case Preset::party:
    // The party rules: Main at level 4.1 or below, two passes at 8 Mbit/s or
    // more. 10 Mbit/s keeps the average above the floor over short spans too;
    // the rate buffer keeps the peaks far inside the level's 50 Mbit/s. With
    // that buffer, x264's threads (frame, slice or lookahead threads alike)
    // make its choices depend on how they meet, and two runs differ now and
    // then: it runs on one thread. ffmpeg's colour conversion runs beside it,
    // so a pass still goes at several times real time.
    e.passes = 2;
    e.video = {"-c:v", "libx264",  "-preset", "medium",   "-profile:v", "main",     "-level:v", "4.1",      "-b:v",
               "10M",  "-maxrate", "20M",     "-bufsize", "20M",        "-pix_fmt", "yuv420p",  "-threads", "1"};
    e.sound = {"-c:a", "aac", "-profile:a", "aac_low", "-b:a", "256k", "-ar", "48000", "-ac", "2"};
    break;
  case Preset::online:
    // Fixed quality: the sites encode the upload again, so it should carry
    // no visible loss of its own. CRF 18 is x264's usual "visually
    // lossless", and here each frame pixel covers 9 x 11 output pixels, so
    // its losses are smaller still. CRF 16 made the whole demo 106 Mbit/s
    // (2.9 GB), far above the 53-68 that the sites ask for at 2160 lines and
    // 60 fps; 18 makes it 85 Mbit/s (2.4 GB), 39 against 51 on the
    // rotozoomer, for no difference one can see. Preset medium:
    // at 2160 lines much of the time goes to ffmpeg's colour conversion, not
    // to x264, so medium takes only about a fifth longer than faster for a
    // smaller, better file; slow a third longer again for 5% of size.
    e.video = {"-c:v", "libx264", "-preset",  "medium",  "-profile:v", "high",
               "-crf", "18",      "-pix_fmt", "yuv420p", "-threads",   ENCODER_THREADS};
    // ffmpeg's AAC encoder spends only what the sound needs; with mid/side
    // stereo it stays near 310 kbit/s on the quieter opening. Left and right
    // coded apart, it keeps above 320 kbit/s throughout.
    e.sound = {"-c:a", "aac", "-profile:a", "aac_low", "-b:a", "384k", "-aac_ms", "0", "-ar", "48000", "-ac", "2"};
    break;
  }
  // No version strings or dates in the file: the same frames make the same bytes.
  e.join = {"-movflags", "+faststart", "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact"};
  return e;
}

// Every run's first words: only errors on its stderr, and its output written over.
std::vector<std::string> quietFfmpeg() { return {"-hide_banner", "-nostats", "-loglevel", "error", "-y"}; }

std::string ffmpegFile(const std::string& name) { return "file:" + name; }

}  // namespace

int encodingPasses(const CaptureOptions& options) { return encodingFor(options.preset).passes; }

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
