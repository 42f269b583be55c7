// The music player on Win32: libopenmpt renders the module, waveOut plays it
// from a thread of the player's own, the settings live in the registry and the
// setup is a small dialog built in memory (the player owns no resources of the
// program's).
//
// Settings, REG_DWORD values under the key the program names, the same four
// as in the Linux player's settings file:
//   "Sound"         1 on, 0 off
//   "SampleRate"    8000 to 192000 Hz
//   "Interpolation" 1, 2, 4 or 8 taps (libopenmpt's filter length)
//   "Separation"    stereo separation in percent, 0 to 200
// A missing value, a value of another type or size, or one out of range means
// "no usable saved settings".
#include "platform/tunra.h"  // <windows.h> first: mmsystem.h builds on it

#include <libopenmpt/libopenmpt.h>
#include <mmsystem.h>

#include "platform/module_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct Settings {
  DWORD sound = 0;
  DWORD sampleRate = 0;
  DWORD interpolation = 0;
  DWORD separation = 0;
};

// The setup's three choices, the same as the Linux player's.
constexpr Settings HIGH_QUALITY{1, 48000, 8, 40};  // 8-tap sinc
constexpr Settings STANDARD{1, 44100, 4, 40};      // cubic
constexpr Settings NO_SOUND{0, 44100, 4, 40};      // no device at all

bool usable(const Settings& s) {
  const bool soundOk = s.sound == 0 || s.sound == 1;
  const bool rateOk = s.sampleRate >= 8000 && s.sampleRate <= 192000;
  const bool filterOk = s.interpolation == 1 || s.interpolation == 2 || s.interpolation == 4 || s.interpolation == 8;
  return soundOk && rateOk && filterOk && s.separation <= 200;
}

constexpr int FULL_VOLUME = 64;
constexpr int BUFFER_COUNT = 4;
constexpr int BUFFER_FRAMES = 2048;  // 46 ms at 44100 Hz; four of them queued

struct Playing {
  TunraHandle module;
};

// Everything the player keeps. The mutex guards what the playback thread reads:
// the current module, its volume and the modules themselves.
struct Player {
  Settings settings{};
  bool initialised = false;

  HWAVEOUT device = nullptr;
  HANDLE bufferDone = nullptr;  // signalled by waveOut when a buffer has been played
  std::array<WAVEHDR, BUFFER_COUNT> headers{};
  std::array<std::vector<int16_t>, BUFFER_COUNT> samples;

  std::thread thread;
  std::atomic<bool> stopThread{false};
  bool backgroundPlay = false;

  std::mutex mutex;
  std::map<TunraHandle, openmpt_module*> modules;
  std::map<TunraHandle, Playing> playing;
  openmpt_module* current = nullptr;
  int volume = FULL_VOLUME;
  TunraHandle nextHandle = 1;

  ~Player();
};

Player& player() {
  static Player instance;
  return instance;
}

// The module a playing handle plays; null for a handle that is not playing.
// Called with the mutex held.
openmpt_module* playedModule(const Player& p, TunraHandle playing) {
  const auto found = p.playing.find(playing);
  if (found == p.playing.end()) {
    return nullptr;
  }
  const auto module = p.modules.find(found->second.module);
  return module == p.modules.end() ? nullptr : module->second;
}

TunraHandle newHandle(Player& p) {
  TunraHandle handle = p.nextHandle++;
  if (p.nextHandle == 0) {
    p.nextHandle = 1;
  }
  return handle;
}

// Renders one buffer of the current module at the current volume; silence without one.
void render(Player& p, std::vector<int16_t>& buffer) {
  const auto frames = static_cast<size_t>(BUFFER_FRAMES);
  std::lock_guard<std::mutex> lock(p.mutex);
  size_t done = 0;
  if (p.current != nullptr) {
    done = openmpt_module_read_interleaved_stereo(p.current, static_cast<int32_t>(p.settings.sampleRate), frames,
                                                  buffer.data());
  }
  for (size_t i = 0; i < done * 2; ++i) {
    buffer[i] = static_cast<int16_t>(buffer[i] * p.volume / FULL_VOLUME);
  }
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done * 2), buffer.end(), int16_t{0});
}

