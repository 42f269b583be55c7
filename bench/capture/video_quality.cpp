// kvex-video-quality: how close a preset's video comes to the frames it was made from.
//
// usage: kvex-video-quality --preset party|online [--seconds S] VIDEO.mp4
//
// Runs the demo as kvex-capture does for the preset, its frames sharp-scaled
// by the same scaler (our exact frames), and compares each with the video's
// frame as a player shows it: decoded, and turned into RGB with the matrix
// and range that the stream's tags name (an untagged stream as players take
// it: BT.709 from 720 lines up, else BT.601; limited range). Prints for
// every second of video its PSNR (from the mean squared error over R, G and
// B and its frames) and SSIM (the mean of its frames') against our frames,
// and two PSNRs that tell the encoder's loss from the 4:2:0 picture's: the
// video against our frames in 4:2:0 (converted as kvex-capture converts them,
// BT.709 at limited range, and back to RGB as the video is), and those 4:2:0
// frames against ours, the best that any 4:2:0 video can be. Then each
// effect's worst and mean second, the worst seconds of the video, and, for
// a picture between bars, the frames whose bars are not exactly black: in
// the macroblock column next to the picture, and beyond it.
// --seconds compares only the first S seconds; without it, as many as the
// video has (a capture of a part, --seconds or a key, is compared over that
// part, not over the whole demo). Not a test: the whole demo at
// the online preset takes several minutes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/ffmpeg_run.h"
#include "capture/layout.h"
#include "capture/output.h"
#include "capture/passes.h"
#include "capture/progress.h"
#include "capture/stop_signals.h"
#include "platform/picture_rect.h"
#include "shell/sequence.h"

