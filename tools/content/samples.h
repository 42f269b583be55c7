// Synthesized instrument samples for the song, 8-bit signed, with their loops.
//
// Tuning: every pitched sample holds one cycle of its fundamental per 32 (lead,
// chords, bell) or 128 (bass) sample points, so that the note C-2 (period 428,
// 8287 Hz) sounds C4 and C2 respectively. Drums are made at 31388 Hz and are
// played at B-3 (period 113). Loops cover whole cycles, so they join without
// a step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Sample {
  std::string name;
  std::vector<int8_t> data;  // even length
  int volume = 64;           // 0..64
  size_t loopStart = 0;      // in points; loopLength 0 means no loop
  size_t loopLength = 0;
};

Sample makeKick();
Sample makeSnare();
Sample makeClosedHat();
Sample makeOpenHat();
Sample makeKickCrash();
Sample makeBass();
Sample makeLead();
Sample makeArp();
Sample makePad(bool minor);
Sample makeBell();
