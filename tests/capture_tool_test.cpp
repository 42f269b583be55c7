// kvex-capture as a user runs it: frames and sound on disk, the MP4 through
// ffmpeg, the failures that must leave nothing behind, and Ctrl-C.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "capture_run.h"
#include "platform/capture.h"

namespace {

namespace fs = std::filesystem;

#ifdef KVEX_LONG_TESTS
constexpr bool LONG_TESTS = true;
#else
constexpr bool LONG_TESTS = false;
#endif

struct Tool {
  int status = -1;  // exit code, or 128 + signal
  std::string err;
};

// A fresh folder for one test, where the tool runs.
fs::path freshFolder(const std::string& name)
{
  const fs::path dir = fs::path(testing::TempDir()) / ("kvex-capture-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string readText(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts kvex-capture in dir with its stderr in dir/../NAME.err; PATH replaced when given.
pid_t startTool(const fs::path& dir, const std::vector<std::string>& args, const std::string& path = "")
{
  const std::string errPath = dir.string() + ".err";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    std::FILE* err = std::freopen(errPath.c_str(), "w", stderr);
    if (err == nullptr) _exit(121);
    if (!path.empty()) setenv("PATH", path.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(KVEX_CAPTURE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KVEX_CAPTURE, argv.data());
    _exit(127);
  }
  return pid;
}

Tool finishTool(const fs::path& dir, pid_t pid)
{
  int status = 0;
  waitpid(pid, &status, 0);
  Tool t;
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  t.err = readText(dir.string() + ".err");
  return t;
}

Tool runTool(const fs::path& dir, const std::vector<std::string>& args, const std::string& path = "")
{
  return finishTool(dir, startTool(dir, args, path));
}

std::vector<std::string> entries(const fs::path& dir)
{
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

Picture readPng(const fs::path& path)
{
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return p;
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return p;
  for (auto& px : pixels) px &= 0x00FFFFFFu;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.pixels = std::move(pixels);
  return p;
}

// A 16-bit PCM WAV file as written by kvex-capture.
struct Wav {
  int channels = 0, rate = 0, bits = 0;
  std::vector<int16_t> samples;
};

Wav readWav(const fs::path& path)
{
  Wav w;
  const std::string bytes = readText(path);
  auto u16 = [&](std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
      bytes.compare(36, 4, "data") != 0 || u32(4) != bytes.size() - 8 || u32(40) != bytes.size() - 44) {
    return w;
  }
  w.channels = static_cast<int>(u16(22));
  w.rate = static_cast<int>(u32(24));
  w.bits = static_cast<int>(u16(34));
  w.samples.resize((bytes.size() - 44) / 2);
  std::memcpy(w.samples.data(), bytes.data() + 44, w.samples.size() * 2);
  return w;
}

// ---------------------------------------------------------------- cases

TEST(CaptureTool, WrongArgumentsAreRefusedWithTheUsage)
{
  const fs::path dir = freshFolder("usage");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--out", "a.mp4", "--frames", "f"},
      {"--fps", "0", "--frames", "f"},
      {"--fps", "sixty", "--frames", "f"},
      {"--scale", "17", "--frames", "f"},
      {"--key", "Enter@3", "--frames", "f"},
      {"--key", "Space", "--frames", "f"},
      {"--seconds", "-1", "--frames", "f"},
      {"--switches", "l", "--frames", "f"},  // the loop never ends on its own
      {"--frames"},
      {"--colour", "--frames", "f"},
  };
  for (const auto& args : cases) {
    const Tool t = runTool(dir, args);
    EXPECT_EQ(t.status, 2) << testing::PrintToString(args);
    EXPECT_NE(t.err.find("usage: kvex-capture"), std::string::npos) << t.err;
  }
  EXPECT_TRUE(entries(dir).empty());
}

TEST(CaptureTool, FramesAreScaledPngsThatMatchTheDemoAndTwoCapturesAreIdentical)
{
  useTestData();
  const fs::path dir = freshFolder("frames");
  const std::vector<std::string> args = {"--fps", "20", "--scale", "2", "--seconds", "1.5", "--key", "Space@0.5",
                                         "--key", "Space@1", "--frames"};
  auto withOut = [&](const std::string& out) {
    auto a = args;
    a.push_back(out);
    return a;
  };
  const Tool first = runTool(dir, withOut("one"));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("30 frames, 1.500 s of video at 20 fps"), std::string::npos) << first.err;
  const Tool second = runTool(dir, withOut("two"));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"one", "two"}));

  const auto names = entries(dir / "one");
  ASSERT_EQ(names.size(), 31u);
  EXPECT_EQ(names.front(), "audio.wav");
  EXPECT_EQ(names[1], "frame000000.png");
  EXPECT_EQ(names.back(), "frame000029.png");
  EXPECT_EQ(entries(dir / "two"), names);
  for (const auto& n : names) EXPECT_TRUE(readText(dir / "one" / n) == readText(dir / "two" / n)) << n;

  const Wav wav = readWav(dir / "one" / "audio.wav");
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_EQ(wav.rate, capture::audioSampleRate());
  EXPECT_EQ(wav.samples.size(), static_cast<std::size_t>(wav.rate) * 3u);  // 1.5 s of stereo

  // The same run in this process: each PNG is its frame at 640 x 480, pixel
  // (x, y) taken from frame pixel (x / 2, y x 200 / 480).
  const DemoRun run = runDemo(20, {{capture::KEY_SPACE, 0.5}, {capture::KEY_SPACE, 1.0}}, 30,
                              [](uint64_t i) { return i == 0 || i == 9 || i == 10 || i == 29; });
  ASSERT_EQ(run.frames.size(), 30u);
  EXPECT_EQ(run.frames[10].tempo, 123u);
  EXPECT_EQ(run.frames[20].tempo, 118u);
  for (const auto& [index, pixels] : run.kept) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.png", static_cast<int>(index));
    const Picture png = readPng(dir / "one" / name);
    ASSERT_EQ(png.width, 640) << name;
    ASSERT_EQ(png.height, 480) << name;
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const uint32_t expected = pixels[static_cast<std::size_t>(y * 200 / 480 * 320 + x / 2)];
        if (png.pixels[static_cast<std::size_t>(y * 640 + x)] != expected) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << name;
  }
  // The WAV holds the sound the run rendered, sample for sample.
  EXPECT_TRUE(wav.samples == run.audio);
}

