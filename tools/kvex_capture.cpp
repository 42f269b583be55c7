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
//                      party   1920x1080 30 fps, the 4:3 picture between black
//                              bars, two-pass H.264 Main 4.1, for the big screen
//                      online  2880x2160 60 fps, H.264 High at fixed quality
//                      Both scale sharply, as the live display does. A --fps
//                      or --scale that says otherwise is refused.
//   --fps N            frames per second of the video (default 60)
//   --scale K          each frame scaled by K to the 4:3 shape, nearest
//                      neighbour: 320x200 becomes 320K x 240K (default 4)
//   --switches LETTERS the demo's command line (l loops, with --seconds)
//   --key KEY@SECONDS  presses Escape, Space or S at that second of the demo
//   --seconds S        stops after S seconds of video
//   --out FILE.mp4     H.264 and AAC through Debian's ffmpeg program
//   --frames DIR       DIR/frame000000.png ... and DIR/audio.wav
//   --raw DIR          DIR/video.raw, the frames as --out hands them to
//                      ffmpeg, DIR/audio.wav, and DIR/encode.sh, --out's
//                      ffmpeg commands on them (for timing ffmpeg alone)
// The data folder is found as the demo finds it. Progress goes to stderr:
// "frame N of M" about once a second, for each pass of a two-pass video, and
// at the end of each. The result appears under its name only when the capture
// has succeeded; until then it is made in a working folder of its own beside
// it, with the encoder's pass logs. Ctrl-C, SIGTERM
// and the terminal closing (SIGHUP) stop it and leave nothing behind; its
// ffmpeg ends with it, also when it is killed outright. Exit status 0; 1 when
// the capture failed, 2 for bad arguments, 128 + N when signal N stopped it.
//
// Two runs with the same words make the same bytes with the same ffmpeg: x264
// runs on a fixed number of threads, and the file holds no dates or versions
// of the muxer.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture_options.h"
#include "effects/effects.h"
#include "platform/capture/capture.h"
#include "platform/files.h"
#include "platform/picture_fit.h"
#include "platform/picture_rect.h"
#include "platform/win32.h"
#include "platform/win32_core.h"
#include "shell/clock.h"
#include "shell/sequence.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int CHANNELS = 2;

// The signal that stopped the capture; 0 while none has come.
volatile sig_atomic_t interrupted = 0;
void onSignal(int number) { interrupted = number; }

// ---------------------------------------------------------------- WAV

// 16-bit stereo PCM; the sizes in the header are written when it is closed.
class WavWriter {
public:
  WavWriter(const std::string& path, int sampleRate)
      : file_(createNewFile(path)), rate_(static_cast<uint32_t>(sampleRate))
  {
    if (file_ == nullptr) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    writeHeader(0);
  }
  ~WavWriter()
  {
    if (file_ != nullptr) std::fclose(file_);
  }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void append(const std::vector<int16_t>& samples)
  {
    // The file is little-endian, as is every machine this runs on.
    if (std::fwrite(samples.data(), sizeof(int16_t), samples.size(), file_) != samples.size()) failed();
    bytes_ += samples.size() * sizeof(int16_t);
  }

  void close()
  {
    if (bytes_ > 0xFFFFFFFFu - 36u) throw std::runtime_error("the sound is too long for a WAV file");
    if (std::fseek(file_, 0, SEEK_SET) != 0) failed();
    writeHeader(static_cast<uint32_t>(bytes_));
    const int status = std::fclose(file_);
    file_ = nullptr;
    if (status != 0) failed();
  }

private:
  void writeHeader(uint32_t dataBytes)
  {
    uint8_t h[44];
    auto put16 = [&](int at, uint32_t v) {
      h[at] = static_cast<uint8_t>(v);
      h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
      put16(at, v & 0xFFFF);
      put16(at + 2, v >> 16);
    };
    std::memcpy(h, "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);  // PCM
    put16(22, CHANNELS);
    put32(24, rate_);
    put32(28, rate_ * CHANNELS * 2);
    put16(32, CHANNELS * 2);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, dataBytes);
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) failed();
  }
  [[noreturn]] void failed()
  {
    throw std::runtime_error(std::string("cannot write the sound: ") + std::strerror(errno));
  }

  std::FILE* file_;
  uint32_t rate_;
  uint64_t bytes_ = 0;
};

// ---------------------------------------------------------------- scaling

// The output's frames: their size, and how the demo's frame fills them.
struct Layout {
  int width, height;
  bool sharp;  // the 4:3 picture sharp-scaled and centred, else nearest neighbour at --scale
};

Layout layoutFor(const CaptureOptions& options)
{
  switch (options.preset) {
  case Preset::party: return {1920, 1080, true};
  case Preset::online: return {2880, 2160, true};
  case Preset::none: break;
  }
  const int width = FRAME_WIDTH * options.scale;
  return {width, width * 3 / 4, false};
}

