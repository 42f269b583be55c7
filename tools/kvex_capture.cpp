// kvex-capture: the demo rendered offline, frame by frame, to a video with its music.
//
// usage: kvex-capture [--fps N] [--scale K] [--switches LETTERS] [--key KEY@SECONDS ...]
//                     [--seconds S] (--out FILE.mp4 | --frames DIR)
//        kvex-capture --version
//
// Runs the demo's own WinMain and main loop on the capture console and music
// player: every frame is drawn at exactly frame / fps seconds of demo time,
// whatever the machine's speed, and the music is rendered in step with it.
//   --fps N            frames per second of the video (default 60)
//   --scale K          each frame scaled by K to the 4:3 shape, nearest
//                      neighbour: 320x200 becomes 320K x 240K (default 4)
//   --switches LETTERS the demo's command line (l loops, with --seconds)
//   --key KEY@SECONDS  presses Escape, Space or S at that second of the demo
//   --seconds S        stops after S seconds of video
//   --out FILE.mp4     H.264 and AAC through Debian's ffmpeg program
//   --frames DIR       DIR/frame000000.png ... and DIR/audio.wav
// The data folder is found as the demo finds it. Progress goes to stderr. The
// result appears under its name only when the capture has succeeded; until
// then it is made in a working folder of its own beside it. Ctrl-C, SIGTERM
// and the terminal closing (SIGHUP) stop it and leave nothing behind; its
// ffmpeg ends with it, also when it is killed outright. Exit status 0; 1 when
// the capture failed, 2 for bad arguments, 128 + N when signal N stopped it.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture_options.h"
#include "effects/effects.h"
#include "platform/capture/capture.h"
#include "platform/files.h"
#include "platform/win32.h"
#include "shell/clock.h"
#include "shell/main_loop.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int CHANNELS = 2;

// The sequence as the demo runs it, for the progress line: each effect's tempo
// and the effect time at which it ends, so the whole demo lasts the sum of
// end / (tempo / 1000) seconds (about 220 s).
struct EffectLength {
  uint32_t tempo;
  double end;
  const char* name;
};
constexpr EffectLength SEQUENCE[EFFECT_COUNT] = {
    {EFFECT_TEMPO[0], LOGO_ZOOM_END_TIME, "logo zoom"},
    {EFFECT_TEMPO[1], GLOW_FIELD_END_TIME, "glow field"},
    {EFFECT_TEMPO[2], ROTOZOOM_SCENE_END_TIME, "rotozoom scene"},
    {EFFECT_TEMPO[3], (CREDITS_SCROLL_END + 1) / CREDITS_ROWS_PER_UNIT, "credits scroll"},
};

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

// Nearest-neighbour scaling of a frame to width x K and the 4:3 shape:
// output pixel (x, y) is frame pixel (x / K, y x height / outHeight).
class Scaler {
public:
  Scaler(int width, int height, int scale)
      : width_(width),
        height_(height),
        outWidth_(width * scale),
        outHeight_(width * scale * 3 / 4),
        pixels_(static_cast<std::size_t>(outWidth_) * static_cast<std::size_t>(outHeight_))
  {
    for (int x = 0; x < outWidth_; ++x) column_.push_back(x / scale);
    for (int y = 0; y < outHeight_; ++y) row_.push_back(static_cast<int>(int64_t{y} * height / outHeight_));
  }
  bool fits(const capture::Frame& f) const { return f.width == width_ && f.height == height_; }
  int width() const { return outWidth_; }
  int height() const { return outHeight_; }

  const uint32_t* scale(const capture::Frame& f)
  {
    for (int y = 0; y < outHeight_; ++y) {
      uint32_t* out = pixels_.data() + static_cast<std::ptrdiff_t>(y) * outWidth_;
      if (y > 0 && row_[static_cast<std::size_t>(y)] == row_[static_cast<std::size_t>(y) - 1]) {
        std::memcpy(out, out - outWidth_, static_cast<std::size_t>(outWidth_) * 4);
        continue;
      }
      const uint32_t* in = f.pixels + static_cast<std::ptrdiff_t>(row_[static_cast<std::size_t>(y)]) * f.pitch;
      for (int x = 0; x < outWidth_; ++x) out[x] = in[column_[static_cast<std::size_t>(x)]] & 0x00FFFFFFu;
    }
    return pixels_.data();
  }

private:
  int width_, height_, outWidth_, outHeight_;
  std::vector<int> column_, row_;
  std::vector<uint32_t> pixels_;
};

// ---------------------------------------------------------------- outputs

