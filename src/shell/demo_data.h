// The demo data: the four picture surfaces, the lookup tables and the two
// texel maps, acquired once at start-up in a fixed order and shared by the
// demo and the tools.
#pragma once

#include <cstddef>

#include "image/texel.h"
#include "platform/ptc.h"

inline constexpr std::size_t TEXTURE_MAP_BYTES = 0x100000;  // 512 x 512 texels
inline constexpr std::size_t BIG_LOGO_MAP_BYTES = 0x85000;  // 266 rows of 512 texels

struct DemoData {
  // Declared in creation order, so that they are destroyed in reverse.
  ptc::SurfaceObject textureSurface;  // 512 x 512, "data\amg1.tga"
  ptc::SurfaceObject bigLogoSurface;  // 418 x 266, "data\biglogo.tga"
  ptc::SurfaceObject logoSurface;     // 86 x 47, "data\logo.tga"
  ptc::SurfaceObject creditsSurface;  // 320 x 686, "data\credits2.tga"
  SpreadTexel* textureMap = nullptr;  // heap, TEXTURE_MAP_BYTES
  SpreadTexel* bigLogoMap = nullptr;  // heap, BIG_LOGO_MAP_BYTES
  int logoPitch = 0;                  // row stride of logoSurface in pixels
};

// Acquires everything in order: surfaces, invDistTable and the tables, the two
// maps and the pictures. Throws ptc::DynamicError "out of memory" or
// "could not load image"; what was created stays in data.
void acquireDemoData(DemoData& data, const ptc::Format* format);

// Frees invDistTable, textureMap (and the renderers' copy of it, see
// prepareTexture) and bigLogoMap, in this order, and forgets them; blocks that
// were never allocated are skipped.
void freeDemoBlocks(DemoData& data);

// The one allocation of the three heap blocks: std::malloc unless a test sets
// another (null restores std::malloc). The blocks are released with std::free.
using DemoBlockAllocator = void* (*)(std::size_t bytes);
void setDemoBlockAllocator(DemoBlockAllocator allocator);
// The loader of the two texel maps: loadTexelMap unless a test sets another
// (null restores it); true reports a surface that could not be locked.
using TexelMapLoader = bool (*)(ptc::Surface* surface, SpreadTexel* texels, const char* path);
void setDemoTexelMapLoader(TexelMapLoader loader);
