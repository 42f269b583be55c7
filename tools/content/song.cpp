// The song and the module writer (see song.h).
#include "content/song.h"

#include <array>
#include <cassert>
#include <cstring>
#include <map>

#include "content/samples.h"

namespace {

// ProTracker periods, finetune 0, notes C-1 .. B-3 (note index 0 .. 35).
constexpr std::array<int, 36> PERIODS = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                         428, 404, 381, 360, 340, 320, 302, 285, 269, 254, 240, 226,
                                         214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

enum Channel { DRUMS = 0, BASS = 1, LEAD = 2, HARM = 3 };

// Sample numbers in the module (1-based).
enum Instrument { KICK = 1, SNARE, HAT, OPEN_HAT, CRASH, BASS_SMP, LEAD_SMP, ARP_SMP, PAD_MINOR, PAD_MAJOR, BELL };

// Effects used.
constexpr int FX_ARPEGGIO = 0x0, FX_VIBRATO = 0x4, FX_VOLSLIDE = 0xA, FX_JUMP = 0xB, FX_VOLUME = 0xC, FX_BREAK = 0xD,
              FX_SPEED = 0xF;

struct Cell {
  int note = -1;  // index into PERIODS, -1 none
  int sample = 0;
  int effect = 0;
  int param = 0;
  bool hasEffect() const { return effect != 0 || param != 0; }
};
using Bar = std::array<std::array<Cell, 4>, SONG_ROWS_PER_BAR>;

// MIDI note numbers to note indices: bass C-2 sounds C2 (36), the others C4 (60).
int bassNote(int midi) { return midi - 24; }
int highNote(int midi) { return midi - 48; }
constexpr int DRUM_NOTE = 35;  // B-3

void setNote(Bar& bar, int row, int ch, int note, int sample, int effect = 0, int param = 0)
{
  assert(note >= 0 && note < 36);
  bar[static_cast<size_t>(row)][static_cast<size_t>(ch)] = {note, sample, effect, param};
}
void setEffect(Bar& bar, int row, int ch, int effect, int param)
{
  Cell& c = bar[static_cast<size_t>(row)][static_cast<size_t>(ch)];
  c.effect = effect;
  c.param = param;
}
bool freeEffect(const Bar& bar, int row, int ch)
{
  return !bar[static_cast<size_t>(row)][static_cast<size_t>(ch)].hasEffect();
}

// ---- harmony --------------------------------------------------------------

struct Chord {
  int root;  // MIDI, octave 3 (pad and arpeggio root)
  bool minor;
};
constexpr Chord AM{57, true}, F{53, false}, C{60, false}, G{55, false}, EM{52, true};
const std::vector<Chord> PROG_MAIN = {AM, F, C, G};   // i VI III VII
const std::vector<Chord> PROG_TURN = {F, G, EM, AM};  // VI VII v i

// The bass plays the chord's root between E1 and D#2.
int bassRoot(Chord c)
{
  const int midi = 24 + c.root % 12;
  return midi < 28 ? midi + 12 : midi;
}

// ---- drums ----------------------------------------------------------------

// One bar of drums: K kick, S snare, h closed hat, o open hat, X kick and crash;
// volume ramps from `from` to `to` over the bar when given (rolls, fades).
void drums(Bar& bar, const char* groove, int from = -1, int to = -1)
{
  assert(std::strlen(groove) == SONG_ROWS_PER_BAR);
  for (int row = 0; row < SONG_ROWS_PER_BAR; ++row) {
    int sample = 0;
    switch (groove[row]) {
    case 'K': sample = KICK; break;
    case 'S': sample = SNARE; break;
    case 'h': sample = HAT; break;
    case 'o': sample = OPEN_HAT; break;
    case 'X': sample = CRASH; break;
    default: continue;
    }
    setNote(bar, row, DRUMS, DRUM_NOTE, sample);
    if (from >= 0) setEffect(bar, row, DRUMS, FX_VOLUME, from + (to - from) * row / (SONG_ROWS_PER_BAR - 1));
  }
}

// ---- bass -----------------------------------------------------------------

enum class BassStyle { HOLD, EIGHTHS, GROOVE };

void bass(Bar& bar, Chord chord, BassStyle style)
{
  const int root = bassRoot(chord);
  switch (style) {
  case BassStyle::HOLD: setNote(bar, 0, BASS, bassNote(root), BASS_SMP); break;
  case BassStyle::EIGHTHS:
    for (int row = 0; row < SONG_ROWS_PER_BAR; row += 2)
      setNote(bar, row, BASS, bassNote(root + (row % 8 == 4 ? 12 : 0)), BASS_SMP);
    break;
  case BassStyle::GROOVE: {
    static constexpr int rows[] = {0, 3, 6, 8, 10, 11, 14};
    static constexpr int steps[] = {0, 0, 12, 0, 7, 12, 0};
    for (size_t i = 0; i < std::size(rows); ++i) setNote(bar, rows[i], BASS, bassNote(root + steps[i]), BASS_SMP);
    break;
  }
  }
}

// ---- chords ---------------------------------------------------------------

int arpParam(Chord c) { return c.minor ? 0x37 : 0x47; }

// Short arpeggio stabs on an off-beat rhythm, each stopped after two rows.
void stabs(Bar& bar, Chord chord)
{
  static constexpr int rows[] = {0, 3, 6, 10, 12};
  for (int row : rows) {
    setNote(bar, row, HARM, highNote(chord.root), ARP_SMP, FX_ARPEGGIO, arpParam(chord));
    setEffect(bar, row + 1, HARM, FX_ARPEGGIO, arpParam(chord));
    if (row + 2 < SONG_ROWS_PER_BAR) setEffect(bar, row + 2, HARM, FX_VOLUME, 0);
  }
}

// A rolling arpeggio held through the bar, struck again on every beat.
void rolling(Bar& bar, Chord chord)
{
  for (int row = 0; row < SONG_ROWS_PER_BAR; ++row) {
    if (row % 4 == 0) setNote(bar, row, HARM, highNote(chord.root), ARP_SMP, FX_ARPEGGIO, arpParam(chord));
    else setEffect(bar, row, HARM, FX_ARPEGGIO, arpParam(chord));
  }
}

// A pad chord that swells in from `start` volume, sliding up on every `every` row.
void pad(Bar& bar, Chord chord, int start = 16, int every = 2, int slides = 4)
{
  setNote(bar, 0, HARM, highNote(chord.root), chord.minor ? PAD_MINOR : PAD_MAJOR, FX_VOLUME, start);
  for (int i = 1; i <= slides && i * every < SONG_ROWS_PER_BAR; ++i) setEffect(bar, i * every, HARM, FX_VOLSLIDE, 0x10);
}

// ---- melody ---------------------------------------------------------------

struct Note {
  int row;  // within the bar
  int midi;
  int length;  // rows
};
using Phrase = std::vector<std::vector<Note>>;  // one list per bar

// Theme A: the song's tune, over i VI III VII twice.
const Phrase THEME_A = {
    {{0, 69, 3}, {3, 72, 3}, {6, 76, 4}, {10, 74, 2}, {12, 72, 4}},
    {{0, 69, 3}, {3, 72, 3}, {6, 77, 4}, {10, 76, 2}, {12, 72, 4}},
    {{0, 67, 3}, {3, 72, 3}, {6, 76, 4}, {10, 79, 6}},
    {{0, 77, 3}, {3, 76, 3}, {6, 74, 4}, {10, 71, 2}, {12, 67, 4}},
    {{0, 76, 6}, {6, 74, 2}, {8, 72, 4}, {12, 71, 2}, {14, 72, 2}},
    {{0, 69, 8}, {8, 72, 4}, {12, 77, 4}},
    {{0, 76, 6}, {6, 79, 2}, {8, 76, 4}, {12, 72, 4}},
    {{0, 74, 8}, {8, 71, 4}, {12, 67, 4}},
};

// Theme B: the higher, busier answer over the same chords.
const Phrase THEME_B = {
    {{0, 81, 2}, {2, 79, 2}, {4, 76, 4}, {8, 81, 2}, {10, 79, 2}, {12, 76, 2}, {14, 74, 2}},
    {{0, 72, 4}, {4, 74, 2}, {6, 76, 2}, {8, 77, 6}, {14, 76, 2}},
    {{0, 79, 2}, {2, 76, 2}, {4, 72, 4}, {8, 79, 2}, {10, 76, 2}, {12, 72, 2}, {14, 74, 2}},
    {{0, 71, 4}, {4, 74, 4}, {8, 79, 8}},
    {{0, 81, 2}, {2, 79, 2}, {4, 76, 4}, {8, 81, 2}, {10, 83, 2}, {12, 81, 2}, {14, 79, 2}},
    {{0, 77, 6}, {6, 76, 2}, {8, 72, 4}, {12, 69, 4}},
    {{0, 72, 2}, {2, 74, 2}, {4, 76, 4}, {8, 79, 4}, {12, 76, 4}},
    {{0, 74, 6}, {6, 71, 2}, {8, 74, 8}},
};

// Theme C: the turn, over VI VII v i twice.
const Phrase THEME_C = {
    {{0, 72, 6}, {6, 69, 2}, {8, 72, 4}, {12, 77, 4}},
    {{0, 74, 6}, {6, 71, 2}, {8, 74, 4}, {12, 79, 4}},
    {{0, 76, 4}, {4, 79, 4}, {8, 83, 4}, {12, 79, 4}},
    {{0, 81, 12}, {12, 76, 4}},
    {{0, 77, 4}, {4, 76, 4}, {8, 72, 4}, {12, 69, 4}},
    {{0, 71, 4}, {4, 74, 4}, {8, 79, 4}, {12, 74, 4}},
    {{0, 76, 2}, {2, 74, 2}, {4, 71, 4}, {8, 67, 4}, {12, 71, 4}},
    {{0, 69, 16}},
};

// Plays a bar of melody on the lead channel: long notes get vibrato, a gap
// before the next note gets a quick fade.
void melody(Bar& bar, const std::vector<Note>& notes, int sample = LEAD_SMP, int ch = LEAD)
{
  for (size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    setNote(bar, n.row, ch, highNote(n.midi), sample);
    const int end = n.row + n.length;
    const int next = i + 1 < notes.size() ? notes[i + 1].row : SONG_ROWS_PER_BAR;
    if (sample == LEAD_SMP && n.length >= 6)
      for (int row = n.row + 3; row < std::min(end, SONG_ROWS_PER_BAR); ++row)
        setEffect(bar, row, ch, FX_VIBRATO, row == n.row + 3 ? 0x53 : 0x00);
    if (end < next && end < SONG_ROWS_PER_BAR) setEffect(bar, end, ch, FX_VOLSLIDE, 0x08);
  }
}

// A 16th-note arpeggio figure of the lead over a chord: root, third, fifth, octave and back.
std::vector<Note> riff(Chord c)
{
  const int root = c.root + 12;
  const int third = root + (c.minor ? 3 : 4);
  const int fifth = root + 7;
  const int tones[8] = {root, third, fifth, root + 12, fifth, third, fifth, third};
  std::vector<Note> notes;
  for (int i = 0; i < 8; ++i) notes.push_back({i * 2, tones[i] > 83 ? tones[i] - 12 : tones[i], 2});
  return notes;
}

// Two bell tones a bar: the chord's fifth and third an octave up.
std::vector<Note> bellMotif(Chord c)
{
  const int root = c.root + 12;
  return {{0, root + 7, 8}, {8, root + (c.minor ? 3 : 4), 8}};
}

// An echo of a phrase, `delay` rows late and quieter, on another channel
// (the opposite side of the stereo field); notes that would spill past the
// phrase's last bar are dropped.
void echo(std::vector<Bar>& bars, size_t first, const Phrase& phrase, int sample, int ch, int delay, int volume)
{
  for (size_t b = 0; b < phrase.size(); ++b)
    for (const Note& n : phrase[b]) {
      const size_t at = (first + b) * SONG_ROWS_PER_BAR + static_cast<size_t>(n.row + delay);
      const size_t bar = at / SONG_ROWS_PER_BAR;
      if (bar >= first + phrase.size()) continue;
      setNote(bars[bar], static_cast<int>(at % SONG_ROWS_PER_BAR), ch, highNote(n.midi), sample, FX_VOLUME, volume);
    }
}

// ---- the song ---------------------------------------------------------------

struct Section {
  const char* name;
  std::vector<Bar> bars;
};

Chord chordAt(const std::vector<Chord>& prog, size_t bar) { return prog[bar % prog.size()]; }

std::vector<Section> compose()
{
  std::vector<Section> song;
  auto newBars = [](size_t n) { return std::vector<Bar>(n); };

  {  // Intro: the tonic pad swells in, the bass arrives, hats rise.
    auto bars = newBars(2);
    setNote(bars[0], 0, HARM, highNote(AM.root), PAD_MINOR, FX_VOLUME, 4);
    for (int i = 1; i < 32; i += 3) setEffect(bars[static_cast<size_t>(i / 16)], i % 16, HARM, FX_VOLSLIDE, 0x10);
    setEffect(bars[0], 0, DRUMS, FX_SPEED, 6);
    setEffect(bars[0], 0, LEAD, FX_SPEED, 125);
    setNote(bars[1], 0, BASS, bassNote(bassRoot(AM)), BASS_SMP, FX_VOLUME, 40);
    drums(bars[1], "h.h.h.h.hhhhhhhh", 8, 48);
    song.push_back({"intro", bars});
  }
  {  // Build: pads and a pulse, then the groove, then the tune over it.
    auto bars = newBars(30);
    for (size_t i = 0; i < bars.size(); ++i) {
      Bar& b = bars[i];
      const Chord c = chordAt(PROG_MAIN, i);
      if (i < 8) {
        pad(b, c);
        bass(b, c, BassStyle::HOLD);
        drums(b, i < 4 ? "K.......K......." : "K...h...K...h...");
        if (i >= 4) melody(b, bellMotif(c), BELL);
      } else if (i < 16) {
        stabs(b, c);
        bass(b, c, BassStyle::EIGHTHS);
        drums(b, i == 15 ? "K.h.K.h.K.h.KKhh" : "K.h.K.h.K.h.K.h.");
        if (i >= 12) melody(b, bellMotif(c), BELL);
      } else if (i < 24) {
        stabs(b, c);
        bass(b, c, BassStyle::GROOVE);
        drums(b, "K.h.S.h.K.h.S.h.");
        melody(b, THEME_A[i - 16]);
      } else {
        const Chord turn = i < 28 ? c : (i == 28 ? F : G);
        rolling(b, turn);
        bass(b, turn, BassStyle::EIGHTHS);
        if (i < 28) {
          drums(b, i == 27 ? "K.h.S.h.K.hKS.SS" : "K.h.S.h.K.hKS.ho");
          melody(b, riff(turn));
        } else {
          drums(b, i == 28 ? "K.S.K.S.K.S.K.S." : "SSSSSSSSSSSSSSSS", i == 28 ? 40 : 24, i == 28 ? 52 : 64);
          melody(b, {{0, i == 28 ? 76 : 79, 16}});
        }
      }
    }
    song.push_back({"build", bars});
  }
  {  // Main: the full groove, theme A, theme B, a riff to close.
    auto bars = newBars(20);
    for (size_t i = 0; i < bars.size(); ++i) {
      Bar& b = bars[i];
      const Chord c = chordAt(PROG_MAIN, i);
      stabs(b, c);
      bass(b, c, BassStyle::GROOVE);
      const bool fill = i % 8 == 7 || i == 19;
      drums(b, i == 0 ? "X.h.S.h.K.hKS.ho" : fill ? "K.h.S.h.K.hKS.SS" : "K.h.S.h.K.hKS.ho");
      if (i < 8) melody(b, THEME_A[i]);
      else if (i < 16) melody(b, THEME_B[i - 8]);
      else melody(b, riff(c));
    }
    song.push_back({"main", bars});
  }
  {  // Turn: a new tune over VI VII v i, rolling chords in its second half.
    auto bars = newBars(24);
    for (size_t i = 0; i < bars.size(); ++i) {
      Bar& b = bars[i];
      const bool back = i >= 16;
      const Chord c = chordAt(back ? PROG_MAIN : PROG_TURN, i);
      if (i < 8) stabs(b, c);
      else rolling(b, c);
      bass(b, c, i < 8 ? BassStyle::GROOVE : BassStyle::EIGHTHS);
      const bool fill = i % 8 == 7;
      drums(b, i == 0 ? "X.hhS.hhK.hKS.hh" : fill ? "K.hhS.hhK.hKSSSS" : "K.hhS.hhK.hKS.hh");
      melody(b, back ? THEME_B[i - 16] : THEME_C[i % 8]);
    }
    song.push_back({"turn", bars});
  }
  {  // Break: no drums, pads and the tune on the bell; the beat creeps back.
    auto bars = newBars(18);
    for (size_t i = 0; i < bars.size(); ++i) {
      Bar& b = bars[i];
      const Chord c = i < 8 ? chordAt(PROG_MAIN, i) : chordAt(PROG_TURN, i - 8);
      if (i < 8) {
        pad(b, c, 20, 3, 3);
        bass(b, c, BassStyle::HOLD);
        melody(b, THEME_A[i], BELL);
      } else {
        rolling(b, c);
        bass(b, c, i < 12 ? BassStyle::HOLD : BassStyle::EIGHTHS);
        drums(b, i < 12 ? "K...h...K...h..." : i < 16 ? "K.h.K.h.K.h.K.h." : "K.h.S.h.K.h.S.h.");
        melody(b, THEME_C[(i - 8) % 8]);
      }
    }
    echo(bars, 0, THEME_A, BELL, DRUMS, 3, 22);
    song.push_back({"break", bars});
  }
  {  // Rise: a snare roll over a pumping bass and climbing long notes.
    auto bars = newBars(4);
    const Chord chords[4] = {AM, F, G, G};
    const int tops[4] = {69, 72, 74, 79};
    const char* rolls[4] = {"S...S...S...S...", "S.S.S.S.S.S.S.S.", "SSSSSSSSSSSSSSSS", "SSSSSSSSSSSSSSSS"};
    for (size_t i = 0; i < 4; ++i) {
      Bar& b = bars[i];
      rolling(b, chords[i]);
      bass(b, chords[i], BassStyle::EIGHTHS);
      drums(b, rolls[i], 20 + static_cast<int>(i) * 11, 30 + static_cast<int>(i) * 11);
      melody(b, {{0, tops[i], 16}});
    }
    song.push_back({"rise", bars});
  }
  {  // Finale: everything at once, theme A and half of theme B, landing on A.
    auto bars = newBars(13);
    for (size_t i = 0; i < bars.size(); ++i) {
      Bar& b = bars[i];
      const Chord c = chordAt(PROG_MAIN, i);
      rolling(b, c);
      bass(b, c, BassStyle::GROOVE);
      drums(b, i == 0 ? "X.h.S.h.K.hKS.ho" : i == 12 ? "K.h.S.h.K.hKSSSS" : "K.h.S.h.K.hKS.ho");
      if (i < 8) melody(b, THEME_A[i]);
      else if (i < 12) melody(b, THEME_B[i - 8]);
      else melody(b, {{0, 69, 16}});
    }
    song.push_back({"finale", bars});
  }
  {  // Outro: the groove thins out under the bell while the credits fade.
    auto bars = newBars(4);
    for (size_t i = 0; i < bars.size(); ++i) {
      Bar& b = bars[i];
      const Chord c = chordAt(PROG_MAIN, i);
      pad(b, c, 24, 3, 2);
      bass(b, c, BassStyle::HOLD);
      drums(b, i == 0 ? "X...h...K...h..." : "K...h...K...h...");
      melody(b, bellMotif(c), BELL);
    }
    song.push_back({"outro", bars});
  }
  {  // Tail: the tonic fades away, ready for the intro to come in again.
    auto bars = newBars(2);
    setNote(bars[0], 0, HARM, highNote(AM.root), PAD_MINOR, FX_VOLUME, 36);
    setNote(bars[0], 0, BASS, bassNote(bassRoot(AM)), BASS_SMP, FX_VOLUME, 36);
    setNote(bars[0], 0, LEAD, highNote(76), BELL);
    for (int row = 2; row < 32; row += 4)
      for (int ch : {HARM, BASS, LEAD}) setEffect(bars[static_cast<size_t>(row / 16)], row % 16, ch, FX_VOLSLIDE, 0x01);
    song.push_back({"tail", bars});
  }
  return song;
}

// ---- module writer ----------------------------------------------------------

constexpr size_t PATTERN_BYTES = 64 * 4 * 4;

struct Layout {
  std::vector<std::array<uint8_t, PATTERN_BYTES>> patterns;
  std::vector<uint8_t> orders;
  std::vector<SongSection> sections;
};

void encodeCell(uint8_t* out, const Cell& c)
{
  const int period = c.note >= 0 ? PERIODS[static_cast<size_t>(c.note)] : 0;
  out[0] = static_cast<uint8_t>((c.sample & 0xF0) | (period >> 8));
  out[1] = static_cast<uint8_t>(period & 0xFF);
  out[2] = static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F));
  out[3] = static_cast<uint8_t>(c.param & 0xFF);
}

