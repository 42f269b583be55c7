// Fuzzes the argument reading of kvex-render and kvex-capture with any words.
//
// NUL bytes end the words of the input, as the arguments of a process arrive;
// both tools read the same words after their own name. Whatever the words,
// reading gives the exit status 0 or 2 with its text, or options that hold
// what the tool promises of them. Of a run, what is cheap and bounded is done
// with the options read: kvex-render draws its frame, or the first, middle and
// last frame of its sheet, from the demo's own pictures (loaded once), after
// checking every time of the sheet; the bench's times are checked; kvex-capture
// schedules its keys on the capture clock, works out its frame limit and
// video size, and the ffmpeg arguments of every pass and of the join. Nothing
// is written and the demo does not run.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/encoding.h"
#include "capture/layout.h"
#include "fuzz_file.h"
#include "platform/capture/capture.h"
#include "platform/files.h"
#include "render/render_bench.h"
#include "render/render_options.h"
#include "shell/effect_frame.h"

namespace {

constexpr const char* DATA_DIR = KVEX_DATA_DIR;

struct Pictures {
  ptc::FormatObject format{ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0)};
  ptc::SurfaceObject frame{ptc::surfaceCreate(320, 200, format.get())};
  DemoData data;
  Pictures()
  {
    setDataDirectory(DATA_DIR);
    acquireDemoData(data, format.get());
  }
};

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool endsWith(const std::string& s, const char* suffix)
{
  const std::string end = suffix;
  return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The word after `option` in an argument list, empty when it is not there.
std::string valueAfter(const std::vector<std::string>& args, const char* option)
{
  const auto at = std::find(args.begin(), args.end(), option);
  return at != args.end() && at + 1 != args.end() ? *(at + 1) : "";
}

void drawFrame(int effect, double t, bool logo)
{
  static Pictures pictures;
  check(isEffectTime(t));
  const StepResult r = drawEffectFrame(effect, t, logo, pictures.data, pictures.frame.get());
  check(r.volume == -1 || (effect == 3 && r.volume >= 4 && r.volume <= 63));
}

void render(std::vector<char*>& argv)
{
  const RenderArguments a = readRenderArguments(static_cast<int>(argv.size()), argv.data(), DATA_DIR);
  if (a.status == 0) {
    check((startsWith(a.out, "usage: kvex-render frame") || startsWith(a.out, "kvex-render ")) && a.err.empty());
    return;
  }
  check(a.out.empty());
  if (a.status == 2) {
    check(startsWith(a.err, "kvex-render"));
    return;
  }
  check(a.status == -1 && a.err.empty());
  if (a.bench) {
    const BenchOptions& b = a.benchOptions;
    check(b.all != (b.effect >= 0) && b.effect <= 3 && b.frames >= 1 && b.frames <= BENCH_MAX_FRAMES);
    if (!b.all)
      for (int k : {0, b.frames / 2, b.frames - 1}) check(isEffectTime(benchFrameTime(b.effect, k, b.frames)));
    return;
  }
  const RenderOptions& o = a.options;
  check(o.effect >= 0 && o.effect <= 3);
  if (o.mode == "frame") {
    check(endsWith(o.out, ".png") || endsWith(o.out, ".ppm"));
    drawFrame(o.effect, o.time, o.logo);
    return;
  }
  check(o.mode == "sheet" && endsWith(o.out, ".png") && o.count >= 1 && o.count <= MAX_SHEET_FRAMES);
  check(isEffectTime(o.from) && isEffectTime(o.to));
  check(sheetTime(o, 0) == o.from && sheetTime(o, o.count - 1) == (o.count == 1 ? o.from : o.to));
  const double lo = std::min(o.from, o.to), hi = std::max(o.from, o.to);
  double previous = o.from;
  for (int i = 0; i < o.count; ++i) {
    const double t = sheetTime(o, i);
    check(isEffectTime(t) && t >= lo && t <= hi);
    check(o.to >= o.from ? t >= previous : t <= previous);  // the frames run one way
    previous = t;
  }
  std::vector<int> drawn{0, o.count / 2, o.count - 1};
  drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
  for (int i : drawn) drawFrame(o.effect, sheetTime(o, i), o.logo);
}

void captureRun(std::vector<char*>& argv)
{
  const CaptureArguments a = readCaptureArguments(static_cast<int>(argv.size()), argv.data());
  if (a.status == 0) {
    // --version, or --help's usage
    check((startsWith(a.out, "kvex-capture ") ||
           startsWith(a.out, "kvex-capture: offline capture of the demo\nusage: ")) &&
          a.err.empty());
    return;
  }
  check(a.out.empty());
  if (a.status == 2) {
    check(startsWith(a.err, "kvex-capture: ") && a.err.find("\nusage: kvex-capture") != std::string::npos);
    return;
  }
  check(a.status == -1 && a.err.empty());
  const CaptureOptions& o = a.options;
  check(o.fps >= 1 && o.fps <= 1000);
  check(int{!o.out.empty()} + int{!o.frames.empty()} + int{!o.raw.empty()} == 1);  // one output
  check(frameLimit(o) >= 1);
  // The presets' own sizes; else --scale's whole factor to the 4:3 shape.
  const Layout layout = layoutFor(o);
  if (o.preset == Preset::none) {
    check(!layout.sharp && o.scale >= 1 && o.scale <= 16 && layout.scale == o.scale);
    check(layout.width == 320 * o.scale && layout.height == layout.width * 3 / 4);
  } else {
    check(layout.sharp && (o.preset == Preset::party ? layout.width == 1920 && layout.height == 1080 && o.fps == 30
                                                     : layout.width == 2880 && layout.height == 2160 && o.fps == 60));
  }
  // Every run names the output's files as files, and each pass reads frames of the layout's size and rate.
  const EncodingFiles files = {"", "x264", givenOutput(o) + ".v", "a.wav", givenOutput(o)};
  const int passes = encodingPasses(o);
  check(passes == (o.preset == Preset::party ? 2 : 1));
  const std::string size = std::to_string(layout.width) + "x" + std::to_string(layout.height);
  for (int pass = 0; pass < passes; ++pass) {
    const std::vector<std::string> args = passArguments(o, layout, pass, files);
    check(valueAfter(args, "-video_size") == size && valueAfter(args, "-framerate") == std::to_string(o.fps));
    const std::string last = pass + 1 < passes ? "-" : "file:" + files.video;
    check(args.back() == last);
  }
  check(joinArguments(o, files).back() == "file:" + givenOutput(o));
  capture::beginVideo(o.fps, [](const capture::Frame&) {});
  for (const KeyPress& k : o.keys) {
    check(k.code == capture::KEY_ESCAPE || k.code == capture::KEY_SPACE || k.code == capture::KEY_S);
    check(std::isfinite(k.seconds) && k.seconds >= 0);
    capture::scheduleKey(k.code, k.seconds);
  }
  capture::endVideo();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Each word ends at a NUL byte or at the end of the input.
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) word += static_cast<char>(data[i]);
    if (data[i] == 0 || i + 1 == size) words.push_back(std::move(word)), word.clear();
  }
  for (const char* tool : {"kvex-render", "kvex-capture"}) {
    std::vector<std::string> copy = words;
    copy.insert(copy.begin(), tool);
    std::vector<char*> argv;
    for (std::string& w : copy) argv.push_back(w.data());
    if (tool[5] == 'r') render(argv);
    else captureRun(argv);
  }
  return 0;
}
