// The demo clock: one timer and a tempo that scales it into effect time.
#pragma once

#include <cstdint>

#include "platform/ptc.h"

// Created during static initialisation, before WinMain; released at exit.
extern ptc::Timer* demoTimer;
// Effect tempo: 120 at start, set by the sequencer at every change of effect.
extern uint32_t tempo;

// Effect time: timerTime(demoTimer) / (1000.0 / tempo).
double demoTime();
