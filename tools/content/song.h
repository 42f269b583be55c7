// The demo's music, "sleeping": synthesized 8-bit samples and a composition in
// A minor at 125 BPM, written as a 4-channel ProTracker module ("M.K.").
//
// Channels: 0 drums (left; in the break the bell's echo), 1 bass (right),
// 2 lead (right), 3 chords (left).
// Rows are sixteenth notes (speed 6, tempo 125: 0.12 s), bars are 16 rows and
// patterns hold up to four bars; a shorter section end breaks early (D00).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The module file bytes.
std::vector<uint8_t> makeSong();

// The sections of the song in playing order, for notes and tests.
struct SongSection {
  std::string name;
  int firstBar = 0;
  int bars = 0;
  int firstOrder = 0;  // order position of the section's first pattern
};
std::vector<SongSection> songSections();

constexpr double SONG_ROW_SECONDS = 0.12;
constexpr int SONG_ROWS_PER_BAR = 16;
