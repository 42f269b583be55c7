// The program's entry: start-up, the main loop and both shutdowns. Every
// resource of the demo belongs to WinMain; start-up failures are thrown as
// ptc::DynamicError and reported once, here. The exit code is 0 for a run
// that ended as the viewer chose (the sequence over, Escape, the window
// closed, the sound setup cancelled) and 1 for a reported error, so that a
// launcher or a script can tell the two apart.
#include <cstring>

#include "platform/data_location.h"
#include "platform/ptc.h"
#include "platform/tunra.h"
#include "platform/win32.h"
#include "shell/clock.h"
#include "shell/demo_data.h"
#include "shell/main_loop.h"
#include "shell/run_log.h"
#include "shell/window.h"

namespace {

constexpr const char* SETTINGS_KEY = "Software\\Velmoria\\KVEX";
constexpr const char* MODULE_NAME = "data\\sleeping.mod";
constexpr const char* SETUP_CANCELLED = "Tunra: abort";
// What to do when the chosen sound cannot be had, said in the same box.
constexpr const char* NO_SOUND_DEVICE =
    "Tunra: could not init\n\nStart the demo with the switch s and choose \"No sound\" to watch it without music.";

constexpr int EXIT_ENDED = 0;
constexpr int EXIT_REPORTED_ERROR = 1;

// A switch is on when its letter stands anywhere in the command line.
bool hasSwitch(const char* commandLine, char letter)
{
  return commandLine != nullptr && std::strchr(commandLine, letter) != nullptr;
}

void fail(const char* message) { throw ptc::DynamicError(message); }

// The texel maps and invDistTable are freed in order at the orderly
// shutdown; on every other way out of WinMain they go when it is left.
struct DemoBlocks {
  DemoData& data;
  bool freed = false;
  void free()
  {
    if (!freed) {
      freeDemoBlocks(data);
      freed = true;
    }
  }
  ~DemoBlocks() { free(); }
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand)
{
  locateDataDirectory();
  try {
    TUNRAstartup();
    if (TUNRAreadConfigRegistry(HKEY_CURRENT_USER, SETTINGS_KEY) == 0 || hasSwitch(commandLine, 's')) {
      if (TUNRAconfig() == 0) {
        fail(SETUP_CANCELLED);
      }
      TUNRAwriteConfigRegistry(HKEY_CURRENT_USER, SETTINGS_KEY);
    }
    if (TUNRAinit() == 0) {
      fail(NO_SOUND_DEVICE);
    }
    if (TUNRAstartBackgroundPlay(0) == 0) {
      fail("Tunra: could not start background play");
    }

    // Console objects in creation order, so that they are released in reverse.
    ptc::ConsoleObject demoConsole(ptc::consoleCreate());
    ptc::FormatObject frameFormat(ptc::formatCreate(32, 0xff0000, 0xff00, 0xff, 0));
    ptc::consoleOption(demoConsole.get(), "DirectX");
    ptc::consoleOption(demoConsole.get(), "synchronized update");
    ptc::consoleOption(demoConsole.get(), "fullscreen primary secondary");
    HWND demoWindow = nullptr;
    if (hasSwitch(commandLine, 'w')) {
      ptc::consoleOption(demoConsole.get(), "windowed output");
      demoWindow = createWindowed(instance, showCommand);
    } else {
      demoWindow = createFullscreen(instance, showCommand);
    }
    if (hasSwitch(commandLine, 't')) {
      ptc::consoleOption(demoConsole.get(), "default width 640");
      ptc::consoleOption(demoConsole.get(), "default height 480");
      ptc::consoleOpen(demoConsole.get(), demoWindow, 640, 480, frameFormat.get(), 0);
    } else {
      ptc::consoleOpen(demoConsole.get(), demoWindow, 320, 200, frameFormat.get(), 0);
    }
    ptc::SurfaceObject frameSurface(ptc::surfaceCreate(320, 200, frameFormat.get()));
    DemoData data;
    DemoBlocks blocks{data};
    acquireDemoData(data, frameFormat.get());

    const TunraHandle musicModule = TUNRAloadModule(MODULE_NAME);
    if (musicModule == 0) {
      fail("could not load module");
    }
    const TunraHandle musicPlayHandle = TUNRAplayModule(musicModule, 1);
    if (musicPlayHandle == 0) {
      fail("could not play module");
    }
    startDemoClock();  // start-up time counts for no effect

    LoopState state;
    LoopResources resources;
    resources.window = demoWindow;
    resources.console = demoConsole.get();
    resources.frameSurface = frameSurface.get();
    resources.framePitch = ptc::surfacePitch(frameSurface.get()) / 4;
    resources.logoSurface = data.logoSurface.get();
    resources.logoPitch = data.logoPitch;
    resources.creditsSurface = data.creditsSurface.get();
    resources.textureMap = data.textureMap;
    resources.bigLogoMap = data.bigLogoMap;
    resources.musicPlayHandle = musicPlayHandle;
    resources.loop = hasSwitch(commandLine, 'l');
    if (runMainLoop(state, resources) == LoopEnd::orderly) {
      if (hasSwitch(commandLine, 'f')) {
        writeRunLog(RUN_LOG_NAME, demoConsole.get(), state);  // a log that cannot be written is skipped
      }
      ptc::consoleClose(demoConsole.get());
      TUNRAstopModule(musicPlayHandle);
      TUNRAfreeModule(musicModule);
      TUNRAstopBackgroundPlay();
      TUNRAclose();
      blocks.free();
    }
    // On WM_QUIT the window procedure has closed the music; nothing more is said to it.
    // Leaving the block releases the picture surfaces, frameSurface, frameFormat, demoConsole.
    return EXIT_ENDED;
  } catch (ptc::DynamicError error) {
    // The console objects are gone already: a full-screen display no longer hides the message.
    TUNRAclose();
    ptc::errorReport(error.error());
    // The copy's error object is destroyed with it.
    return std::strcmp(error.message(), SETUP_CANCELLED) == 0 ? EXIT_ENDED : EXIT_REPORTED_ERROR;
  }
}
