// The stop signals: Ctrl-C (SIGINT), kill (SIGTERM) and the terminal closing
// (SIGHUP) stop a capture in order. Their handler only notes which came;
// whatever waits or loops looks at `interrupted` and gives up, and the
// capture ends with 128 + the signal's number.
//
//   interrupted                    the signal that came, 0 while none has
//   catchStopSignals               the handler set; a dead ffmpeg is a failed write, no SIGPIPE
//   threadWithoutStopSignals       a thread they never reach: they stay with the demo's thread
#pragma once

#include <signal.h>

#include <functional>
#include <thread>

extern volatile sig_atomic_t interrupted;

void catchStopSignals();

std::thread threadWithoutStopSignals(std::function<void()> run);
