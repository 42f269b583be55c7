// Runs of the demo's own WinMain on the capture backends inside a test
// process, and the references that captured frames and sound are held to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ptc.h"
#include "shell/demo_data.h"

struct KeyPress {
  int code;
  double seconds;
};

struct Shown {
  int effect;  // the sequence's effect it was drawn for (demoClock.effect)
  double t;    // demoTime() while it was drawn
  uint64_t hash;
  uint64_t samples;  // sample frames of its sound
};

struct DemoRun {
  std::vector<Shown> frames;
  std::vector<int16_t> audio;
  std::map<uint64_t, std::vector<uint32_t>> kept;  // frame index -> its 320 x 200 pixels
  std::string error;
};

// Points "data\..." at the test data (KVEX_DATA).
void useTestData();

// Runs the demo as kvex-capture does, with the switches as its command line,
// stopping after stopAfter frames, and keeps the pixels of the frames that
// keep() picks.
DemoRun runDemo(
    int fps, const std::vector<KeyPress>& keys, uint64_t stopAfter,
    const std::function<bool(uint64_t)>& keep = [](uint64_t) { return false; }, const std::string& switches = "");

// The frame an effect draws at effect time t from a fresh start, with the
// small logo over it when it is shown: what kvex-render draws.
struct Reference {
  ptc::FormatObject format;
  DemoData data;
  ptc::SurfaceObject frame;
  Reference();
  ~Reference();
  std::vector<uint32_t> draw(int effect, double t, bool logo);
};

// The music at full volume, straight from the module with the capture's
// settings, cut into the frames' sample counts: the sound without the fade.
std::vector<float> fullVolumeMusic(const std::vector<uint64_t>& samplesPerFrame, int rate);

// The volume the credits set in a frame at effect time t, -1 for none.
int creditsVolume(double t);

// The whole sequence at 60 fps, run once and shared: every 97th frame kept.
const DemoRun& wholeDemo();

// Frames from each effect of a run, spread evenly over the kept ones, are
// kvex-render's frames for the same effect and effect time (the small logo
// from the glow field on). Defined with the tool tests.
void expectKvexRenderFrames(const DemoRun& run, const std::map<int, int>& perEffect);
