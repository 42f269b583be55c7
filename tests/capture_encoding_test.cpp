// What kvex-capture tells ffmpeg, from its words as a user gives them: each
// preset's settings for its rules, the passes and what they hand on, the
// frames' size and rate, and the names ffmpeg is given. No ffmpeg runs here;
// the tool tests make the videos and probe them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_options.h"
#include "capture/encoding.h"
#include "capture/layout.h"

namespace {

using Args = std::vector<std::string>;

const EncodingFiles FILES = {"", "work/x264", "work/video.mp4", "work/audio.wav", "work/joined.mp4"};

struct Encoded {
  int passes = 0;
  std::vector<Args> pass;
  Args join;
};

// The encoding of kvex-capture's words (after its name).
Encoded encode(const std::vector<std::string>& words, const EncodingFiles& files = FILES)
{
  std::vector<std::string> copy = words;
  copy.insert(copy.begin(), "kvex-capture");
  std::vector<char*> argv;
  for (std::string& w : copy) argv.push_back(w.data());
  const CaptureArguments a = readCaptureArguments(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(a.status, -1) << a.err;
  Encoded e;
  const Layout layout = layoutFor(a.options);
  e.passes = encodingPasses(a.options);
  for (int pass = 0; pass < e.passes; ++pass) e.pass.push_back(passArguments(a.options, layout, pass, files));
  e.join = joinArguments(a.options, files);
  return e;
}

// The words before and from the first `-i`: the input's options, and what follows it.
std::pair<Args, Args> splitAtInput(const Args& args)
{
  const auto at = std::find(args.begin(), args.end(), "-i");
  return {Args(args.begin(), at), Args(at, args.end())};
}

// The word after `option`, "(none)" when the option is not there.
std::string valueAfter(const Args& args, const std::string& option)
{
  const auto at = std::find(args.begin(), args.end(), option);
  return at != args.end() && at + 1 != args.end() ? *(at + 1) : "(none)";
}

using Settings = std::map<std::string, std::string>;  // option -> its value; "(none)" for absent

void expectSettings(const Args& args, const Settings& settings)
{
  for (const auto& [option, value] : settings) EXPECT_EQ(valueAfter(args, option), value) << option;
}

TEST(CaptureEncoding, EachPresetAndScaleTellsFfmpegItsRules)
{
  const Settings bitExact = {
      {"-movflags", "+faststart"}, {"-map_metadata", "-1"}, {"-fflags", "+bitexact"}, {"-flags:a", "+bitexact"}};
  const struct {
    std::vector<std::string> words;
    int passes;
    const char* size;
    const char* rate;
    Settings video;  // in every pass, after the input
    Settings join;
  } cases[] = {
      {{"--out", "a.mp4"},
       1,
       "1280x960",
       "60",
       {{"-c:v", "libx264"}, {"-preset", "fast"}, {"-crf", "18"}, {"-b:v", "(none)"}, {"-pass", "(none)"}},
       {{"-c:a", "aac"}, {"-b:a", "192k"}, {"-movflags", "+faststart"}}},
      {{"--scale", "1", "--fps", "1", "--raw", "r"}, 1, "320x240", "1", {{"-crf", "18"}}, {{"-b:a", "192k"}}},
      {{"--scale", "16", "--fps", "1000", "--frames", "f"}, 1, "5120x3840", "1000", {{"-crf", "18"}}, {}},
      // Main at level 4.1, two passes at 10 Mbit/s with a rate buffer, one thread.
      {{"--preset", "party", "--out", "a.mp4"},
       2,
       "1920x1080",
       "30",
       {{"-c:v", "libx264"},
        {"-preset", "medium"},
        {"-profile:v", "main"},
        {"-level:v", "4.1"},
        {"-b:v", "10M"},
        {"-maxrate", "20M"},
        {"-bufsize", "20M"},
        {"-threads", "1"},
        {"-crf", "(none)"},
        {"-passlogfile", "work/x264"}},
       {{"-c:a", "aac"}, {"-profile:a", "aac_low"}, {"-b:a", "256k"}, {"-ar", "48000"}, {"-ac", "2"}}},
      // High at a fixed quality, on a fixed number of threads.
      {{"--preset", "online", "--raw", "r"},
       1,
       "2880x2160",
       "60",
       {{"-c:v", "libx264"},
        {"-preset", "medium"},
        {"-profile:v", "high"},
        {"-crf", "18"},
        {"-threads", "8"},
        {"-b:v", "(none)"},
        {"-pass", "(none)"}},
       {{"-c:a", "aac"},
        {"-profile:a", "aac_low"},
        {"-b:a", "384k"},
        {"-aac_ms", "0"},
        {"-ar", "48000"},
        {"-ac", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const Encoded e = encode(c.words);
    ASSERT_EQ(e.passes, c.passes);
    ASSERT_EQ(e.pass.size(), static_cast<std::size_t>(c.passes));
    for (int pass = 0; pass < c.passes; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      const auto [input, rest] = splitAtInput(e.pass[static_cast<std::size_t>(pass)]);
      // The canvases' 0x00RRGGBB words, of the layout's size and at the capture's rate, into 4:2:0 H.264.
      expectSettings(input,
                     {{"-f", "rawvideo"}, {"-pix_fmt", "bgr0"}, {"-video_size", c.size}, {"-framerate", c.rate}});
      EXPECT_EQ(valueAfter(rest, "-i"), "pipe:0");
      expectSettings(rest, {{"-map", "0:v"}, {"-pix_fmt", "yuv420p"}});
      expectSettings(rest, c.video);
      // The sound and the container's settings belong to the join alone.
      EXPECT_EQ(valueAfter(rest, "-c:a"), "(none)");
      EXPECT_EQ(valueAfter(rest, "-movflags"), "(none)");
    }
    // The picture copied as the passes made it, the sound encoded beside it.
    expectSettings(e.join, {{"-c:v", "copy"}, {"-map", "0:v"}});
    expectSettings(e.join, c.join);
    if (c.words[0] == "--preset") expectSettings(e.join, bitExact);
    EXPECT_EQ(valueAfter(e.join, "-pix_fmt"), "(none)");
  }
}

// A first pass only writes what it hands the second, which reads it; both
// encode with the same settings, or the second's rate control goes astray.
TEST(CaptureEncoding, TwoPassesShareTheirSettingsAndTheirStatistics)
{
  const Encoded e = encode({"--preset", "party", "--out", "a.mp4"});
  ASSERT_EQ(e.pass.size(), 2u);
  Args first = e.pass[0], second = e.pass[1];
  EXPECT_EQ(valueAfter(first, "-pass"), "1");
  EXPECT_EQ(valueAfter(second, "-pass"), "2");
  EXPECT_EQ(valueAfter(first, "-passlogfile"), "work/x264");
  EXPECT_EQ(valueAfter(second, "-passlogfile"), "work/x264");
  EXPECT_EQ(Args(first.end() - 3, first.end()), (Args{"-f", "null", "-"}));
  EXPECT_EQ(Args(second.end() - 3, second.end()), (Args{"-f", "mp4", "file:work/video.mp4"}));
  // All but the pass number and where it writes are the same words.
  for (Args* pass : {&first, &second}) {
    pass->resize(pass->size() - 3);
    *(std::find(pass->begin(), pass->end(), "-pass") + 1) = "N";
  }
  EXPECT_EQ(first, second);
  // The join reads the second pass's video.
  EXPECT_EQ(valueAfter(e.join, "-i"), "file:work/video.mp4");
}

// A --fps or --scale that agrees with the preset, a word given again with
// the same value, and the words of the run
// (its length, keys and switches), leave ffmpeg's arguments as they are.
TEST(CaptureEncoding, AgreeingRatesAndScalesAndTheRunsWordsChangeNothing)
{
  const struct {
    std::vector<std::string> plain, same;
  } cases[] = {
      {{"--preset", "party", "--out", "a.mp4"},
       {"--fps", "30", "--preset", "party", "--seconds", "5", "--key", "Space@1", "--out", "a.mp4"}},
      {{"--preset", "online", "--out", "a.mp4"},
       {"--scale", "9", "--fps", "60", "--preset", "online", "--switches", "l", "--seconds", "2", "--out", "a.mp4"}},
      {{"--out", "a.mp4"}, {"--fps", "60", "--scale", "4", "--key", "Escape@3", "--out", "a.mp4"}},
      // The same preset, rate or scale once more.
      {{"--preset", "party", "--out", "a.mp4"},
       {"--preset", "party", "--fps", "30", "--preset", "party", "--fps", "30", "--out", "a.mp4"}},
      {{"--scale", "2", "--out", "a.mp4"}, {"--scale", "2", "--scale", "2", "--out", "a.mp4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.same));
    const Encoded plain = encode(c.plain), same = encode(c.same);
    EXPECT_EQ(same.pass, plain.pass);
    EXPECT_EQ(same.join, plain.join);
  }
}

// Names with a colon or a leading "-" would be a protocol or an option to
// ffmpeg: every file is marked as one. Frames from a file are read from it.
TEST(CaptureEncoding, EveryNameReachesFfmpegAsAFile)
{
  for (const std::string name : {"clip:1.mp4", "-x.mp4", "it's here.mp4", "pipe:0", "@OUT@"}) {
    SCOPED_TRACE(name);
    const EncodingFiles files = {"dir:/video.raw", "-dir/x264", "-dir/" + name, "dir:/audio.wav", name};
    const Encoded e = encode({"--preset", "party", "--out", "a.mp4"}, files);
    for (const Args& pass : e.pass) EXPECT_EQ(valueAfter(splitAtInput(pass).second, "-i"), "file:dir:/video.raw");
    EXPECT_EQ(e.pass.back().back(), "file:-dir/" + name);
    const auto [input, rest] = splitAtInput(e.join);
    EXPECT_EQ(valueAfter(rest, "-i"), "file:-dir/" + name);
    EXPECT_EQ(valueAfter(Args(rest.begin() + 1, rest.end()), "-i"), "file:dir:/audio.wav");
    EXPECT_EQ(e.join.back(), "file:" + name);
    // x264's statistics are named as given: the option takes no protocols.
    EXPECT_EQ(valueAfter(e.pass[0], "-passlogfile"), "-dir/x264");
  }
}

}  // namespace