namespace {

namespace fs = std::filesystem;

const char* const USAGE = "usage: kvex-video-quality --preset party|online [--seconds S] VIDEO.mp4\n";

// What ffprobe says of the video's first stream: key=value lines.
std::map<std::string, std::string> probe(const std::string& video, const fs::path& work)
{
  const fs::path out = work / "probe.txt";
  const std::string command =
      "ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate,color_space,color_range,"
      "color_primaries,color_transfer,nb_frames -of default=noprint_wrappers=1 'file:" +
      video + "' > '" + out.string() + "' 2>&1";
  if (video.find('\'') != std::string::npos || std::system(command.c_str()) != 0) {
    throw std::runtime_error("ffprobe cannot read " + video);
  }
  std::map<std::string, std::string> fields;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

std::string field(const std::map<std::string, std::string>& fields, const std::string& key)
{
  const auto at = fields.find(key);
  return at == fields.end() ? "unknown" : at->second;
}

// The YCbCr matrix and range a player decodes the stream with.
struct Decoding {
  std::string matrix, range, said;
};

Decoding decodingOf(const std::map<std::string, std::string>& fields)
{
  const std::string space = field(fields, "color_space"), range = field(fields, "color_range");
  Decoding d;
  if (space == "bt709") {
    d.matrix = "bt709";
  } else if (space == "smpte170m" || space == "bt470bg") {
    d.matrix = "bt601";
  } else {
    d.matrix = std::atoi(field(fields, "height").c_str()) >= 720 ? "bt709" : "bt601";
    d.said = " (untagged: taken as players take it)";
  }
  d.range = range == "pc" ? "full" : "tv";
  d.said = d.matrix + ", " + (range == "pc" ? "full" : "limited") + " range" + d.said + "; tags: matrix " + space +
           ", primaries " + field(fields, "color_primaries") + ", transfer " + field(fields, "color_transfer") +
           ", range " + range;
  return d;
}

// The numbers after "key:" on each line of a stats file: one per frame.
std::vector<double> statsColumn(const fs::path& file, const std::string& key)
{
  std::vector<double> values;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(" " + key + ":");
    if (at != std::string::npos) values.push_back(std::strtod(line.c_str() + at + key.size() + 2, nullptr));
  }
  return values;
}

// The frames into an ffmpeg that decodes the video beside them and writes
// each frame pair's PSNR and SSIM into stats files.
class Comparison final : public Output {
public:
  Comparison(const std::string& video, const Layout& layout, int fps, const Decoding& decoding, const fs::path& work)
      : work_(work)
  {
    // Both sides numbered by frame from 0, so that they pair by index
    // whatever the stream's first time; planar RGB on both. Our frames also
    // into 4:2:0 as the capture converts them, and back as the video is.
    const std::string byIndex = "settb=1/" + std::to_string(fps) + ",setpts=N";
    const std::string toRgb = "flags=bicubic+accurate_rnd+full_chroma_int:threads=4,format=gbrp";
    const ptc::PictureRect picture = ptc::pictureRect(layout.width, layout.height, 320, 200);
    bars_ = picture.x > 0;
    std::string graph = "[0:v]" + byIndex + ",scale=in_color_matrix=" + decoding.matrix +
                        ":in_range=" + decoding.range + ":" + toRgb +
                        ",split=4[d1][d2][d3][d4];"
                        "[1:v]" +
                        byIndex + ",format=gbrp,split=5[r1][r2][r3][r4][r5];" +
                        "[r3]scale=out_color_matrix=bt709:out_range=tv:threads=4,format=yuv420p,"
                        "scale=in_color_matrix=bt709:in_range=tv:" +
                        toRgb + ",split[q1][q2];" + "[d1][r1]psnr=shortest=1:stats_file=" + escaped(statsFile(exact)) +
                        "[o1];[d2][r2]ssim=shortest=1:stats_file=" + escaped(statsFile(ssim)) +
                        "[o2];[d3][q1]psnr=shortest=1:stats_file=" + escaped(statsFile(against420)) +
                        "[o3];[q2][r4]psnr=shortest=1:stats_file=" + escaped(statsFile(best420)) + "[o4];";
    if (bars_) {
      // Of both, the bars left and right of the picture side by side: the
      // macroblock column next to the picture, where the deblocking filter
      // and the chroma's interpolation reach across, and the rest.
      const int edge = 16, h = layout.height, right = picture.x + picture.width;
      const auto crop = [&](int x, int width) {
        return "crop=" + std::to_string(width) + ":" + std::to_string(h) + ":" + std::to_string(x) + ":0";
      };
      for (const std::string side : {"d", "r"}) {
        const std::string p = "[" + side;
        graph += p + (side == "d" ? "4" : "5") + "]split=4" + p + "1]" + p + "2]" + p + "3]" + p + "4];" + p + "1]" +
                 crop(0, picture.x - edge) + p + "fl];" + p + "2]" + crop(right + edge, picture.x - edge) + p + "fr];" +
                 p + "fl]" + p + "fr]hstack" + p + "far];" + p + "3]" + crop(picture.x - edge, edge) + p + "nl];" + p +
                 "4]" + crop(right, edge) + p + "nr];" + p + "nl]" + p + "nr]hstack" + p + "near];";
      }
      graph += "[dfar][rfar]psnr=shortest=1:stats_file=" + escaped(statsFile(bars)) +
               "[o5];[dnear][rnear]psnr=shortest=1:stats_file=" + escaped(statsFile(barEdges)) + "[o6]";
    } else {
      graph += "[d4]nullsink;[r5]nullsink";
    }
    std::vector<std::string> args = {"-hide_banner",
                                     "-nostats",
                                     "-loglevel",
                                     "error",
                                     "-i",
                                     "file:" + video,
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "bgr0",
                                     "-video_size",
                                     std::to_string(layout.width) + "x" + std::to_string(layout.height),
                                     "-framerate",
                                     std::to_string(fps),
                                     "-i",
                                     "pipe:0",
                                     "-filter_complex",
                                     graph};
    for (const std::string output : {"[o1]", "[o2]", "[o3]", "[o4]", "[o5]", "[o6]"}) {
      if (bars_ || output < "[o5]") args.insert(args.end(), {"-map", output, "-f", "null", "-"});
    }
    ffmpeg_ = std::make_unique<FfmpegRun>(args, true);
  }
  uint64_t framesHeld(std::size_t frameBytes) const override { return FfmpegRun::framesHeld(frameBytes); }
  void frame(const uint32_t* pixels, int width, int height) override
  {
    if (!ffmpeg_->feed(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4))
      ffmpeg_->throwFailure();
  }
  void sound(const std::vector<int16_t>&) override {}
  void finish() override
  {
    ffmpeg_->endInput();
    if (!ffmpeg_->wait()) ffmpeg_->throwFailure();
  }

  // What each stats file compares.
  enum Measure { exact, ssim, against420, best420, bars, barEdges };
  fs::path statsFile(Measure m) const
  {
    static const char* const NAMES[] = {"exact.log",   "ssim.log", "against420.log",
                                        "best420.log", "bars.log", "bar_edges.log"};
    return work_ / NAMES[m];
  }
  bool hasBars() const { return bars_; }

private:
  // A file name inside a filter graph: its option level, then the graph's.
  static std::string escaped(const fs::path& path)
  {
    std::string once;
    for (const char c : path.string()) {
      if (c == '\\' || c == '\'' || c == ':') once += '\\';
      once += c;
    }
    std::string twice;
    for (const char c : once) {
      if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';') twice += '\\';
      twice += c;
    }
    return twice;
  }