// The frame into the output's canvas, rows width pixels apart. A scaler
// writes the same pixels of the canvas every frame and leaves the rest as
// it found it: the canvases start black, so the bars stay black.
class Scaler {
public:
  virtual ~Scaler() = default;
  virtual void scale(const capture::Frame& f, uint32_t* canvas) = 0;
};

// Nearest-neighbour scaling of a frame to width x K and the 4:3 shape:
// output pixel (x, y) is frame pixel (x / K, y x height / outHeight).
class NearestScaler final : public Scaler {
public:
  NearestScaler(int width, int height, int scale) : outWidth_(width * scale), outHeight_(width * scale * 3 / 4)
  {
    for (int x = 0; x < outWidth_; ++x) column_.push_back(x / scale);
    for (int y = 0; y < outHeight_; ++y) row_.push_back(static_cast<int>(int64_t{y} * height / outHeight_));
  }

  void scale(const capture::Frame& f, uint32_t* canvas) override
  {
    for (int y = 0; y < outHeight_; ++y) {
      uint32_t* out = canvas + static_cast<std::ptrdiff_t>(y) * outWidth_;
      if (y > 0 && row_[static_cast<std::size_t>(y)] == row_[static_cast<std::size_t>(y) - 1]) {
        std::memcpy(out, out - outWidth_, static_cast<std::size_t>(outWidth_) * 4);
        continue;
      }
      const uint32_t* in = f.pixels + static_cast<std::ptrdiff_t>(row_[static_cast<std::size_t>(y)]) * f.pitch;
      for (int x = 0; x < outWidth_; ++x) out[x] = in[column_[static_cast<std::size_t>(x)]] & 0x00FFFFFFu;
    }
  }

private:
  int outWidth_, outHeight_;
  std::vector<int> column_, row_;
};

// Sharp scaling as the live display does it (picture_rect.h): the 4:3
// picture that fits the canvas, the frame enlarged by sharpPrescale's whole
// factors and resampled to it by the console's own scaler (picture_fit.h).
class SharpScaler final : public Scaler {
public:
  SharpScaler(int width, int height, int canvasWidth, int canvasHeight)
      : canvasWidth_(canvasWidth), picture_(ptc::pictureRect(canvasWidth, canvasHeight, width, height))
  {
    const ptc::Factors k = ptc::sharpPrescale(picture_, width, height);
    if (!ptc::preparePictureFit(fit_, width, height, k.x, k.y, picture_.width, picture_.height)) {
      throw std::runtime_error("no picture fits the frame");
    }
  }

  void scale(const capture::Frame& f, uint32_t* canvas) override
  {
    uint32_t* corner = canvas + static_cast<std::ptrdiff_t>(picture_.y) * canvasWidth_ + picture_.x;
    ptc::fitPicture(fit_, f.pixels, f.pitch, corner, canvasWidth_);
  }

private:
  int canvasWidth_;
  ptc::PictureRect picture_;
  ptc::PictureFit fit_;
};

std::unique_ptr<Scaler> scalerFor(const Layout& layout, const CaptureOptions& options)
{
  if (layout.sharp) return std::make_unique<SharpScaler>(FRAME_WIDTH, FRAME_HEIGHT, layout.width, layout.height);
  return std::make_unique<NearestScaler>(FRAME_WIDTH, FRAME_HEIGHT, options.scale);
}

// ---------------------------------------------------------------- encoding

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

const std::vector<std::string> FFMPEG_QUIET = {"-hide_banner", "-nostats", "-loglevel", "error", "-y"};

// ffmpeg's name for a file: "file:" before it, so that a name with a colon
// ("clip:1.mp4") is no protocol and one starting with "-" no option.
std::string ffmpegFile(const std::string& name) { return "file:" + name; }

// Pass `pass` (1 or 2 of a two-pass encoding, else 0) of the raw frames read
// from `input` into the silent video `output`; a first pass only writes its
// statistics, to passLog's files.
std::vector<std::string> passArguments(const Encoding& e, const Layout& layout, int fps, const std::string& input,
                                       int pass, const std::string& passLog, const std::string& output)
{
  std::vector<std::string> a = FFMPEG_QUIET;
  // 0x00RRGGBB words are the bytes B, G, R, 0 on a little-endian machine: ffmpeg's bgr0.
  a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "bgr0", "-video_size",
                     std::to_string(layout.width) + "x" + std::to_string(layout.height), "-framerate",
                     std::to_string(fps), "-i", input});
  // ffmpeg reads its inputs on threads of their own only when it has more
  // than one: with a second, silent one that is never used, the frames are
  // read beside the colour conversion and the encoding instead of between
  // them. That matters most from a pipe, read a piece at a time.
  a.insert(a.end(), {"-f", "lavfi", "-t", "0.01", "-i", "anullsrc", "-map", "0:v"});
  a.insert(a.end(), e.video.begin(), e.video.end());
  if (pass > 0) a.insert(a.end(), {"-pass", std::to_string(pass), "-passlogfile", passLog});
  if (pass == 1 && e.passes == 2) {
    a.insert(a.end(), {"-f", "null", "-"});
  } else {
    a.insert(a.end(), {"-f", "mp4", ffmpegFile(output)});
  }
  return a;
}

