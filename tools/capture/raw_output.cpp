// --raw DIR: the frames exactly as --out pipes them to ffmpeg, a file for
// each of --out's segments (encoding.h), DIR/video0000.raw.zst, ..., with
// its own frames (encode.sh takes a segment's run-up from the one before),
// compressed by zstd (a whole demo's frames are 55 GB at the party preset and
// 330 GB at the online one; compressed, a few), the sound in DIR/audio.wav,
// and DIR/encode.sh, the ffmpeg commands of --out with the same settings
// reading them from zstd through a pipe, as --out's read them from
// kvex-capture: `sh DIR/encode.sh OUT.mp4` makes the video that --out makes,
// with ffmpeg alone (bench/capture_overhead.sh times the two). Gathered in
// DIR.part and renamed to DIR, as --frames is.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "capture/encoding.h"
#include "capture/ffmpeg_run.h"
#include "capture/output.h"
#include "capture/segment_activity.h"
#include "capture/stop_signals.h"
#include "capture/wav_writer.h"
#include "capture/working_folder.h"
#include "platform/capture/capture.h"
#include "platform/files.h"

namespace {

// A word for sh: in single quotes, with "$d" standing for @DIR@, "$1" for
// @OUT@, "$k" for @SEG@ (the segment's number) and "$rate" for @RATE@.
std::string shellWord(const std::string& word)
{
  static const struct {
    const char* mark;
    const char* variable;
  } marks[] = {{"@DIR@", "$d"}, {"@OUT@", "$1"}, {"@SEG@", "$k"}, {"@RATE@", "$rate"}};
  std::string quoted(1, '\'');
  for (std::size_t i = 0; i < word.size();) {
    const auto mark = std::find_if(std::begin(marks), std::end(marks),
                                   [&](const auto& m) { return word.compare(i, std::strlen(m.mark), m.mark) == 0; });
    if (mark != std::end(marks)) {
      quoted.append("'\"").append(mark->variable).append("\"'");
      i += std::strlen(mark->mark);
    } else if (word[i] == '\'') {
      quoted.append("'\\''");
      ++i;
    } else {
      quoted.push_back(word[i++]);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string command(const std::string& program, const std::vector<std::string>& args)
{
  std::string line = program;
  for (const auto& a : args) line.append(" ").append(shellWord(a));
  line.push_back('\n');
  return line;
}

std::string rawName(std::size_t k) { return "video" + segmentNumber(k) + ".raw.zst"; }

// This program, for the rates of a last pass (--segment-rates).
std::string ownProgram()
{
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) throw std::runtime_error("cannot tell where kvex-capture is: " + failed.message());
  return self.string();
}

// encode.sh: --out's ffmpeg runs on the files of the folder, the frames of
// each segment coming through a pipe, as many segments at once as --out
// runs; the segments' videos, the lists and the pass statistics removed after.
std::string encodeScript(const CaptureOptions& options, const Layout& layout, std::size_t segments,
                         const std::vector<std::size_t>& busiestFirst)
{
  EncodingFiles files;
  files.passLog = "@DIR@/x264-@SEG@";
  files.video = "@DIR@/segment@SEG@.mp4";
  files.sound = "@DIR@/audio.wav";
  files.output = "@OUT@";
  files.segments = "@DIR@/segments.txt";
  const int passes = encodingPasses(options);
  std::string script =
      "#!/bin/sh\n"
      "# kvex-capture --out's encoding of the frames in this folder, by ffmpeg alone: each pass of\n"
      "# each segment by an ffmpeg of its own, as many at once as the machine has cores\n"
      "# (KVEX_CAPTURE_JOBS says otherwise; the bytes are the same), then the segments joined.\n"
      "# usage: sh encode.sh OUT.mp4   (made by kvex-capture --raw)\n"
      "set -e\n"
      "d=$(dirname \"$0\")\n"
      "if [ \"$1\" = --pass ]; then\n"
      "  # sh encode.sh --pass PASS SEGMENT [RATE]: one pass of one segment.\n"
      "  k=$3 rate=$4\n"
      // sh has no pipefail: zstd failing stops the script itself, or ffmpeg would encode what came.
      "  unpack() { zstd -dcqf \"$d/video$1.raw.zst\" || { echo \"encode.sh: cannot read $d/video$1.raw.zst\" >&2; "
      "kill $$; }; }\n";
  if (const uint64_t runUp = segmentRunUpFrames(options); runUp > 0) {
    const uint64_t bytes = runUp * static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.height) * 4;
    script += "  # After the first, a segment's frames come after its run-up, the last " + std::to_string(runUp) +
              " of the one before.\n"
              "  frames() {\n"
              "    if [ \"$k\" != " +
              segmentNumber(0) + " ]; then unpack \"$(printf %04d $(($(expr \"$k\" + 0) - 1)))\" | tail -c " +
              std::to_string(bytes) +
              "; fi\n"
              "    unpack \"$k\"\n"
              "  }\n";
  } else {
    script += "  frames() { unpack \"$k\"; }\n";
  }
  // Each pass of the first segment, then of the others where theirs differ (a run-up's settings).
  script += "  case $2:$k in\n";
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<std::string> first, later;
    for (const std::size_t segment : {std::size_t{0}, std::size_t{1}}) {
      std::vector<std::string> args = passArguments(options, layout, pass, files, passes > 1 ? 1 : 0, segment);
      // The last of two passes at the segment's own rate, which the first passes tell.
      if (passes > 1 && pass + 1 == passes) *(std::find(args.begin(), args.end(), "-b:v") + 1) = "@RATE@";
      (segment == 0 ? first : later) = args;
    }
    const std::string p = std::to_string(pass + 1);
    if (first != later)
      script += "  " + p + ":" + segmentNumber(0) + ") frames | " + command("ffmpeg", first) + "  ;;\n";
    script += "  " + p + ":*) frames | " + command("ffmpeg", later) + "  ;;\n";
  }
  std::string numbers, stats, leftovers = " \"$d/segments.txt\"";
  for (std::size_t k = 0; k < segments; ++k) {
    const std::string number = segmentNumber(k), passLog = "@DIR@/x264-" + number;
    numbers.append(k > 0 ? " " : "").append(number);
    stats.append(" ").append(shellWord(passLog + "-0.log"));
    leftovers.append(" ").append(shellWord("@DIR@/segment" + number + ".mp4"));
    for (const auto& name : passLogFiles(passLog)) leftovers.append(" ").append(shellWord(name));
  }
  script +=
      "  esac\n"
      "  exit\n"
      "fi\n"
      "jobs=${KVEX_CAPTURE_JOBS:-}\n"
      "case $jobs in '' | *[!0-9]* | 0*) jobs=$(nproc) ;; esac\n"
      "segments='" +
      numbers + "'\n";
  // The first pass's segments as --out starts those left when the demo has ended: the busiest first.
  std::string busiest;
  for (const std::size_t k : busiestFirst) busiest.append(busiest.empty() ? "" : " ").append(segmentNumber(k));
  script += "busiest='" + busiest + "'\n";
  for (int pass = 0; pass < passes; ++pass) {
    if (passes > 1 && pass + 1 == passes) {
      leftovers += " \"$d/rates.txt\"";
      // Two passes: the party preset's.
      script += shellWord(ownProgram()) + " --segment-rates party" + stats + " >\"$d/rates.txt\"\n";
      script +=
          "printf '%s\\n' $segments | paste -d ' ' - \"$d/rates.txt\" | sort -s -k2,2nr | xargs -P \"$jobs\" -L 1 sh "
          "\"$0\" --pass " +
          std::to_string(pass + 1) + "\n";
    } else {
      script +=
          "printf '%s\\n' $busiest | xargs -P \"$jobs\" -I % sh \"$0\" --pass " + std::to_string(pass + 1) + " %\n";
    }
  }
  std::vector<std::string> names;
  for (std::size_t k = 0; k < segments; ++k) names.push_back("segment" + segmentNumber(k) + ".mp4");
  script += "cat >\"$d/segments.txt\" <<'EOF'\n" + segmentList(options, names) + "EOF\n";
  script += command("ffmpeg", joinArguments(options, files));
  script += "rm -f" + leftovers + "\n";
  return script;
}

// Runs what it is handed on a thread of its own that lives as long as it
// does: FfmpegRun's children die with the thread that started them, and the
// frame writer's thread, where a segment's zstd is started, ends before the
// last one has compressed its frames.
class Starter {
public:
  Starter() : thread_(threadWithoutStopSignals([this] { serve(); })) {}
  ~Starter()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Starter(const Starter&) = delete;
  Starter& operator=(const Starter&) = delete;

