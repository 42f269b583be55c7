// Acquisition and release of the demo data. The order is fixed: the surfaces,
// then the tables (so a missing picture still costs the table computation),
// then the two texel maps, then the two plain pictures.
#include "shell/demo_data.h"

#include <cstdlib>

#include "effects/texture_copies.h"
#include "image/loader.h"
#include "tables/tables.h"

namespace {

DemoBlockAllocator blockAllocator = nullptr;
TexelMapLoader texelMapLoader = nullptr;

void* allocateBlock(std::size_t bytes) { return blockAllocator ? blockAllocator(bytes) : std::malloc(bytes); }

bool loadMap(ptc::Surface* surface, SpreadTexel* texels, const char* path)
{
  return texelMapLoader ? texelMapLoader(surface, texels, path) : loadTexelMap(surface, texels, path);
}

[[noreturn]] void outOfMemory() { throw ptc::DynamicError("out of memory"); }

// A surface that cannot be created is a failed allocation.
ptc::Surface* createSurface(int width, int height, const ptc::Format* format)
{
  ptc::Surface* s = ptc::surfaceCreate(width, height, format);
  if (!s) outOfMemory();
  return s;
}

}  // namespace

void setDemoBlockAllocator(DemoBlockAllocator allocator) { blockAllocator = allocator; }
void setDemoTexelMapLoader(TexelMapLoader loader) { texelMapLoader = loader; }

void acquireDemoData(DemoData& data, const ptc::Format* format)
{
  data.textureSurface.reset(createSurface(512, 512, format));
  data.bigLogoSurface.reset(createSurface(418, 266, format));
  data.logoSurface.reset(createSurface(86, 47, format));
  data.creditsSurface.reset(createSurface(320, 686, format));

  invDistTable = static_cast<int32_t*>(allocateBlock(INV_DIST_BYTES));
  if (!invDistTable) outOfMemory();
  buildTables();

  data.textureMap = static_cast<SpreadTexel*>(allocateBlock(TEXTURE_MAP_BYTES));
  data.bigLogoMap = static_cast<SpreadTexel*>(allocateBlock(BIG_LOGO_MAP_BYTES));
  if (!data.textureMap) outOfMemory();
  if (loadMap(data.textureSurface.get(), data.textureMap, "data\\amg1.tga")) outOfMemory();
  prepareTexture(data.textureMap);  // the renderers' own copy of it, made once
  if (!data.bigLogoMap) outOfMemory();
  if (loadMap(data.bigLogoSurface.get(), data.bigLogoMap, "data\\biglogo.tga")) outOfMemory();

  loadImage(data.logoSurface.get(), "data\\logo.tga");
  loadImage(data.creditsSurface.get(), "data\\credits2.tga");
  data.logoPitch = ptc::surfacePitch(data.logoSurface.get()) / 4;
}

void freeDemoBlocks(DemoData& data)
{
  std::free(invDistTable);
  invDistTable = nullptr;
  releaseTexture(data.textureMap);
  std::free(data.textureMap);
  data.textureMap = nullptr;
  std::free(data.bigLogoMap);
  data.bigLogoMap = nullptr;
}