std::vector<std::string> joinArguments(const Encoding& e, const std::string& video, const std::string& sound,
                                       const std::string& output)
{
  std::vector<std::string> a = FFMPEG_QUIET;
  a.insert(a.end(), {"-i", ffmpegFile(video), "-f", "wav", "-i", ffmpegFile(sound), "-map", "0:v", "-map", "1:a",
                     "-c:v", "copy"});
  a.insert(a.end(), e.sound.begin(), e.sound.end());
  a.insert(a.end(), e.join.begin(), e.join.end());
  a.insert(a.end(), {"-f", "mp4", ffmpegFile(output)});
  return a;
}

// The files a pass log name stands for, while x264 writes them and after.
std::vector<std::string> passLogFiles(const std::string& passLog)
{
  std::vector<std::string> files;
  for (const char* end : {"-0.log", "-0.log.mbtree", "-0.log.temp", "-0.log.mbtree.temp"})
    files.push_back(passLog + end);
  return files;
}

// ---------------------------------------------------------------- outputs

// Where the frames and the sound go. Nothing carries the final name before
// finish() has succeeded; abandon() removes whatever was written. Everything
// is written in a working folder made for this capture beside the final
// name, under names of our own: a file or folder of the user's is never
// written over or removed, whatever it is called.
//
// The demo runs once per pass; the frames of each pass go to frame() (on the
// frame writer's thread), the sound of the last to sound().
class Output {
public:
  virtual ~Output() = default;
  virtual int passes() const { return 1; }
  // Frames of a frame size whose pixels the output may still read after
  // frame() has returned (its pipe holds them): their canvases stay as they
  // are until this many more frames are written, or the pass has ended.
  virtual uint64_t framesHeld(std::size_t /*frameBytes*/) const { return 0; }
  virtual void beginPass(int /*pass, from 0*/) {}
  // After each pass but the last.
  virtual void endPass() {}
  virtual void frame(const uint32_t* pixels, int width, int height) = 0;
  virtual void sound(const std::vector<int16_t>& samples) = 0;
  virtual void finish() = 0;
  virtual void abandon() noexcept = 0;
};

[[noreturn]] void failedOn(const std::string& what, const std::string& name)
{
  throw std::runtime_error("cannot " + what + " " + name + ": " + std::strerror(errno));
}

// The files of a working folder on the disk before the folder takes its name:
// one flush of their file system rather than one per file.
void flushFolderFiles(const std::string& folder)
{
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
}

std::string workingFolderFor(const std::string& final)
{
  std::string work;
  if (!createWorkingFolder(final, &work)) failedOn("make a working folder beside", final);
  return work;
}

// The working folder of an output folder DIR (FINAL, its name as given to
// ffmpeg and the file system): FINAL may be missing or an empty folder, which
// the rename replaces; its parent is made when missing.
std::string workingFolderForFolder(const std::string& dir, const std::string& final)
{
  std::error_code error;
  const fs::file_status status = fs::symlink_status(final, error);
  if (fs::exists(status) && !(fs::is_directory(status) && fs::is_empty(final, error))) {
    throw std::runtime_error(dir + " exists and is not an empty folder");
  }
  const fs::path parent = fs::path(final).parent_path();
  if (!parent.empty()) fs::create_directories(parent, error);
  return workingFolderFor(final);
}

// One PNG per frame and audio.wav, gathered in DIR.part (DIR.1.part, ... when
// that name is taken) and renamed to DIR.
class FramesOutput final : public Output {
public:
  explicit FramesOutput(const std::string& dir) : final_(outputName(dir))
  {
    work_ = workingFolderForFolder(dir, final_);
    try {
      wav_ = std::make_unique<WavWriter>(inWork("audio.wav"), capture::audioSampleRate());
    } catch (...) {
      abandon();
      throw;
    }
  }

  void frame(const uint32_t* pixels, int width, int height) override
  {
    writePng(framePath(count_++), pixels, width, height);
  }
  void sound(const std::vector<int16_t>& samples) override { wav_->append(samples); }

  void finish() override
  {
    wav_->close();
    flushFolderFiles(work_);
    // The rename replaces an empty folder of the final name, and fails on anything else.
    if (!renameIntoPlace(work_, final_)) failedOn("rename " + work_ + " to", final_);
    finished_ = true;
  }
  void abandon() noexcept override
  {
    wav_.reset();
    if (finished_ || work_.empty()) return;
    for (uint64_t i = 0; i < count_; ++i) unlink(framePath(i).c_str());
    unlink(inWork("audio.wav").c_str());
    rmdir(work_.c_str());
    work_.clear();
  }

private:
  std::string inWork(const char* name) const { return work_ + "/" + name; }
  std::string framePath(uint64_t index) const
  {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06" PRIu64 ".png", index);
    return inWork(name);
  }