TEST(CaptureTool, AnMp4WithH264PictureAndAacSoundOfTheCapturedLength)
{
  const fs::path dir = freshFolder("mp4");
  const Tool t = runTool(dir, {"--scale", "1", "--seconds", "1", "--out", "clip.mp4"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"clip.mp4"}));  // nothing else left beside it
  const std::string probe = "ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,nb_read_frames,"
                            "duration -of default=noprint_wrappers=1 '" + (dir / "clip.mp4").string() + "' > '" +
                            (dir.string() + ".probe") + "'";
  ASSERT_EQ(std::system(probe.c_str()), 0);
  const std::string info = readText(dir.string() + ".probe");
  EXPECT_NE(info.find("codec_name=h264\nwidth=320\nheight=240\n"), std::string::npos) << info;
  EXPECT_NE(info.find("nb_read_frames=60\n"), std::string::npos) << info;
  EXPECT_NE(info.find("codec_name=aac"), std::string::npos) << info;
  EXPECT_NE(info.find("duration=1.0"), std::string::npos) << info;
}

TEST(CaptureTool, WithoutFfmpegItSaysSoAndWritesNothing)
{
  const fs::path dir = freshFolder("no-ffmpeg");
  const Tool t = runTool(dir, {"--seconds", "1", "--out", "clip.mp4"}, "/nonexistent");
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("cannot run ffmpeg: No such file or directory"), std::string::npos) << t.err;
  EXPECT_TRUE(entries(dir).empty());
}