  // `job` run there; what it throws is thrown here.
  void run(const std::function<void()>& job)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    changed_.notify_all();
    changed_.wait(lock, [&] { return job_ == nullptr; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

private:
  void serve()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quit_ || job_ != nullptr; });
      if (job_ == nullptr) return;
      try {
        (*job_)();
      } catch (...) {
        failure_ = std::current_exception();
      }
      job_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* job_ = nullptr;
  std::exception_ptr failure_;
  bool quit_ = false;
  std::thread thread_;
};

class RawOutput final : public Output {
public:
  RawOutput(const std::string& dir, const CaptureOptions& options, const Layout& layout)
      : options_(options),
        layout_(layout),
        work_(dir, WorkingFolder::Kind::folder),
        segmentFrames_(segmentFrames(options))
  {
    wav_ = std::make_unique<WavWriter>(work_.add(SOUND), capture::audioSampleRate());
    startSegment();
  }

  // The pipe holds the pages of the frames last handed to it, not copies.
  uint64_t framesHeld(std::size_t frameBytes) const override { return FfmpegRun::framesHeld(frameBytes); }

  void frame(const uint32_t* pixels, int width, int height) override
  {
    if (framesInSegment_ == segmentFrames_) {
      endSegment();
      startSegment();
    }
    if (!zstd_->feed(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4))
      zstd_->throwFailure();
    ++framesInSegment_;
  }
  void demoFrame(const capture::Frame& f) override { activity_.add(f); }
  void sound(const std::vector<int16_t>& samples) override { wav_->append(samples); }