// Where the frames and the sound go. Nothing carries the final name before
// finish() has succeeded; abandon() removes whatever was written. Everything
// is written in a working folder made for this capture beside the final
// name, under names of our own: a file or folder of the user's is never
// written over or removed, whatever it is called.
class Output {
public:
  virtual ~Output() = default;
  virtual void frame(const uint32_t* pixels, int width, int height) = 0;
  virtual void sound(const std::vector<int16_t>& samples) = 0;
  virtual void finish() = 0;
  virtual void abandon() noexcept = 0;
};

[[noreturn]] void failedOn(const std::string& what, const std::string& name)
{
  throw std::runtime_error("cannot " + what + " " + name + ": " + std::strerror(errno));
}

std::string workingFolderFor(const std::string& final)
{
  std::string work;
  if (!createWorkingFolder(final, &work)) failedOn("make a working folder beside", final);
  return work;
}

// One PNG per frame and audio.wav, gathered in DIR.part (DIR.1.part, ... when
// that name is taken) and renamed to DIR.
class FramesOutput final : public Output {
public:
  explicit FramesOutput(const std::string& dir) : final_(outputName(dir))
  {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(final_, error);
    if (fs::exists(status) && !(fs::is_directory(status) && fs::is_empty(final_, error))) {
      throw std::runtime_error(dir + " exists and is not an empty folder");
    }
    const fs::path parent = fs::path(final_).parent_path();
    if (!parent.empty()) fs::create_directories(parent, error);
    work_ = workingFolderFor(final_);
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
    // The frames on the disk before the folder takes its name: one flush of
    // their file system rather than one per frame.
    const int folder = open(work_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      syncfs(folder);
      close(folder);
    }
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

// ffmpeg's name for a file: "file:" before it, so that a name with a colon
// ("clip:1.mp4") is no protocol and one starting with "-" no option.
std::string ffmpegFile(const std::string& name) { return "file:" + name; }

// H.264 from raw frames on a pipe into a silent video, the sound into a WAV
// beside it; at the end ffmpeg joins the two with AAC sound. All four are in
// FILE.part (FILE.1.part, ... when that name is taken); the joined video is
// renamed to FILE.
class VideoOutput final : public Output {
public:
  VideoOutput(const std::string& path, int fps, int width, int height) : final_(outputName(path))
  {
    std::error_code error;
    if (fs::is_directory(final_, error)) throw std::runtime_error(path + " is a folder");
    work_ = workingFolderFor(final_);
    try {
      start(fps, width, height);
    } catch (...) {
      abandon();  // the destructor does not run for an object never made
      throw;
    }
  }
  ~VideoOutput() override { abandon(); }

  void frame(const uint32_t* pixels, int width, int height) override
  {
    // 0x00RRGGBB words are the bytes B, G, R, 0 on a little-endian machine: ffmpeg's bgr0.
    const auto* bytes = reinterpret_cast<const char*>(pixels);
    std::size_t left = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    while (left > 0) {
      const ssize_t n = write(pipe_, bytes, left);
      if (n < 0) {
        if (errno == EINTR && !interrupted) continue;
        if (errno == EINTR) return;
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
    close(pipe_);
    pipe_ = -1;
    if (encoder_->wait() != 0) encoderFailed();
    const std::string joined = inWork(JOINED);
    FfmpegRun join({"-hide_banner",
                    "-nostats",
                    "-loglevel",
                    "error",
                    "-y",
                    "-i",
                    ffmpegFile(inWork(VIDEO)),
                    "-f",
                    "wav",
                    "-i",
                    ffmpegFile(inWork(SOUND)),
                    "-map",
                    "0:v",
                    "-map",
                    "1:a",
                    "-c:v",
                    "copy",
                    "-c:a",
                    "aac",
                    "-b:a",
                    "192k",
                    "-movflags",
                    "+faststart",
                    "-f",
                    "mp4",
                    ffmpegFile(joined)},
                   -1, fileno(log_.get()));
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
    rmdir(work_.c_str());
    work_.clear();
  }

private:
  static constexpr const char* VIDEO = "video.mp4";
  static constexpr const char* SOUND = "audio.wav";
  static constexpr const char* JOINED = "joined.mp4";
  static constexpr const char* LOG = "ffmpeg.log";

  std::string inWork(const char* name) const { return work_ + "/" + name; }

  void start(int fps, int width, int height)
  {
    wav_ = std::make_unique<WavWriter>(inWork(SOUND), capture::audioSampleRate());
    log_.reset(createNewFile(inWork(LOG)));
    if (!log_) failedOn("write", inWork(LOG));
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    pipe_ = fds[1];
    try {
      encoder_ =
          std::make_unique<FfmpegRun>(std::vector<std::string>{"-hide_banner",
                                                               "-nostats",
                                                               "-loglevel",
                                                               "error",
                                                               "-y",
                                                               "-f",
                                                               "rawvideo",
                                                               "-pix_fmt",
                                                               "bgr0",
                                                               "-video_size",
                                                               std::to_string(width) + "x" + std::to_string(height),
                                                               "-framerate",
                                                               std::to_string(fps),
                                                               "-i",
                                                               "pipe:0",
                                                               "-c:v",
                                                               "libx264",
                                                               "-preset",
                                                               "fast",
                                                               "-crf",
                                                               "18",
                                                               "-pix_fmt",
                                                               "yuv420p",
                                                               "-f",
                                                               "mp4",
                                                               ffmpegFile(inWork(VIDEO))},
                                      fds[0], fileno(log_.get()));
    } catch (...) {
      close(fds[0]);
      throw;
    }
    close(fds[0]);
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
  std::unique_ptr<WavWriter> wav_;
  FileObject log_;
  std::unique_ptr<FfmpegRun> encoder_;
  int pipe_ = -1;
};

// ---------------------------------------------------------------- progress

const char* effectName(uint32_t t)
{
  for (const auto& e : SEQUENCE) {
    if (e.tempo == t) return e.name;
  }
  return "-";
}

// Seconds of video still to come when the effect running at this tempo is at
// effect time t, if the sequence runs to its end.
double sequenceLeft(uint32_t t, double effectTime)
{
  double left = 0;
  bool after = false;
  for (const auto& e : SEQUENCE) {
    const double scale = 1000.0 / e.tempo;
    if (after) left += e.end * scale;
    if (e.tempo == t) {
      left += std::max(0.0, e.end - effectTime) * scale;
      after = true;
    }
  }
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

  capture::beginAudio(options.fps);
  std::unique_ptr<Scaler> scaler;
  std::unique_ptr<Output> output;
  std::string failure;
  Timing timing;
  const uint64_t frameLimit =
      options.seconds ? static_cast<uint64_t>(std::llround(*options.seconds * options.fps)) : UINT64_MAX;
  const bool tty = isatty(2) != 0;
  const bool loops = options.switches.find('l') != std::string::npos;
  std::vector<int16_t> samples;
  uint64_t frames = 0;  // written to the output

  try {
    const int outWidth = 320 * options.scale;
    const int outHeight = outWidth * 3 / 4;
    if (!options.out.empty()) {
      output = std::make_unique<VideoOutput>(options.out, options.fps, outWidth, outHeight);
    } else {
      output = std::make_unique<FramesOutput>(options.frames);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvex-capture: %s\n", e.what());
    return 1;
  }

  auto sink = [&](const capture::Frame& f) {
    if (interrupted || !failure.empty()) {
      capture::requestStop();
      return;
    }
    try {
      samples.clear();
      capture::renderAudioFrame(f.index, samples);
      const auto began = Clock::now();
      if (!scaler) scaler = std::make_unique<Scaler>(f.width, f.height, options.scale);
      if (!scaler->fits(f)) throw std::runtime_error("the frame changed its size");
      output->sound(samples);
      output->frame(scaler->scale(f), scaler->width(), scaler->height());
      ++frames;
      timing.writing += Clock::now() - began;
    } catch (const std::exception& e) {
      failure = e.what();
      capture::requestStop();
    }
    if (f.index + 1 >= frameLimit) capture::requestStop();
    const auto now = Clock::now();
    if (now - timing.lastReport >= std::chrono::seconds(1)) {
      timing.lastReport = now;
      const double video = static_cast<double>(f.index + 1) / options.fps;
      const double speed = video / std::max(1e-9, seconds(now - timing.start));
      double left = loops ? HUGE_VAL : sequenceLeft(tempo, demoTime());
      if (options.seconds) left = std::min(left, *options.seconds - video);
      std::fprintf(stderr, "%sframe %" PRIu64 "  %.2f s  %s at %.3f  %.2fx  %s left%s", tty ? "\r" : "", f.index, video,
                   effectName(tempo), demoTime(), speed, minutes(left / speed).c_str(), tty ? "   " : "\n");
    }
  };

  capture::beginVideo(options.fps, sink);
  for (const auto& k : options.keys) capture::scheduleKey(k.code, k.seconds);

  std::string commandLine = options.switches;
  WinMain(nullptr, nullptr, commandLine.data(), SW_SHOWDEFAULT);

  capture::endAudio();
  capture::endVideo();
  if (tty) std::fprintf(stderr, "\n");

  if (failure.empty() && !capture::reportedError().empty()) failure = "the demo stopped: " + capture::reportedError();
  if (failure.empty() && !interrupted && frames == 0) failure = "the demo showed no frame";
  if (failure.empty() && !interrupted) {
    const auto began = Clock::now();
    try {
      std::fprintf(stderr, "kvex-capture: finishing %s\n",
                   options.out.empty() ? options.frames.c_str() : options.out.c_str());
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
