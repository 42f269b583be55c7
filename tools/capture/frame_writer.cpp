#include "capture/frame_writer.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "capture/stop_signals.h"

namespace {

constexpr auto LOOK = std::chrono::milliseconds(100);

}  // namespace

FrameWriter::FrameWriter(Output& output, const Layout& layout)
    : output_(output), width_(layout.width), height_(layout.height)
{
  const auto pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  held_ = output.framesHeld(pixels * 4);
  // One being filled, one being written, one ready, and those the output holds.
  for (uint64_t i = 0; i < 3 + held_; ++i) canvases_.emplace_back(pixels, 0u);
  thread_ = threadWithoutStopSignals([this] { run(); });
}

FrameWriter::~FrameWriter()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

uint32_t* FrameWriter::canvas()
{
  std::unique_lock<std::mutex> lock(mutex_);
  const auto free = [&] {
    const uint64_t done = std::max(settled_, written_ > held_ ? written_ - held_ : 0);
    return filled_ - done < canvases_.size();
  };
  // The stop signals reach this thread without waking the wait: it looks at them every tenth of a second.
  while (!changed_.wait_for(lock, LOOK, free)) {
    if (interrupted) return nullptr;
  }
  return canvases_[filled_ % canvases_.size()].data();
}

void FrameWriter::submit()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++filled_;
  }
  changed_.notify_all();
}

std::string FrameWriter::drain()
{
  std::unique_lock<std::mutex> lock(mutex_);
  // After a stop signal the writer counts the frames off without writing them.
  changed_.wait(lock, [&] { return written_ == filled_; });
  return failure_;
}

void FrameWriter::settle()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    settled_ = written_;
  }
  changed_.notify_all();
}

std::string FrameWriter::failure()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void FrameWriter::run()
{
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || written_ < filled_; });
    if (written_ == filled_) return;
    const uint32_t* pixels = canvases_[written_ % canvases_.size()].data();
    if (failure_.empty() && !interrupted) {
      lock.unlock();
      std::string failed;
      try {
        output_.frame(pixels, width_, height_);
      } catch (const std::exception& e) {
        failed = e.what();
      }
      lock.lock();
      if (failure_.empty()) failure_ = failed;
    }
    ++written_;
    changed_.notify_all();
  }
}
