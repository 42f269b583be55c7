// A small module for the music player's tests, made here rather than kept as a file.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// A 4-channel ProTracker module: one pattern played twice, a note on every
// channel every 16 rows, speed 1 at tempo 255, so the song lasts 1.25 s.
inline std::vector<char> makeTestModule()
{
  std::vector<unsigned char> m(1084, 0);
  std::memcpy(m.data(), "kvex test", 9);
  const unsigned sampleWords = 1024;
  unsigned char* sample = m.data() + 20;
  sample[22] = static_cast<unsigned char>(sampleWords >> 8);
  sample[23] = static_cast<unsigned char>(sampleWords & 0xff);
  sample[25] = 64;  // volume
  sample[29] = 1;   // repeat length 1 word: no loop
  m[950] = 2;       // song length
  m[951] = 127;
  std::memcpy(m.data() + 1080, "M.K.", 4);
  std::vector<unsigned char> pattern(64 * 4 * 4, 0);
  const unsigned period = 428;
  for (int row = 0; row < 64; row += 16)
    for (int channel = 0; channel < 4; ++channel) {
      unsigned char* cell = pattern.data() + (row * 4 + channel) * 4;
      cell[0] = static_cast<unsigned char>(period >> 8);
      cell[1] = static_cast<unsigned char>(period & 0xff);
      cell[2] = 0x10;                                                 // sample 1
      if (row == 0 && channel == 2) cell[2] |= 0x0f, cell[3] = 0xff;  // tempo 255
      if (row == 0 && channel == 3) cell[2] |= 0x0f, cell[3] = 0x01;  // speed 1
    }
  m.insert(m.end(), pattern.begin(), pattern.end());
  uint32_t noise = 12345;
  for (unsigned i = 0; i < sampleWords * 2; ++i) {
    noise = noise * 1103515245u + 12345u;
    m.push_back(static_cast<unsigned char>((noise >> 16) & 0x7f));
  }
  return std::vector<char>(m.begin(), m.end());
}
