// What every music player shares, without a sound device: the ranges of the
// sound settings, which the settings file, the registry and localStorage all
// go through, and the module set: handles, play, volume, position, stop,
// free, and the mix of what plays.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tunra_modules.h"
#include "platform/tunra_sound_settings.h"
#include "test_module.h"

namespace {

using tunra::SoundSettings;

// The largest unsigned 32-bit value, kept in 64 bits so that it stays positive; cut to a signed
// 32-bit integer it would turn into -1.
constexpr int64_t DWORD_MAX = 0xffffffffll;

// A row holds the four values before any narrowing, and whether they may become settings. The
// 64-bit width matters: 44100 + 2^32 would look like a good 44100 if it were cut to 32 bits before
// the range check.
struct Values {
  int64_t sound, rate, interpolation, separation;
  bool usable;
};

// One row a boundary: each value just inside and just outside its range.
// clang-format off
const Values RANGES[] = {
    {1, 44100, 4, 40, true},        {0, 44100, 4, 40, true},        {2, 44100, 4, 40, false},
    {-1, 44100, 4, 40, false},      {DWORD_MAX, 44100, 4, 40, false}, {1, 8000, 4, 40, true},
    {1, 7999, 4, 40, false},        {1, 192000, 4, 40, true},       {1, 192001, 4, 40, false},
    {1, 0, 4, 40, false},           {1, DWORD_MAX, 4, 40, false},   {1, 44100 + (int64_t{1} << 32), 4, 40, false},
    {1, 44100, 1, 40, true},        {1, 44100, 2, 40, true},        {1, 44100, 8, 40, true},
    {1, 44100, 0, 40, false},       {1, 44100, 3, 40, false},       {1, 44100, 16, 40, false},
    {1, 44100, 4, 0, true},         {1, 44100, 4, 200, true},       {1, 44100, 4, 201, false},
    {1, 44100, 4, -1, false},       {1, 44100, 4, DWORD_MAX, false},
};
// clang-format on

std::string describe(const Values& v)
{
  return std::to_string(v.sound) + " " + std::to_string(v.rate) + " " + std::to_string(v.interpolation) + " " +
         std::to_string(v.separation);
}

// Taken together the rows pin sound to 0 or 1, the rate to 8000 through 192000, interpolation to
// 1, 2, 4 or 8, and separation to 0 through 200. What is accepted must also pass usableSettings,
// so the two checks cannot drift apart on these rows.
TEST(SoundSettingsRanges, EachValueIsCheckedAtBothEndsOfItsRange)
{
  for (const Values& v : RANGES) {
    const auto s = tunra::settingsFromValues(v.sound, v.rate, v.interpolation, v.separation);
    ASSERT_EQ(s.has_value(), v.usable) << describe(v);
    if (!s) continue;
    // The casts lose nothing, because a row that gets here has passed the range check.
    EXPECT_EQ(*s, (SoundSettings{v.sound == 1, static_cast<int>(v.rate), static_cast<int>(v.interpolation),
                                 static_cast<int>(v.separation)}))
        << describe(v);
    EXPECT_TRUE(tunra::usableSettings(*s)) << describe(v);
  }
}

TEST(SoundSettingsRanges, TheTextTakesWhatTheRangesTake)
{
  for (const Values& v : RANGES) {
    // Text spells sound as on or off, so other numbers cannot be written at all, and rows with a
    // negative value are left out too. A rate of DWORD_MAX stays in, as a ten-digit number.
    if (v.sound < 0 || v.sound > 1 || v.rate < 0 || v.interpolation < 0 || v.separation < 0) continue;  // no text
    const std::string text = std::string("sound=") + (v.sound == 1 ? "on" : "off") +
                             "\nrate=" + std::to_string(v.rate) + "\ninterpolation=" + std::to_string(v.interpolation) +
                             "\nseparation=" + std::to_string(v.separation) + "\n";
    SoundSettings s = tunra::silentSettings();
    const bool parsed = tunra::parseSettings(text, &s);
    // Values of more than nine digits are refused as text whatever they are.
    EXPECT_EQ(parsed, v.usable) << text;
    if (!parsed) {
      EXPECT_EQ(s, tunra::silentSettings()) << "left untouched: " << text;
    }
  }
  // A value out of its range is refused even where a later line gives a good one.
  SoundSettings s;
  EXPECT_FALSE(tunra::parseSettings("sound=on\nrate=5\nrate=44100\ninterpolation=4\nseparation=40\n", &s));
}

TEST(SoundSettingsRanges, ThePresetsAreInRangeAndWriteOutAsTheyRead)
{
  for (const SoundSettings& preset :
       {tunra::standardSettings(), tunra::highQualitySettings(), tunra::silentSettings()}) {
    EXPECT_TRUE(tunra::usableSettings(preset));
    SoundSettings read;
    // 1 lies below the lowest rate, so the comparison fails if parsing succeeds without storing
    // the rate.
    read.sampleRate = 1;
    ASSERT_TRUE(tunra::parseSettings(tunra::formatSettings(preset), &read));
    EXPECT_EQ(read, preset);
  }
  EXPECT_FALSE(tunra::usableSettings(SoundSettings{true, 0, 0, 0})) << "a record of zeros is no settings";
}

TEST(SoundSettingsRanges, EachSetupChoiceStandsForItsPresetAndCancelForNone)
{
  EXPECT_EQ(tunra::settingsOfChoice(tunra::CHOICE_HIGH_QUALITY), tunra::highQualitySettings());
  EXPECT_EQ(tunra::settingsOfChoice(tunra::CHOICE_STANDARD), tunra::standardSettings());
  EXPECT_EQ(tunra::settingsOfChoice(tunra::CHOICE_NO_SOUND), tunra::silentSettings());
  // Cancel gives no settings at all, unlike the choice of no sound, which gives a usable record
  // with sound off. Unknown numbers are treated like cancel.
  for (int other : {int{tunra::CHOICE_CANCEL}, 0, -1, 5}) EXPECT_FALSE(tunra::settingsOfChoice(other)) << other;
}

// The module set, on copies of the test module in a folder of their own.
class ModuleSet : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The process id keeps test processes that run side by side from overwriting or deleting each
    // other's module.
    path = testing::TempDir() + "kvex-modules-" + std::to_string(::getpid()) + ".mod";
    const std::vector<char> bytes = makeTestModule();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override
  {
    tunra::clearModules(modules);
    std::filesystem::remove(path);
  }
  // Opens the file anew each time, so two loads give two independent modules. A failed open is
  // recorded and returns 0, which playModule refuses.
  TunraHandle load()
  {
    openmpt_module* module = tunra::openModule(path.c_str(), tunra::standardSettings());
    EXPECT_NE(module, nullptr);
    return module == nullptr ? 0 : tunra::addModule(modules, module);
  }
  // Returns -1 for a handle that is not playing; a real position is never negative, so the sign
  // alone tells the two apart.
  double seconds(TunraHandle playing) const
  {
    openmpt_module* module = tunra::playingModule(modules, playing);
    return module == nullptr ? -1.0 : openmpt_module_get_position_seconds(module);
  }
  // The next frames of the mix.
  std::vector<float> mixed(std::size_t frames)
  {
    // Two floats a frame, for left and right. They start at 1 so that silence has to be written by
    // mixModules and cannot be left over from a zeroed buffer.
    std::vector<float> out(frames * 2, 1.0f);
    tunra::mixModules(modules, RATE, out.data(), frames, scratch);
    return out;
  }