// Puts an effect on a row on the first channel that has none there.
void placeFlowEffect(Bar& bar, int row, int effect)
{
  for (int ch : {HARM, BASS, LEAD, DRUMS})
    if (freeEffect(bar, row, ch)) {
      setEffect(bar, row, ch, effect, 0);
      return;
    }
  assert(!"no free effect column for the pattern flow");
}

Layout layout(std::vector<Section> song)
{
  Layout out;
  std::map<std::array<uint8_t, PATTERN_BYTES>, uint8_t> known;
  int bar = 0;
  for (size_t s = 0; s < song.size(); ++s) {
    Section& section = song[s];
    out.sections.push_back(
        {section.name, bar, static_cast<int>(section.bars.size()), static_cast<int>(out.orders.size())});
    for (size_t first = 0; first < section.bars.size(); first += 4) {
      const size_t count = std::min<size_t>(4, section.bars.size() - first);
      const bool last = s + 1 == song.size() && first + count == section.bars.size();
      Bar& end = section.bars[first + count - 1];
      if (last) placeFlowEffect(end, SONG_ROWS_PER_BAR - 1, FX_JUMP);  // back to the start
      else if (count < 4) placeFlowEffect(end, SONG_ROWS_PER_BAR - 1, FX_BREAK);
      std::array<uint8_t, PATTERN_BYTES> bytes{};
      for (size_t b = 0; b < count; ++b)
        for (size_t row = 0; row < SONG_ROWS_PER_BAR; ++row)
          for (size_t ch = 0; ch < 4; ++ch)
            encodeCell(&bytes[((b * SONG_ROWS_PER_BAR + row) * 4 + ch) * 4], section.bars[first + b][row][ch]);
      auto found = known.find(bytes);
      if (found == known.end()) {
        found = known.emplace(bytes, static_cast<uint8_t>(out.patterns.size())).first;
        out.patterns.push_back(bytes);
      }
      out.orders.push_back(found->second);
    }
    bar += static_cast<int>(section.bars.size());
  }
  assert(out.patterns.size() <= 64 && out.orders.size() <= 128);
  return out;
}

