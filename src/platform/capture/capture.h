// Offline capture backends of the pixel console and the music player.
//
// Linked instead of the display and sound backends, they run the demo's own
// start-up and main loop with no window and no sound device: the console hands
// every updated frame to a sink, the timer follows a frame clock that advances
// exactly 1/fps seconds at each consoleUpdate, keys come from a schedule, and
// the music is rendered frame by frame in step with the picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ptc.h"

namespace capture {

// One updated frame: the surface last copied to the console, and its number
// (0 for the first frame; the demo clock reads index / fps while it is drawn).
struct Frame {
  const uint32_t* pixels;  // 0x00RRGGBB
  int width;
  int height;
  int pitch;  // pixels per row
  uint64_t index;
};
using FrameSink = std::function<void(const Frame&)>;

// Starts a capture: frame 0, no keys, no stop, no error; installs the frame
// clock as every timer's clock. The sink runs inside consoleUpdate, before the
// clock advances, so the demo clock still reads the frame's time there.
void beginVideo(int framesPerSecond, FrameSink sink);
// Restores the real clock and drops the sink.
void endVideo();

// Frames handed over so far, and the frame clock in seconds (frames / fps).
uint64_t framesShown();
double clockSeconds();

// Key codes the demo reacts to.
using ptc::KEY_ESCAPE;
using ptc::KEY_S;
using ptc::KEY_SPACE;
// The key is pressed once the frame clock has reached the second: it is read
// in the loop pass whose update brings the clock there, so its effect starts
// with the frame drawn at that second. Keys due together are read one per frame
// in the order given.
void scheduleKey(int code, double seconds);
// From now on the console reports Escape waiting, ahead of any scheduled key,
// and updates hand no more frames to the sink: the demo ends in order after
// the current pass. Safe to call from the sink.
void requestStop();

// The last message errorReport showed, empty when none.
const std::string& reportedError();

// Music: starts the in-step renderer; frame k gets the samples from
// trunc(k x rate / fps) up to trunc((k + 1) x rate / fps). The sound is always
// made with the high-quality settings of the live player, whatever settings
// are saved, so that every capture sounds the same: beginAudio and
// TUNRAstartup choose them for the modules loaded after.
void beginAudio(int framesPerSecond);
void endAudio();
int audioSampleRate();
// Appends frame `index`'s stereo samples (left, right interleaved) at the
// volume and song position the demo has set by now; silence while no module
// plays. Frames are rendered in order, each once.
void renderAudioFrame(uint64_t index, std::vector<int16_t>& samples);
// Number of sample frames (left + right pairs) in frame `index`.
uint64_t audioSamplesInFrame(uint64_t index);
// The volume of the module played last, 0..64; 64 while none plays.
int musicVolume();

}  // namespace capture