  void finish() override
  {
    wav_->close();
    endSegment();
    writeNewFile(work_.add(SCRIPT), encodeScript(options_, layout_, segments_, activity_.busiestFirst(0, segments_)));
    work_.renameToFinal();
  }

private:
  static constexpr const char* SOUND = "audio.wav";
  static constexpr const char* SCRIPT = "encode.sh";

  void startSegment()
  {
    // Its fastest level on 4 threads: the frames repeat each row several times, and a pass reads them faster than
    // it encodes.
    const std::vector<std::string> args = {"-q", "-1", "-T4", "-o", work_.add(rawName(segments_)), "-"};
    zstd_.reset();
    starter_.run([&] { zstd_ = std::make_unique<FfmpegRun>(args, true, "zstd"); });
    ++segments_;
    framesInSegment_ = 0;
  }

  // zstd done with the segment's frames.
  void endSegment()
  {
    zstd_->endInput();
    if (!zstd_->wait()) zstd_->throwFailure();
  }

  CaptureOptions options_;
  Layout layout_;
  // First made, last gone: what follows writes into it, and is closed or stopped before it goes.
  WorkingFolder work_;
  const uint64_t segmentFrames_;
  std::unique_ptr<WavWriter> wav_;
  Starter starter_;  // gone after the zstd it started
  std::unique_ptr<FfmpegRun> zstd_;
  std::size_t segments_ = 0;
  uint64_t framesInSegment_ = 0;
  SegmentActivity activity_{segmentFrames_};
};

}  // namespace

std::unique_ptr<Output> openRawOutput(const std::string& dir, const CaptureOptions& options, const Layout& layout)
{
  return std::make_unique<RawOutput>(dir, options, layout);
}
