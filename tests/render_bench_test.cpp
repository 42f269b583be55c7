// kvex-render bench as a user runs it: the figures it prints on pictures
// made here, every path forced through KVEX_SIMD, and bad arguments.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <regex>
#include <string>

#include "effect_fixtures.h"
#include "effects/renderer_table.h"

namespace {

// The exit status is -1 if the program did not end by a normal exit; the text holds both output
// streams.
struct Outcome {
  int status;
  std::string out;
};

class RenderBench : public ::testing::Test {
protected:
  // Runs once for the whole suite, so the tests share one set of pictures through the static dir.
  static void SetUpTestSuite() { dir = fixtures::writeDemoPictures(fixtures::freshDirectory("render_bench_test")); }
  static Outcome run(const std::string& args, const char* simd = "")
  {
    // The variable is set for this one command alone; left empty it is still set, but names no
    // path. Error output is merged in, so a failure shows its reason.
    const std::string command =
        std::string("KVEX_SIMD=") + simd + " " + KVEX_RENDER + " bench " + args + " --data " + dir + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 256> buf{};
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    // Waits for the program to end and gives its wait status, from which the exit code must be
    // extracted.
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  static std::string dir;
};
std::string RenderBench::dir;

TEST_F(RenderBench, OneEffectOnEachPath)
{
  for (SimdPath p : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
    // A path the CPU lacks cannot be forced, so it is skipped.
    if (!simdPathSupported(p)) continue;
    for (int effect = 0; effect < 4; ++effect) {
      const Outcome o = run("--effect " + std::to_string(effect) + " --frames 3", simdPathName(p));
      EXPECT_EQ(o.status, 0) << o.out;
      // regex_match has to cover the entire output, so any extra line or warning fails the test.
      EXPECT_TRUE(std::regex_match(
          o.out, std::regex(std::string("simd=") + simdPathName(p) + "\nns_per_pixel=[0-9]+\\.[0-9]+\n")))
          << o.out;
    }
  }
}

// Without a usable KVEX_SIMD the program starts on the best path the CPU has.
TEST_F(RenderBench, StartsOnTheBestPath)
{
  const char* best = simdPathName(chooseSimdPath(nullptr));
  // Names are matched by case, so "AVX2" counts as unknown, like "neon".
  for (const char* request : {"", "fastest", "AVX2", "neon"}) {
    const Outcome o = run("--effect 1 --frames 1", request);
    // Compares the first line alone, since the timing after it varies.
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')), std::string("simd=") + best) << request;
  }
}

TEST_F(RenderBench, WholeDemo)
{
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "13,000 frames take minutes in the sanitized debug build; the release tree runs this";
#endif
  const Outcome o = run("--all");
  ASSERT_EQ(o.status, 0) << o.out;
  // Frames at 60 per second up to and with the first that reports its end: 0.49 / 0.002 + 2,
  // 7 / 0.00205 + 1, 15 / (0.118 / 60) + 1, and the credits' first scroll position past 900,
  // 901 / 400 / (0.07 / 60) = 1930.7, + 2.
  for (const char* line :
       {"effect=0 name=logo_zoom frames=247 ns_per_pixel=", "effect=1 name=glow_field frames=3416 ",
        "effect=2 name=rotozoom_scene frames=7629 ", "effect=3 name=credits_scroll frames=1932 ", "\nrealtime_factor="})
    EXPECT_NE(o.out.find(line), std::string::npos) << line << " in\n" << o.out;
}

TEST_F(RenderBench, BadArguments)
{
  // Covers missing, out-of-range, conflicting, non-numeric and unknown arguments, all with exit
  // status 2.
  for (const char* args :
       {"", "--effect 4", "--effect 1 --all", "--effect 1 --frames 0", "--frames", "--effect x", "--speed 3"})
    EXPECT_EQ(run(args).status, 2) << args;
}

}  // namespace