TEST(CaptureTool, WhenFfmpegFailsItsOwnMessageIsShownAndNothingIsLeft)
{
  const fs::path dir = freshFolder("bad-ffmpeg");
  const fs::path bin = freshFolder("bad-ffmpeg-bin");
  {
    std::ofstream fake(bin / "ffmpeg");
    fake << "#!/bin/sh\necho \"Unknown encoder 'libx264'\" >&2\nexit 1\n";
  }
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  const Tool t = runTool(dir, {"--scale", "1", "--seconds", "2", "--out", "clip.mp4"}, bin.string());
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("ffmpeg failed"), std::string::npos) << t.err;
  EXPECT_NE(t.err.find("Unknown encoder 'libx264'"), std::string::npos) << t.err;
  EXPECT_TRUE(entries(dir).empty());
}

TEST(CaptureTool, MissingDataIsTheDemosOwnErrorAndNothingIsWritten)
{
  const fs::path dir = freshFolder("no-data");
  fs::create_directory(dir / "data");  // found first, as the demo looks in the current folder
  const Tool t = runTool(dir, {"--seconds", "1", "--frames", "frames"});
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("could not load image"), std::string::npos) << t.err;
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"data"}));
}

TEST(CaptureTool, AFramesFolderThatHoldsFilesIsLeftAlone)
{
  const fs::path dir = freshFolder("full-folder");
  fs::create_directory(dir / "frames");
  std::ofstream(dir / "frames" / "keep.txt") << "mine";
  const Tool t = runTool(dir, {"--seconds", "1", "--frames", "frames"});
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("frames exists and is not an empty folder"), std::string::npos) << t.err;
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"frames"}));
  EXPECT_EQ(entries(dir / "frames"), (std::vector<std::string>{"keep.txt"}));
}

TEST(CaptureTool, CtrlCStopsItAndLeavesNothing)
{
  const fs::path dir = freshFolder("interrupt");
  for (const std::string out : {"--frames", "--out"}) {
    const pid_t pid = startTool(dir, {"--scale", "1", out, out == "--out" ? "clip.mp4" : "frames"});
    // Wait until it is writing, then interrupt it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto writing = [&] {
      return fs::exists(dir / "frames.part" / "frame000010.png") ||
             (fs::exists(dir / "clip.mp4.wav.part") && fs::file_size(dir / "clip.mp4.wav.part") > 100000);
    };
    while (!writing() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(writing()) << out;
    kill(pid, SIGINT);
    const Tool t = finishTool(dir, pid);
    EXPECT_EQ(t.status, 130) << out << t.err;
    EXPECT_NE(t.err.find("interrupted; nothing written"), std::string::npos) << t.err;
    EXPECT_TRUE(entries(dir).empty()) << out << testing::PrintToString(entries(dir));
  }
}

// kvex-render's picture of an effect at effect time t (printed exactly).
Picture kvexRender(const fs::path& dir, int effect, double t, bool logo)
{
  char time[40];
  std::snprintf(time, sizeof time, "%.17g", t);
  const fs::path out = dir / "render.png";
  std::string command = std::string("'") + KVEX_RENDER + "' frame --effect " + std::to_string(effect) + " --time " +
                        time + (logo ? " --logo" : "") + " --out '" + out.string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return readPng(out);
}

}  // namespace