  void writePng(const std::string& path, const uint32_t* pixels, int width, int height)
  {
    std::FILE* file = createNewFile(path);
    if (file == nullptr) failedOn("write", path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    row_.resize(static_cast<std::size_t>(width) * 3);
    bool ok = png != nullptr && info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
      png_init_io(png, file);
      // Frames are many: one cheap filter and fast deflate, speed over the last few per cent of size.
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
      png_set_compression_level(png, 1);
      png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                   PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      for (int y = 0; y < height; ++y) {
        const uint32_t* in = pixels + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x) {
          const auto at = static_cast<std::size_t>(x) * 3;
          row_[at] = static_cast<png_byte>(in[x] >> 16);
          row_[at + 1] = static_cast<png_byte>(in[x] >> 8);
          row_[at + 2] = static_cast<png_byte>(in[x]);
        }
        png_write_row(png, row_.data());
      }
      png_write_end(png, nullptr);
    } else {
      ok = false;
    }
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + path);
  }

  std::string final_, work_;
  std::unique_ptr<WavWriter> wav_;
  std::vector<png_byte> row_;
  uint64_t count_ = 0;
  bool finished_ = false;
};

// The program's full name as execvp finds it on PATH; empty when it is nowhere.
std::string findProgram(const std::string& name)
{
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
  for (std::size_t start = 0;;) {
    const std::size_t end = folders.find(':', start);
    // An empty entry is the current folder.
    std::string candidate = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    candidate.append(candidate.empty() ? "./" : "/").append(name);
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// A child ffmpeg with the given standard input, its messages going to `log`.
// It runs in its own process group, so that Ctrl-C and SIGHUP reach only us
// and we stop it in order, and it is killed by the kernel should we die
// without stopping it.
class FfmpegRun {
public:
  FfmpegRun(const std::vector<std::string>& args, int input, int log)
  {
    const std::string program = findProgram("ffmpeg");
    if (program.empty()) cannotRun(ENOENT);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("ffmpeg"));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Everything the child needs is made here: between fork and exec it may
    // only make async-signal-safe calls. It reports a failure to start
    // through `report`, which the exec closes.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    int report[2];
    if (null < 0 || pipe2(report, O_CLOEXEC) != 0) {
      const int error = errno;
      if (null >= 0) close(null);
      cannotRun(error);
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      int error = 0;
      setpgid(0, 0);
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
      // We died before the line above took effect: nobody is left to stop it.
      if (error == 0 && getppid() != parent) _exit(127);
      if (error == 0 && (dup2(input >= 0 ? input : null, 0) < 0 || dup2(null, 1) < 0 || dup2(log, 2) < 0))
        error = errno;
      if (error == 0) {
        execve(program.c_str(), argv.data(), environ);
        error = errno;
      }
      (void)!write(report[1], &error, sizeof error);
      _exit(127);
    }
    const int forkError = errno;
    close(report[1]);
    close(null);
    if (pid_ < 0) {
      close(report[0]);
      cannotRun(forkError);
    }
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      cannotRun(error);
    }
  }
  ~FfmpegRun() { stop(); }
  FfmpegRun(const FfmpegRun&) = delete;
  FfmpegRun& operator=(const FfmpegRun&) = delete;

  // Its exit status; -1 when it was ended by a signal or we were interrupted.
  int wait()
  {
    if (pid_ < 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        pid_ = -1;
        return -1;
      }
      if (interrupted) {
        stop();
        return -1;
      }
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void stop() noexcept
  {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

private:
  [[noreturn]] static void cannotRun(int error)
  {
    throw std::runtime_error(std::string("cannot run ffmpeg: ") + std::strerror(error) +
                             (error == ENOENT ? " (install Debian's ffmpeg: scripts/deps.sh capture)" : ""));
  }

  pid_t pid_ = -1;
};

std::string lastLines(const std::string& log)
{
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  std::string text;
  for (std::size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i)
    text += "\n  ffmpeg: " + lines[i];
  return text.empty() ? "\n  ffmpeg said nothing" : text;
}

// Writes all of the bytes, or throws.
void writeAll(int fd, const void* data, std::size_t size, const std::string& name)
{
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      failedOn("write", name);
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// H.264 from raw frames on a pipe into a silent video (in two passes over
// the frames when the encoding has two), the sound into a WAV beside it; at
// the end ffmpeg joins the two with AAC sound. All of them are in FILE.part
// (FILE.1.part, ... when that name is taken); the joined video is renamed to FILE.
class VideoOutput final : public Output {
public:
  VideoOutput(const std::string& path, int fps, const Layout& layout, const Encoding& encoding)
      : final_(outputName(path)), fps_(fps), layout_(layout), encoding_(encoding)
  {
    std::error_code error;
    if (fs::is_directory(final_, error)) throw std::runtime_error(path + " is a folder");
    work_ = workingFolderFor(final_);
    try {
      wav_ = std::make_unique<WavWriter>(inWork(SOUND), capture::audioSampleRate());
      log_.reset(createNewFile(inWork(LOG)));
      if (!log_) failedOn("write", inWork(LOG));
    } catch (...) {
      abandon();  // the destructor does not run for an object never made
      throw;
    }
  }
  ~VideoOutput() override { abandon(); }

  int passes() const override { return encoding_.passes; }
  void beginPass(int pass) override
  {
    pass_ = encoding_.passes > 1 ? pass + 1 : 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    // A megabyte in the pipe (as much as the system lets us, else its
    // default): fewer turns between us and ffmpeg for each frame.
    fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(PIPE_BYTES));
    pipe_ = fds[1];
    // framesHeld counts on a pipe of a megabyte at most; a larger one gets copies.
    const int capacity = fcntl(fds[1], F_GETPIPE_SZ);
    splice_ = capacity > 0 && static_cast<std::size_t>(capacity) <= PIPE_BYTES;
    try {
      encoder_ = std::make_unique<FfmpegRun>(
          passArguments(encoding_, layout_, fps_, "pipe:0", pass_, inWork(PASS_LOG), inWork(VIDEO)), fds[0],
          fileno(log_.get()));
    } catch (...) {
      close(fds[0]);
      throw;
    }
    close(fds[0]);
  }
  void endPass() override { waitForEncoder(); }

  // The pipe holds the pages of the frames last handed to it, not copies.
  uint64_t framesHeld(std::size_t frameBytes) const override { return (PIPE_BYTES + frameBytes - 1) / frameBytes; }

  void frame(const uint32_t* pixels, int width, int height) override
  {
    auto* bytes = reinterpret_cast<char*>(const_cast<uint32_t*>(pixels));
    std::size_t left = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // In pieces, so that an interruption is seen within one of them. The
    // pages go into the pipe as they are (vmsplice), and ffmpeg copies them
    // out: one copy of each frame instead of two. The frame writer leaves
    // the canvas alone until the pipe cannot hold any of it any more.
    while (left > 0 && !interrupted) {
      const std::size_t piece = std::min<std::size_t>(left, 1 << 20);
      iovec span{bytes, piece};
      const ssize_t n = splice_ ? vmsplice(pipe_, &span, 1, 0) : write(pipe_, bytes, piece);
      if (n < 0) {
        if (errno == EINTR) continue;
        encoderFailed();
      }
      bytes += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  void sound(const std::vector<int16_t>& samples) override { wav_->append(samples); }

  void finish() override
  {
    wav_->close();
    waitForEncoder();
    const std::string joined = inWork(JOINED);
    FfmpegRun join(joinArguments(encoding_, inWork(VIDEO), inWork(SOUND), joined), -1, fileno(log_.get()));
    if (join.wait() != 0) encoderFailed();
    // On the disk before it takes the final name, as the folder is after it.
    const int fd = open(joined.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
      if (fd >= 0) close(fd);
      failedOn("write", joined);
    }
    close(fd);
    if (!renameIntoPlace(joined, final_)) failedOn("rename " + joined + " to", final_);
    abandon();
  }

  void abandon() noexcept override
  {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (encoder_) encoder_->stop();
    wav_.reset();
    log_.reset();
    if (work_.empty()) return;
    for (const char* name : {VIDEO, SOUND, JOINED, LOG}) unlink(inWork(name).c_str());
    for (const auto& name : passLogFiles(inWork(PASS_LOG))) unlink(name.c_str());
    rmdir(work_.c_str());
    work_.clear();
  }

private:
  static constexpr const char* VIDEO = "video.mp4";
  static constexpr const char* SOUND = "audio.wav";
  static constexpr const char* JOINED = "joined.mp4";
  static constexpr const char* LOG = "ffmpeg.log";
  static constexpr const char* PASS_LOG = "x264";
  static constexpr std::size_t PIPE_BYTES = std::size_t{1} << 20;

  std::string inWork(const char* name) const { return work_ + "/" + name; }

  // The end of the frames, and ffmpeg done with them.
  void waitForEncoder()
  {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (encoder_->wait() != 0) encoderFailed();
  }

  [[noreturn]] void encoderFailed()
  {
    if (interrupted) throw std::runtime_error("interrupted");
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    encoder_->wait();
    throw std::runtime_error("ffmpeg failed:" + lastLines(inWork(LOG)));
  }

  std::string final_, work_;
  int fps_;
  Layout layout_;
  Encoding encoding_;
  int pass_ = 0;
  bool splice_ = false;
  std::unique_ptr<WavWriter> wav_;
  FileObject log_;
  std::unique_ptr<FfmpegRun> encoder_;
  int pipe_ = -1;
};

// A word for sh: in single quotes, with "$d" standing for @DIR@ and "$1" for @OUT@.
std::string shellWord(const std::string& word)
{
  std::string quoted(1, '\'');
  for (std::size_t i = 0; i < word.size();) {
    const bool dir = word.compare(i, 5, "@DIR@") == 0, out = word.compare(i, 5, "@OUT@") == 0;
    if (dir || out) {
      quoted.append(dir ? "'\"$d\"'" : "'\"$1\"'");
      i += 5;
    } else if (word[i] == '\'') {
      quoted.append("'\\''");
      ++i;
    } else {
      quoted.push_back(word[i++]);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

// The frames exactly as --out pipes them to ffmpeg in DIR/video.raw, the
// sound in DIR/audio.wav, and DIR/encode.sh, the ffmpeg commands of --out
// with the same settings reading them: `sh DIR/encode.sh OUT.mp4` makes the
// video that --out makes, with ffmpeg alone (bench/capture_overhead.sh times
// the two). Gathered in DIR.part and renamed to DIR, as --frames is.
class RawOutput final : public Output {
public:
  RawOutput(const std::string& dir, int fps, const Layout& layout, const Encoding& encoding) : final_(outputName(dir))
  {
    work_ = workingFolderForFolder(dir, final_);
    try {
      wav_ = std::make_unique<WavWriter>(inWork(SOUND), capture::audioSampleRate());
      raw_ = open(inWork(RAW).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (raw_ < 0) failedOn("write", inWork(RAW));
      script_ =
          "#!/bin/sh\n"
          "# kvex-capture --out's encoding of the frames in this folder, by ffmpeg alone.\n"
          "# usage: sh encode.sh OUT.mp4   (made by kvex-capture --raw)\n"
          "set -e\n"
          "d=$(dirname \"$0\")\n";
      const std::string passLog = "@DIR@/x264", input = "file:@DIR@/video.raw", video = "@DIR@/video.mp4";
      if (encoding.passes == 1) script_ += command(passArguments(encoding, layout, fps, input, 0, passLog, video));
      for (int pass = 1; pass <= 2 && encoding.passes == 2; ++pass) {
        script_ += command(passArguments(encoding, layout, fps, input, pass, passLog, video));
      }
      script_ += command(joinArguments(encoding, "@DIR@/video.mp4", "@DIR@/audio.wav", "@OUT@"));
      script_ += "rm -f \"$d/video.mp4\"";
      for (const auto& name : passLogFiles("@DIR@/x264")) script_.append(" ").append(shellWord(name));
      script_ += "\n";
    } catch (...) {
      abandon();
      throw;
    }
  }
  ~RawOutput() override { abandon(); }

  void frame(const uint32_t* pixels, int width, int height) override
  {
    writeAll(raw_, pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, inWork(RAW));
  }
  void sound(const std::vector<int16_t>& samples) override { wav_->append(samples); }

  void finish() override
  {
    wav_->close();
    const int raw = raw_;
    raw_ = -1;
    if (close(raw) != 0) failedOn("write", inWork(RAW));
    FileObject script(createNewFile(inWork(SCRIPT)));
    if (!script || std::fputs(script_.c_str(), script.get()) < 0 || std::fclose(script.release()) != 0) {
      failedOn("write", inWork(SCRIPT));
    }
    flushFolderFiles(work_);
    if (!renameIntoPlace(work_, final_)) failedOn("rename " + work_ + " to", final_);
    finished_ = true;
  }
  void abandon() noexcept override
  {
    wav_.reset();
    if (raw_ >= 0) close(raw_);
    raw_ = -1;
    if (finished_ || work_.empty()) return;
    for (const char* name : {RAW, SOUND, SCRIPT}) unlink(inWork(name).c_str());
    rmdir(work_.c_str());
    work_.clear();
  }

private:
  static constexpr const char* RAW = "video.raw";
  static constexpr const char* SOUND = "audio.wav";
  static constexpr const char* SCRIPT = "encode.sh";

  static std::string command(const std::vector<std::string>& args)
  {
    std::string line = "ffmpeg";
    for (const auto& a : args) line.append(" ").append(shellWord(a));
    line.push_back('\n');
    return line;
  }
  std::string inWork(const char* name) const { return work_ + "/" + name; }

  std::string final_, work_, script_;
  std::unique_ptr<WavWriter> wav_;
  int raw_ = -1;
  bool finished_ = false;
};

// ---------------------------------------------------------------- frame writer

// Hands the scaled frames to the output on a thread of its own, so that the
// demo draws and scales the next frames while the output writes one: the
// canvases go round, each filled on the demo's thread and written on this
// one. The stop signals reach the demo's thread only.
class FrameWriter {
public:
  FrameWriter(Output& output, const Layout& layout) : output_(output), width_(layout.width), height_(layout.height)
  {
    const auto pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    held_ = output.framesHeld(pixels * 4);
    // One being filled, one being written, one ready, and those the output holds.
    for (uint64_t i = 0; i < 3 + held_; ++i) canvases_.emplace_back(pixels, 0u);
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, stop);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~FrameWriter()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // The next canvas to fill, once the writer is done with it.
  uint32_t* canvas()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
      const uint64_t free = std::max(settled_, written_ > held_ ? written_ - held_ : 0);
      return filled_ - free < canvases_.size();
    });
    return canvases_[filled_ % canvases_.size()].data();
  }
  // The canvas that canvas() gave is filled: it goes to the output.
  void submit()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++filled_;
    }
    changed_.notify_all();
  }
  // Waits until every submitted frame is written; the first failure, empty when none.
  std::string drain()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return written_ == filled_; });
    return failure_;
  }
  // The output has read every frame written so far (its pass has ended).
  void settle()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      settled_ = written_;
    }
    changed_.notify_all();
  }
  std::string failure()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