  static constexpr int RATE = 44100;
  std::string path;
  tunra::Modules modules;
  std::vector<float> scratch;
};

TEST_F(ModuleSet, HandlesComeFromOneCountAndCloseStartsItAgain)
{
  // The loads run from left to right, so a is 1 and b is 2. Playing draws 3 from the same count,
  // which is why a playing handle cannot be mistaken for a module's.
  const TunraHandle a = load(), b = load();
  const TunraHandle playing = tunra::playModule(modules, a);
  EXPECT_EQ((std::vector<TunraHandle>{a, b, playing}), (std::vector<TunraHandle>{1, 2, 3}));
  EXPECT_EQ(tunra::playModule(modules, playing), 0u) << "a playing handle is no module";
  EXPECT_EQ(tunra::playModule(modules, 0), 0u);
  tunra::clearModules(modules);
  EXPECT_EQ(tunra::loadedModule(modules, a), nullptr);
  EXPECT_EQ(tunra::playingModule(modules, playing), nullptr);
  // The number 1 belonged to a before the clearing and now names another module, so a handle must
  // not be kept across clearModules.
  EXPECT_EQ(load(), 1u);
}

TEST_F(ModuleSet, PlayingAgainRestartsTheModuleUnderANewHandle)
{
  const TunraHandle module = load();
  const TunraHandle first = tunra::playModule(modules, module);
  tunra::setVolume(modules, first, 10);
  // 20000 frames at 44100 a second are about 0.45 seconds, enough to pass the 0.4 below and to
  // tell a restart from a song that went on.
  mixed(20000);
  ASSERT_GT(seconds(first), 0.4);
  const TunraHandle second = tunra::playModule(modules, module);
  EXPECT_NE(second, first);
  EXPECT_EQ(seconds(second), 0.0);
  EXPECT_LT(seconds(first), 0.0) << "the older handle no longer plays";
  // The volume belongs to the playing entry, not to the module: the 10 set on the first handle
  // does not carry over.
  EXPECT_EQ(modules.playing.at(second).volume, tunra::FULL_VOLUME);
  tunra::setVolume(modules, first, 3);  // ignored
  EXPECT_EQ(modules.playing.at(second).volume, tunra::FULL_VOLUME);
}