  fs::path work_;
  bool bars_ = false;
  std::unique_ptr<FfmpegRun> ffmpeg_;
};

// The effect running at second `s` of the whole sequence.
const char* effectAt(double s)
{
  double end = 0;
  for (const SequenceEffect& e : SEQUENCE) {
    end += effectSeconds(e);
    if (s < end) return e.name;
  }
  return SEQUENCE[EFFECT_COUNT - 1].name;
}

double psnrOf(double mse) { return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : HUGE_VAL; }

// A frame's figures, and a second's: PSNR from the mean squared error, SSIM the mean.
struct Figures {
  double exact = 0, ssim = 0, against420 = 0, best420 = 0;  // squared errors for frames, dB for seconds
};

struct Second {
  int index;  // -1 for a mean over seconds
  const char* effect;
  Figures f;
};

void printSecond(const char* label, const Second& s)
{
  const std::string index = s.index < 0 ? "" : std::to_string(s.index);
  std::printf("%-16s %6s  %-15s %8.2f %8.4f %10.2f %10.2f\n", label, index.c_str(), s.effect, s.f.exact, s.f.ssim,
              s.f.against420, s.f.best420);
}

// The mean of figures over frames or seconds: errors and SSIM averaged, PSNR
// taken of the mean error (seconds' dB turned back into errors first).
Figures mean(const std::vector<Figures>& all, bool decibels)
{
  Figures m;
  const auto error = [&](double v) { return decibels ? std::pow(10.0, -v / 10) : v; };
  for (const Figures& f : all) {
    m.exact += error(f.exact);
    m.ssim += f.ssim;
    m.against420 += error(f.against420);
    m.best420 += error(f.best420);
  }
  const auto n = static_cast<double>(all.size());
  const auto db = [&](double sum) { return decibels ? -10 * std::log10(sum / n) : psnrOf(sum / n); };
  return {db(m.exact), m.ssim / n, db(m.against420), db(m.best420)};
}

// The table: every second, each effect's worst and mean, the worst seconds.
void report(const std::vector<Figures>& frames, int fps)
{
  std::vector<Second> seconds;
  for (std::size_t first = 0; first < frames.size(); first += static_cast<std::size_t>(fps)) {
    const std::size_t end = std::min(frames.size(), first + static_cast<std::size_t>(fps));
    const int index = static_cast<int>(first) / fps;
    seconds.push_back(
        {index, effectAt(index + 0.5),
         mean({frames.begin() + static_cast<std::ptrdiff_t>(first), frames.begin() + static_cast<std::ptrdiff_t>(end)},
              false)});
  }
  std::printf("%-16s %6s  %-15s %8s %8s %10s %10s\n", "", "second", "effect", "PSNR dB", "SSIM", "vs 4:2:0",
              "4:2:0 best");
  for (const Second& s : seconds) printSecond("", s);
  for (const SequenceEffect& e : SEQUENCE) {
    std::vector<Figures> of;
    const Second* worst = nullptr;
    for (const Second& second : seconds) {
      if (second.effect != e.name) continue;
      if (worst == nullptr || second.f.exact < worst->f.exact) worst = &second;
      of.push_back(second.f);
    }
    if (worst == nullptr) continue;
    printSecond("worst of effect", *worst);
    printSecond("mean of effect", {-1, e.name, mean(of, true)});
  }
  const auto worstBy = [&](double Figures::*figure) {
    const Second* worst = &seconds.front();
    for (const Second& s : seconds) {
      if (s.f.*figure < worst->f.*figure) worst = &s;
    }
    return *worst;
  };
  printSecond("worst second", worstBy(&Figures::exact));
  printSecond("worst SSIM", worstBy(&Figures::ssim));
  printSecond("worst vs 4:2:0", worstBy(&Figures::against420));
}

