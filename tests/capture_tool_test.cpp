// kvex-capture as a user runs it: frames and sound on disk, the MP4 through
// ffmpeg, output names as a shell gives them, the user's files beside them,
// the failures that must leave nothing behind, and the signals that stop it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture_run.h"
#include "missing_tool.h"
#include "not_a_file.h"
#include "platform/capture/capture.h"
#include "platform/picture_fit.h"
#include "platform/picture_rect.h"
#include "support/png_image.h"
#include "support/small_disk.h"

namespace {

namespace fs = std::filesystem;

#ifdef KVEX_LONG_TESTS
// A constant and not an #if around the tests: the long tests are compiled in both builds, and
// where they don't run they are reported as skipped instead of missing from the list.
constexpr bool LONG_TESTS = true;
#else
constexpr bool LONG_TESTS = false;
#endif

// How one run of the tool ended. The -1 lies outside both exit codes and 128 + signal, so
// runToolWithin can use it for a run it had to kill.
struct Tool {
  int status = -1;  // exit code, or 128 + signal
  std::string err;
};

// A fresh folder for one test, where the tool runs.
fs::path freshFolder(const std::string& name)
{
  // A folder left by an earlier run is deleted first, so the checks on its entries see this run's
  // files only. A test that loops over cases with one name wipes the previous case's output here.
  // Two tests that may run at the same time need different names.
  const fs::path dir = fs::path(testing::TempDir()) / ("kvex-capture-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Reads the bytes unchanged. A file that can't be opened reads as an empty string, so two missing
// files would compare equal; tests that compare files also check the folder's entries or the size.
std::string readText(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts kvex-capture in dir with its stderr in dir/../NAME.err; PATH replaced when given.
pid_t startTool(const fs::path& dir, const std::vector<std::string>& args, const std::string& path = "")
{
  // The log lies beside the folder and not in it, so that entries(dir) lists only what the tool
  // left. It is opened after the chdir, so dir has to be an absolute path.
  const std::string errPath = dir.string() + ".err";
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit, which skips the exit handlers and the stdio buffers it
    // shares with the test process by the fork. The codes 120, 121 and 127 keep a failed start
    // apart from the tool's own 1 and 2.
    if (chdir(dir.c_str()) != 0) _exit(120);
    std::FILE* err = std::freopen(errPath.c_str(), "w", stderr);
    if (err == nullptr) _exit(121);
    // Changed in the child only. The tool itself is started by execv, which doesn't search PATH,
    // so an odd PATH affects just the programs that the tool looks for.
    if (!path.empty()) setenv("PATH", path.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(KVEX_CAPTURE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer. The strings are not copied: args
    // outlives the call, and a successful exec replaces the process.
    argv.push_back(nullptr);
    execv(KVEX_CAPTURE, argv.data());
    _exit(127);
  }
  return pid;
}

// Waits without a limit for the run to end, and only then reads its log, so that the last messages
// are in it. The process is reaped here, so pid must not be waited for or signalled afterwards.
Tool finishTool(const fs::path& dir, pid_t pid)
{
  int status = 0;
  waitpid(pid, &status, 0);
  Tool t;
  // A run ended by signal 2 gives 130, the number a shell would show. A tool that catches the
  // signal and exits with 130 itself looks the same here.
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  t.err = readText(dir.string() + ".err");
  return t;
}

Tool runTool(const fs::path& dir, const std::vector<std::string>& args, const std::string& path = "")
{
  return finishTool(dir, startTool(dir, args, path));
}

// As runTool, but a run that has not ended after `limit` is killed and has status -1.
Tool runToolWithin(const fs::path& dir, const std::vector<std::string>& args, std::chrono::milliseconds limit)
{
  const pid_t pid = startTool(dir, args);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // With WNOHANG the call returns 0 while the child still runs, so the loop ends as soon as there
  // is a status to read.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Even a killed child stays as a zombie until it is waited for. This wait also ensures that
      // the log is complete before it is read.
      waitpid(pid, &status, 0);
      return {-1, readText(dir.string() + ".err")};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readText(dir.string() + ".err")};
}

// The processes of the system, as /proc/PID/stat tells them.
struct Process {
  pid_t pid;
  std::string name, state;
  long parent, group;
};

std::vector<Process> processes()
{
  std::vector<Process> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid pgrp ...": the name may hold blanks, so the fields are read after its last ')'.
    // Read plainly: the process may end while it is read.
    std::string stat(512, '\0');
    std::FILE* file = std::fopen((e.path() / "stat").c_str(), "r");
    if (file == nullptr) continue;
    stat.resize(std::fread(stat.data(), 1, stat.size(), file));
    std::fclose(file);
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    Process p{std::stoi(pid), stat.substr(open + 1, close - open - 1), "", 0, 0};
    std::istringstream rest(stat.substr(close + 1));
    rest >> p.state >> p.parent >> p.group;
    found.push_back(p);
  }
  return found;
}

// The processes named `name` whose parent is `parent`.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name)
{
  std::vector<pid_t> found;
  for (const Process& p : processes())
    if (p.parent == parent && p.name == name) found.push_back(p.pid);
  return found;
}

// The processes of a process group that have not ended (zombies left out).
std::vector<pid_t> groupMembers(pid_t group)
{
  std::vector<pid_t> found;
  for (const Process& p : processes())
    if (p.group == group && p.state != "Z") found.push_back(p.pid);
  return found;
}

// Until the capture in dir is writing (ten frames, or a tenth of a megabyte of
// sound beside its video) and, for a video, has its ffmpeg running.
bool waitUntilWriting(const fs::path& dir, pid_t tool, bool video, std::vector<pid_t>* ffmpeg)
{
  // The limit makes a capture that never gets going a false result instead of a test that hangs.
  // The state is looked at every 20 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code error;
  while (std::chrono::steady_clock::now() < deadline) {
    if (video) {
      *ffmpeg = childrenNamed(tool, "ffmpeg");
      if (!ffmpeg->empty() && fs::file_size(dir / "clip.mp4.part" / "audio.wav", error) > 100000) return true;
    } else if (fs::exists(dir / "frames.part" / "frame000010.png", error)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string ffprobeStreams(const fs::path& dir, const std::string& name)
{
  // "file:" so that ffprobe too takes the name as a plain file.
  const std::string out = dir.string() + ".probe";
  // The command changes into dir, so that the name is tried just as the tool was given it. Both
  // stand in single quotes, so neither may hold one. The error output goes to the same file, so a
  // failed probe shows its reason in the comparison that then fails.
  const std::string command = "cd '" + dir.string() +
                              "' && ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "
                              "'file:" +
                              name + "' > '" + out + "' 2>&1";
  return std::system(command.c_str()) == 0 ? readText(out) : "ffprobe failed: " + readText(out);
}

// The names directly in dir, folders and hidden files included, without looking into subfolders. A
// directory iterator gives no fixed order, so they are sorted to be compared with a written list.
std::vector<std::string> entries(const fs::path& dir)
{
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using Picture = support::PngImage;  // 0x00RRGGBB

// A 16-bit PCM WAV file as written by kvex-capture.
struct Wav {
  // The format fields stay 0 when readWav rejects the file, so a bad header shows up in the first
  // check on them.
  int channels = 0, rate = 0, bits = 0;
  std::vector<int16_t> samples;
};

Wav readWav(const fs::path& path)
{
  Wav w;
  const std::string bytes = readText(path);
  auto u16 = [&](std::size_t at) {
    // Each byte passes through uint8_t because char may be signed, and a byte from 0x80 up would
    // otherwise fill the upper bits with ones. The bytes 44 AC give 0x44 | 0xAC << 8 = 0xAC44 =
    // 44100.
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The length is tested first because u16 and u32 index without a check. Both size fields must
  // fit the real file: the RIFF size leaves out the first 8 bytes and the data size the 44-byte
  // header. A header whose sizes were never filled in at the end of a capture is thus rejected.
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
      bytes.compare(36, 4, "data") != 0 || u32(4) != bytes.size() - 8 || u32(40) != bytes.size() - 44) {
    return w;
  }
  w.channels = static_cast<int>(u16(22));
  w.rate = static_cast<int>(u32(24));
  w.bits = static_cast<int>(u16(34));
  w.samples.resize((bytes.size() - 44) / 2);
  // The samples are copied as they lie in the file, low byte first, which is right on a
  // little-endian machine.
  std::memcpy(w.samples.data(), bytes.data() + 44, w.samples.size() * 2);
  return w;
}

// ---------------------------------------------------------------- cases

TEST(CaptureTool, WrongArgumentsAreRefusedWithTheUsage)
{
  // All cases share one folder: a refused run must create nothing, so the single check after the
  // loop covers every one of them. Status 2 means wrong usage, while a capture that starts and
  // then fails gives 1.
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

TEST(CaptureTool, ContradictingPresetsRatesOrScalesAreRefused)
{
  const fs::path dir = freshFolder("preset-refusals");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--preset", "bogus", "--out", "a.mp4"}, "unknown preset 'bogus' (party, online)"},
      {{"--preset", "", "--out", "a.mp4"}, "unknown preset '' (party, online)"},
      {{"--preset", "party", "--fps", "60", "--out", "a.mp4"}, "--fps 60 contradicts --preset party, which is 30 fps"},
      {{"--fps", "25", "--preset", "online", "--out", "a.mp4"},
       "--fps 25 contradicts --preset online, which is 60 fps"},
      {{"--preset", "party", "--scale", "4", "--out", "a.mp4"}, "--scale 4 contradicts --preset party"},
      {{"--preset", "party", "--scale", "9", "--out", "a.mp4"}, "--scale 9 contradicts --preset party"},
      {{"--preset", "online", "--scale", "4", "--out", "a.mp4"}, "--scale 4 contradicts --preset online"},
      {{"--preset", "online", "--fps", "30", "--scale", "9", "--out", "a.mp4"}, "--fps 30 contradicts"},
      {{"--preset", "online", "--out", "a.mp4", "--raw", "r"},
       "give one of --out FILE.mp4, --frames DIR and --raw DIR"},
      {{"--preset"}, "--preset needs a value"},
      // A second preset, rate or scale that says otherwise than the first.
      {{"--preset", "party", "--preset", "online", "--out", "a.mp4"}, "--preset online contradicts --preset party"},
      {{"--fps", "30", "--fps", "60", "--out", "a.mp4"}, "--fps 60 contradicts --fps 30"},
      {{"--scale", "2", "--frames", "f", "--scale", "3"}, "--scale 3 contradicts --scale 2"},
      // A value stays one printable line.
      {{"--preset", "party\n\x1b[2J", "--out", "a.mp4"}, "unknown preset 'party\\n\\x1b[2J' (party, online)"},
  };
  for (const auto& c : cases) {
    const Tool t = runTool(dir, c.args);
    EXPECT_EQ(t.status, 2) << testing::PrintToString(c.args);
    EXPECT_NE(t.err.find(std::string("kvex-capture: ") + c.message), std::string::npos) << t.err;
    EXPECT_NE(t.err.find("usage: kvex-capture [--preset NAME"), std::string::npos) << t.err;
  }
  EXPECT_TRUE(entries(dir).empty());
}

// The first frame as a preset makes it: the demo's frame sharp-scaled by the
// console's own scaler into the 4:3 picture at the middle, black around it.
TEST(CaptureTool, PresetFramesAreTheSharpPictureBetweenBlackBars)
{
  useTestData();
  const DemoRun run = runDemo(30, {}, 1, [](uint64_t i) { return i == 0; });
  ASSERT_EQ(run.kept.size(), 1u);
  const std::vector<uint32_t>& frame = run.kept.begin()->second;
  const struct {
    std::vector<std::string> args;  // agreeing --fps and --scale are taken
    int width, height;
    ptc::PictureRect picture;
  } cases[] = {
      {{"--preset", "party", "--fps", "30"}, 1920, 1080, {240, 0, 1440, 1080}},
      {{"--preset", "online", "--scale", "9"}, 2880, 2160, {0, 0, 2880, 2160}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const fs::path dir = freshFolder("preset-frame");
    auto args = c.args;
    args.insert(args.end(), {"--seconds", "0.02", "--frames", "f"});
    const Tool t = runTool(dir, args);
    ASSERT_EQ(t.status, 0) << t.err;
    const Picture png = support::readOpaquePng(dir / "f" / "frame000000.png");
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    EXPECT_EQ(ptc::pictureRect(c.width, c.height, 320, 200), c.picture);
    const ptc::Factors k = ptc::sharpPrescale(c.picture, 320, 200);
    ptc::PictureFit fit;
    ASSERT_TRUE(ptc::preparePictureFit(fit, 320, 200, k.x, k.y, c.picture.width, c.picture.height));
    std::vector<uint32_t> picture(static_cast<std::size_t>(c.picture.width * c.picture.height));
    ptc::fitPicture(fit, frame.data(), 320, picture.data());
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool inside = x >= c.picture.x && x < c.picture.x + c.picture.width && y >= c.picture.y &&
                            y < c.picture.y + c.picture.height;
        const uint32_t expected =
            inside
                ? picture[static_cast<std::size_t>((y - c.picture.y) * c.picture.width + x - c.picture.x)] & 0x00FFFFFFu
                : 0u;
        if (png.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) + static_cast<std::size_t>(x)] !=
            expected)
          ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The streams of a video as ffprobe tells them: key=value of each stream, in order.
std::vector<std::map<std::string, std::string>> probeStreams(const fs::path& file)
{
  const std::string out = file.string() + ".probe";
  const std::string command =
      "ffprobe -v error -show_entries stream=codec_type,codec_name,profile,level,width,height,r_frame_rate,"
      "sample_rate,channels,bit_rate,start_time,color_space,color_primaries,color_transfer,color_range "
      "-of default=noprint_wrappers=0 'file:" +
      file.string() + "' > '" + out + "' 2>&1";
  std::vector<std::map<std::string, std::string>> streams;
  if (std::system(command.c_str()) != 0) return streams;
  std::istringstream lines(readText(out));
  fs::remove(out);
  for (std::string line; std::getline(lines, line);) {
    if (line == "[STREAM]") streams.emplace_back();
    const auto eq = line.find('=');
    if (eq != std::string::npos && !streams.empty()) streams.back()[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return streams;
}

// A missing key gives -1 and a text that is no number gives 0. A check that must notice a missing
// value therefore needs a lower bound, not only an upper one.
long long number(const std::map<std::string, std::string>& stream, const std::string& key)
{
  const auto at = stream.find(key);
  return at == stream.end() ? -1 : std::atoll(at->second.c_str());
}

// The key frames of a video's picture, as frame numbers in the order it is shown.
std::vector<int> keyFrames(const fs::path& file)
{
  const std::string out = file.string() + ".packets";
  const std::string command =
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts,flags -of csv=p=0 'file:" + file.string() +
      "' > '" + out + "' 2>&1";
  std::vector<std::pair<long long, bool>> packets;  // pts, key
  if (std::system(command.c_str()) != 0) return {};
  std::istringstream lines(readText(out));
  fs::remove(out);
  for (std::string line; std::getline(lines, line);) {
    const auto comma = line.find(',');
    if (comma != std::string::npos) packets.emplace_back(std::atoll(line.c_str()), line.find('K', comma) != line.npos);
  }
  std::sort(packets.begin(), packets.end());
  std::vector<int> keys;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].second) keys.push_back(static_cast<int>(i));
  }
  return keys;
}

// The video's frames decoded into RGB as a player shows them: the BT.709
// matrix at limited range, which the streams' tags name (checked beside).
// Each frame's pixels to `look`, 0x00RRGGBB, in the order shown.
bool decodeFrames(const fs::path& file, int width, int height,
                  const std::function<void(int, const std::vector<uint32_t>&)>& look)
{
  const std::string command = "ffmpeg -v error -i 'file:" + file.string() +
                              "' -vf scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int "
                              "-pix_fmt rgb24 -f rawvideo -";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<unsigned char> rgb(pixels * 3);
  std::vector<uint32_t> frame(pixels);
  for (int n = 0; std::fread(rgb.data(), 1, rgb.size(), pipe) == rgb.size(); ++n) {
    for (std::size_t i = 0; i < pixels; ++i) {
      frame[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    }
    look(n, frame);
  }
  return pclose(pipe) == 0;
}

// A demo frame as the preset's picture shows it: sharp-scaled to the picture's size.
std::vector<uint32_t> exactPicture(const std::vector<uint32_t>& demoFrame, const ptc::PictureRect& picture)
{
  const ptc::Factors k = ptc::sharpPrescale(picture, 320, 200);
  ptc::PictureFit fit;
  if (!ptc::preparePictureFit(fit, 320, 200, k.x, k.y, picture.width, picture.height)) return {};
  std::vector<uint32_t> exact(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
  ptc::fitPicture(fit, demoFrame.data(), 320, exact.data());
  return exact;
}

// Five seconds of each preset: 1 s of the logo zoom, 1 s of the glow field,
// then the rotozoomer, whose first frames are one flat green.
TEST(CaptureToolPresets, FiveSecondsOfEachPresetAreVideosToItsRules)
{
  if (!LONG_TESTS) GTEST_SKIP() << "the preset videos are made in the optimised build only";
  useTestData();
  const struct {
    const char* preset;
    const char* profile;
    int level;  // ffprobe's level: 41 is 4.1
    int width, height, fps;
    ptc::PictureRect picture;   // the rest is black bars
    long long minVideoBitRate;  // 0 for quality-based
    long long minSoundBitRate;
    int keyFramesApart;  // at most; exactly, for closed GOPs of a fixed length
    bool fixedGop, editList;
  } cases[] = {
      {"party", "Main", 41, 1920, 1080, 30, {240, 0, 1440, 1080}, 8'000'000, 192'000, 60, false, true},
      {"online", "High", 52, 2880, 2160, 60, {0, 0, 2880, 2160}, 0, 320'000, 30, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    const fs::path dir = freshFolder(std::string("preset-") + c.preset);
    const std::vector<std::string> words = {"--preset", c.preset,  "--key",     "Space@1",
                                            "--key",    "Space@2", "--seconds", "5"};
    std::vector<std::string> args = words;
    args.insert(args.end(), {"--out", "x.mp4"});
    const auto began = std::chrono::steady_clock::now();
    const Tool t = runTool(dir, args);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("--preset %s --seconds 5: %.1f s\n", c.preset, took);
    ASSERT_EQ(t.status, 0) << t.err;
    const int frames = 5 * c.fps;
    EXPECT_NE(t.err.find("frame " + std::to_string(frames) + " of " + std::to_string(frames)), std::string::npos)
        << t.err;
    // The pass logs and the working files are gone.
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"x.mp4"}));
    const auto streams = probeStreams(dir / "x.mp4");
    ASSERT_EQ(streams.size(), 2u);
    const auto& video = streams[0];
    const auto& sound = streams[1];
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("profile"), c.profile);
    EXPECT_EQ(number(video, "level"), c.level);
    EXPECT_EQ(number(video, "width"), c.width);
    EXPECT_EQ(number(video, "height"), c.height);
    EXPECT_EQ(video.at("r_frame_rate"), std::to_string(c.fps) + "/1");
    EXPECT_GE(number(video, "bit_rate"), c.minVideoBitRate);
    // Tagged as what it is, so that no player guesses.
    for (const char* tag : {"color_space", "color_primaries", "color_transfer"})
      EXPECT_EQ(video.at(tag), "bt709") << tag;
    EXPECT_EQ(video.at("color_range"), "tv");
    EXPECT_EQ(sound.at("codec_name"), "aac");
    EXPECT_EQ(sound.at("profile"), "LC");
    EXPECT_EQ(number(sound, "sample_rate"), 48000);
    EXPECT_EQ(number(sound, "channels"), 2);
    EXPECT_GE(number(sound, "bit_rate"), c.minSoundBitRate);
    // The index before the pictures (faststart), for players that start before the download ends.
    const std::string bytes = readText(dir / "x.mp4");
    const std::size_t moov = bytes.find("moov"), mdat = bytes.find("mdat");
    EXPECT_LT(moov, mdat);
    if (!c.editList) {
      EXPECT_EQ(bytes.substr(moov, mdat - moov).find("elst"), std::string::npos) << "an edit list";
      EXPECT_EQ(video.at("start_time"), "0.000000");
      EXPECT_EQ(sound.at("start_time"), "0.000000");
    }
    // Key frames: the first, then at most keyFramesApart apart (or exactly, every GOP as long).
    const std::vector<int> keys = keyFrames(dir / "x.mp4");
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), 0);
    for (std::size_t i = 1; i < keys.size(); ++i) {
      if (c.fixedGop) {
        EXPECT_EQ(keys[i], static_cast<int>(i) * c.keyFramesApart);
      } else {
        EXPECT_LE(keys[i] - keys[i - 1], c.keyFramesApart) << keys[i];
      }
    }
    EXPECT_GE(keys.back() + c.keyFramesApart, frames - 1);

    // Decoded, the bars are black to the last bit beyond the macroblock
    // column next to the picture (which the deblocking filter and the
    // chroma's interpolation reach across), and the rotozoomer's flat green
    // of its first frames within 2 levels in each channel of our own frame.
    const int green = 2 * c.fps + c.fps / 30;
    const DemoRun run =
        runDemo(c.fps, {{capture::KEY_SPACE, 1}, {capture::KEY_SPACE, 2}}, static_cast<uint64_t>(green + 1),
                [&](uint64_t i) { return i == static_cast<uint64_t>(green); });
    ASSERT_EQ(run.kept.size(), 1u);
    const std::vector<uint32_t> exact = exactPicture(run.kept.begin()->second, c.picture);
    ASSERT_FALSE(exact.empty());
    const auto at = [&](int x, int y) {
      return static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) + static_cast<std::size_t>(x);
    };
    long long barPixelsNotBlack = 0, flat = 0, flatOff = 0;
    long long drift[3] = {0, 0, 0};  // the flat pixels' decoded minus exact, summed, for R, G and B
    int decoded = 0, worst = 0;
    ASSERT_TRUE(decodeFrames(dir / "x.mp4", c.width, c.height, [&](int n, const std::vector<uint32_t>& frame) {
      ++decoded;
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          const bool bar = x < c.picture.x - 16 || x >= c.picture.x + c.picture.width + 16;
          if (bar && frame[at(x, y)] != 0) ++barPixelsNotBlack;
        }
      }
      if (n != green) return;
      // The pixels whose neighbours 4 away are all of their colour.
      const auto exactAt = [&](int x, int y) {
        return exact[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.picture.width) +
                     static_cast<std::size_t>(x)];
      };
      for (int y = 4; y + 4 < c.picture.height; ++y) {
        for (int x = 4; x + 4 < c.picture.width; ++x) {
          const uint32_t colour = exactAt(x, y) & 0xFFFFFFu;
          bool same = true;
          for (int dy = -4; dy <= 4 && same; dy += 4) {
            for (int dx = -4; dx <= 4 && same; dx += 4) same = (exactAt(x + dx, y + dy) & 0xFFFFFFu) == colour;
          }
          if (!same) continue;
          ++flat;
          const uint32_t got = frame[at(c.picture.x + x, c.picture.y + y)];
          bool off = false;
          for (int i = 0; i < 3; ++i) {
            const int shift = 16 - 8 * i;
            const int d = static_cast<int>((got >> shift) & 0xFFu) - static_cast<int>((colour >> shift) & 0xFFu);
            drift[i] += d;
            worst = std::max(worst, std::abs(d));
            off = off || std::abs(d) > 2;
          }
          flatOff += off ? 1 : 0;
        }
      }
    }));
    EXPECT_EQ(decoded, frames);
    EXPECT_EQ(barPixelsNotBlack, 0);
    // Most of the picture is the flat green, a colour that another matrix
    // would move some 30 levels: decoded, it is within 2 levels of ours in
    // each channel on the whole, and so is nearly every pixel of it (the
    // rest, the encoder's noise).
    const uint32_t middle = exact[exact.size() / 2 + static_cast<std::size_t>(c.picture.width) / 2];
    const auto channel = [&](int shift) { return static_cast<int>((middle >> shift) & 0xFFu); };
    EXPECT_GT(channel(8), std::max(channel(16), channel(0)) + 50) << std::hex << middle;
    ASSERT_GT(flat, static_cast<long long>(exact.size()) / 2);
    for (int i = 0; i < 3; ++i)
      EXPECT_LE(std::abs(static_cast<double>(drift[i]) / static_cast<double>(flat)), 2.0) << "RGB"[i];
    EXPECT_LT(flatOff, flat / 50) << "of " << flat << " flat pixels; the worst " << worst << " levels off";
    std::printf(
        "--preset %s: %lld flat pixels of frame %d, on the whole %+.2f %+.2f %+.2f levels off, %lld pixels more than 2 "
        "(at most %d)\n",
        c.preset, flat, green, static_cast<double>(drift[0]) / static_cast<double>(flat),
        static_cast<double>(drift[1]) / static_cast<double>(flat),
        static_cast<double>(drift[2]) / static_cast<double>(flat), flatOff, worst);
  }
}

// The bytes that zstd's file holds.
std::uintmax_t decompressedSize(const fs::path& file)
{
  std::FILE* pipe = popen(("zstd -dcq '" + file.string() + "'").c_str(), "r");
  if (pipe == nullptr) return 0;
  std::uintmax_t size = 0;
  std::vector<char> buffer(1 << 20);
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) size += n;
  return pclose(pipe) == 0 ? size : 0;
}

