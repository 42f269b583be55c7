// The music player on Win32: waveOut plays the shared module set
// (tunra_player.h) from a thread of the player's own, the settings live in the
// registry and the setup is a small dialog built in memory (the player owns no
// resources of the program's).
//
// Settings, REG_DWORD values under the key the program names, the same four
// as in the Linux player's settings file:
//   "Sound"         1 on, 0 off
//   "SampleRate"    8000 to 192000 Hz
//   "Interpolation" 1, 2, 4 or 8 taps (libopenmpt's filter length)
//   "Separation"    stereo separation in percent, 0 to 200
// A missing value, a value of another type or size, or one out of range
// (tunra::settingsFromValues) means "no usable saved settings".
#include "platform/tunra.h"  // <windows.h> first: mmsystem.h builds on it

#include <mmsystem.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/error_cause.h"
#include "platform/tunra_internal.h"
#include "platform/tunra_player.h"
#include "platform/tunra_sound_settings.h"

namespace {

constexpr int CHANNELS = 2;
constexpr int BUFFER_COUNT = 4;
constexpr int BUFFER_FRAMES = 2048;  // 46 ms at 44100 Hz; four of them queued

// The device and its thread. What the thread renders, the module set, is the
// shared player's, under its mutex; so are mix and scratch.
struct Player {
  bool initialised = false;
  int rate = 44100;

  HWAVEOUT device = nullptr;
  HANDLE bufferDone = nullptr;  // signalled by waveOut when a buffer has been played
  std::array<WAVEHDR, BUFFER_COUNT> headers{};
  std::array<std::vector<int16_t>, BUFFER_COUNT> samples;
  std::vector<float> mix;
  std::vector<float> scratch;

  std::thread thread;
  std::atomic<bool> stopThread{false};
  bool backgroundPlay = false;

