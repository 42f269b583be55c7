// --out FILE.mp4: the demo's frames, as it drew them, appended to a frames
// file while it runs, and encoded beside it in segments (encoding.h): as
// many segments at once as the machine has cores (KVEX_CAPTURE_JOBS says
// otherwise; the bytes are the same), each by an ffmpeg of its own fed
// through a pipe by a thread of ours that reads its frames from the file and
// scales them, a party segment after the first from its run-up, the last
// frames of the one before. A segment starts as soon as its first frame is
// there. Of two passes, the first of every segment runs beside the demo,
// the second once every first pass is done, busiest first, at the
// segment's share of the rate. The sound goes into a WAV beside them; at
// the end ffmpeg joins the segments' videos as they are with the sound, in
// AAC. All of them are in FILE.part
// (FILE.1.part, ... when that name is taken), with the pass statistics; the
// joined video is renamed to FILE. ffmpeg's messages are kept in memory
// (ffmpeg_run.h), not on the disk that may be full.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "capture/encoding.h"
#include "capture/ffmpeg_run.h"
#include "capture/output.h"
#include "capture/scaler.h"
#include "capture/segment_activity.h"
#include "capture/stop_signals.h"
#include "capture/wav_writer.h"
#include "capture/working_folder.h"
#include "effects/effects.h"
#include "platform/capture/capture.h"
#include "platform/files.h"