// The mean difference of a decoded frame's picture from an exact one, in levels per channel.
double meanDifference(const std::vector<uint32_t>& frame, int width, const std::vector<uint32_t>& exact,
                      const ptc::PictureRect& picture)
{
  double sum = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t a = frame[static_cast<std::size_t>(y + picture.y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x + picture.x)];
      const uint32_t b =
          exact[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)];
      for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu));
    }
  }
  return sum / (3.0 * picture.width * picture.height);
}

// The party video, made again: the same bytes, on as many jobs as cores
// and on one. --raw's frames through its encode.sh, ffmpeg alone: the same
// bytes again, so that the speed benchmark times ffmpeg on the same work;
// also for frames smaller than the pipe, which holds several of them while
// they are written, and for a video of two segments, whose second pass has
// each segment's own rate and which is encoded from its run-up: joined, the
// video shows each frame once, in order, the second segment from a key
// frame on.
TEST(CaptureToolPresets, APresetVideoIsTheSameEachTimeAndItsRawEncodingToo)
{
  if (!LONG_TESTS) GTEST_SKIP() << "the preset videos are made in the optimised build only";
  useTestData();
  const struct {
    std::vector<std::string> args;
    int runs;
    std::vector<std::uintmax_t> rawBytes;  // of each segment
    int frames;
  } cases[] = {
      {{"--preset", "party", "--seconds", "1"}, 2, {30u * 1920u * 1080u * 4u}, 30},
      {{"--preset", "party", "--seconds", "10.1"}, 2, {300u * 1920u * 1080u * 4u, 3u * 1920u * 1080u * 4u}, 303},
      {{"--scale", "1", "--seconds", "2"}, 1, {120u * 320u * 240u * 4u}, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const fs::path dir = freshFolder("preset-again");
    std::vector<std::string> videos;
    for (int i = 0; i < c.runs; ++i) {
      videos.push_back("out" + std::to_string(i) + ".mp4");
      auto args = c.args;
      args.insert(args.end(), {"--out", videos.back()});
      // Again on one job: the segments it has not started when the demo ends go in another order.
      if (i > 0) setenv("KVEX_CAPTURE_JOBS", "1", 1);
      const Tool t = runTool(dir, args);
      unsetenv("KVEX_CAPTURE_JOBS");
      ASSERT_EQ(t.status, 0) << t.err;
    }
    auto args = c.args;
    args.insert(args.end(), {"--raw", "raw"});
    const Tool raw = runTool(dir, args);
    ASSERT_EQ(raw.status, 0) << raw.err;
    std::vector<std::string> rawFiles = {"audio.wav", "encode.sh"};
    for (std::size_t k = 0; k < c.rawBytes.size(); ++k) {
      char name[64];
      std::snprintf(name, sizeof name, "video%04zu.raw.zst", k);
      rawFiles.push_back(name);
      EXPECT_EQ(decompressedSize(dir / "raw" / name), c.rawBytes[k]) << name;
    }
    EXPECT_EQ(entries(dir / "raw"), rawFiles);
    videos.push_back("alone.mp4");
    const std::string encode =
        "sh '" + (dir / "raw" / "encode.sh").string() + "' '" + (dir / videos.back()).string() + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0);
    EXPECT_EQ(entries(dir / "raw"), rawFiles);
    const std::string first = readText(dir / videos[0]);
    EXPECT_GT(first.size(), 10000u);
    for (const auto& v : videos) EXPECT_TRUE(first == readText(dir / v)) << v;

    const bool party = c.args[1] == "party";
    const int width = party ? 1920 : 320, height = party ? 1080 : 240;
    const ptc::PictureRect picture = party ? ptc::PictureRect{240, 0, 1440, 1080} : ptc::PictureRect{0, 0, 320, 240};
    // The first segment's last frame and the second's first: each nearer to
    // its own exact frame than to the one 2 s before, where the run-up starts.
    const std::vector<uint64_t> seam = {239, 240, 299, 300};
    std::map<uint64_t, std::vector<uint32_t>> exact;
    if (c.frames > 300) {
      const DemoRun run = runDemo(30, {}, 301, [&](uint64_t i) { return std::count(seam.begin(), seam.end(), i) > 0; });
      for (const auto& [i, pixels] : run.kept) exact[i] = exactPicture(pixels, picture);
      ASSERT_EQ(exact.size(), seam.size()) << run.error << " after " << run.frames.size() << " frames";
    }
    int decoded = 0;
    ASSERT_TRUE(decodeFrames(dir / videos[0], width, height, [&](int n, const std::vector<uint32_t>& frame) {
      ++decoded;
      const auto i = static_cast<uint64_t>(n);
      if (i < 299 || i > 300 || exact.empty()) return;
      const double own = meanDifference(frame, width, exact.at(i), picture);
      const double before = meanDifference(frame, width, exact.at(i - 60), picture);
      EXPECT_LT(own * 4, before) << "frame " << n << ": " << own << " levels from its own, " << before
                                 << " from the one 2 s before";
    }));
    EXPECT_EQ(decoded, c.frames);
    const std::vector<int> keys = keyFrames(dir / videos[0]);
    if (c.frames > 300) {
      EXPECT_EQ(std::count(keys.begin(), keys.end(), 300), 1) << "a key frame at the second segment";
    }
  }
}

