/*
 * Turns a stop signal into a number for loops to poll, and starts threads with those signals
 * blocked.
 */
#include "capture/stop_signals.h"

#include <pthread.h>

#include <utility>

volatile sig_atomic_t interrupted = 0;

namespace {

void onSignal(int number) { interrupted = number; }

constexpr int STOPS[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void catchStopSignals()
{
  // The flags stay zero, without SA_RESTART: a blocking call that a stop interrupts can fail with
  // EINTR, and its caller gets to look at the number.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (const int stop : STOPS) sigaction(stop, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

std::thread threadWithoutStopSignals(std::function<void()> run)
{
  // A new thread starts with its creator's mask: blocked while it starts, restored after.
  sigset_t stops, before;
  sigemptyset(&stops);
  for (const int stop : STOPS) sigaddset(&stops, stop);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  std::thread thread(std::move(run));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}
