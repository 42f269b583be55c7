// Instrument synthesis (see samples.h).
#include "content/samples.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double TAU = 2.0 * std::numbers::pi;
constexpr double DRUM_RATE = 3546895.0 / 113.0;  // PAL Amiga clock / period of B-3
// Tones of the drums in the song's tuning: a note's frequency is the clock over
// its period and the points per cycle of the instrument that plays it.
constexpr double A1_HZ = 3546895.0 / 508.0 / 128.0;  // A-1 on the bass, 54.6 Hz
constexpr double G3_HZ = 3546895.0 / 570.0 / 32.0;   // G-1 on the lead, 194.5 Hz
constexpr double E4_HZ = 3546895.0 / 340.0 / 32.0;   // E-2 on the lead, 326.0 Hz

// Repeatable white noise in -1..1 (xorshift32).
struct Noise {
  uint32_t state;
  double next()
  {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }
};

// Scales to the peak level and rounds to 8 bits; the length is made even and
// a sample without a loop ends on silence.
Sample finish(std::string name, std::vector<double> wave, int volume, double peak = 0.95)
{
  double top = 1e-9;
  for (double v : wave) top = std::max(top, std::fabs(v));
  if (wave.size() % 2) wave.push_back(0.0);
  Sample s;
  s.name = std::move(name);
  s.volume = volume;
  s.data.resize(wave.size());
  for (size_t i = 0; i < wave.size(); ++i)
    s.data[i] = static_cast<int8_t>(std::lround(std::clamp(wave[i] / top * peak, -1.0, 1.0) * 127.0));
  return s;
}

// Fades the last points of a one-shot to zero and clears its first two
// points, which ProTracker plays as the idle loop.
void shapeOneShot(std::vector<double>& wave, size_t fadePoints)
{
  const size_t n = wave.size();
  for (size_t i = 0; i < fadePoints && i < n; ++i)
    wave[n - 1 - i] *= static_cast<double>(i) / static_cast<double>(fadePoints);
  for (size_t i = 0; i < 2 && i < n; ++i) wave[i] = 0.0;
}

size_t points(double seconds, double rate) { return static_cast<size_t>(seconds * rate); }

std::vector<double> kickWave(size_t n)
{
  std::vector<double> w(n);
  double phase = 0;
  Noise noise{0x1234567u};
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / DRUM_RATE;
    const double freq = A1_HZ + 115.0 * std::exp(-t / 0.03);  // settles on the key note
    phase += TAU * freq / DRUM_RATE;
    const double body = std::sin(phase) * std::exp(-t / 0.16) * std::min(1.0, t / 0.0015);
    const double click = noise.next() * std::exp(-t / 0.002) * 0.3;
    w[i] = std::tanh(1.6 * (body + click));
  }
  return w;
}

}  // namespace

Sample makeKick()
{
  auto w = kickWave(points(0.34, DRUM_RATE));
  shapeOneShot(w, 400);
  return finish("kick", std::move(w), 64);
}

Sample makeSnare()
{
  std::vector<double> w(points(0.26, DRUM_RATE));
  Noise noise{0x9E3779B9u};
  double low = 0, lower = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / DRUM_RATE;
    const double tone = (std::sin(TAU * G3_HZ * t) + 0.5 * std::sin(TAU * E4_HZ * t)) * std::exp(-t / 0.05);
    const double raw = noise.next();
    low += 0.45 * (raw - low);
    lower += 0.06 * (raw - lower);
    const double hiss = (low - lower) * 2.2 * std::exp(-t / 0.075);
    w[i] = std::tanh(1.3 * (0.6 * tone + hiss)) * std::min(1.0, t / 0.001);
  }
  shapeOneShot(w, 300);
  return finish("snare", std::move(w), 52);
}

namespace {

std::vector<double> hatWave(double seconds, double decay, uint32_t seed)
{
  std::vector<double> w(points(seconds, DRUM_RATE));
  Noise noise{seed};
  double previous = 0, smooth = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const double t = static_cast<double>(i) / DRUM_RATE;
    const double raw = noise.next();
    const double high = raw - previous;  // first difference: the top octaves
    previous = raw;
    smooth += 0.7 * (high - smooth);
    w[i] = smooth * std::exp(-t / decay) * std::min(1.0, t / 0.0005);
  }
  return w;
}

}  // namespace

Sample makeClosedHat()
{
  auto w = hatWave(0.07, 0.016, 0x2545F491u);
  shapeOneShot(w, 200);
  return finish("closed hat", std::move(w), 30);
}

Sample makeOpenHat()
{
  auto w = hatWave(0.32, 0.09, 0x68E31DA4u);
  shapeOneShot(w, 800);
  return finish("open hat", std::move(w), 26);
}

Sample makeKickCrash()
{
  std::vector<double> w = kickWave(points(1.3, DRUM_RATE));
  const std::vector<double> crash = hatWave(1.3, 0.45, 0xB5297A4Du);
  double top = 1e-9;
  for (double v : crash) top = std::max(top, std::fabs(v));
  for (size_t i = 0; i < w.size(); ++i) w[i] = 0.75 * w[i] + 0.45 * crash[i] / top;
  shapeOneShot(w, 4000);
  return finish("kick and crash", std::move(w), 64);
}