TEST(CaptureTool, FramesAreScaledPngsThatMatchTheDemoAndTwoCapturesAreIdentical)
{
  useTestData();
  const fs::path dir = freshFolder("frames");
  const std::vector<std::string> args = {"--fps", "20",        "--scale", "2",       "--seconds", "1.5",
                                         "--key", "Space@0.5", "--key",   "Space@1", "--frames"};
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
  EXPECT_EQ(run.frames[10].effect, 1);
  EXPECT_EQ(run.frames[20].effect, 2);
  for (const auto& [index, pixels] : run.kept) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%06d.png", static_cast<int>(index));
    const Picture png = support::readOpaquePng(dir / "one" / name);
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
  // No rate is given, so one second is 60 frames. At scale 1 the 200 rows of the demo are shown as
  // 240, which makes the picture 4:3.
  const Tool t = runTool(dir, {"--scale", "1", "--seconds", "1", "--out", "clip.mp4"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"clip.mp4"}));  // nothing else left beside it
  // With -count_frames ffprobe decodes the stream and counts what comes out, so nb_read_frames
  // doesn't depend on a number stored in the file.
  const std::string probe =
      "ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,nb_read_frames,"
      "duration -of default=noprint_wrappers=1 '" +
      (dir / "clip.mp4").string() + "' > '" + (dir.string() + ".probe") + "'";
  ASSERT_EQ(std::system(probe.c_str()), 0);
  const std::string info = readText(dir.string() + ".probe");
  EXPECT_NE(info.find("codec_name=h264\nwidth=320\nheight=240\n"), std::string::npos) << info;
  EXPECT_NE(info.find("nb_read_frames=60\n"), std::string::npos) << info;
  EXPECT_NE(info.find("codec_name=aac"), std::string::npos) << info;
  // Searched for as the start of the value, so that 1.000000 matches and so does a sound track a
  // few hundredths of a second longer.
  EXPECT_NE(info.find("duration=1.0"), std::string::npos) << info;
}