private:
  void run()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return closing_ || written_ < filled_; });
      if (written_ == filled_) return;
      const uint32_t* pixels = canvases_[written_ % canvases_.size()].data();
      // After a failure or an interruption the frames are only counted off.
      if (failure_.empty() && !interrupted) {
        lock.unlock();
        std::string failed;
        try {
          output_.frame(pixels, width_, height_);
        } catch (const std::exception& e) {
          failed = e.what();
        }
        lock.lock();
        if (failure_.empty()) failure_ = failed;
      }
      ++written_;
      changed_.notify_all();
    }
  }

  Output& output_;
  int width_, height_;
  std::vector<std::vector<uint32_t>> canvases_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t held_ = 0;
  uint64_t filled_ = 0, written_ = 0, settled_ = 0;
  bool closing_ = false;
  std::string failure_;
  std::thread thread_;
};

// ---------------------------------------------------------------- progress

// Seconds of video still to come when effect i is at effect time t, if the
// sequence runs to its end (the whole demo: about 220 s).
double sequenceLeft(int i, double t)
{
  double left = std::max(0.0, SEQUENCE[i].end - t) * 1000.0 / SEQUENCE[i].tempo;
  for (int e = i + 1; e < EFFECT_COUNT; ++e) left += effectSeconds(SEQUENCE[e]);
  return left;
}