void expectKvexRenderFrames(const DemoRun& run, const std::map<int, int>& perEffect)
{
  const fs::path dir = freshFolder("render");
  std::map<int, int> taken;
  std::map<int, int> available;
  for (const auto& kept : run.kept) ++available[effectOf(run.frames[kept.first].tempo)];
  std::map<int, int> seen;
  for (const auto& [index, pixels] : run.kept) {
    const Shown& f = run.frames[index];
    const int effect = effectOf(f.tempo);
    // Evenly over the effect's kept frames.
    const int n = seen[effect]++;
    if (taken[effect] >= perEffect.at(effect) || n * perEffect.at(effect) / available[effect] < taken[effect]) continue;
    ++taken[effect];
    const Picture png = kvexRender(dir, effect, f.t, effect > 0);
    ASSERT_EQ(png.width, 320) << "frame " << index;
    ASSERT_EQ(png.height, 200);
    EXPECT_TRUE(png.pixels == pixels) << "frame " << index << " effect " << effect << " t " << f.t;
  }
  for (const auto& [effect, wanted] : perEffect) EXPECT_EQ(taken[effect], wanted) << effect;
}

namespace {

TEST(CaptureTool, CapturedFramesAreKvexRenderFramesOfTheSameEffectTime)
{
  useTestData();
  const DemoRun run = runDemo(30, {{capture::KEY_SPACE, 0.5}, {capture::KEY_SPACE, 1.0}, {capture::KEY_SPACE, 1.5}},
                              150, [](uint64_t i) { return i % 4 == 1; });
  expectKvexRenderFrames(run, {{0, 2}, {1, 2}, {2, 2}, {3, 3}});
}

TEST(CaptureToolWhole, TheWholeDemoIsAbout220SecondsWithItsSoundFadingInTheCredits)
{
  if (!LONG_TESTS) GTEST_SKIP() << "the whole demo runs in the optimised build only";
  useTestData();
  const fs::path dir = freshFolder("whole");
  constexpr int FPS = 5;
  const Tool t = runTool(dir, {"--fps", std::to_string(FPS), "--scale", "1", "--frames", "frames"});
  ASSERT_EQ(t.status, 0) << t.err;
  const auto names = entries(dir / "frames");
  const auto frames = names.size() - 1;
  // Each effect's length plus the one or two frames that pass its end.
  EXPECT_GT(static_cast<double>(frames) / FPS, 220.29);
  EXPECT_LE(static_cast<double>(frames) / FPS, 220.29 + 8.0 / FPS);
  const Wav wav = readWav(dir / "frames" / "audio.wav");
  const std::size_t perFrame = static_cast<std::size_t>(wav.rate / FPS);
  ASSERT_EQ(wav.samples.size(), frames * perFrame * 2u);

  // Level in one-second steps against the music at full volume: the ratio
  // follows the fade's volume / 64 down to 4 / 64 at the end.
  const DemoRun run = runDemo(FPS, {}, UINT64_MAX);
  ASSERT_EQ(run.frames.size(), frames);
  std::vector<uint64_t> counts;
  for (const Shown& f : run.frames) counts.push_back(f.samples);
  const std::vector<float> full = fullVolumeMusic(counts, wav.rate);
  int volume = 64;
  double heard = 0, music = 0, expected = 0;
  int inWindow = 0, windows = 0;
  for (std::size_t k = 0, at = 0; k < run.frames.size(); ++k) {
    const Shown& f = run.frames[k];
    if (f.tempo == 70 && creditsVolume(f.t) >= 0) volume = creditsVolume(f.t);
    for (std::size_t i = at; i < at + f.samples * 2; ++i) {
      heard += static_cast<double>(wav.samples[i]) * wav.samples[i];
      music += static_cast<double>(full[i]) * full[i] * 32767.0 * 32767.0;
    }
    at += f.samples * 2;
    expected += volume / 64.0;
    if (++inWindow < FPS) continue;
    if (music > 1e6 * static_cast<double>(perFrame * FPS)) {  // not a quiet second
      EXPECT_NEAR(std::sqrt(heard / music), expected / inWindow, 0.03) << "second " << k / FPS;
      ++windows;
    }
    heard = music = expected = 0;
    inWindow = 0;
  }
  EXPECT_EQ(volume, 4);
  EXPECT_GE(windows, 200);
}

}  // namespace