TEST(CaptureTool, WithoutFfmpegItSaysSoAndWritesNothing)
{
  const fs::path dir = freshFolder("no-ffmpeg");
  // PATH names a folder that doesn't exist, so ffmpeg can't be found, while the tool is started by
  // its own path. The text after the colon is the system's message for a missing file.
  const Tool t = runTool(dir, {"--seconds", "1", "--out", "clip.mp4"}, "/nonexistent");
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("cannot run ffmpeg: No such file or directory"), std::string::npos) << t.err;
  EXPECT_TRUE(entries(dir).empty());
}

TEST(CaptureTool, WhenFfmpegFailsItsOwnMessageIsShownAndNothingIsLeft)
{
  // A program in ffmpeg's place: its last words, how it ended.
  const struct {
    const char* script;
    std::vector<std::string> said;
  } cases[] = {
      {"echo \"Unknown encoder 'libx264'\" >&2\nexit 1\n",
       {"ffmpeg failed: exit status 1\n  ffmpeg: 'Unknown encoder \\'libx264\\''\n"}},
      // Its progress lines end in a carriage return; a signal that ends it is named.
      {"ulimit -c 0\nprintf 'frame=1\\rframe=2\\r' >&2\necho 'about to fail' >&2\nkill -SEGV $$\n",
       {"ffmpeg failed: killed by signal 11 (Segmentation fault)\n  ffmpeg: 'frame=1'\n  ffmpeg: 'frame=2'\n"
        "  ffmpeg: 'about to fail'\nkvex-capture: nothing written\n"}},
      {"exit 3\n", {"ffmpeg failed: exit status 3\n  ffmpeg said nothing\n"}},
      // Control bytes of its own stay off the terminal.
      {"printf '\\033[2Jcleared\\n' >&2\nexit 1\n", {"  ffmpeg: '\\x1b[2Jcleared'\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const fs::path dir = freshFolder("bad-ffmpeg");
    const fs::path bin = freshFolder("bad-ffmpeg-bin");
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n" << c.script;
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const Tool t = runTool(dir, {"--scale", "1", "--seconds", "2", "--out", "clip.mp4"}, bin.string());
    EXPECT_EQ(t.status, 1);
    for (const std::string& said : c.said) EXPECT_NE(t.err.find(said), std::string::npos) << t.err;
    EXPECT_TRUE(entries(dir).empty());
  }
}

TEST(CaptureTool, MissingDataIsTheDemosOwnErrorAndNothingIsWritten)
{
  const fs::path dir = freshFolder("no-data");
  fs::create_directory(dir / "data");  // found first, as the demo looks in the current folder
  const Tool t = runTool(dir, {"--seconds", "1", "--frames", "frames"});
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("could not load image"), std::string::npos) << t.err;
  // Neither the frames folder nor a working folder may be left, although the demo fails only after
  // the tool has started it.
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"data"}));
}