namespace {

constexpr auto LOOK = std::chrono::milliseconds(100);
constexpr std::size_t DEMO_FRAME_BYTES = std::size_t{FRAME_WIDTH} * FRAME_HEIGHT * 4;

// How many segments run at once: the machine's cores, or KVEX_CAPTURE_JOBS.
unsigned segmentJobs()
{
  if (const char* jobs = std::getenv("KVEX_CAPTURE_JOBS"); jobs != nullptr && std::atoi(jobs) > 0) {
    return static_cast<unsigned>(std::atoi(jobs));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

class VideoOutput final : public Output {
public:
  VideoOutput(const std::string& path, const CaptureOptions& options, const Layout& layout, Progress& progress)
      : options_(options),
        layout_(layout),
        progress_(progress),
        work_(path, WorkingFolder::Kind::file),
        passes_(encodingPasses(options)),
        costs_(encodingPassCosts(options)),
        segmentFrames_(segmentFrames(options)),
        runUpFrames_(segmentRunUpFrames(options))
  {
    sound_ = work_.add(SOUND);
    joined_ = work_.add(JOINED);
    framesPath_ = work_.add(FRAMES);
    frames_ = open(framesPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (frames_ < 0) failedOn("write", framesPath_);
    wav_ = std::make_unique<WavWriter>(sound_, capture::audioSampleRate());
    startStage(0);
  }

  ~VideoOutput() override
  {
    abandonRuns();
    joinStage();
    if (frames_ >= 0) close(frames_);
  }

  bool takesDemoFrames() const override { return true; }
  void frame(const uint32_t*, int, int) override {}

  // On the demo's thread: the frame appended to the frames file.
  void demoFrame(const capture::Frame& f) override
  {
    if (const std::string failed = failure(); !failed.empty()) throw std::runtime_error(failed);
    activity_.add(f);  // read by the workers once the demo has ended
    const char* rows = reinterpret_cast<const char*>(f.pixels);
    for (int y = 0; y < f.height; ++y) {
      writeAll(rows + static_cast<std::ptrdiff_t>(y) * f.pitch * 4, static_cast<std::size_t>(f.width) * 4);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++available_;
    }
    changed_.notify_all();
  }
  void sound(const std::vector<int16_t>& samples) override { wav_->append(samples); }

  void finish() override
  {
    wav_->close();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    waitForStage();
    if (passes_ > 1) {
      std::vector<std::string> stats;
      for (std::size_t k = 0; k < segmentCount(); ++k) stats.push_back(readWhole(work_.in(passLog(k) + "-0.log")));
      rates_ = segmentRates(options_, stats);
      // The busiest first (x264's time grows with the bits), so that no long one starts last: in segment order,
      // the run-ups made the whole party video 1.18 times slower on 15 cores; busiest first, 1.02.
      order_ = costliestFirst(rates_, 0, rates_.size());
      ordered_ = true;
      taken_ = 0;
      startStage(1);
      waitForStage();
    }
    progress_.encodingEnded();
    std::vector<std::string> names;
    for (std::size_t k = 0; k < segmentCount(); ++k)
      names.push_back(std::filesystem::absolute(work_.in(segmentName(k))).string());
    writeNewFile(work_.add(LIST), segmentList(options_, names));
    EncodingFiles files;
    files.segments = work_.in(LIST);
    files.sound = sound_;
    files.output = joined_;
    FfmpegRun join(joinArguments(options_, files), false);
    if (!join.wait()) join.throwFailure();
    work_.renameFileToFinal(JOINED);
  }

private:
  static constexpr const char* FRAMES = "frames.raw";
  static constexpr const char* SOUND = "audio.wav";
  static constexpr const char* JOINED = "joined.mp4";
  static constexpr const char* LIST = "segments.txt";

  static std::string segmentName(std::size_t k) { return "segment" + segmentNumber(k) + ".mp4"; }
  static std::string passLog(std::size_t k) { return "x264-" + segmentNumber(k); }

  std::size_t segmentCount() const
  {
    return available_ == 0 ? 0 : static_cast<std::size_t>((available_ - 1) / segmentFrames_ + 1);
  }

  void writeAll(const char* bytes, std::size_t size)
  {
    while (size > 0) {
      const ssize_t n = write(frames_, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failedOn("write", framesPath_);
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  std::string readWhole(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) failedOn("read", path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string failure()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

  // The pass's segments, on segmentJobs() threads; in the first pass each
  // waits for its frames as the demo draws them.
  void startStage(int pass)
  {
    pass_ = pass;
    next_ = 0;
    finishedWorkers_ = 0;
    for (unsigned j = 0; j < segmentJobs(); ++j) workers_.push_back(threadWithoutStopSignals([this] { work(); }));
  }

  void joinStage()
  {
    for (auto& w : workers_) w.join();
    workers_.clear();
  }

  // Until the pass's segments are done: its progress once a second.
  void waitForStage()
  {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!changed_.wait_for(lock, LOOK, [&] { return workersIdle(); })) {
        const uint64_t frames = available_;
        lock.unlock();
        progress_.encoding(frames);
        lock.lock();
      }
    }
    joinStage();
    if (interrupted) throw std::runtime_error("interrupted");
    if (const std::string failed = failure(); !failed.empty()) throw std::runtime_error(failed);
  }

  bool workersIdle() const { return finishedWorkers_ == workers_.size(); }

  // Under the lock: the segment a worker starts next, SIZE_MAX when none is
  // left. While the demo draws, in order, each as its frames come; once it
  // has ended, those still to start busiest first: by the picture's change
  // in the first pass (the whole online video on 15 cores took 311 s in
  // order, 11.3 cores busy on average, and 292 s so, 12.6), by the rates in
  // the second.
  std::size_t takeSegment()
  {
    if (pass_ == 0 && !ended_) return next_++;
    if (!ordered_) {
      order_ = activity_.busiestFirst(next_, segmentCount());
      ordered_ = true;
      taken_ = 0;
    }
    return taken_ < order_.size() ? order_[taken_++] : SIZE_MAX;
  }

  void work()
  {
    for (;;) {
      std::size_t k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        k = takeSegment();
        // A segment of the first pass starts once its first frame is there.
        const uint64_t first = static_cast<uint64_t>(k) * segmentFrames_;
        while (failure_.empty() && !abandoned_ && !interrupted && available_ <= first && !ended_) {
          changed_.wait_for(lock, LOOK);
        }
        if (k == SIZE_MAX || !failure_.empty() || abandoned_ || interrupted || available_ <= first) {
          ++finishedWorkers_;
          changed_.notify_all();
          return;
        }
      }
      std::string failed;
      try {
        encode(k);
      } catch (const std::exception& e) {
        failed = e.what();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failed.empty() && failure_.empty() && !abandoned_) failure_ = failed;
      }
      if (!failed.empty()) abandonRuns();
      changed_.notify_all();
    }
  }

  // Segment k's pass: its frames read, scaled and fed to its ffmpeg.
  void encode(std::size_t k)
  {
    if (pass_ == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      work_.add(segmentName(k));
      for (const std::string& name : passLogFiles(passLog(k))) work_.add(name);
    }
    EncodingFiles files;
    files.passLog = work_.in(passLog(k));
    files.video = work_.in(segmentName(k));
    const long rate = pass_ + 1 == passes_ && !rates_.empty() ? rates_[k] : 0;
    auto run = std::make_unique<FfmpegRun>(passArguments(options_, layout_, pass_, files, rate, k), true);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      runs_.push_back(run.get());
      if (abandoned_) run->cancel();
    }
    struct Unlisted {
      VideoOutput& output;
      FfmpegRun* run;
      ~Unlisted()
      {
        std::lock_guard<std::mutex> lock(output.mutex_);
        std::erase(output.runs_, run);
      }
    } unlisted{*this, run.get()};

    const std::unique_ptr<Scaler> scaler = scalerFor(layout_);
    const auto pixels = static_cast<std::size_t>(layout_.width) * static_cast<std::size_t>(layout_.height);
    // The pipe may hold the pages of the frames last fed: a canvas is filled again only after them.
    std::vector<std::vector<uint32_t>> canvases(FfmpegRun::framesHeld(pixels * 4) + 1,
                                                std::vector<uint32_t>(pixels, 0u));
    std::vector<uint32_t> demo(DEMO_FRAME_BYTES / 4);
    // After the first, a segment is encoded from its run-up on, the last frames of the one before.
    const uint64_t first = static_cast<uint64_t>(k) * segmentFrames_;
    const uint64_t from = k == 0 ? first : first - runUpFrames_;
    const uint64_t end = segmentFrames_ > UINT64_MAX - first ? UINT64_MAX : first + segmentFrames_;
    for (uint64_t i = from; i < end; ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        while (available_ <= i && !ended_ && !interrupted && !abandoned_) changed_.wait_for(lock, LOOK);
        if (interrupted || abandoned_) throw std::runtime_error("interrupted");
        if (available_ <= i) break;
      }
      readFrame(i, demo.data());
      const capture::Frame f{demo.data(), FRAME_WIDTH, FRAME_HEIGHT, FRAME_WIDTH, i};
      std::vector<uint32_t>& canvas = canvases[(i - from) % canvases.size()];
      scaler->scale(f, canvas.data());
      if (!run->feed(canvas.data(), pixels * 4)) run->throwFailure();
      progress_.addEncoded(costs_[static_cast<std::size_t>(pass_)]);
    }
    run->endInput();
    if (!run->wait()) run->throwFailure();
  }

  void readFrame(uint64_t i, uint32_t* into)
  {
    auto* bytes = reinterpret_cast<char*>(into);
    std::size_t done = 0;
    while (done < DEMO_FRAME_BYTES) {
      const ssize_t n =
          pread(frames_, bytes + done, DEMO_FRAME_BYTES - done, static_cast<off_t>(i * DEMO_FRAME_BYTES + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failedOn("read", framesPath_);
      done += static_cast<std::size_t>(n);
    }
  }

  // Every ffmpeg that runs gives up: a failure in one ends the others.
  void abandonRuns()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    for (FfmpegRun* run : runs_) run->cancel();
    changed_.notify_all();
  }

  CaptureOptions options_;
  Layout layout_;
  Progress& progress_;
  // First made, last gone: what follows writes into it, and is closed or stopped before it goes.
  WorkingFolder work_;
  const int passes_;
  const std::vector<double> costs_;
  const uint64_t segmentFrames_;
  const uint64_t runUpFrames_;
  std::string sound_, joined_, framesPath_;
  int frames_ = -1;
  std::unique_ptr<WavWriter> wav_;

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t available_ = 0;  // frames in the frames file
  bool ended_ = false;      // the demo has drawn its last
  int pass_ = 0;
  std::size_t next_ = 0;  // the pass's next segment
  std::size_t finishedWorkers_ = 0;
  bool abandoned_ = false;
  std::string failure_;
  std::vector<long> rates_;
  SegmentActivity activity_{segmentFrames_};
  bool ordered_ = false;            // order_ holds the segments still to start in the pass
  std::vector<std::size_t> order_;  // in the order they start
  std::size_t taken_ = 0;           // of order_
  std::vector<FfmpegRun*> runs_;
  std::vector<std::thread> workers_;
};

}  // namespace

std::unique_ptr<Output> openVideoOutput(const std::string& path, const CaptureOptions& options, const Layout& layout,
                                        Progress& progress)
{
  return std::make_unique<VideoOutput>(path, options, layout, progress);
}