void playbackThread(Player* p) {
  while (!p->stopThread.load()) {
    for (int i = 0; i < BUFFER_COUNT; ++i) {
      WAVEHDR& header = p->headers[static_cast<size_t>(i)];
      if ((header.dwFlags & WHDR_INQUEUE) != 0) {
        continue;
      }
      render(*p, p->samples[static_cast<size_t>(i)]);
      waveOutWrite(p->device, &header, sizeof(WAVEHDR));
    }
    WaitForSingleObject(p->bufferDone, 100);
  }
}

void stopThread(Player& p) {
  if (p.thread.joinable()) {
    p.stopThread.store(true);
    SetEvent(p.bufferDone);
    p.thread.join();
  }
  p.stopThread.store(false);
  p.backgroundPlay = false;
}

void closeDevice(Player& p) {
  if (p.device == nullptr) {
    return;
  }
  waveOutReset(p.device);
  for (WAVEHDR& header : p.headers) {
    if ((header.dwFlags & WHDR_PREPARED) != 0) {
      waveOutUnprepareHeader(p.device, &header, sizeof(WAVEHDR));
    }
    header = WAVEHDR{};
  }
  waveOutClose(p.device);
  p.device = nullptr;
}

void closeAll(Player& p) {
  stopThread(p);
  closeDevice(p);
  if (p.bufferDone != nullptr) {
    CloseHandle(p.bufferDone);
    p.bufferDone = nullptr;
  }
  std::lock_guard<std::mutex> lock(p.mutex);
  for (auto& [handle, module] : p.modules) {
    openmpt_module_destroy(module);
  }
  p.modules.clear();
  p.playing.clear();
  p.current = nullptr;
  p.volume = FULL_VOLUME;
  p.initialised = false;
}

Player::~Player() { closeAll(*this); }

bool openDevice(Player& p) {
  p.bufferDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (p.bufferDone == nullptr) {
    return false;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = p.settings.sampleRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  if (waveOutOpen(&p.device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(p.bufferDone), 0, CALLBACK_EVENT) !=
      MMSYSERR_NOERROR) {
    p.device = nullptr;
    return false;
  }
  for (size_t i = 0; i < p.headers.size(); ++i) {
    p.samples[i].assign(static_cast<size_t>(BUFFER_FRAMES) * 2, 0);
    WAVEHDR& header = p.headers[i];
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<LPSTR>(p.samples[i].data());
    header.dwBufferLength = static_cast<DWORD>(p.samples[i].size() * sizeof(int16_t));
    if (waveOutPrepareHeader(p.device, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      closeDevice(p);
      return false;
    }
  }
  return true;
}

bool readDword(HKEY key, const char* name, DWORD& value) {
  DWORD type = 0;
  DWORD size = sizeof(value);
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof(value);
}

bool writeDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
         ERROR_SUCCESS;
}

// The setup dialog, as an in-memory template: a line of text and one button per choice.
constexpr WORD ID_HIGH = 101;
constexpr WORD ID_STANDARD = 102;
constexpr WORD ID_NO_SOUND = 103;

class DialogTemplate {
public:
  void word(WORD value) { words_.push_back(value); }
  void dword(DWORD value) {
    word(LOWORD(value));
    word(HIWORD(value));
  }
  void text(const char* s) {
    while (*s != '\0') {
      word(static_cast<WORD>(static_cast<unsigned char>(*s++)));  // the texts are ASCII
    }
    word(0);
  }
  void alignDword() {
    if (words_.size() % 2 != 0) {
      word(0);
    }
  }
  void item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD windowClass, const char* title) {
    alignDword();
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);  // extended style
    word(static_cast<WORD>(x));
    word(static_cast<WORD>(y));
    word(static_cast<WORD>(cx));
    word(static_cast<WORD>(cy));
    word(id);
    word(0xffff);
    word(windowClass);
    text(title);
    word(0);  // no creation data
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
  std::vector<WORD> words_;
};