TEST(CaptureTool, AFramesFolderThatHoldsFilesIsLeftAlone)
{
  const fs::path dir = freshFolder("full-folder");
  fs::create_directory(dir / "frames");
  std::ofstream(dir / "frames" / "keep.txt") << "mine";
  const Tool t = runTool(dir, {"--seconds", "1", "--frames", "frames"});
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.err.find("'frames' exists and is not an empty folder"), std::string::npos) << t.err;
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"frames"}));
  EXPECT_EQ(entries(dir / "frames"), (std::vector<std::string>{"keep.txt"}));
}

TEST(CaptureTool, StopSignalsLeaveNothingAndNoFfmpegRunning)
{
  // Ctrl-C, kill, and the terminal closing.
  const struct {
    int signal;
    const char* output;
  } cases[] = {{SIGINT, "--frames"}, {SIGINT, "--out"}, {SIGHUP, "--frames"}, {SIGHUP, "--out"}, {SIGTERM, "--out"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + c.output);
    const fs::path dir = freshFolder("signal");
    const bool video = std::string(c.output) == "--out";
    // No --seconds is given, so the capture would run through the whole demo and is still at work
    // when the signal comes.
    const pid_t pid = startTool(dir, {"--scale", "1", c.output, video ? "clip.mp4" : "frames"});
    std::vector<pid_t> ffmpeg;
    ASSERT_TRUE(waitUntilWriting(dir, pid, video, &ffmpeg)) << testing::PrintToString(entries(dir));
    kill(pid, c.signal);
    const Tool t = finishTool(dir, pid);
    // Both ways of ending give this value: exiting with 128 + signal, and dying of the signal
    // after cleaning up.
    EXPECT_EQ(t.status, 128 + c.signal) << t.err;
    EXPECT_NE(t.err.find("interrupted; nothing written"), std::string::npos) << t.err;
    EXPECT_TRUE(entries(dir).empty()) << testing::PrintToString(entries(dir));
    // It stopped its ffmpeg and waited for it: no such process is left.
    for (const pid_t p : ffmpeg) EXPECT_FALSE(fs::exists("/proc/" + std::to_string(p))) << "ffmpeg " << p;
  }
}

