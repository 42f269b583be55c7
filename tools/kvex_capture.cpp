// kvex-capture: the demo rendered offline, frame by frame, to a video with its music.
//
// usage: kvex-capture [--fps N] [--scale K] [--switches LETTERS] [--key KEY@SECONDS ...]
//                     [--seconds S] (--out FILE.mp4 | --frames DIR)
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
// result appears under its name only when the capture has succeeded; Ctrl-C
// stops it and leaves nothing behind.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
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

#include "platform/capture.h"
#include "platform/win32.h"
#include "shell/clock.h"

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
constexpr EffectLength SEQUENCE[] = {
    {120, 0.49, "logo zoom"},
    {123, 7.0, "glow field"},
    {118, 15.0, "rotozoom scene"},
    {70, 901.0 / 400.0, "credits scroll"},
};

volatile sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

[[noreturn]] void usage(const char* problem)
{
  std::fprintf(stderr,
               "kvex-capture: %s\n"
               "usage: kvex-capture [--fps N] [--scale K] [--switches LETTERS] [--key KEY@SECONDS ...]\n"
               "                    [--seconds S] (--out FILE.mp4 | --frames DIR)\n"
               "       KEY is Escape, Space or S\n",
               problem);
  std::exit(2);
}

struct KeyPress {
  int code;
  double seconds;
};

struct Options {
  int fps = 60;
  int scale = 4;
  std::string switches;
  std::vector<KeyPress> keys;
  std::optional<double> seconds;
  std::string out;
  std::string frames;
};

long parseWhole(const char* text, long low, long high, const char* what)
{
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    usage((std::string(what) + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high))
              .c_str());
  }
  return value;
}

double parseSeconds(const char* text, const char* what)
{
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value < 0 || value > 1e6) {
    usage((std::string(what) + " must be a number of seconds").c_str());
  }
  return value;
}

int parseKeyName(const std::string& name)
{
  std::string lower;
  for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "escape" || lower == "esc") return capture::KEY_ESCAPE;
  if (lower == "space") return capture::KEY_SPACE;
  if (lower == "s") return capture::KEY_S;
  usage(("unknown key '" + name + "' (Escape, Space or S)").c_str());
}

Options parseOptions(int argc, char** argv)
{
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage((arg + " needs a value").c_str());
      return argv[++i];
    };
    if (arg == "--fps") {
      options.fps = static_cast<int>(parseWhole(value(), 1, 1000, "--fps"));
    } else if (arg == "--scale") {
      options.scale = static_cast<int>(parseWhole(value(), 1, 16, "--scale"));
    } else if (arg == "--switches") {
      options.switches = value();
    } else if (arg == "--key") {
      const std::string press = value();
      const auto at = press.find('@');
      if (at == std::string::npos) usage("--key takes KEY@SECONDS, e.g. Space@12.5");
      options.keys.push_back({parseKeyName(press.substr(0, at)), parseSeconds(press.c_str() + at + 1, "--key")});
    } else if (arg == "--seconds") {
      options.seconds = parseSeconds(value(), "--seconds");
    } else if (arg == "--out") {
      options.out = value();
    } else if (arg == "--frames") {
      options.frames = value();
    } else if (arg == "--help" || arg == "-h") {
      usage("offline capture of the demo");
    } else {
      usage(("unknown argument '" + arg + "'").c_str());
    }
  }
  if (options.out.empty() == options.frames.empty()) usage("give one of --out FILE.mp4 and --frames DIR");
  if (options.seconds && std::llround(*options.seconds * options.fps) < 1) usage("--seconds is shorter than a frame");
  const bool loops = options.switches.find('l') != std::string::npos;
  const bool escapes = std::any_of(options.keys.begin(), options.keys.end(),
                                   [](const KeyPress& k) { return k.code == capture::KEY_ESCAPE; });
  if (loops && !options.seconds && !escapes) usage("with the loop switch l the demo never ends: give --seconds");
  return options;
}

// ---------------------------------------------------------------- WAV

// 16-bit stereo PCM; the sizes in the header are written when it is closed.
class WavWriter {
public:
  WavWriter(const std::string& path, int sampleRate) : file_(std::fopen(path.c_str(), "wb")), rate_(static_cast<uint32_t>(sampleRate))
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
  [[noreturn]] void failed() { throw std::runtime_error(std::string("cannot write the sound: ") + std::strerror(errno)); }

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
      : width_(width), height_(height), outWidth_(width * scale), outHeight_(width * scale * 3 / 4),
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
// finish() has succeeded; abandon() removes whatever was written.
class Output {
public:
  virtual ~Output() = default;
  virtual void frame(const uint32_t* pixels, int width, int height) = 0;
  virtual void sound(const std::vector<int16_t>& samples) = 0;
  virtual void finish() = 0;
  virtual void abandon() noexcept = 0;
};

void removeQuietly(const fs::path& path) noexcept
{
  std::error_code error;
  fs::remove_all(path, error);
}

// One PNG per frame and audio.wav, gathered in DIR.part and renamed to DIR.
class FramesOutput final : public Output {
public:
  explicit FramesOutput(const std::string& dir) : final_(dir), work_(dir + ".part")
  {
    std::error_code error;
    if (fs::exists(final_, error) && !(fs::is_directory(final_, error) && fs::is_empty(final_, error))) {
      throw std::runtime_error(dir + " exists and is not an empty folder");
    }
    removeQuietly(work_);
    if (!fs::create_directories(work_, error)) throw std::runtime_error("cannot make " + work_.string() + ": " + error.message());
    try {
      wav_ = std::make_unique<WavWriter>((work_ / "audio.wav").string(), capture::audioSampleRate());
    } catch (...) {
      abandon();
      throw;
    }
  }

