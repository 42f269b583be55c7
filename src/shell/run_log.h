// The run log: the display mode and the frame rate that each effect reached,
// written on request after the main loop while the console is still open.
#pragma once

#include <cstdint>

#include "platform/ptc.h"
#include "shell/main_loop.h"

inline constexpr const char* RUN_LOG_NAME = "kvex2000.log";

// Writes the log to a working file of its own beside `path`, flushes it to
// the disk and renames it into place, so that a reader never sees half a log
// and a power cut leaves the old log or the new one. An effect with a latest time of
// exactly 0.0 never ran and gets no line; the rate is its frames over all
// passes divided by its seconds over all passes. Returns false, leaving no
// file behind, when the log could not be written.
bool writeRunLog(const char* path, const ptc::Console* console, const LoopState& state);