std::vector<Sample> instruments()
{
  return {makeKick(), makeSnare(), makeClosedHat(), makeOpenHat(),  makeKickCrash(), makeBass(),
          makeLead(), makeArp(),   makePad(true),   makePad(false), makeBell()};
}

void putText(std::vector<uint8_t>& out, const std::string& text, size_t size)
{
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}
void putBe16(std::vector<uint8_t>& out, size_t value)
{
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

}  // namespace

std::vector<SongSection> songSections() { return layout(compose()).sections; }

std::vector<uint8_t> makeSong()
{
  const Layout song = layout(compose());
  const std::vector<Sample> samples = instruments();
  std::vector<uint8_t> out;
  putText(out, "sleeping", 20);
  for (size_t i = 0; i < 31; ++i) {
    if (i >= samples.size()) {
      putText(out, "", 22);
      putBe16(out, 0);
      out.push_back(0);
      out.push_back(0);
      putBe16(out, 0);
      putBe16(out, 1);
      continue;
    }
    const Sample& s = samples[i];
    putText(out, s.name, 22);
    putBe16(out, s.data.size() / 2);
    out.push_back(0);  // finetune
    out.push_back(static_cast<uint8_t>(s.volume));
    putBe16(out, s.loopLength ? s.loopStart / 2 : 0);
    putBe16(out, s.loopLength ? s.loopLength / 2 : 1);
  }
  out.push_back(static_cast<uint8_t>(song.orders.size()));
  out.push_back(127);  // restart byte as ProTracker writes it
  for (size_t i = 0; i < 128; ++i) out.push_back(i < song.orders.size() ? song.orders[i] : 0);
  putText(out, "M.K.", 4);
  for (const auto& pattern : song.patterns) out.insert(out.end(), pattern.begin(), pattern.end());
  for (const Sample& s : samples)
    for (int8_t v : s.data) out.push_back(static_cast<uint8_t>(v));
  return out;
}
