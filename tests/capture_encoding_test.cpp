// What kvex-capture tells ffmpeg, from its words as a user gives them: each
// preset's settings for its rules, the passes and what they hand on, the
// frames' size and rate, and the names ffmpeg is given. No ffmpeg runs here;
// the tool tests make the videos and probe them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_options.h"
#include "capture/encoding.h"
#include "capture/layout.h"

namespace {

using Args = std::vector<std::string>;

const EncodingFiles FILES = {
    "", "work/x264", "work/video.mp4", "work/audio.wav", "work/joined.mp4", "work/segments.txt"};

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
  const Settings bitExact = {{"-map_metadata", "-1"}, {"-fflags", "+bitexact"}, {"-flags:a", "+bitexact"}};
  const struct {
    std::vector<std::string> words;
    int passes;
    const char* size;
    const char* rate;
    Settings video;  // in every pass, after the input
    Settings join;
    std::vector<Settings> perPass = {};  // each pass's own
  } cases[] = {
      {{"--out", "a.mp4"},
       1,
       "1280x960",
       "60",
       {{"-c:v", "libx264"}, {"-preset", "fast"}, {"-crf", "18"}, {"-b:v", "(none)"}, {"-pass", "(none)"}},
       {{"-c:a", "aac"}, {"-b:a", "192k"}, {"-movflags", "+faststart"}}},
      {{"--scale", "1", "--fps", "1", "--raw", "r"}, 1, "320x240", "1", {{"-crf", "18"}}, {{"-b:a", "192k"}}},
      {{"--scale", "16", "--fps", "1000", "--frames", "f"}, 1, "5120x3840", "1000", {{"-crf", "18"}}, {}},
      // Main at level 4.1, two passes with the level's rate buffer, a key frame every 2 s.
      {{"--preset", "party", "--out", "a.mp4"},
       2,
       "1920x1080",
       "30",
       {{"-c:v", "libx264"},
        {"-preset", "medium"},
        {"-profile:v", "main"},
        {"-level:v", "4.1"},
        {"-b:v", "24000000"},
        {"-g", "60"},
        {"-threads", "1"},
        {"-crf", "(none)"},
        {"-passlogfile", "work/x264"}},
       {{"-c:a", "aac"},
        {"-profile:a", "aac_low"},
        {"-b:a", "256k"},
        {"-ar", "48000"},
        {"-ac", "2"},
        {"-movflags", "+faststart"},
        {"-use_editlist", "(none)"}},
       // The first pass without the buffer, the second with it.
       {{{"-maxrate", "(none)"}, {"-bufsize", "(none)"}}, {{"-maxrate", "50M"}, {"-bufsize", "62500k"}}}},
      // High at a fixed quality, closed GOPs of 30 frames, no edit list.
      {{"--preset", "online", "--raw", "r"},
       1,
       "2880x2160",
       "60",
       {{"-c:v", "libx264"},
        {"-preset", "medium"},
        {"-profile:v", "high"},
        {"-level:v", "5.2"},
        {"-crf", "21"},
        {"-maxrate", "(none)"},
        {"-threads", "1"},
        {"-g", "30"},
        {"-keyint_min", "30"},
        {"-sc_threshold", "0"},
        {"-flags", "+cgop"},
        {"-b:v", "(none)"},
        {"-pass", "(none)"}},
       {{"-c:a", "aac"},
        {"-profile:a", "aac_low"},
        {"-b:a", "384k"},
        {"-aac_ms", "0"},
        {"-ar", "48000"},
        {"-ac", "2"},
        {"-movflags", "+faststart+negative_cts_offsets"},
        {"-use_editlist", "0"}}},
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
      // Every video: the BT.709 matrix at limited range, and the stream tagged so.
      expectSettings(
          rest,
          {{"-colorspace", "bt709"}, {"-color_primaries", "bt709"}, {"-color_trc", "bt709"}, {"-color_range", "tv"}});
      EXPECT_EQ(valueAfter(rest, "-vf").rfind("scale=out_color_matrix=bt709:out_range=tv:", 0), 0u)
          << valueAfter(rest, "-vf");
      expectSettings(rest, c.video);
      if (!c.perPass.empty()) expectSettings(rest, c.perPass[static_cast<std::size_t>(pass)]);
      // The sound and the container's settings belong to the join alone.
      EXPECT_EQ(valueAfter(rest, "-c:a"), "(none)");
      EXPECT_EQ(valueAfter(rest, "-movflags"), "(none)");
    }
    // The segments' pictures copied as the passes made them, the sound encoded beside them.
    expectSettings(e.join, {{"-f", "concat"}, {"-c:v", "copy"}, {"-map", "0:v"}});
    expectSettings(e.join, c.join);
    if (c.words[0] == "--preset") expectSettings(e.join, bitExact);
    EXPECT_EQ(valueAfter(e.join, "-pix_fmt"), "(none)");
  }
}