constexpr WORD BUTTON_CLASS = 0x0080;
constexpr WORD STATIC_CLASS = 0x0082;

DialogTemplate setupDialog() {
  DialogTemplate t;
  constexpr short ITEMS = 5;
  t.dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | DS_SETFOREGROUND | WS_POPUP | WS_CAPTION | WS_SYSMENU |
          WS_VISIBLE);
  t.dword(0);  // extended style
  t.word(ITEMS);
  t.word(0);  // x, y: centred
  t.word(0);
  t.word(236);
  t.word(82);
  t.word(0);  // no menu
  t.word(0);  // standard dialog class
  t.text("KVEX 2000 sound setup");
  t.word(8);
  t.text("MS Shell Dlg");
  t.item(SS_LEFT, 10, 8, 216, 46, 0xffff, STATIC_CLASS,
         "How should the music play?\n\n"
         "High quality: 48 kHz, sinc interpolation\n"
         "Standard: 44.1 kHz, cubic interpolation\n"
         "No sound: the demo runs silent");
  // Return picks Standard, Escape and the close box Cancel.
  t.item(BS_PUSHBUTTON | WS_TABSTOP, 10, 60, 50, 14, ID_HIGH, BUTTON_CLASS, "High quality");
  t.item(BS_DEFPUSHBUTTON | WS_TABSTOP, 65, 60, 50, 14, ID_STANDARD, BUTTON_CLASS, "Standard");
  t.item(BS_PUSHBUTTON | WS_TABSTOP, 120, 60, 50, 14, ID_NO_SOUND, BUTTON_CLASS, "No sound");
  t.item(BS_PUSHBUTTON | WS_TABSTOP, 176, 60, 50, 14, IDCANCEL, BUTTON_CLASS, "Cancel");
  return t;
}

INT_PTR CALLBACK setupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      SetForegroundWindow(dialog);
      SetFocus(GetDlgItem(dialog, ID_STANDARD));
      return FALSE;  // the focus is set
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:  // Return
          EndDialog(dialog, ID_STANDARD);
          return TRUE;
        case ID_HIGH:
        case ID_STANDARD:
        case ID_NO_SOUND:
        case IDCANCEL:  // Escape, the close box
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
        default:
          break;
      }
      break;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

int TUNRAstartup() {
  Player& p = player();
  closeAll(p);
  p.settings = Settings{};
  return 1;
}

int TUNRAreadConfigRegistry(HKEY root, const char* keyName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return 0;
  }
  Settings s;
  const bool read = readDword(key, "Sound", s.sound) && readDword(key, "SampleRate", s.sampleRate) &&
                    readDword(key, "Interpolation", s.interpolation) && readDword(key, "Separation", s.separation);
  RegCloseKey(key);
  if (!read || !usable(s)) {
    return 0;
  }
  player().settings = s;
  return 1;
}

int TUNRAconfig() {
  const DialogTemplate dialog = setupDialog();
  const INT_PTR choice = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), dialog.get(), nullptr, setupDialogProc, 0);
  switch (choice) {
    case ID_HIGH:
      player().settings = HIGH_QUALITY;
      return 1;
    case ID_STANDARD:
      player().settings = STANDARD;
      return 1;
    case ID_NO_SOUND:
      player().settings = NO_SOUND;
      return 1;
    default:  // cancelled, or the dialog could not be made
      return 0;
  }
}

