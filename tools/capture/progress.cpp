#include "capture/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "capture/encoding.h"
#include "shell/clock.h"
#include "shell/sequence.h"

namespace {

// Seconds of video still to come when effect i is at effect time t, if the
// sequence runs to its end (the whole demo: about 220 s).
double sequenceLeft(int i, double t)
{
  double left = std::max(0.0, SEQUENCE[i].end - t) * 1000.0 / SEQUENCE[i].tempo;
  for (int e = i + 1; e < EFFECT_COUNT; ++e) left += effectSeconds(SEQUENCE[e]);
  return left;
}

std::string minutes(double s)
{
  if (!std::isfinite(s) || s < 0) return "?";
  const auto whole = static_cast<long>(s + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

double seconds(Progress::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The finishing of a video: ffmpeg encodes the sound and copies the picture
// into the joined file, about 2 s for each minute of video (measured on the
// whole demo at either preset).
constexpr double FINISH_SECONDS_PER_VIDEO_SECOND = 2.0 / 60;

}  // namespace

double jobSecondsLeft(const JobLeft& job)
{
  const auto pass = static_cast<std::size_t>(job.pass);
  if (job.drawn == 0 || !(job.passSeconds > 0) || pass >= job.costs.size() || !(job.costs[pass] > 0)) return HUGE_VAL;
  // This pass's time per frame, and the last pass's as this one's tells it.
  const double perFrame = job.passSeconds / static_cast<double>(job.drawn);
  const double lastPassPerFrame = perFrame / job.costs[pass];
  double left = std::max(0.0, job.framesLeft) * perFrame;
  for (std::size_t p = pass + 1; p < job.costs.size(); ++p) left += job.passFrames * job.costs[p] * lastPassPerFrame;
  return left + job.finishSeconds;
}

Progress::Progress(const CaptureOptions& options)
    : options_(options),
      tty_(isatty(2) != 0),
      loops_(options.switches.find('l') != std::string::npos),
      costs_(encodingPassCosts(options))
{
  if (!options.out.empty())
    for (const double cost : costs_) encodingCost_ += cost;
  // The frames to come: all of them with --seconds, else the whole sequence's, fewer when a key cuts it short.
  if (options.seconds) {
    total_ = " of " + std::to_string(frameLimit(options));
  } else if (!loops_) {
    total_ = " of about " + std::to_string(std::llround(sequenceLeft(0, 0) * options.fps));
  }
}

void Progress::beginPass(int pass, int passes)
{
  pass_ = pass;
  passes_ = passes;
  // Only a video has the encoding's passes; the other outputs write each frame as it comes.
  if (costs_.size() != static_cast<std::size_t>(passes)) costs_.assign(static_cast<std::size_t>(passes), 1.0);
  passStart_ = Clock::now();
}

void Progress::shown(uint64_t index)
{
  const auto now = Clock::now();
  if (now - lastReport_ < std::chrono::seconds(1)) return;
  lastReport_ = now;
  const double video = static_cast<double>(index + 1) / options_.fps;
  const double done = seconds(now - passStart_);
  const double speed = video / std::max(1e-9, done);
  double left = loops_ ? HUGE_VAL : sequenceLeft(demoClock.effect, demoTime());
  if (options_.seconds) left = std::min(left, *options_.seconds - video);
  JobLeft job;
  job.costs = costs_;
  job.pass = pass_;
  job.drawn = index + 1;
  job.framesLeft = left * options_.fps;
  job.passFrames = pass_ == 0 ? static_cast<double>(job.drawn) + job.framesLeft : static_cast<double>(passFrames_);
  job.passSeconds = done;
  if (!options_.out.empty()) job.finishSeconds = job.passFrames / options_.fps * FINISH_SECONDS_PER_VIDEO_SECOND;
  double jobLeft = jobSecondsLeft(job);
  const double spent = seconds(now - start_);
  if (encodingCost_ > 0) {
    // The encoding goes on beside the demo and after it, at its speed so far.
    const double encoded = encodedDone(), work = encodedFrames(options_, job.passFrames) * encodingCost_;
    jobLeft = encoded > 0 ? std::max(jobLeft, (work - encoded) * spent / encoded + job.finishSeconds) : HUGE_VAL;
  }
  char share[16] = "?";
  if (std::isfinite(jobLeft)) std::snprintf(share, sizeof share, "%.0f%%", 100 * spent / (spent + jobLeft));
  std::fprintf(stderr, "%s%sframe %" PRIu64 "%s  %.2f s  %s at %.3f  %.2fx  job %s  %s left%s", tty_ ? "\r" : "",
               passText().c_str(), index + 1, total_.c_str(), video, SEQUENCE[demoClock.effect].name, demoTime(), speed,
               share, minutes(jobLeft).c_str(), tty_ ? "   " : "\n");
}

void Progress::demoEnded()
{
  if (tty_) std::fprintf(stderr, "\n");
  demoEnd_ = Clock::now();
  encodedAtDemoEnd_ = encodedDone();
}

void Progress::addEncoded(double work)
{
  std::lock_guard<std::mutex> lock(encodedMutex_);
  encoded_ += work;
}

double Progress::encodedDone() const
{
  std::lock_guard<std::mutex> lock(encodedMutex_);
  return encoded_;
}

void Progress::encoding(uint64_t frames)
{
  const auto now = Clock::now();
  if (now - lastReport_ < std::chrono::seconds(1)) return;
  lastReport_ = now;
  const double done = encodedDone(), work = encodedFrames(options_, static_cast<double>(frames)) * encodingCost_;
  const double since = seconds(now - demoEnd_), doneSince = done - std::max(0.0, encodedAtDemoEnd_);
  // The speed since the demo ended, once there is one; before, the speed from the start.
  const double perWork = doneSince > 0 && since >= 1 ? since / doneSince : done > 0 ? seconds(now - start_) / done : 0;
  const double finish = static_cast<double>(frames) / options_.fps * FINISH_SECONDS_PER_VIDEO_SECOND;
  const double left = perWork > 0 ? std::max(0.0, work - done) * perWork + finish : HUGE_VAL;
  const double spent = seconds(now - start_);
  char share[16] = "?";
  if (std::isfinite(left)) std::snprintf(share, sizeof share, "%.0f%%", 100 * spent / (spent + left));
  encodingLine_ = true;
  std::fprintf(stderr, "%sencoding %" PRIu64 " frames: %.0f%% of the passes  job %s  %s left%s", tty_ ? "\r" : "",
               frames, work > 0 ? 100 * std::min(1.0, done / work) : 0.0, share, minutes(left).c_str(),
               tty_ ? "   " : "\n");
}

void Progress::passDone(uint64_t frames)
{
  if (pass_ == 0) passFrames_ = frames;
  std::fprintf(stderr, "kvex-capture: %sframe %" PRIu64 " of %" PRIu64 "\n", passText().c_str(), frames, frames);
}

void Progress::encodingEnded()
{
  if (tty_ && encodingLine_) std::fprintf(stderr, "\n");
  encodingLine_ = false;
}

void Progress::finishing(const std::string& name)
{
  std::fprintf(stderr, "kvex-capture: finishing %s\n", name.c_str());
}

void Progress::report(uint64_t frames) const
{
  const double wall = seconds(Clock::now() - start_);
  const double video = static_cast<double>(frames) / options_.fps;
  std::fprintf(stderr,
               "kvex-capture: %" PRIu64
               " frames, %.3f s of video at %d fps, in %.1f s: %.2fx real time "
               "(%.2fx without writing the output)\n",
               frames, video, options_.fps, wall, video / wall, video / std::max(1e-9, wall - seconds(writing_)));
}

std::string Progress::passText() const
{
  return passes_ > 1 ? "pass " + std::to_string(pass_ + 1) + " of " + std::to_string(passes_) + ": " : "";
}
