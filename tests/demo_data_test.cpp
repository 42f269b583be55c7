// Acquisition of the demo data: order, contents and each way it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "effect_fixtures.h"
#include "platform/files.h"
#include "shell/demo_data.h"
#include "tables/tables.h"

namespace {

// Allocations made through the demo's allocator; failAt (1-based) fails one.
int allocations = 0;
// The count is raised before it is compared, so it starts at 1 and a failAt of 0 lets every
// allocation through. With failAt at 2, the first block is real and the second request gets null.
int failAt = 0;
void* countingAllocator(std::size_t bytes)
{
  ++allocations;
  return allocations == failAt ? nullptr : std::malloc(bytes);
}
// A result of true reports failure here, and the map is left unwritten.
bool lockFails(ptc::Surface*, SpreadTexel*, const char*) { return true; }

class DemoDataTest : public ::testing::Test {
protected:
  // The pictures are written once and shared by the tests of this suite, so a test that needs one
  // missing must work on a directory of its own.
  static void SetUpTestSuite() { dir = fixtures::writeDemoPictures(fixtures::freshDirectory("kvex_demo_data_test")); }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }
  void SetUp() override
  {
    setDataDirectory(dir);
    allocations = 0, failAt = 0;
    setDemoBlockAllocator(countingAllocator);
  }
  void TearDown() override
  {
    // The hooks are set through free functions and outlast the fixture object, so they are cleared
    // here; otherwise lockFails would still be in place for the next test.
    setDemoBlockAllocator(nullptr);
    setDemoTexelMapLoader(nullptr);
    setDataDirectory("");
  }
  // Acquires; returns the message of the failure, "" on success. Blocks are freed either way.
  std::string acquire(DemoData& data)
  {
    std::string message;
    try {
      acquireDemoData(data, format.get());
    } catch (const ptc::DynamicError& e) {
      message = e.message();
    }
    // This also runs after a caught error, because a failed acquisition can leave earlier blocks
    // behind: with failAt at 3, two have already been handed out.
    freeDemoBlocks(data);
    return message;
  }
  ptc::FormatObject format{ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0)};
  static std::string dir;
};
std::string DemoDataTest::dir;

TEST_F(DemoDataTest, AcquiresSurfacesTablesAndMaps)
{
  DemoData data;
  acquireDemoData(data, format.get());
  EXPECT_EQ(allocations, 3);
  ASSERT_NE(invDistTable, nullptr);
  EXPECT_EQ(invDistTable[1 * 512 + 1], 524288);  // the tables are built
  struct Size {
    ptc::Surface* s;
    int w, h;
  };
  for (const Size& z : {Size{data.textureSurface.get(), 512, 512}, Size{data.bigLogoSurface.get(), 418, 266},
                        Size{data.logoSurface.get(), 86, 47}, Size{data.creditsSurface.get(), 320, 686}}) {
    ASSERT_NE(z.s, nullptr);
    EXPECT_EQ(ptc::surfaceWidth(z.s), z.w);
    EXPECT_EQ(ptc::surfaceHeight(z.s), z.h);
  }
  // The pitch counts pixels, not bytes: it equals the width of 86, where 32-bit pixels would take
  // 344 bytes a row.
  EXPECT_EQ(data.logoPitch, 86);
  // The maps hold the pictures spread: texture texel (7, 9), logo texel (417, 265).
  const std::vector<SpreadTexel> texture = fixtures::patternTexture(), logo = fixtures::patternBigLogo();
  EXPECT_EQ(data.textureMap[9 * 512 + 7], texture[9 * 512 + 7]);
  EXPECT_EQ(data.textureMap[511 * 512 + 511], texture[511 * 512 + 511]);
  // Map rows are 512 texels apart although the logo is 418 wide, so its last texel lies at 265 *
  // 512 + 417 = 136097.
  EXPECT_EQ(data.bigLogoMap[265 * 512 + 417], logo[265 * 512 + 417]);
  const auto* credits = static_cast<const uint32_t*>(ptc::surfaceLock(data.creditsSurface.get()));
  EXPECT_EQ(credits[0], 0x00FF0000u);
  ptc::surfaceUnlock(data.creditsSurface.get());
  freeDemoBlocks(data);
  EXPECT_EQ(invDistTable, nullptr);
  EXPECT_EQ(data.textureMap, nullptr);
  EXPECT_EQ(data.bigLogoMap, nullptr);
}

TEST_F(DemoDataTest, EachFailedAllocationIsOutOfMemory)
{
  for (int n = 1; n <= 3; ++n) {  // invDistTable, textureMap, bigLogoMap
    allocations = 0, failAt = n;
    DemoData data;
    EXPECT_EQ(acquire(data), "out of memory") << "allocation " << n;
    // The surface is still there after acquire has called freeDemoBlocks, which gives back the
    // blocks but leaves the surfaces to data.
    EXPECT_NE(data.creditsSurface, nullptr) << "the surfaces come first";
  }
}

TEST_F(DemoDataTest, LockFailureIsOutOfMemory)
{
  setDemoTexelMapLoader(lockFails);
  DemoData data;
  EXPECT_EQ(acquire(data), "out of memory");
}

TEST_F(DemoDataTest, MissingPictureCouldNotLoadImage)
{
  for (const char* name : {"amg1.tga", "biglogo.tga", "logo.tga", "credits2.tga"}) {
    const std::string partial = fixtures::writeDemoPictures(fixtures::freshDirectory("kvex_demo_data_missing"));
    std::filesystem::remove(partial + "/" + name);
    setDataDirectory(partial);
    // The count would otherwise run on from one picture to the next and read 6 in the second
    // round.
    allocations = 0;
    DemoData data;
    EXPECT_EQ(acquire(data), "could not load image") << name;
    EXPECT_EQ(allocations, 3) << name << ": the tables and maps are made before any picture is read";
    std::filesystem::remove_all(partial);
  }
}

}  // namespace