// Bits a second or a buffer, as ffmpeg reads "50M" or "62500k".
double bits(const std::string& value)
{
  const char unit = value.empty() ? ' ' : value.back();
  const double scale = unit == 'M' ? 1e6 : unit == 'k' ? 1e3 : 1;
  return std::stod(value.substr(0, value.size() - (scale > 1 ? 1 : 0))) * scale;
}

// A preset's picture, rate buffer and average fit the level it declares, by
// the H.264 standard's table of levels (Annex A: macroblocks a frame and a
// second, the video bit rate and buffer, 1.25 times the table's for High).
TEST(CaptureEncoding, EachPresetFitsTheLevelItDeclares)
{
  const struct Level {
    const char* name;
    double frameMacroblocks, macroblocksPerSecond, kbitPerSecond, bufferKbit;
  } levels[] = {
      {"4.1", 8192, 245760, 50000, 62500},
      {"5.1", 36864, 983040, 240000, 240000},
      {"5.2", 36864, 2073600, 240000, 240000},
  };
  for (const char* preset : {"party", "online"}) {
    SCOPED_TRACE(preset);
    const Encoded e = encode({"--preset", preset, "--out", "a.mp4"});
    const Args& last = e.pass.back();
    const Level* level = nullptr;
    for (const Level& l : levels) {
      if (valueAfter(last, "-level:v") == l.name) level = &l;
    }
    ASSERT_NE(level, nullptr) << valueAfter(last, "-level:v");
    const double high = valueAfter(last, "-profile:v") == "high" ? 1.25 : 1.0;
    const std::string size = valueAfter(last, "-video_size");
    const int width = std::stoi(size), height = std::stoi(size.substr(size.find('x') + 1));
    const double macroblocks = std::ceil(width / 16.0) * std::ceil(height / 16.0);
    EXPECT_LE(macroblocks, level->frameMacroblocks);
    EXPECT_LE(macroblocks * std::stod(valueAfter(last, "-framerate")), level->macroblocksPerSecond);
    // A rate buffer, where there is one, within the level's (online has none: its peaks are measured).
    if (valueAfter(last, "-maxrate") != "(none)") {
      EXPECT_LE(bits(valueAfter(last, "-maxrate")), level->kbitPerSecond * 1000 * high);
      EXPECT_LE(bits(valueAfter(last, "-bufsize")), level->bufferKbit * 1000 * high);
      EXPECT_LT(bits(valueAfter(last, "-b:v")), bits(valueAfter(last, "-maxrate")));
    }
  }
}