TEST_F(ModuleSet, PositionIsAnOrderOfTheSongAndOthersAreIgnored)
{
  const TunraHandle playing = tunra::playModule(modules, load());
  // A tick lasts 2.5 / tempo seconds and at speed 1 a row is one tick, so 64 rows take about 0.627
  // seconds.
  const double order1 = 64 * 2.5 / 255;  // the second order starts after 64 rows at speed 1, tempo 255
  struct Case {
    int position;
    double seconds;  // where the song is afterwards
  };
  // The cases run in this order on one song. Each ignored position has to leave the place set
  // before it, so 1 comes again after 0: had 2, -1 or 99 gone to the start, the time would read 0
  // instead of 0.627.
  const Case cases[] = {{1, order1}, {0, 0.0}, {1, order1}, {2, order1}, {-1, order1}, {99, order1}};
  for (const Case& c : cases) {
    tunra::setPosition(modules, playing, c.position);
    EXPECT_NEAR(seconds(playing), c.seconds, 0.01) << "position " << c.position;
  }
  // The playing handle was the last number given out, so the next one is not in use.
  tunra::setPosition(modules, playing + 1, 0);  // no such handle
  EXPECT_NEAR(seconds(playing), order1, 0.01);
}

TEST_F(ModuleSet, TheMixIsEachPlayingModuleAtItsGain)
{
  const TunraHandle a = load(), b = load(), c = load();
  EXPECT_EQ(mixed(64), std::vector<float>(128, 0.0f)) << "silence while nothing plays";
  // The song from its start as one module renders it alone: c, loaded but not playing.
  openmpt_module* reference = tunra::loadedModule(modules, c);
  // playModule starts a and b from the beginning, so the reference has to stand there too for the
  // samples to line up.
  openmpt_module_set_position_seconds(reference, 0.0);
  std::vector<float> alone(4096 * 2);
  tunra::renderModule(reference, RATE, alone.data(), 4096);
  const TunraHandle pa = tunra::playModule(modules, a), pb = tunra::playModule(modules, b);
  tunra::setVolume(modules, pa, 16);
  tunra::setVolume(modules, pb, 999);  // clamped to full
  EXPECT_EQ(modules.playing.at(pb).volume, tunra::FULL_VOLUME);
  const std::vector<float> both = mixed(4096);
  float peak = 0;
  for (std::size_t i = 0; i < alone.size(); ++i) {
    peak = std::max(peak, std::abs(alone[i]));
    // Volume 16 of 64 is a gain of 0.25. Scaling by a power of two is exact in floating point and
    // both sides round the same sum, so the samples can be compared for equality.
    ASSERT_EQ(both[i], alone[i] * 0.25f + alone[i]) << "sample " << i;
  }
  // Without this a silent module would pass, since silence equals silence at any gain.
  EXPECT_GT(peak, 0.01f);
  // Playing ends in two ways here: stopModule takes the playing handle, while freeModule takes the
  // module's handle and ends what plays from it. The mix then has to be silent again.
  tunra::stopModule(modules, pb);
  tunra::freeModule(modules, a);
  EXPECT_EQ(tunra::playingModule(modules, pa), nullptr) << "freed where it played";
  EXPECT_EQ(mixed(64), std::vector<float>(128, 0.0f));
}

// The scale is 32767, so full level gives 32767 or -32767 and -32768 is reached just by clipping,
// as -2.0 shows. 1.75 steps round to 2 and 0.25 to 0. Clipping has to come before the conversion,
// because turning an infinite float into an integer is undefined.
TEST(ModuleSamples, SixteenBitsRoundedAndClipped)
{
  const struct {
    float in;
    int16_t out;
    // clang-format off
  } cases[] = {{0.0f, 0},          {-0.0f, 0},         {1.0f, 32767},       {-1.0f, -32767},
               {2.0f, 32767},      {-2.0f, -32768},    {0.25f / 32767, 0},  {1.75f / 32767, 2},
               // clang-format on
               {-1.75f / 32767, -2},
               {std::numeric_limits<float>::infinity(), 32767}};
  for (const auto& c : cases) EXPECT_EQ(tunra::sample16(c.in), c.out) << c.in;
}

}  // namespace