// A stop signal ends the capture within a second, whatever its ffmpeg does:
// stopped (SIGSTOP) with the pipe full, a program that never reads its
// input, one that also ignores SIGTERM. Before, the demo's thread waited for
// a canvas and the writer in a full pipe for as long as ffmpeg did nothing.
TEST(CaptureTool, StopSignalsEndItWithinASecondWhateverFfmpegDoes)
{
  enum class Ffmpeg { stopped, neverReads, ignoresTerm };
  const struct {
    int signal;
    Ffmpeg ffmpeg;
  } cases[] = {
      {SIGINT, Ffmpeg::stopped},    {SIGTERM, Ffmpeg::stopped},     {SIGHUP, Ffmpeg::stopped},
      {SIGINT, Ffmpeg::neverReads}, {SIGTERM, Ffmpeg::ignoresTerm},
  };
#ifdef KVEX_SANITIZED
  constexpr double LIMIT = 2.0;  // the sanitized program's own stop takes longer
#else
  constexpr double LIMIT = 1.0;
#endif
  const fs::path bin = freshFolder("idle-ffmpeg-bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + ", ffmpeg case " + std::to_string(static_cast<int>(c.ffmpeg)));
    const fs::path dir = freshFolder("stop-whatever");
    std::string path;
    if (c.ffmpeg != Ffmpeg::stopped) {
      // A child of its own too, which must go with it.
      std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n"
                                    << (c.ffmpeg == Ffmpeg::ignoresTerm ? "trap '' TERM\n" : "")
                                    << "sleep 1000 &\nwhile :; do sleep 0.1; done\n";
      fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
      path = bin.string() + ":" + std::getenv("PATH");
    }
    const pid_t pid = startTool(dir, {"--scale", "1", "--out", "clip.mp4"}, path);
    std::vector<pid_t> ffmpeg;
    if (c.ffmpeg == Ffmpeg::stopped) {
      ASSERT_TRUE(waitUntilWriting(dir, pid, true, &ffmpeg));
      kill(ffmpeg[0], SIGSTOP);
    } else {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while ((ffmpeg = childrenNamed(pid, "ffmpeg")).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_FALSE(ffmpeg.empty());
    }
    // Long enough for the pipe and every canvas to fill.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto began = std::chrono::steady_clock::now();
    kill(pid, c.signal);
    const Tool t = finishTool(dir, pid);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(t.status, 128 + c.signal) << t.err;
    EXPECT_LT(took, LIMIT) << "seconds from the signal to the end";
    EXPECT_NE(t.err.find("interrupted; nothing written"), std::string::npos) << t.err;
    EXPECT_TRUE(entries(dir).empty()) << testing::PrintToString(entries(dir));
    // ffmpeg, and whatever it started, ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!groupMembers(ffmpeg[0]).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(groupMembers(ffmpeg[0]).empty()) << testing::PrintToString(groupMembers(ffmpeg[0]));
  }
}

// One rule for the three outputs: the folder an output goes into must be
// there. None is made, so none is left behind when a capture fails or is stopped.
TEST(CaptureTool, AnOutputIntoAMissingFolderIsRefusedAndNoFolderIsMade)
{
  const struct {
    const char* option;
    const char* given;
    const char* missing;
  } cases[] = {
      {"--out", "new/x.mp4", "new"},
      {"--frames", "new/sub/shots", "new/sub"},
      {"--raw", "new/sub/raw", "new/sub"},
      {"--frames", "new/sub/", "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.given);
    const fs::path dir = freshFolder("missing-parent");
    const Tool t = runTool(dir, {"--scale", "1", "--seconds", "1", c.option, c.given});
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.err.find(std::string("kvex-capture: '") + c.missing + "', the folder of '" + c.given +
                         "', is not there (kvex-capture makes no folder but its output's own)\n"),
              std::string::npos)
        << t.err;
    EXPECT_TRUE(entries(dir).empty()) << testing::PrintToString(entries(dir));
  }
}

// Started with its standard descriptors closed, as a service may start it:
// no file of its own takes their numbers, so the progress lines go nowhere
// rather than into the sound (once audio.wav opened as descriptor 2).
TEST(CaptureTool, WithItsStandardDescriptorsClosedItsFilesGetNoneOfTheirLines)
{
  for (const char* output : {"--frames", "--raw", "--out"}) {
    SCOPED_TRACE(output);
    const fs::path dir = freshFolder("closed-streams");
    const std::string given = std::string(output) == "--out" ? "clip.mp4" : "shots";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(120);
      close(0);
      close(1);
      close(2);
      execl(KVEX_CAPTURE, KVEX_CAPTURE, "--scale", "1", "--seconds", "2", output, given.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string kind = output;
    if (kind != "--out") {
      // Read back strictly: a stray byte breaks its sizes.
      const Wav wav = readWav(dir / "shots" / "audio.wav");
      EXPECT_EQ(wav.channels, 2);
      EXPECT_EQ(wav.samples.size(), 4u * static_cast<std::size_t>(capture::audioSampleRate()));  // 2 s, 2 channels
    }
    if (kind == "--frames") {
      EXPECT_EQ(entries(dir / "shots").size(), 121u);  // 120 frames and the sound
    } else if (kind == "--raw") {
      EXPECT_EQ(decompressedSize(dir / "shots" / "video0000.raw.zst"), 120u * 320 * 240 * 4);
    } else {
      EXPECT_EQ(ffprobeStreams(dir, "clip.mp4"), "h264\naac\n");
    }
  }
}

// A disk that fills up: the system's reason is told, ffmpeg's own words when
// it is ffmpeg that cannot write (once they went into its log on the full
// disk, and the message said "ffmpeg said nothing"), and nothing is left.
TEST(CaptureTool, OnAFullDiskTheReasonIsToldAndNothingIsLeft)
{
  const struct {
    std::vector<std::string> args;
    std::size_t bytes;
    const char* said;  // a pattern
  } cases[] = {
      // Fewer frames than x264 looks ahead: the whole sound is on the disk
      // before ffmpeg writes its picture, which does not fit.
      // The demo's frames go to a file of their own first: that one tells.
      {{"--scale", "8", "--seconds", "0.4", "--out", "clip.mp4"},
       4 << 20,
       "kvex-capture: cannot write 'clip\\.mp4\\.part/frames\\.raw': No space left on device\nkvex-capture: nothing "
       "written\n"},
      // The frames (15000 KiB), the sound and the one segment's video (286 KiB)
      // fit; the joined video (312 KiB) does not: ffmpeg's own words.
      {{"--scale", "8", "--seconds", "1", "--out", "clip.mp4"},
       15630 << 10,
       "kvex-capture: ffmpeg failed: exit status [^\n]*\n(  ffmpeg: '[^\n]*'\n)*  ffmpeg: '[^\n]*No space left on "
       "device'\nkvex-capture: nothing written\n"},
      // Three frames' PNGs fill the disk; the sound of so few frames at 1000 fps still waits in its buffer.
      {{"--fps", "1000", "--scale", "8", "--seconds", "0.05", "--frames", "shots"},
       256 << 10,
       "kvex-capture: cannot write 'shots\\.part/frame0000[0-9][0-9]\\.png': No space left on device\n"
       "kvex-capture: nothing written\n"},
      // zstd writes the frames beside the sound: whichever finds the disk full first tells why, zstd in its own
      // words.
      {{"--fps", "1000", "--scale", "8", "--seconds", "0.05", "--raw", "raw"},
       256 << 10,
       "kvex-capture: (zstd failed: exit status [^\n]*\n(  zstd: '[^\n]*'\n)*  zstd: '[^\n]*No space left on "
       "device[^\n]*'|cannot write 'raw\\.part/audio\\.wav': No space left on device)\nkvex-capture: nothing "
       "written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const fs::path dir = freshFolder("full-disk");
    support::SmallDisk disk;
    std::string why;
    if (!disk.mount(dir.string(), c.bytes, &why)) {
      skipOrFailUnderCi(why);
      return;
    }
    const Tool t = runTool(dir, c.args);
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(std::regex_search(t.err, std::regex(c.said))) << t.err;
    EXPECT_EQ(t.err.find("said nothing"), std::string::npos) << t.err;
    EXPECT_TRUE(entries(dir).empty()) << testing::PrintToString(entries(dir));
  }
}

TEST(CaptureTool, KilledOutrightItsFfmpegIsKilledWithIt)
{
  const fs::path dir = freshFolder("sigkill");
  // Orphans come to this process, which can then tell how its ffmpeg ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t pid = startTool(dir, {"--scale", "1", "--out", "clip.mp4"});
  std::vector<pid_t> ffmpeg;
  // Kept and asserted later, because an assertion here would return and leave the tool running.
  const bool writing = waitUntilWriting(dir, pid, true, &ffmpeg);
  kill(pid, SIGKILL);
  // The order matters: ffmpeg becomes a child of this process only when the tool is dead. A
  // waitpid for it before that would fail at once.
  EXPECT_EQ(finishTool(dir, pid).status, 128 + SIGKILL);
  ASSERT_TRUE(writing);
  ASSERT_EQ(ffmpeg.size(), 1u);
  // Left alone, it would encode on to the end of its input and exit by itself.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pid_t reaped = 0;
  // The loop also ends on -1, which means that the process is not a child of this one; the
  // comparison with its pid below catches that as well as the timeout.
  while ((reaped = waitpid(ffmpeg[0], &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Put back before the assertions that follow, since a failing one returns and would leave the
  // setting on for the rest of the process.
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(reaped, ffmpeg[0]) << "ffmpeg still runs";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "ffmpeg ended with status " << status;
  // A process killed outright cannot clean up: its working folder stays.
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"clip.mp4.part"}));
}

TEST(CaptureTool, FilesOfTheUsersUnderWorkingNamesAreLeftAlone)
{
  const fs::path dir = freshFolder("users-names");
  // Each working name a capture named keep or x.mp4 could take, taken by the
  // user with files, folders and a link; and the names older versions used.
  // clang-format off
  const std::map<std::string, std::string> mine = {
      {"keep.part/frame000000.png", "my frame"}, {"keep.part/audio.wav", "my sound"}, {"keep.1.part", "a file"},
      {"x.mp4.part", "a file"},  {"x.mp4.1.part/video.mp4", "my video"},          {"x.mp4.video.part", "v"},
      {"x.mp4.wav.part", "w"},   {"x.mp4.ffmpeg.part", "f"},                       {"elsewhere.txt", "elsewhere"},
  };
  // clang-format on
  for (const auto& [name, text] : mine) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name) << text;
  }
  // The link leads to one of the user's files. If the tool wrote through it, the text of
  // elsewhere.txt would change, and the loop over `mine` below would notice.
  fs::create_symlink("elsewhere.txt", dir / "x.mp4.2.part");
  // Taken before the two runs: afterwards the folder must hold exactly these names plus the two
  // outputs, so a forgotten working file is found under whatever name it has.
  const std::vector<std::string> before = entries(dir);

  const Tool frames = runTool(dir, {"--scale", "1", "--seconds", "0.5", "--frames", "keep"});
  ASSERT_EQ(frames.status, 0) << frames.err;
  const Tool video = runTool(dir, {"--scale", "1", "--seconds", "0.5", "--out", "x.mp4"});
  ASSERT_EQ(video.status, 0) << video.err;

  for (const auto& [name, text] : mine) EXPECT_EQ(readText(dir / name), text) << name;
  EXPECT_EQ(fs::read_symlink(dir / "x.mp4.2.part"), "elsewhere.txt");
  // The user's texts being intact is not enough: the tool must not have put files of its own into
  // these folders either.
  EXPECT_EQ(entries(dir / "keep.part"), (std::vector<std::string>{"audio.wav", "frame000000.png"}));
  EXPECT_EQ(entries(dir / "x.mp4.1.part"), (std::vector<std::string>{"video.mp4"}));
  std::vector<std::string> after = before;
  after.push_back("keep");
  after.push_back("x.mp4");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(entries(dir), after);
  EXPECT_EQ(entries(dir / "keep").size(), 31u);  // 30 frames and the sound
  EXPECT_EQ(ffprobeStreams(dir, "x.mp4"), "h264\naac\n");
}

TEST(CaptureTool, OutputNamesAsAShellGivesThem)
{
  const fs::path dir = freshFolder("names");
  // "sub" has to exist for the paths that go through "sub/.." to resolve. "empty" shows that a
  // folder already there is accepted as long as it holds nothing.
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / "empty");
  // Folders with a slash at the end, as completion types them, through "..", and as "folder/.".
  for (const auto& [given, made] : std::vector<std::pair<std::string, std::string>>{
           {"shots/", "shots"}, {"sub/../more/", "more"}, {"empty/.", "empty"}}) {
    const Tool t = runTool(dir, {"--scale", "1", "--seconds", "0.25", "--frames", given});
    ASSERT_EQ(t.status, 0) << given << "\n" << t.err;
    EXPECT_EQ(entries(dir / made).size(), 16u) << given;  // 15 frames and the sound
  }
  // Names that ffmpeg would otherwise read as a protocol or an option.
  for (const auto& [given, made] : std::vector<std::pair<std::string, std::string>>{
           {"clip:1.mp4", "clip:1.mp4"}, {"-x.mp4", "-x.mp4"}, {"./-y.mp4", "-y.mp4"}, {"sub/../z.mp4", "z.mp4"}}) {
    // "clip:1.mp4" looks like a protocol called clip, and "-x.mp4" like an option. Each has to end
    // up as a plain file in the folder.
    const Tool t = runTool(dir, {"--scale", "1", "--seconds", "0.25", "--out", given});
    ASSERT_EQ(t.status, 0) << given << "\n" << t.err;
    EXPECT_EQ(ffprobeStreams(dir, made), "h264\naac\n") << given;
  }
  EXPECT_EQ(entries(dir),
            (std::vector<std::string>{"-x.mp4", "-y.mp4", "clip:1.mp4", "empty", "more", "shots", "sub", "z.mp4"}));
  // The paths through "sub/.." only pass by this folder, so neither outputs nor working files may
  // appear in it.
  EXPECT_TRUE(entries(dir / "sub").empty());
}