namespace {

// Sum of sine harmonics of one base cycle of `period` points: amplitude(k, i)
// gives harmonic k at point i. Harmonics of whole cycles keep every loop of
// whole base cycles seamless.
template <typename Amplitude> std::vector<double> additive(size_t n, double period, int harmonics, Amplitude amplitude)
{
  std::vector<double> w(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int k = 1; k <= harmonics; ++k) sum += amplitude(k, i) * std::sin(TAU * k * static_cast<double>(i) / period);
    w[i] = sum;
  }
  return w;
}

}  // namespace

Sample makeBass()
{
  // A plucked saw whose upper harmonics die away, then a steady mellow tone.
  static constexpr size_t ATTACK = 4096, LOOP = 1024;  // loop: 8 cycles of 128 points
  auto w = additive(ATTACK + LOOP, 128.0, 24, [](int k, size_t i) {
    const double at = static_cast<double>(std::min(i, ATTACK));
    const double fade = k == 1 ? 1.0 : 0.18 + 0.82 * std::exp(-at * k / 2500.0);
    const double body = 0.7 + 0.3 * std::exp(-at / 1500.0);
    const double turn = k % 2 ? -1.0 : 1.0;  // start mid-slope, not on the saw's edge
    return turn * body * fade / k;
  });
  w[0] = 0.0;
  Sample s = finish("bass", std::move(w), 56);
  s.loopStart = ATTACK;
  s.loopLength = LOOP;
  return s;
}

Sample makeLead()
{
  // Two saws 128 and 129 cycles to the loop: a slow chorus, period 32 points.
  // Three cycles of fade-in come before the loop, so notes start softly.
  constexpr size_t LOOP = 4096, ATTACK = 96;
  std::vector<double> w(ATTACK + LOOP, 0.0);
  for (size_t i = 0; i < w.size(); ++i) {
    const double x = static_cast<double>(i % LOOP) / LOOP;
    double sum = 0;
    for (int k = 1; k <= 14; ++k) {
      const double weight = (k % 2 ? 1.0 : 0.6) / k;
      // Half a cycle on, each saw starts on the middle of its slope, not its edge.
      const double turn = k % 2 ? -1.0 : 1.0;
      sum += turn * weight * (std::sin(TAU * k * 128.0 * x) + std::sin(TAU * k * 129.0 * x));
    }
    w[i] = sum * std::min(1.0, static_cast<double>(i) / ATTACK);
  }
  Sample s = finish("lead", std::move(w), 54);
  s.loopStart = ATTACK;
  s.loopLength = LOOP;
  return s;
}

Sample makeArp()
{
  // A soft square (odd harmonics) for the arpeggio chords.
  auto w = additive(256, 32.0, 9, [](int k, size_t) { return k % 2 ? 1.0 / k : 0.0; });
  Sample s = finish("chord arp", std::move(w), 24);
  s.loopStart = 0;
  s.loopLength = 256;
  return s;
}

Sample makePad(bool minor)
{
  // A just-intoned triad (4:5:6 major, 10:12:15 minor) with a sub octave, each
  // voice doubled one cycle sharp in the loop of 5120 points (root: 160 cycles).
  constexpr size_t LENGTH = 5120;
  const double voices[3] = {160.0, minor ? 192.0 : 200.0, 240.0};
  std::vector<double> w(LENGTH, 0.0);
  for (size_t i = 0; i < LENGTH; ++i) {
    const double x = static_cast<double>(i) / LENGTH;
    double sum = 0.6 * std::sin(TAU * 80.0 * x);
    for (double cycles : voices)
      for (int k = 1; k <= 4; ++k) {
        const double weight = 1.0 / std::pow(k, 1.4);
        sum += weight * (std::sin(TAU * k * cycles * x) + 0.7 * std::sin(TAU * k * (cycles + 1) * x));
      }
    w[i] = sum;
  }
  Sample s = finish(minor ? "pad minor" : "pad major", std::move(w), 34);
  s.loopStart = 0;
  s.loopLength = LENGTH;
  return s;
}

Sample makeBell()
{
  // Sine partials 1, 2, 3, 4 decaying at their own rates, then a quiet steady tail.
  static constexpr size_t ATTACK = 7168, LOOP = 1024;
  auto w = additive(ATTACK + LOOP, 32.0, 4, [](int k, size_t i) {
    const double at = static_cast<double>(std::min(i, ATTACK));
    static constexpr double level[5] = {0, 1.0, 0.45, 0.25, 0.12};
    return level[k] * (0.12 + 0.88 * std::exp(-at * k / 2600.0)) * std::min(1.0, static_cast<double>(i) / 24.0);
  });
  Sample s = finish("bell", std::move(w), 44);
  s.loopStart = ATTACK;
  s.loopLength = LOOP;
  return s;
}