int run(int argc, char** argv)
{
  std::string preset, seconds, video;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--preset" || arg == "--seconds") && i + 1 < argc) {
      (arg == "--preset" ? preset : seconds) = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (video.empty() && !arg.empty() && arg[0] != '-') {
      video = arg;
    } else {
      std::fprintf(stderr, "kvex-video-quality: unknown argument '%s'\n%s", arg.c_str(), USAGE);
      return 2;
    }
  }
  if (preset.empty() || video.empty()) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  // The capture's own words: its options, layout and frames as kvex-capture takes them.
  std::vector<std::string> words = {"kvex-capture", "--preset", preset, "--out", video};
  if (!seconds.empty()) words.insert(words.end(), {"--seconds", seconds});
  std::vector<char*> wordPointers;
  for (std::string& w : words) wordPointers.push_back(w.data());
  const CaptureArguments arguments = readCaptureArguments(static_cast<int>(wordPointers.size()), wordPointers.data());
  if (arguments.status >= 0) {
    std::fprintf(stderr, "kvex-video-quality: %s", arguments.err.c_str());
    return 2;
  }
  CaptureOptions options = arguments.options;
  const Layout layout = layoutFor(options);

  char pattern[] = "/tmp/kvex-video-quality.XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a folder in /tmp");
  const fs::path work = pattern;
  struct Remove {
    fs::path dir;
    ~Remove() { fs::remove_all(dir); }
  } remove{work};

  const auto fields = probe(video, work);
  const std::string size = field(fields, "width") + "x" + field(fields, "height");
  if (size != std::to_string(layout.width) + "x" + std::to_string(layout.height) ||
      field(fields, "r_frame_rate") != std::to_string(options.fps) + "/1") {
    throw std::runtime_error(video + " is " + size + " at " + field(fields, "r_frame_rate") + " fps, not a " + preset +
                             " video");
  }
  const Decoding decoding = decodingOf(fields);
  // The demo drawn for as many frames as the video holds, and never more: past the video's end its ffmpeg
  // reads no more frames.
  const std::string counted = field(fields, "nb_frames");
  if (counted.find_first_not_of("0123456789") == std::string::npos && counted.size() < 10 && std::stoul(counted) > 0) {
    const uint64_t held = std::stoul(counted);
    if (!options.seconds) options.seconds = static_cast<double>(held) / options.fps;
    if (frameLimit(options) > held) {
      throw std::runtime_error(video + " holds " + counted + " frames, fewer than --seconds " + seconds + " asks for");
    }
  }
  std::printf("%s: %s, %s frames; decoded with %s\n", video.c_str(), size.c_str(), field(fields, "nb_frames").c_str(),
              decoding.said.c_str());

  catchStopSignals();
  Progress progress(options);
  Comparison comparison(video, layout, options.fps, decoding, work);
  const PassesRun passes = runPasses(options, layout, comparison, progress);
  if (interrupted) return 128 + interrupted;
  if (!passes.failure.empty()) throw std::runtime_error(passes.failure);
  comparison.finish();
  const std::vector<double> exact = statsColumn(comparison.statsFile(Comparison::exact), "mse_avg");
  const std::vector<double> ssim = statsColumn(comparison.statsFile(Comparison::ssim), "All");
  const std::vector<double> against420 = statsColumn(comparison.statsFile(Comparison::against420), "mse_avg");
  const std::vector<double> best420 = statsColumn(comparison.statsFile(Comparison::best420), "mse_avg");
  for (const std::vector<double>* column : {&exact, &ssim, &against420, &best420}) {
    if (column->size() != passes.frames) {
      throw std::runtime_error("compared " + std::to_string(column->size()) + " frames of the video with " +
                               std::to_string(passes.frames) + " of the demo: the video is shorter");
    }
  }
  std::vector<Figures> frames;
  for (std::size_t i = 0; i < passes.frames; ++i) frames.push_back({exact[i], ssim[i], against420[i], best420[i]});
  report(frames, options.fps);
  if (comparison.hasBars()) {
    for (const auto& [measure, what] : {std::pair{Comparison::bars, "bars beyond 16 columns of the picture"},
                                        std::pair{Comparison::barEdges, "bars' 16 columns next to the picture"}}) {
      const std::vector<double> mse = statsColumn(comparison.statsFile(measure), "mse_avg");
      std::size_t notBlack = passes.frames - std::min<std::size_t>(passes.frames, mse.size());
      double worst = 0;
      for (const double m : mse) {
        notBlack += m > 0 ? 1 : 0;
        worst = std::max(worst, m);
      }
      std::printf("%s: %zu of %zu frames not exactly black (the worst %.2f dB PSNR)\n", what, notBlack,
                  static_cast<std::size_t>(passes.frames), psnrOf(worst));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvex-video-quality: %s\n", e.what());
    return 1;
  }
}