int TUNRAwriteConfigRegistry(HKEY root, const char* keyName) {
  const Settings& s = player().settings;
  if (!usable(s)) {
    return 0;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, keyName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return 0;
  }
  const bool written = writeDword(key, "Sound", s.sound) && writeDword(key, "SampleRate", s.sampleRate) &&
                       writeDword(key, "Interpolation", s.interpolation) && writeDword(key, "Separation", s.separation);
  RegCloseKey(key);
  return written ? 1 : 0;
}

int TUNRAinit() {
  Player& p = player();
  if (p.initialised) {
    return 1;
  }
  if (!usable(p.settings)) {
    return 0;
  }
  if (p.settings.sound == 1 && !openDevice(p)) {
    closeAll(p);
    return 0;
  }
  p.initialised = true;
  return 1;
}

int TUNRAstartBackgroundPlay(int /*mode*/) {
  Player& p = player();
  if (!p.initialised) {
    return 0;
  }
  if (p.backgroundPlay) {
    return 1;
  }
  if (p.device != nullptr) {
    try {
      p.thread = std::thread(playbackThread, &p);
    } catch (const std::system_error&) {
      return 0;
    }
  }
  p.backgroundPlay = true;
  return 1;
}

TunraHandle TUNRAloadModule(const char* fileName) {
  Player& p = player();
  if (!p.initialised || fileName == nullptr) {
    return 0;
  }
  std::vector<char> data;
  if (!readModuleBytes(fileName, data)) {  // the caller gives the platform's name
    return 0;
  }
  openmpt_module* module = moduleFromBytes(data);
  if (module == nullptr) {
    return 0;
  }
  openmpt_module_set_repeat_count(module, -1);  // the song plays on until it is stopped
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                  static_cast<int32_t>(p.settings.interpolation));
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT,
                                  static_cast<int32_t>(p.settings.separation));
  std::lock_guard<std::mutex> lock(p.mutex);
  const TunraHandle handle = newHandle(p);
  p.modules[handle] = module;
  return handle;
}

TunraHandle TUNRAplayModule(TunraHandle module, int /*mode*/) {
  Player& p = player();
  std::lock_guard<std::mutex> lock(p.mutex);
  const auto found = p.modules.find(module);
  if (found == p.modules.end()) {
    return 0;
  }
  openmpt_module_set_position_seconds(found->second, 0.0);
  p.current = found->second;
  p.volume = FULL_VOLUME;
  const TunraHandle handle = newHandle(p);
  p.playing[handle] = Playing{module};
  return handle;
}

void TUNRAsetMusicVolume(TunraHandle playing, int volume) {
  Player& p = player();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (p.playing.count(playing) != 0) {
    p.volume = std::clamp(volume, 0, FULL_VOLUME);
  }
}

void TUNRAsetPosition(TunraHandle playing, int /*position*/) {
  Player& p = player();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (openmpt_module* module = playedModule(p, playing)) {
    openmpt_module_set_position_seconds(module, 0.0);
  }
}

void TUNRAstopModule(TunraHandle playing) {
  Player& p = player();
  std::lock_guard<std::mutex> lock(p.mutex);
  openmpt_module* module = playedModule(p, playing);
  if (module != nullptr && module == p.current) {
    p.current = nullptr;
  }
  p.playing.erase(playing);
}

void TUNRAfreeModule(TunraHandle module) {
  Player& p = player();
  std::lock_guard<std::mutex> lock(p.mutex);
  const auto found = p.modules.find(module);
  if (found == p.modules.end()) {
    return;
  }
  if (found->second == p.current) {
    p.current = nullptr;
  }
  for (auto it = p.playing.begin(); it != p.playing.end();) {
    it = it->second.module == module ? p.playing.erase(it) : std::next(it);
  }
  openmpt_module_destroy(found->second);
  p.modules.erase(found);
}

void TUNRAstopBackgroundPlay() {
  Player& p = player();
  stopThread(p);
  if (p.device != nullptr) {
    waveOutReset(p.device);
  }
}

void TUNRAclose() { closeAll(player()); }