TEST(CaptureTool, ADataFileThatIsNoFileIsTheDemosOwnErrorAtOnce)
{
  const char* data = std::getenv("KVEX_DATA");
  ASSERT_NE(data, nullptr);
  for (const char* file : {"amg1.tga", "biglogo.tga", "logo.tga", "credits2.tga", "sleeping.mod"}) {
    // The module is the one data file that isn't a picture, so the extension decides which of the
    // demo's two messages is due.
    const std::string message = fs::path(file).extension() == ".mod" ? "could not load module" : "could not load image";
    for (const auto& kind : not_a_file::KINDS) {
      SCOPED_TRACE(std::string(kind.what) + " for " + file);
      const fs::path dir = freshFolder("not-a-file");
      fs::copy(data, dir / "data",
               fs::copy_options::recursive);  // found first, as the demo looks in the current folder
      // The good copy has to go first, so that its name is free for the thing that takes its
      // place. The other data files stay good, so the error can only come from this one.
      fs::remove(dir / "data" / file);
      kind.make((dir / "data" / file).string());
      const auto began = std::chrono::steady_clock::now();
      // The limit turns a run that waits forever on such a file into a failure with its log. It is
      // only a safety net: the time allowed for the message is checked separately below.
      const Tool t = runToolWithin(dir, {"--seconds", "1", "--frames", "frames"}, std::chrono::seconds(10));
      const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      ASSERT_NE(t.status, -1) << "held for good: " << t.err;
      EXPECT_EQ(t.status, 1) << t.err;
      EXPECT_NE(t.err.find("the demo stopped: " + message), std::string::npos) << t.err;
      EXPECT_LT(took, not_a_file::REFUSAL_SECONDS) << "seconds to the message";
      EXPECT_EQ(entries(dir), (std::vector<std::string>{"data"}));
    }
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
  return support::readOpaquePng(out);
}

}  // namespace

void expectKvexRenderFrames(const DemoRun& run, const std::map<int, int>& perEffect)
{
  // A folder of the test's own: two tests come here and ctest runs them side by side.
  const fs::path dir =
      freshFolder(std::string("render-") + testing::UnitTest::GetInstance()->current_test_info()->name());
  std::map<int, int> taken;
  std::map<int, int> available;
  for (const auto& kept : run.kept) ++available[run.frames[kept.first].effect];
  std::map<int, int> seen;
  for (const auto& [index, pixels] : run.kept) {
    const Shown& f = run.frames[index];
    const int effect = f.effect;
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
  // The presses fall on frames 15, 30 and 45, so the 150 frames, five seconds, reach all four
  // effects. Keeping every fourth frame leaves several of each to choose from.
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
    if (f.effect == 3 && creditsVolume(f.t) >= 0) volume = creditsVolume(f.t);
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
