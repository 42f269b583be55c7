// Picture writer: the counterpart of the loader, for the content generator.
//
// Writes the one layout the loader reads: an 18-byte header (no identification
// field, no colour map, image type 2 uncompressed true colour, 24 bits per
// pixel, origin bottom-left), then width x height pixels of blue, green, red
// bytes, rows from the bottom of the picture up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file bytes of a picture given as width x height 0x00RRGGBB pixels, rows
// from the top. Sizes must be 1..65535.
std::vector<uint8_t> encodeTga(int width, int height, const std::vector<uint32_t>& pixels);

// encodeTga written whole to path (writeWholeFile); false when the file
// cannot be written, *why then saying why.
bool writeTga(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels,
              std::string* why = nullptr);