// The progress line's estimate has a cost for each pass, the last's 1.
TEST(CaptureEncoding, EachPassHasACostAgainstTheLast)
{
  for (const char* preset : {"party", "online"}) {
    SCOPED_TRACE(preset);
    std::vector<std::string> words = {"kvex-capture", "--preset", preset, "--out", "a.mp4"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    const CaptureArguments a = readCaptureArguments(static_cast<int>(argv.size()), argv.data());
    const std::vector<double> costs = encodingPassCosts(a.options);
    ASSERT_EQ(costs.size(), static_cast<std::size_t>(encodingPasses(a.options)));
    EXPECT_EQ(costs.back(), 1.0);
    for (const double cost : costs) EXPECT_GT(cost, 0.0);
  }
}

// A first pass only writes what it hands the second, which reads it; both
// encode with the same settings, or the second's rate control goes astray,
// but for the threads and the rate buffer (which changes no frame's cost).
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
  // All but the pass number, where it writes, the threads and the buffer are the same words.
  for (Args* pass : {&first, &second}) {
    pass->resize(pass->size() - 3);
    *(std::find(pass->begin(), pass->end(), "-pass") + 1) = "N";
    for (const char* own : {"-maxrate", "-bufsize"}) {
      const auto at = std::find(pass->begin(), pass->end(), own);
      if (at != pass->end()) pass->erase(at, at + 2);
    }
  }
  EXPECT_EQ(first, second);
  // The join reads the list of the segments' second-pass videos.
  EXPECT_EQ(valueAfter(e.join, "-i"), "file:work/segments.txt");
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
    const EncodingFiles files = {"dir:/video.raw", "-dir/x264", "-dir/" + name, "dir:/audio.wav", name, "-dir/" + name};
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

namespace {

// A first pass's statistics as x264 writes them: a frame a line, each of the
// same texture bits at its quantiser.
std::string firstPass(int frames, double tex, double q = 25)
{
  std::string stats = "#options: 1920x1080 fps=30/1 ...\n";
  for (int i = 0; i < frames; ++i) {
    const char type = i % 60 == 0 ? 'I' : i % 3 == 0 ? 'P' : 'B';
    stats += "in:" + std::to_string(i) + " out:" + std::to_string(i) + " type:" + type +
             " dur:2 cpbdur:2 q:" + std::to_string(q) + " aq:" + std::to_string(q - 3) +
             " tex:" + std::to_string(static_cast<long>(tex)) + " mv:2000 misc:300 imb:10 pmb:20 smb:30 d:- ref:0 ;\n";
  }
  return stats;
}

CaptureOptions presetOptions(const std::string& preset)
{
  std::vector<std::string> words = {"kvex-capture", "--preset", preset, "--out", "a.mp4"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return readCaptureArguments(static_cast<int>(argv.size()), argv.data()).options;
}

CaptureOptions partyOptions() { return presetOptions("party"); }

}  // namespace

// The segments share out the whole video's average as one two-pass encoding
// of it would: the busier a segment, the more it gets, but less than in
// proportion to its first pass's bits; the whole keeps the preset's
// average, however the frames fall into segments. Every segment but the
// first begins with its run-up (here of its own frames' cost), whose frames
// are the segment's before and count once.
TEST(CaptureEncoding, SegmentsShareTheWholeRateByTheirComplexity)
{
  const CaptureOptions o = partyOptions();
  const std::uint64_t length = segmentFrames(o);
  ASSERT_LT(length, UINT64_MAX) << "the party video is in segments";
  EXPECT_EQ(length % 60, 0u) << "the segments are whole GOPs";
  const int n = static_cast<int>(length), r = static_cast<int>(segmentRunUpFrames(o));
  EXPECT_EQ(r % 60, 0) << "a run-up is whole GOPs";
  EXPECT_GT(r, 0);
  EXPECT_LT(r, n);
  const struct {
    std::vector<std::string> stats;
    std::vector<int> frames;
  } cases[] = {
      {{firstPass(n, 40000), firstPass(r + n, 40000), firstPass(r + n / 3, 40000)}, {n, n, n / 3}},
      {{firstPass(n, 10000), firstPass(r + n, 160000)}, {n, n}},
      {{firstPass(n, 160000, 40), firstPass(r + n / 2, 5000, 20)}, {n, n / 2}},
  };
  for (const auto& c : cases) {
    const std::vector<long> rates = segmentRates(o, c.stats);
    ASSERT_EQ(rates.size(), c.stats.size());
    double bits = 0, frames = 0;
    for (std::size_t k = 0; k < rates.size(); ++k) {
      EXPECT_EQ(rates[k] % 1000, 0) << "whole kbit/s";
      bits += static_cast<double>(rates[k]) * c.frames[k] / 30;
      frames += c.frames[k];
    }
    EXPECT_NEAR(bits / frames * 30, 24e6, 24e6 * 0.001);
  }
  const std::vector<long> even = segmentRates(o, cases[0].stats);
  EXPECT_EQ(even[0], even[1]);
  // A shorter segment of the same frames: but for its share of key frames, the same rate.
  EXPECT_NEAR(static_cast<double>(even[2]), static_cast<double>(even[0]), 0.005 * static_cast<double>(even[0]));
  const std::vector<long> busy = segmentRates(o, cases[1].stats);
  EXPECT_GT(busy[1], 2 * busy[0]);
  EXPECT_LT(busy[1], 16 * busy[0]);
  // Statistics with no frame's line, or none after the run-up, cannot be shared out.
  EXPECT_THROW(segmentRates(o, {firstPass(n, 40000), "#options: nothing\n"}), std::runtime_error);
  EXPECT_THROW(segmentRates(o, {firstPass(n, 40000), firstPass(r, 40000)}), std::runtime_error);
  EXPECT_NO_THROW(segmentRates(o, {firstPass(n, 40000), firstPass(r + 1, 40000)}));
}

// Each segment's last pass gets its own rate; the first pass keeps the average.
TEST(CaptureEncoding, ASegmentsRateReachesItsLastPassAlone)
{
  const CaptureOptions o = partyOptions();
  const Layout layout = layoutFor(o);
  EXPECT_EQ(valueAfter(passArguments(o, layout, 0, FILES, 31000000), "-b:v"), "24000000");
  EXPECT_EQ(valueAfter(passArguments(o, layout, 1, FILES, 31000000), "-b:v"), "31000000");
  EXPECT_EQ(valueAfter(passArguments(o, layout, 1, FILES), "-b:v"), "24000000");
}

// A party segment after the first is encoded from its run-up, which ends on
// a key frame where the join starts the segment; the progress counts those
// frames too. The online video's segments have none.
TEST(CaptureEncoding, ASegmentAfterItsRunUpStartsOnAKeyFrameWhereTheJoinStartsIt)
{
  const CaptureOptions party = partyOptions();
  EXPECT_EQ(segmentRunUpFrames(party), 60u);
  // The run-up's own settings, in a later segment only: its key frame, and in the last pass its rate buffer's start.
  const Args firstSegment[] = {passArguments(party, layoutFor(party), 0, FILES, 0, 0),
                               passArguments(party, layoutFor(party), 1, FILES, 0, 0)};
  const Args laterSegment[] = {passArguments(party, layoutFor(party), 0, FILES, 0, 7),
                               passArguments(party, layoutFor(party), 1, FILES, 0, 7)};
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(valueAfter(firstSegment[pass], "-force_key_frames"), "(none)");
    EXPECT_EQ(valueAfter(laterSegment[pass], "-force_key_frames"), "expr:eq(n,60)");
    EXPECT_EQ(valueAfter(firstSegment[pass], "-rc_init_occupancy"), "(none)");
  }
  EXPECT_EQ(valueAfter(laterSegment[0], "-rc_init_occupancy"), "(none)");
  EXPECT_EQ(valueAfter(laterSegment[1], "-rc_init_occupancy"), "6250k");
  EXPECT_EQ(valueAfter(laterSegment[1], "-bufsize"), "62500k");
  EXPECT_EQ(segmentList(party, {"/w/segment0000.mp4", "/it's/segment0001.mp4", "/w/segment0002.mp4"}),
            "ffconcat version 1.0\nfile '/w/segment0000.mp4'\nfile '/it'\\''s/segment0001.mp4'\ninpoint 2\n"
            "file '/w/segment0002.mp4'\ninpoint 2\n");
  // One segment, two, and two with the second one frame long.
  for (const auto& [frames, encoded] :
       std::vector<std::pair<double, double>>{{0, 0}, {300, 300}, {450, 510}, {601, 721}, {6615, 6615 + 22 * 60}})
    EXPECT_EQ(encodedFrames(party, frames), encoded) << frames;

  const CaptureOptions o = presetOptions("online");
  EXPECT_EQ(segmentRunUpFrames(o), 0u);
  EXPECT_EQ(passArguments(o, layoutFor(o), 0, FILES, 0, 7), passArguments(o, layoutFor(o), 0, FILES, 0, 0));
  EXPECT_EQ(segmentList(o, {"/w/segment0000.mp4", "/w/segment0001.mp4"}),
            "ffconcat version 1.0\nfile '/w/segment0000.mp4'\nfile '/w/segment0001.mp4'\n");
  EXPECT_EQ(encodedFrames(o, 601), 601);
}