  ~Player();
};

Player& player()
{
  static Player instance;
  return instance;
}

// Renders one buffer of every playing module at its volume; silence without one.
void render(Player& p, std::vector<int16_t>& buffer)
{
  const auto frames = static_cast<size_t>(BUFFER_FRAMES);
  tunra::PlayerState& state = tunra::playerState();
  std::lock_guard<std::mutex> lock(state.mutex);
  p.mix.resize(frames * CHANNELS);
  tunra::mixModules(state.modules, p.rate, p.mix.data(), frames, p.scratch);
  for (size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = tunra::sample16(p.mix[i]);
  }
}

void playbackThread(Player* p)
{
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

void stopThread(Player& p)
{
  if (p.thread.joinable()) {
    p.stopThread.store(true);
    SetEvent(p.bufferDone);
    p.thread.join();
  }
  p.stopThread.store(false);
  p.backgroundPlay = false;
}

void closeDevice(Player& p)
{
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

void closeAll(Player& p)
{
  stopThread(p);
  closeDevice(p);
  if (p.bufferDone != nullptr) {
    CloseHandle(p.bufferDone);
    p.bufferDone = nullptr;
  }
  tunra::PlayerState& state = tunra::playerState();
  std::lock_guard<std::mutex> lock(state.mutex);
  tunra::clearModules(state.modules);
  p.initialised = false;
}

Player::~Player() { closeAll(*this); }

bool openDevice(Player& p)
{
  p.bufferDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (p.bufferDone == nullptr) {
    return false;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = CHANNELS;
  format.nSamplesPerSec = static_cast<DWORD>(p.rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  const MMRESULT opened =
      waveOutOpen(&p.device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(p.bufferDone), 0, CALLBACK_EVENT);
  if (opened != MMSYSERR_NOERROR) {
    p.device = nullptr;
    char text[MAXERRORLENGTH] = "";
    waveOutGetErrorTextA(opened, text, sizeof text);
    noteErrorCause("the sound device (waveOut, " + std::to_string(p.rate) + " Hz stereo) would not open: " + text);
    return false;
  }
  for (size_t i = 0; i < p.headers.size(); ++i) {
    p.samples[i].assign(static_cast<size_t>(BUFFER_FRAMES) * CHANNELS, 0);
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

bool readDword(HKEY key, const char* name, DWORD& value)
{
  DWORD type = 0;
  DWORD size = sizeof(value);
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof(value);
}

bool writeDword(HKEY key, const char* name, DWORD value)
{
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) == ERROR_SUCCESS;
}

// The setup dialog, as an in-memory template: a line of text and one button per choice.
constexpr WORD ID_HIGH = 101;
constexpr WORD ID_STANDARD = 102;
constexpr WORD ID_NO_SOUND = 103;

class DialogTemplate {
public:
  void word(WORD value) { words_.push_back(value); }
  void dword(DWORD value)
  {
    word(LOWORD(value));
    word(HIWORD(value));
  }
  void text(const char* s)
  {
    while (*s != '\0') {
      word(static_cast<WORD>(static_cast<unsigned char>(*s++)));  // the texts are ASCII
    }
    word(0);
  }
  void alignDword()
  {
    if (words_.size() % 2 != 0) {
      word(0);
    }
  }
  void item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD windowClass, const char* title)
  {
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

DialogTemplate setupDialog()
{
  DialogTemplate t;
  constexpr short ITEMS = 5;
  t.dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | DS_SETFOREGROUND | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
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

INT_PTR CALLBACK setupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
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
    default: break;
    }
    break;
  case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
  default: break;
  }
  return FALSE;
}

}  // namespace

// A fresh start: the standard settings until saved ones are read or chosen.
int TUNRAstartup()
{
  if (!player().initialised) {
    tunra::playerState().settings = tunra::standardSettings();
  }
  return 1;
}

int TUNRAreadConfigRegistry(HKEY root, const char* keyName)
{
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return 0;
  }
  DWORD sound = 0, sampleRate = 0, interpolation = 0, separation = 0;
  const bool read = readDword(key, "Sound", sound) && readDword(key, "SampleRate", sampleRate) &&
                    readDword(key, "Interpolation", interpolation) && readDword(key, "Separation", separation);
  RegCloseKey(key);
  const std::optional<tunra::SoundSettings> settings =
      read ? tunra::settingsFromValues(sound, sampleRate, interpolation, separation) : std::nullopt;
  if (!settings) {
    return 0;
  }
  tunra::playerState().settings = *settings;
  return 1;
}

int TUNRAconfig()
{
  const DialogTemplate dialog = setupDialog();
  const INT_PTR choice = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), dialog.get(), nullptr, setupDialogProc, 0);
  tunra::SoundSettings& settings = tunra::playerState().settings;
  switch (choice) {
  case ID_HIGH: settings = tunra::highQualitySettings(); return 1;
  case ID_STANDARD: settings = tunra::standardSettings(); return 1;
  case ID_NO_SOUND: settings = tunra::silentSettings(); return 1;
  default:  // cancelled, or the dialog could not be made
    return 0;
  }
}

int TUNRAwriteConfigRegistry(HKEY root, const char* keyName)
{
  const tunra::SoundSettings& s = tunra::playerState().settings;
  if (!tunra::usableSettings(s)) {
    return 0;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, keyName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return 0;
  }
  // In range, so each value is a small positive number.
  const bool written = writeDword(key, "Sound", s.soundOn ? 1 : 0) &&
                       writeDword(key, "SampleRate", static_cast<DWORD>(s.sampleRate)) &&
                       writeDword(key, "Interpolation", static_cast<DWORD>(s.interpolation)) &&
                       writeDword(key, "Separation", static_cast<DWORD>(s.stereoSeparation));
  RegCloseKey(key);
  return written ? 1 : 0;
}

int TUNRAinit()
{
  Player& p = player();
  if (p.initialised) {
    return 1;
  }
  const tunra::SoundSettings settings = tunra::playerState().settings;
  if (!tunra::usableSettings(settings)) {
    return 0;
  }
  p.rate = settings.sampleRate;
  if (settings.soundOn && !openDevice(p)) {
    closeAll(p);
    return 0;
  }
  p.initialised = true;
  return 1;
}

int TUNRAstartBackgroundPlay(int /*mode*/)
{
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

void TUNRAstopBackgroundPlay()
{
  Player& p = player();
  stopThread(p);
  if (p.device != nullptr) {
    waveOutReset(p.device);
  }
}

void TUNRAclose() { closeAll(player()); }

namespace tunra {

bool deviceOpen() { return player().device != nullptr; }

}  // namespace tunra
