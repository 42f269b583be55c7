// The music player through its TUNRA calls, on SDL's disk and dummy audio
// drivers, with a small module made here: handles, failures, closing in
// every state, volume, position and a song that never runs out.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "not_a_file.h"
#include "platform/module_file.h"
#include "platform/tunra.h"
#include "platform/tunra_internal.h"
#include "platform/tunra_settings_file.h"
#include "support/scratch_folder.h"
#include "test_module.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tests call the player as a program would and judge it by what comes back: return codes, the
// song's time and order, and the raw float samples that SDL's disk driver writes to out.raw. The
// fixture makes a fresh folder with a playable module and picks the driver through the
// environment; startPlaying then goes through startup, init, background play, load and play in
// that order. The player's state belongs to the process, not to the fixture, so TearDown closes it
// before the next test starts. Playback runs while the test does, which is why tests poll with
// waitFor instead of sleeping for a guessed time.
constexpr const char* KEY = "Software\\Velmoria\\KVEX";

class MusicPlayer : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(scratch.make("kvex-tunra"));
    folder = scratch.path();
    // The base folder for configuration moves into the scratch folder before the player is first
    // called, so that code which honours XDG finds no settings of the user who runs the tests.
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    modulePath = folder + "/song.mod";
    writeFile(modulePath, makeTestModule());
    audioFile = folder + "/out.raw";
    useDriver("disk");
    TUNRAstartup();
  }
  void TearDown() override
  {
    // Closing comes before the folder goes, because an open player may still be writing out.raw
    // there.
    TUNRAclose();
    scratch.remove();
  }

  static void writeFile(const std::string& path, const std::vector<char>& bytes)
  {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // SDL reads these variables when audio is opened, so a test that wants another driver calls this
  // before TUNRAinit. The last argument of setenv makes the new value replace the one SetUp chose.
  void useDriver(const char* driver)
  {
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", audioFile.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);  // about twenty times as fast as real time
  }
  // Writes the settings and has the player read them back, before TUNRAinit acts on them. A
  // failing ASSERT here leaves this helper but not the calling test.
  void saveSettings(const tunra::SoundSettings& s)
  {
    ASSERT_TRUE(tunra::writeSettings(tunra::settingsPath(HKEY_CURRENT_USER, KEY), s));
    ASSERT_EQ(TUNRAreadConfigRegistry(HKEY_CURRENT_USER, KEY), 1);
  }
  // The start-up road up to a playing module.
  TunraHandle startPlaying(TunraHandle* module = nullptr)
  {
    // SetUp has already called this, but a test may have closed the player since, so the whole
    // road is taken again.
    TUNRAstartup();
    EXPECT_EQ(TUNRAinit(), 1);
    EXPECT_EQ(TUNRAstartBackgroundPlay(0), 1);
    const TunraHandle loaded = TUNRAloadModule(modulePath.c_str());
    EXPECT_NE(loaded, 0u);
    if (module != nullptr) *module = loaded;
    return TUNRAplayModule(loaded, 1);
  }
  // Waits until the condition holds, up to a limit.
  static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms)
  {
    // A steady clock keeps the limit right when the system time is changed. The condition is
    // tested before the time, so it gets at least one try even with a limit of zero.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  // What the disk driver has written, from a byte offset on.
  std::vector<float> recorded(size_t from = 0) const
  {
    std::ifstream in(audioFile, std::ios::binary);
    in.seekg(0, std::ios::end);
    // For a file that did not open, tellg gives -1, which turns into a huge size here; the test of
    // the stream on the next line catches that before the size is used.
    const auto end = static_cast<size_t>(in.tellg());
    if (!in || end <= from) return {};
    // The offset counts bytes, the result floats. The division drops a sample that is only partly
    // written: 10 bytes from offset 0 give 2 samples.
    std::vector<float> samples((end - from) / sizeof(float));
    in.seekg(static_cast<std::streamoff>(from));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
  }
  size_t recordedBytes() const
  {
    // With an error code a file that does not exist yet counts as 0 bytes instead of throwing, so
    // this can be polled from the start.
    std::error_code e;
    const auto size = fs::file_size(audioFile, e);
    return e ? 0 : static_cast<size_t>(size);
  }
  // Plays at a volume set before the music starts and returns what was heard.
  std::vector<float> recordAtVolume(int volume)
  {
    // The volume is set between TUNRAplayModule and TUNRAstartBackgroundPlay, so the first audible
    // sample already has the gain and no stretch at another volume precedes it. The file is read
    // after TUNRAclose, when nothing is appended to it any more.
    TunraHandle module = 0;
    TUNRAstartup();
    EXPECT_EQ(TUNRAinit(), 1);
    module = TUNRAloadModule(modulePath.c_str());
    const TunraHandle playing = TUNRAplayModule(module, 1);
    TUNRAsetMusicVolume(playing, volume);
    TUNRAstartBackgroundPlay(0);
    EXPECT_TRUE(waitFor([&] { return tunra::playingSeconds(playing) > 0.5; }));
    TUNRAclose();
    return recorded();
  }

  support::ScratchFolder scratch;
  std::string folder, modulePath, audioFile;
};

