/*
 * Turns the command line into either checked options or an exit status with the text to print.
 * readRenderArguments settles help, version and bench first, then passes a frame or sheet to
 * parse, whose non-empty answer becomes status 2 with the usage after it. For a sheet, parse runs
 * the same sheetTime that the header offers, so the times it checks are the ones a caller gets.
 */
#include "render/render_options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/error_cause.h"
#include "shell/program_options.h"

namespace {

const char USAGE[] =
    "usage: kvex-render frame --effect N --time T [--logo] [--data DIR] --out FILE.png|FILE.ppm\n"
    "       kvex-render sheet --effect N --from T0 --to T1 --count K [--logo] [--data DIR] --out FILE.png\n"
    "       kvex-render bench --effect N [--frames K] | --all [--data DIR]\n"
    "       kvex-render --help | --version\n"
    "effects: 0 logo zoom, 1 glow field, 2 rotozoom scene, 3 credits scroll; times are demo clock readings >= 0\n";

// strtod also reads "nan" and "inf" and turns an overflow such as 1e999 into infinity;
// isEffectTime refuses all of these. So NaN can go on meaning "not given" in the options. Unlike
// parseInt, this writes v even when it fails.
bool parseDouble(const char* s, double& v)
{
  char* end = nullptr;
  v = std::strtod(s, &end);
  return end != s && *end == '\0' && isEffectTime(v);
}

bool endsWith(const std::string& s, const char* suffix)
{
  const size_t n = std::strlen(suffix);
  // The strict > refuses a name that is only the suffix: ".png" has 4 characters, and 4 > 4 is
  // false.
  return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// Returns "" when the arguments are sound, else what is wrong with them.
std::string parse(int argc, char** argv, RenderOptions& o)
{
  if (argc < 2) return "no command";
  o.mode = argv[1];
  if (o.mode != "frame" && o.mode != "sheet") return "unknown command " + inQuotes(o.mode);
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--logo") {
      o.logo = true;
      continue;
    }
    if (i + 1 >= argc) return a + " needs a value";
    const char* v = argv[++i];
    bool ok = true;
    // The mode is part of the test, so --time with a sheet, or --count with a frame, falls through
    // to "unknown option". A repeated option keeps its last value.
    if (a == "--effect") ok = parseInt(v, 0, 3, o.effect);
    else if (a == "--time" && o.mode == "frame") ok = parseDouble(v, o.time);
    else if (a == "--from" && o.mode == "sheet") ok = parseDouble(v, o.from);
    else if (a == "--to" && o.mode == "sheet") ok = parseDouble(v, o.to);
    else if (a == "--count" && o.mode == "sheet") ok = parseInt(v, 1, MAX_SHEET_FRAMES, o.count);
    else if (a == "--data") o.data = v;
    else if (a == "--out") o.out = v;
    else return "unknown option " + inQuotes(a);
    if (!ok) return "bad value " + inQuotes(v) + " for " + a;
  }
  if (o.effect < 0) return "--effect is missing";
  if (o.out.empty()) return "--out is missing";
  if (o.mode == "frame") {
    if (std::isnan(o.time)) return "--time is missing";
    if (!endsWith(o.out, ".png") && !endsWith(o.out, ".ppm")) return "--out must end in .png or .ppm";
  } else {
    // The defaults serve as marks for missing values: parseDouble lets no NaN through, and
    // parseInt takes no count below 1.
    if (std::isnan(o.from) || std::isnan(o.to) || o.count == 0) return "--from, --to and --count are needed";
    if (!endsWith(o.out, ".png")) return "--out must end in .png";
    // Every frame's time, not only the two given.
    for (int i = 0; i < o.count; ++i)
      if (!isEffectTime(sheetTime(o, i))) return "--from, --to and --count give a time out of range";
  }
  return "";
}

}  // namespace

double sheetTime(const RenderOptions& o, int i)
{
  // Tested first so that a count of 1 yields from and never reaches the division by count - 1.
  // With 0 to 3 and a count of 4, frame 1 gets 0 + 3 * 1 / 3 = 1.
  if (i == 0) return o.from;
  if (i == o.count - 1) return o.to;
  const double span = o.to - o.from;  // finite: both ends are finite and >= 0
  const double steps = span * i;
  double t = 0.0;
  if (std::isfinite(steps)) {
    t = o.from + steps / (o.count - 1);
  } else {
    // A span near the largest double times i: the same quotient formed a
    // power of two lower, which is exact for spans this large.
    constexpr double SCALE = 128.0;  // above MAX_SHEET_FRAMES
    t = o.from + span / SCALE * i / (o.count - 1) * SCALE;
  }
  // Rounding must not step outside the two ends (below 0 when the sheet runs down to it).
  return std::clamp(t, std::min(o.from, o.to), std::max(o.from, o.to));
}

RenderArguments readRenderArguments(int argc, char** argv, const char* defaultDataDir)
{
  RenderArguments r;
  // Help counts only as the sole word; with more words after it, parse reports it as an unknown
  // command.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    r.status = 0;
    r.out = USAGE;
    return r;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    r.status = 0;
    r.out = versionText("kvex-render") + "\n";
    return r;
  }
  if (argc >= 2 && std::strcmp(argv[1], "bench") == 0) {
    r.bench = true;
    r.status = readBenchArguments(argc - 2, argv + 2, defaultDataDir, r.benchOptions, r.err);
    return r;
  }
  // Set before parse runs, so that --data can replace it.
  r.options.data = defaultDataDir;
  const std::string problem = parse(argc, argv, r.options);
  if (!problem.empty()) {
    r.status = 2;
    r.err = "kvex-render: " + problem + "\n" + USAGE;
  }
  return r;
}