  void frame(const uint32_t* pixels, int width, int height) override
  {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06" PRIu64 ".png", count_++);
    writePng((work_ / name).string(), pixels, width, height);
  }
  void sound(const std::vector<int16_t>& samples) override { wav_->append(samples); }

  void finish() override
  {
    wav_->close();
    std::error_code error;
    fs::remove(final_, error);  // an empty folder of that name
    fs::rename(work_, final_, error);
    if (error) throw std::runtime_error("cannot rename " + work_.string() + " to " + final_.string() + ": " + error.message());
  }
  void abandon() noexcept override
  {
    wav_.reset();
    removeQuietly(work_);
  }

private:
  void writePng(const std::string& path, const uint32_t* pixels, int width, int height)
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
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

  fs::path final_, work_;
  std::unique_ptr<WavWriter> wav_;
  std::vector<png_byte> row_;
  uint64_t count_ = 0;
};

// A child ffmpeg with the given standard input, its messages kept in a file.
class FfmpegRun {
public:
  FfmpegRun(const std::vector<std::string>& args, int input, const fs::path& log)
  {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("ffmpeg"));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
      posix_spawn_file_actions_adddup2(&actions, input, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Its own process group, so that Ctrl-C reaches only us and we stop it in order.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const int error = posix_spawnp(&pid_, "ffmpeg", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      pid_ = -1;
      throw std::runtime_error(std::string("cannot run ffmpeg: ") + std::strerror(error) +
                               (error == ENOENT ? " (install Debian's ffmpeg: scripts/deps.sh capture)" : ""));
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
  pid_t pid_ = -1;
};

std::string lastLines(const fs::path& log)
{
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  std::string text;
  for (std::size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) text += "\n  ffmpeg: " + lines[i];
  return text.empty() ? "\n  ffmpeg said nothing" : text;
}

// H.264 from raw frames on a pipe into a silent video, the sound into a WAV
// beside it; at the end ffmpeg joins the two with AAC sound.
class VideoOutput final : public Output {
public:
  VideoOutput(const std::string& path, int fps, int width, int height)
      : final_(path), video_(path + ".video.part"), wavPath_(path + ".wav.part"), joined_(path + ".part"),
        log_(path + ".ffmpeg.part")
  {
    std::error_code error;
    if (fs::is_directory(final_, error)) throw std::runtime_error(path + " is a folder");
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
    FfmpegRun join({"-hide_banner", "-nostats", "-loglevel", "error", "-y", "-i", video_.string(), "-f", "wav", "-i",
                    wavPath_.string(), "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
                    "-movflags", "+faststart", "-f", "mp4", joined_.string()},
                   -1, log_);
    if (join.wait() != 0) encoderFailed();
    std::error_code error;
    fs::rename(joined_, final_, error);
    if (error) throw std::runtime_error("cannot rename " + joined_.string() + " to " + final_.string() + ": " + error.message());
    abandon();
  }

  void abandon() noexcept override
  {
    if (pipe_ >= 0) close(pipe_);
    pipe_ = -1;
    if (encoder_) encoder_->stop();
    wav_.reset();
    for (const auto& p : {video_, wavPath_, joined_, log_}) removeQuietly(p);
  }

private:
  void start(int fps, int width, int height)
  {
    wav_ = std::make_unique<WavWriter>(wavPath_.string(), capture::audioSampleRate());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    pipe_ = fds[1];
    try {
      encoder_ = std::make_unique<FfmpegRun>(
          std::vector<std::string>{"-hide_banner", "-nostats", "-loglevel", "error", "-y", "-f", "rawvideo",
                                   "-pix_fmt", "bgr0", "-video_size", std::to_string(width) + "x" + std::to_string(height),
                                   "-framerate", std::to_string(fps), "-i", "pipe:0", "-c:v", "libx264", "-preset",
                                   "fast", "-crf", "18", "-pix_fmt", "yuv420p", "-f", "mp4", video_.string()},
          fds[0], log_);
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
    throw std::runtime_error("ffmpeg failed:" + lastLines(log_));
  }

  fs::path final_, video_, wavPath_, joined_, log_;
  std::unique_ptr<WavWriter> wav_;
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
  const Options options = parseOptions(argc, argv);

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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
      std::fprintf(stderr, "%sframe %" PRIu64 "  %.2f s  %s at %.3f  %.2fx  %s left%s", tty ? "\r" : "", f.index,
                   video, effectName(tempo), demoTime(), speed, minutes(left / speed).c_str(), tty ? "   " : "\n");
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
      std::fprintf(stderr, "kvex-capture: finishing %s\n", options.out.empty() ? options.frames.c_str() : options.out.c_str());
      output->finish();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    timing.writing += Clock::now() - began;
  }
  if (interrupted) {
    output->abandon();
    std::fprintf(stderr, "kvex-capture: interrupted; nothing written\n");
    return 130;
  }
  if (!failure.empty()) {
    output->abandon();
    std::fprintf(stderr, "kvex-capture: %s\nkvex-capture: nothing written\n", failure.c_str());
    return 1;
  }
  const double wall = seconds(Clock::now() - timing.start);
  const double video = static_cast<double>(frames) / options.fps;
  std::fprintf(stderr,
               "kvex-capture: %" PRIu64 " frames, %.3f s of video at %d fps, in %.1f s: %.2fx real time "
               "(%.2fx without writing the output)\n",
               frames, video, options.fps, wall, video / wall, video / std::max(1e-9, wall - seconds(timing.writing)));
  return 0;
}