std::string minutes(double s)
{
  if (!std::isfinite(s) || s < 0) return "?";
  const auto whole = static_cast<long>(s + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

struct Timing {
  Clock::time_point start = Clock::now();
  Clock::duration writing{};  // scaling, encoding and writing files
  Clock::time_point lastReport = start;
  Clock::time_point passStart = start;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv)
{
  const CaptureArguments arguments = readCaptureArguments(argc, argv);
  if (arguments.status >= 0) {
    std::fputs(arguments.out.c_str(), stdout);
    std::fputs(arguments.err.c_str(), stderr);
    return arguments.status;
  }
  const CaptureOptions& options = arguments.options;

  // Ctrl-C, kill and the terminal closing all stop the capture in order.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (const int stop : {SIGINT, SIGTERM, SIGHUP}) sigaction(stop, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a dead ffmpeg shows as a failed write

  const Layout layout = layoutFor(options);
  const Encoding encoding = encodingFor(options.preset);
  std::unique_ptr<Scaler> scaler = scalerFor(layout, options);
  std::unique_ptr<Output> output;
  std::string failure;
  Timing timing;
  const uint64_t frameLimit =
      options.seconds ? static_cast<uint64_t>(std::llround(*options.seconds * options.fps)) : UINT64_MAX;
  const bool tty = isatty(2) != 0;
  const bool loops = options.switches.find('l') != std::string::npos;
  // The frames to come: all of them with --seconds, else the whole sequence's, fewer when a key cuts it short.
  std::string total;
  if (options.seconds) {
    total = " of " + std::to_string(frameLimit);
  } else if (!loops) {
    total = " of about " + std::to_string(std::llround(sequenceLeft(0, 0) * options.fps));
  }
  std::vector<int16_t> samples;
  uint64_t frames = 0;  // written to the output in this pass

  try {
    if (!options.out.empty()) {
      output = std::make_unique<VideoOutput>(options.out, options.fps, layout, encoding);
    } else if (!options.raw.empty()) {
      output = std::make_unique<RawOutput>(options.raw, options.fps, layout, encoding);
    } else {
      output = std::make_unique<FramesOutput>(options.frames);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvex-capture: %s\n", e.what());
    return 1;
  }
  FrameWriter writer(*output, layout);
  const int passes = output->passes();
  int pass = 0;
  uint64_t firstPassFrames = 0;

  auto sink = [&](const capture::Frame& f) {
    if (interrupted || !failure.empty()) {
      capture::requestStop();
      return;
    }
    try {
      samples.clear();
      capture::renderAudioFrame(f.index, samples);
      const auto began = Clock::now();
      if (f.width != FRAME_WIDTH || f.height != FRAME_HEIGHT) throw std::runtime_error("the frame changed its size");
      if (pass + 1 == passes) output->sound(samples);
      uint32_t* canvas = writer.canvas();
      scaler->scale(f, canvas);
      writer.submit();
      ++frames;
      timing.writing += Clock::now() - began;
      if (const std::string failed = writer.failure(); !failed.empty()) throw std::runtime_error(failed);
    } catch (const std::exception& e) {
      failure = e.what();
      capture::requestStop();
    }
    if (f.index + 1 >= frameLimit) capture::requestStop();
    const auto now = Clock::now();
    if (now - timing.lastReport >= std::chrono::seconds(1)) {
      timing.lastReport = now;
      const double video = static_cast<double>(f.index + 1) / options.fps;
      const double done = seconds(now - timing.passStart);
      const double speed = video / std::max(1e-9, done);
      double left = loops ? HUGE_VAL : sequenceLeft(demoClock.effect, demoTime());
      if (options.seconds) left = std::min(left, *options.seconds - video);
      const std::string passText =
          passes > 1 ? "pass " + std::to_string(pass + 1) + " of " + std::to_string(passes) + ": " : "";
      std::fprintf(stderr, "%s%sframe %" PRIu64 "%s  %.2f s  %s at %.3f  %.2fx  %s left%s", tty ? "\r" : "",
                   passText.c_str(), f.index + 1, total.c_str(), video, SEQUENCE[demoClock.effect].name, demoTime(),
                   speed, minutes(left / speed).c_str(), tty ? "   " : "\n");
    }
  };

  for (; pass < passes; ++pass) {
    if (pass > 0) {
      // WinMain runs again in this process, on the Win32 subset as it found it at the start.
      win32::resetState();
    }
    frames = 0;
    timing.passStart = Clock::now();
    try {
      output->beginPass(pass);
    } catch (const std::exception& e) {
      failure = e.what();
      break;
    }
    capture::beginAudio(options.fps);
    capture::beginVideo(options.fps, sink);
    for (const auto& k : options.keys) capture::scheduleKey(k.code, k.seconds);

    std::string commandLine = options.switches;
    WinMain(nullptr, nullptr, commandLine.data(), SW_SHOWDEFAULT);

    capture::endAudio();
    capture::endVideo();
    if (const std::string failed = writer.drain(); failure.empty() && !failed.empty()) failure = failed;
    if (tty) std::fprintf(stderr, "\n");

    if (failure.empty() && !capture::reportedError().empty()) failure = "the demo stopped: " + capture::reportedError();
    if (failure.empty() && !interrupted && frames == 0) failure = "the demo showed no frame";
    if (pass > 0 && failure.empty() && !interrupted && frames != firstPassFrames) {
      failure = "the passes showed different numbers of frames (" + std::to_string(firstPassFrames) + ", " +
                std::to_string(frames) + ")";
    }
    if (!failure.empty() || interrupted) break;
    firstPassFrames = frames;
    const std::string passText =
        passes > 1 ? "pass " + std::to_string(pass + 1) + " of " + std::to_string(passes) + ": " : "";
    std::fprintf(stderr, "kvex-capture: %sframe %" PRIu64 " of %" PRIu64 "\n", passText.c_str(), frames, frames);
    if (pass + 1 < passes) {
      const auto began = Clock::now();
      try {
        output->endPass();
      } catch (const std::exception& e) {
        failure = e.what();
        break;
      }
      writer.settle();
      timing.writing += Clock::now() - began;
    }
  }

  if (failure.empty() && !interrupted) {
    const auto began = Clock::now();
    try {
      std::fprintf(stderr, "kvex-capture: finishing %s\n",
                   !options.out.empty()   ? options.out.c_str()
                   : !options.raw.empty() ? options.raw.c_str()
                                          : options.frames.c_str());
      output->finish();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    timing.writing += Clock::now() - began;
  }
  if (interrupted) {
    output->abandon();
    std::fprintf(stderr, "kvex-capture: interrupted; nothing written\n");
    return 128 + interrupted;
  }
  if (!failure.empty()) {
    output->abandon();
    std::fprintf(stderr, "kvex-capture: %s\nkvex-capture: nothing written\n", failure.c_str());
    return 1;
  }
  const double wall = seconds(Clock::now() - timing.start);
  const double video = static_cast<double>(frames) / options.fps;
  std::fprintf(stderr,
               "kvex-capture: %" PRIu64
               " frames, %.3f s of video at %d fps, in %.1f s: %.2fx real time "
               "(%.2fx without writing the output)\n",
               frames, video, options.fps, wall, video / wall, video / std::max(1e-9, wall - seconds(timing.writing)));
  return 0;
}
