/*
 * Keeps loaded modules and playing entries in two maps whose handles come from one counter, and
 * renders what plays through libopenmpt. A playing entry names its module by handle, so a lookup
 * goes from playing handle to module handle to decoder. The decoder itself holds the song
 * position, which is why a module has at most one playing entry. mixModules has renderModule fill
 * a scratch buffer for each entry and adds it to the output at the entry's gain; sample16 is a
 * separate last step for 16-bit output.
 */
#include "platform/tunra_modules.h"

#include <algorithm>
#include <cmath>

#include "platform/module_file.h"

namespace tunra {

namespace {

constexpr int CHANNELS = 2;

TunraHandle newHandle(Modules& m)
{
  // After handle 4294967295 the counter wraps to 0 and is moved on to 1, because 0 means failure
  // to callers.
  const TunraHandle h = m.nextHandle++;
  if (m.nextHandle == 0) m.nextHandle = 1;
  return h;
}

}  // namespace

openmpt_module* openModule(const char* fileName, const SoundSettings& settings)
{
  if (fileName == nullptr) return nullptr;
  openmpt_module* module = readModuleFile(fileName);
  if (module == nullptr) return nullptr;
  // Play for ever, and say so rather than rely on the library's default.
  openmpt_module_set_repeat_count(module, -1);
  openmpt_module_ctl_set_text(module, "play.at_end", "continue");
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, settings.stereoSeparation);
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, settings.interpolation);
  return module;
}

TunraHandle addModule(Modules& m, openmpt_module* module)
{
  const TunraHandle handle = newHandle(m);
  m.loaded[handle] = module;
  return handle;
}

TunraHandle playModule(Modules& m, TunraHandle module)
{
  auto found = m.loaded.find(module);
  if (found == m.loaded.end()) return 0;
  // The old entry must go first: two entries on one decoder would both advance it in mixModules,
  // each hearing alternate stretches of the song. The earlier playing handle is dead from here on.
  std::erase_if(m.playing, [module](const auto& entry) { return entry.second.module == module; });
  openmpt_module_set_position_seconds(found->second, 0.0);
  const TunraHandle handle = newHandle(m);
  m.playing[handle] = Playing{module, FULL_VOLUME};
  return handle;
}

void setVolume(Modules& m, TunraHandle playing, int volume)
{
  auto found = m.playing.find(playing);
  if (found == m.playing.end()) return;
  found->second.volume = std::clamp(volume, 0, FULL_VOLUME);
}

void setPosition(Modules& m, TunraHandle playing, int position)
{
  if (position < 0) return;
  openmpt_module* module = playingModule(m, playing);
  // With 40 orders, positions 0 to 39 are accepted.
  if (module == nullptr || position >= openmpt_module_get_num_orders(module)) return;
  openmpt_module_set_position_order_row(module, position, 0);
}

void stopModule(Modules& m, TunraHandle playing) { m.playing.erase(playing); }

void freeModule(Modules& m, TunraHandle module)
{
  auto found = m.loaded.find(module);
  if (found == m.loaded.end()) return;
  std::erase_if(m.playing, [module](const auto& entry) { return entry.second.module == module; });
  openmpt_module_destroy(found->second);
  m.loaded.erase(found);
}

void clearModules(Modules& m)
{
  for (auto& [handle, module] : m.loaded) openmpt_module_destroy(module);
  m.loaded.clear();
  m.playing.clear();
  // Handles from before the clear can be given out again, so callers must drop them.
  m.nextHandle = 1;
}

openmpt_module* loadedModule(const Modules& m, TunraHandle module)
{
  auto found = m.loaded.find(module);
  return found == m.loaded.end() ? nullptr : found->second;
}

openmpt_module* playingModule(const Modules& m, TunraHandle playing)
{
  auto play = m.playing.find(playing);
  return play == m.playing.end() ? nullptr : loadedModule(m, play->second.module);
}

void renderModule(openmpt_module* module, int rate, float* out, std::size_t frames)
{
  // Tells a song that ended from one that yields nothing. If 1024 frames are wanted and 600 come
  // before a 0, the song rewinds and supplies the other 424; a second 0 in a row ends the loop,
  // which would otherwise never finish.
  bool restarted = false;
  while (frames > 0) {
    const std::size_t n = openmpt_module_read_interleaved_float_stereo(module, rate, frames, out);
    if (n == 0) {
      if (restarted) break;
      openmpt_module_set_position_seconds(module, 0.0);
      restarted = true;
      continue;
    }
    restarted = false;
    out += n * CHANNELS;
    frames -= n;
  }
  // Both out and frames have moved on, so this silences just the unrendered tail.
  std::fill(out, out + frames * CHANNELS, 0.0f);
}

float gainOf(const Playing& playing) { return static_cast<float>(playing.volume) / static_cast<float>(FULL_VOLUME); }

void mixModules(const Modules& m, int rate, float* out, std::size_t frames, std::vector<float>& scratch)
{
  const std::size_t samples = frames * CHANNELS;
  std::fill(out, out + samples, 0.0f);
  // Old samples left in scratch do no harm, since renderModule writes every frame asked for.
  if (scratch.size() < samples) scratch.resize(samples);
  for (const auto& [handle, play] : m.playing) {
    openmpt_module* module = loadedModule(m, play.module);
    if (module == nullptr) continue;
    renderModule(module, rate, scratch.data(), frames);
    const float gain = gainOf(play);
    // The sum is not clipped here: two modules at 0.8 give 1.6.
    for (std::size_t i = 0; i < samples; ++i) out[i] += scratch[i] * gain;
  }
}

int16_t sample16(float value)
{
  // 1.0 becomes 32767 and 1.6 is held there too; clamping comes before the cast because 52427 does
  // not fit 16 bits.
  const float clamped = std::clamp(value * 32767.0f, -32768.0f, 32767.0f);
  return static_cast<int16_t>(std::lrint(clamped));
}

}  // namespace tunra