TEST_F(MusicPlayer, HandlesAreSmallNonzeroAndDistinct)
{
  TunraHandle module = 0;
  const TunraHandle playing = startPlaying(&module);
  const TunraHandle second = TUNRAloadModule(modulePath.c_str());
  EXPECT_NE(playing, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(module, playing);
  EXPECT_NE(second, module);
  EXPECT_NE(second, playing);
  // Modules and playing songs must not share a number, as the checks above show, and the largest
  // of the three still has to stay below 100.
  EXPECT_LT(std::max({module, playing, second}), 100u);
  EXPECT_EQ(TUNRAplayModule(0, 1), 0u);
  EXPECT_EQ(TUNRAplayModule(playing, 1), 0u) << "a playing handle is no module";
  TUNRAfreeModule(second);
  EXPECT_EQ(TUNRAplayModule(second, 1), 0u) << "freed";
  // Calls on handles that are not there do nothing.
  TUNRAsetMusicVolume(4711, 64);
  // Handle 0 and handles of the wrong kind: a module is stopped and a playing song is freed as if
  // it were a module.
  TUNRAsetPosition(0, 0);
  TUNRAstopModule(module);
  TUNRAfreeModule(playing);
  // A negative time would mean that the handle no longer plays, so this shows that the wrong calls
  // above left the song alone.
  EXPECT_GE(tunra::playingSeconds(playing), 0.0);
}

TEST_F(MusicPlayer, MissingOrCorruptModulesFail)
{
  ASSERT_EQ(TUNRAinit(), 1);
  const std::string garbage = folder + "/garbage.mod", empty = folder + "/empty.mod", text = folder + "/text.mod";
  std::vector<char> noise(3000);
  // Noise that is the same on each run: i = 1 gives 7919 >> 3 = 989, whose low byte is 221, and i
  // = 2 gives 1979, low byte 187.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919u) >> 3);
  writeFile(garbage, noise);
  writeFile(empty, {});
  writeFile(text, {'h', 'e', 'l', 'l', 'o'});
  // Beyond any module's size: a sparse file past the bound, and a device that never ends.
  const std::string huge = folder + "/huge.mod";
  writeFile(huge, {});
  // One byte over the bound, the smallest size that has to be refused.
  std::filesystem::resize_file(huge, MAX_MODULE_BYTES + 1);
  const std::string bad[] = {folder + "/none.mod", empty, text, garbage, folder, "", huge, "/dev/zero"};
  for (const std::string& name : bad) EXPECT_EQ(TUNRAloadModule(name.c_str()), 0u) << name;
  EXPECT_EQ(TUNRAloadModule(nullptr), 0u);
  // No regular file: refused at once by the reader the players share, a FIFO without a writer too.
  for (const auto& c : not_a_file::make(folder, "song.mod")) {
    // The reader runs under a time limit; an empty result means it was still blocked after two
    // seconds, and the ASSERT then ends the test.
    const auto refused = not_a_file::within(2s, [&] { return readModuleFile(c.path.c_str()) == nullptr; });
    ASSERT_TRUE(refused.has_value()) << c.what << " held the reader";
    EXPECT_TRUE(*refused) << c.what;
  }
  // After all the refusals a good module still loads, so a failure leaves nothing behind that
  // blocks the next load.
  EXPECT_NE(TUNRAloadModule(modulePath.c_str()), 0u);
}

// Each entry brings the player into one state, some by skipping steps such as TUNRAstartup or
// TUNRAinit. The first runs on what SetUp left, the later ones on a player the previous pass
// closed. Their return values are ignored, since what counts is the close that follows.
TEST_F(MusicPlayer, CloseIsSafeInEveryState)
{
  // clang-format off
  const std::vector<std::function<void()>> states = {
      [] {},
      [] { TUNRAstartup(); },
      [] { TUNRAstartup(); TUNRAinit(); },
      [] { TUNRAinit(); TUNRAstartBackgroundPlay(0); },
      [this] { TUNRAloadModule(modulePath.c_str()); },
      [this] { TUNRAinit(); TUNRAplayModule(TUNRAloadModule(modulePath.c_str()), 1); },
      [this] { startPlaying(); },
      [this] { startPlaying(); TUNRAclose(); },
      [this] {
        TunraHandle module = 0;
        const TunraHandle playing = startPlaying(&module);
        TUNRAstopModule(playing);
        TUNRAfreeModule(module);
        TUNRAstopBackgroundPlay();
      },
      [this] { TUNRAinit(); TUNRAloadModule((folder + "/none.mod").c_str()); },
      [] { TUNRAstartBackgroundPlay(0); TUNRAstopBackgroundPlay(); },
  };
  // clang-format on
  for (size_t i = 0; i < states.size(); ++i) {
    states[i]();
    TUNRAclose();
    EXPECT_FALSE(tunra::deviceOpen()) << "state " << i;
    // A second close meets a player that is already closed.
    TUNRAclose();
    // Everything works again after it.
    const TunraHandle playing = startPlaying();
    EXPECT_NE(playing, 0u) << "state " << i;
    TUNRAclose();
  }
}

TEST_F(MusicPlayer, CloseLeavesNothingPlaying)
{
  const TunraHandle playing = startPlaying();
  ASSERT_TRUE(waitFor([&] { return tunra::playingSeconds(playing) > 0.1; }));
  TUNRAclose();
  // A negative time stands for a handle that is not playing.
  EXPECT_LT(tunra::playingSeconds(playing), 0.0);
  const size_t size = recordedBytes();
  // With the disk driver's delay of 1 ms, an audio thread still alive would have added to the file
  // well within 50 ms.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(recordedBytes(), size) << "the audio thread still writes";
}

TEST_F(MusicPlayer, BackgroundPlayNeedsInit)
{
  // SetUp has called TUNRAstartup but not TUNRAinit, so background play has nothing to run on and
  // reports 0.
  EXPECT_EQ(TUNRAstartBackgroundPlay(0), 0);
  ASSERT_EQ(TUNRAinit(), 1);
  EXPECT_EQ(TUNRAinit(), 1) << "twice is the same as once";
  EXPECT_EQ(TUNRAstartBackgroundPlay(0), 1);
}

TEST_F(MusicPlayer, InitFailsWithoutADeviceUnlessSoundIsOff)
{
  useDriver("no-such-driver");
  EXPECT_EQ(TUNRAinit(), 0);
  EXPECT_FALSE(tunra::deviceOpen());
  TUNRAclose();

  // The impossible driver stays selected. Init can succeed now because silent settings open no
  // device, and the calls below must still give usable handles, so that a caller needs no separate
  // path for silence.
  saveSettings(tunra::silentSettings());
  ASSERT_EQ(TUNRAinit(), 1);
  EXPECT_FALSE(tunra::deviceOpen());
  EXPECT_EQ(TUNRAstartBackgroundPlay(0), 1);
  EXPECT_EQ(TUNRAloadModule((folder + "/none.mod").c_str()), 0u) << "the module is still read";
  const TunraHandle module = TUNRAloadModule(modulePath.c_str());
  ASSERT_NE(module, 0u);
  const TunraHandle playing = TUNRAplayModule(module, 1);
  EXPECT_NE(playing, 0u);
  TUNRAsetMusicVolume(playing, 10);
  TUNRAsetPosition(playing, 0);
  TUNRAstopModule(playing);
  TUNRAfreeModule(module);
  TUNRAstopBackgroundPlay();
}

TEST_F(MusicPlayer, WorksOnTheDummyDriver)
{
  useDriver("dummy");
  EXPECT_NE(startPlaying(), 0u);
  EXPECT_TRUE(tunra::deviceOpen());
}

TEST_F(MusicPlayer, SettingPositionZeroRestartsTheSong)
{
  const TunraHandle playing = startPlaying();
  ASSERT_TRUE(waitFor([&] { return tunra::playingSeconds(playing) > 0.4; }));
  TUNRAsetPosition(playing, 0);
  EXPECT_LT(tunra::playingSeconds(playing), 0.2);
  TUNRAsetPosition(playing, 1);  // the second order starts at 64 rows
  // A row lasts 2.5 / 255 s, just under 10 ms, so the 64 rows of the first order end at about
  // 0.627 s.
  EXPECT_NEAR(tunra::playingSeconds(playing), 64 * 2.5 / 255, 0.01);
  TUNRAsetPosition(playing, 99);  // past the song: ignored
  // Had position 99 restarted the song, the time would have dropped back near 0; ignored, it stays
  // past 0.627 s.
  EXPECT_GT(tunra::playingSeconds(playing), 0.6);
}

TEST_F(MusicPlayer, TheSongRepeatsAtItsEnd)
{
  const TunraHandle playing = startPlaying();
  // Starting at the last order saves waiting for the whole song. The order then going from 1 back
  // to 0 is the sign of the repeat.
  TUNRAsetPosition(playing, 1);
  ASSERT_EQ(tunra::playingOrder(playing), 1);
  EXPECT_TRUE(waitFor([&] { return tunra::playingOrder(playing) == 0; })) << "it went on from the start";
  // Marks how far the recording had got once the song had wrapped. Waiting for 65536 bytes more,
  // 16384 floats, makes sure that the samples checked below come from after the repeat.
  const size_t heard = recordedBytes();
  ASSERT_TRUE(waitFor([&] { return recordedBytes() > heard + 65536; }));
  TUNRAclose();
  const std::vector<float> samples = recorded(heard);
  float peak = 0;
  for (float sample : samples) peak = std::max(peak, std::abs(sample));
  EXPECT_GT(peak, 0.01f) << "still sounding after the end";
}

TEST_F(MusicPlayer, VolumeIsALinearGain)
{
  const std::vector<float> full = recordAtVolume(64);
  const std::vector<float> half = recordAtVolume(32);
  const std::vector<float> none = recordAtVolume(0);
  // Gives the index of the first sample that is not zero, or the size of the recording when all of
  // it is silent.
  const auto firstSound = [](const std::vector<float>& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == 0.0f) ++i;
    return i;
  };
  // The silence before the music may differ in length between two runs, so the recordings are
  // lined up at their first sound. A silent recording gives its own size here and fails the checks
  // below.
  const size_t a = firstSound(full), b = firstSound(half);
  ASSERT_LT(a + 20000, full.size());
  ASSERT_LT(b + 20000, half.size());
  // Volume 32 of 64 is a gain of 0.5. Halving a float of ordinary size changes just its exponent,
  // so the samples can be compared exactly, without a tolerance.
  for (size_t i = 0; i < 20000; ++i) ASSERT_EQ(half[b + i], full[a + i] * 0.5f) << "sample " << i;
  EXPECT_EQ(firstSound(none), none.size()) << "volume 0 is silence";
  // An empty recording would pass the check for silence too, so there has to be enough of it.
  EXPECT_GT(none.size(), 20000u);
}

}  // namespace
