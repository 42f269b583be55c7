// Picture loader: uncompressed 24-bit TGA files into surfaces and texel maps.
//
// Layout as read: an 18-byte header, skipped; then width x height pixels of
// blue, green, red bytes, rows from the bottom of the picture up, with the
// width and height of the target surface (the header's are not looked at).
#pragma once

#include "image/texel.h"
#include "platform/ptc.h"

// Fills the surface from the file; returns false. A file that cannot be
// opened, or a name that is no regular file (a folder, a FIFO, a device),
// throws ptc::DynamicError "could not load image". Rows a short file does
// not supply are black.
bool loadImage(ptc::Surface* surface, const char* path);

// loadImage, then spreads the surface into texels (row stride 512, columns
// 0..width-1 written). Returns true when the surface cannot be locked.
bool loadTexelMap(ptc::Surface* surface, SpreadTexel* texels, const char* path);
