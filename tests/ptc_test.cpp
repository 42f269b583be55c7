// The off-screen pixel console: surfaces, clipped area copies, format
// conversion on load, the timer with a stand-in clock, and error objects.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ptc.h"

namespace {

using ptc::AreaObject;
using ptc::FormatObject;
using ptc::SurfaceObject;

// Red lies in bits 16 to 23, green in 8 to 15, blue in 0 to 7, and there is no alpha mask. A pixel
// therefore reads as 0x00RRGGBB.
FormatObject frameFormat() { return FormatObject(ptc::formatCreate(32, 0xFF0000u, 0xFF00u, 0xFFu, 0u)); }

// Locks the surface and leaves it locked, so the unlock is up to the caller. The result is indexed
// as y * width + x, which holds because a row has no padding.
uint32_t* pixelsOf(ptc::Surface* s) { return static_cast<uint32_t*>(ptc::surfaceLock(s)); }

TEST(Surface, CreateGivesZeroedPixelsAndPitchOfFourBytesAPixel)
{
  const FormatObject format = frameFormat();
  const SurfaceObject s(ptc::surfaceCreate(7, 3, format.get()));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ptc::surfaceWidth(s.get()), 7);
  EXPECT_EQ(ptc::surfaceHeight(s.get()), 3);
  // 7 pixels of 4 bytes make 28. Padding at the end of a row would break the indexing used
  // throughout these tests.
  EXPECT_EQ(ptc::surfacePitch(s.get()), 28);
  const uint32_t* p = pixelsOf(s.get());
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(p[i], 0u) << i;
  ptc::surfaceUnlock(s.get());

  // A new surface's area spans all of it, with right and bottom exclusive: 7 and 3, not 6 and 2.
  const ptc::Area* whole = ptc::surfaceArea(s.get());
  EXPECT_EQ(ptc::areaLeft(whole), 0);
  EXPECT_EQ(ptc::areaTop(whole), 0);
  EXPECT_EQ(ptc::areaRight(whole), 7);
  EXPECT_EQ(ptc::areaBottom(whole), 3);
}

TEST(Surface, CreateRefusesBadSizes)
{
  const FormatObject format = frameFormat();
  // The large sizes aim at overflow. 65536 x 65536 is 2^32 pixels, which wraps to 0 in 32 bits,
  // while INT_MAX x 1 has a pixel count that fits an int but a row of four times as many bytes
  // that does not.
  const struct {
    int width, height;
  } cases[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -5}, {INT_MIN, 1}, {INT_MAX, INT_MAX}, {65536, 65536}, {INT_MAX, 1}};
  for (const auto& c : cases) {
    ptc::Surface* s = ptc::surfaceCreate(c.width, c.height, format.get());
    EXPECT_EQ(s, nullptr) << c.width << " x " << c.height;
    // On the expected path this passes null, so destroying a null surface has to be harmless.
    // Should a surface be created after all, it is released here.
    ptc::surfaceDestroy(s);
  }
}

TEST(Surface, ClearMakesEveryPixelBlack)
{
  const FormatObject format = frameFormat();
  const SurfaceObject s(ptc::surfaceCreate(5, 4, format.get()));
  uint32_t* p = pixelsOf(s.get());
  // A new surface is already zero, so the pixels are first given nonzero values; otherwise a clear
  // that did nothing would pass.
  for (int i = 0; i < 20; ++i) p[i] = 0x123456u + uint32_t(i);
  ptc::surfaceUnlock(s.get());
  ptc::surfaceClear(s.get());
  // The address is fetched again with a new lock instead of relying on the one from before the
  // unlock.
  p = pixelsOf(s.get());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(p[i], 0u) << i;
  ptc::surfaceUnlock(s.get());
}

// surfaceCopyArea from an 8 x 6 source into a 10 x 8 destination. Every source
// pixel holds its own coordinates; every destination pixel starts as SENTINEL.
// A case gives the box of destination pixels that must be written (right and
// bottom exclusive; empty when nothing is) and the source pixel that lands on
// its top-left corner; every other destination pixel must keep SENTINEL.
constexpr int SRC_W = 8, SRC_H = 6, DST_W = 10, DST_H = 8;
// Its top byte is set, while sourcePixel leaves that byte zero for the coordinates used here, so
// an untouched pixel cannot be mistaken for a copied one.
constexpr uint32_t SENTINEL = 0xDEADBEEFu;
// Pixel (3, 2) becomes 0x10203. The constant bit 16 keeps pixel (0, 0) different from the zero of
// a fresh surface.
constexpr uint32_t sourcePixel(int x, int y) { return 0x10000u | uint32_t(y) << 8 | uint32_t(x); }

// Edges are handed to areaCreate as they are, so a case may hold negative, empty, inverted or
// extreme values.
struct Rect {
  int left, top, right, bottom;
};
constexpr Rect WHOLE_DST{0, 0, DST_W, DST_H};
// No x satisfies 0 <= x < 0, so with this box every destination pixel must still be SENTINEL and
// the source position is never used.
constexpr Rect NOTHING{0, 0, 0, 0};

// Cutting one side must shift the other. In "across the destination's left edge" the destination
// starts at x = -2, so two columns are lost, writing starts at x = 0 and the first source pixel is
// x = 2.
struct CopyCase {
  const char* name;
  Rect source, destination, clip;
  Rect written;
  int sourceX, sourceY;  // source pixel at written's top-left corner
};

// clang-format off
const CopyCase COPY_CASES[] = {
    {"inside", {1, 1, 4, 3}, {2, 3, 5, 5}, WHOLE_DST, {2, 3, 5, 5}, 1, 1},
    {"whole source onto whole destination", {0, 0, SRC_W, SRC_H}, {0, 0, DST_W, DST_H}, WHOLE_DST, {0, 0, 8, 6}, 0, 0},
    {"across the destination's right edge", {0, 0, 4, 2}, {8, 1, 12, 3}, WHOLE_DST, {8, 1, 10, 3}, 0, 0},
    {"across the destination's left edge", {0, 0, 4, 2}, {-2, 1, 2, 3}, WHOLE_DST, {0, 1, 2, 3}, 2, 0},
    {"across the destination's top edge", {0, 0, 3, 4}, {1, -3, 4, 1}, WHOLE_DST, {1, 0, 4, 1}, 0, 3},
    {"across the destination's bottom edge", {0, 0, 3, 4}, {1, 6, 4, 10}, WHOLE_DST, {1, 6, 4, 8}, 0, 0},
    {"source area past the source's right edge", {6, 0, 10, 2}, {0, 0, 4, 2}, WHOLE_DST, {0, 0, 2, 2}, 6, 0},
    {"source area past the source's bottom edge", {0, 4, 2, 9}, {0, 0, 2, 5}, WHOLE_DST, {0, 0, 2, 2}, 0, 4},
    {"negative source coordinates", {-2, -1, 2, 2}, {3, 3, 7, 6}, WHOLE_DST, {5, 4, 7, 6}, 0, 0},
    {"negative destination coordinates", {0, 0, 4, 4}, {-3, -2, 1, 2}, WHOLE_DST, {0, 0, 1, 2}, 3, 2},
    {"wholly outside the destination", {0, 0, 4, 2}, {20, 20, 24, 22}, WHOLE_DST, NOTHING, 0, 0},
    {"wholly above-left of the destination", {0, 0, 4, 4}, {-5, -5, -1, -1}, WHOLE_DST, NOTHING, 0, 0},
    {"wholly outside the source", {10, 10, 12, 12}, {0, 0, 2, 2}, WHOLE_DST, NOTHING, 0, 0},
    {"empty source area", {2, 2, 2, 4}, {0, 0, 2, 2}, WHOLE_DST, NOTHING, 0, 0},
    {"inverted destination area", {0, 0, 2, 2}, {3, 3, 1, 5}, WHOLE_DST, NOTHING, 0, 0},
    {"clip smaller than the surface", {0, 0, SRC_W, SRC_H}, {0, 0, SRC_W, SRC_H}, {2, 2, 6, 5}, {2, 2, 6, 5}, 2, 2},
    {"area across a small clip", {0, 0, 4, 4}, {4, 4, 8, 8}, {2, 2, 6, 5}, {4, 4, 6, 5}, 0, 0},
    {"area outside a small clip", {0, 0, 2, 2}, {0, 0, 2, 2}, {2, 2, 6, 5}, NOTHING, 0, 0},
    {"clip reaching past the surface is cut to it", {0, 0, SRC_W, SRC_H}, {-1, -1, 7, 5}, {-3, -3, 20, 20},
     {0, 0, 7, 5}, 1, 1},
    {"empty clip", {0, 0, 4, 4}, {0, 0, 4, 4}, {3, 3, 3, 3}, NOTHING, 0, 0},
    {"clip wholly outside the surface", {0, 0, 4, 4}, {0, 0, 4, 4}, {30, 30, 40, 40}, NOTHING, 0, 0},
    {"areas of different sizes copy their top-left overlap", {0, 0, 3, 3}, {1, 1, 6, 2}, WHOLE_DST, {1, 1, 4, 2}, 0,
     0},
    {"larger destination area takes the source area's size", {2, 1, 4, 3}, {5, 5, 10, 8}, WHOLE_DST, {5, 5, 7, 7}, 2,
     1},
    {"areas at the ends of int", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
     WHOLE_DST, {0, 0, 8, 6}, 0, 0},
    {"destination area near INT_MAX", {0, 0, 4, 4}, {INT_MAX - 2, 0, INT_MAX, 4}, WHOLE_DST, NOTHING, 0, 0},
    {"destination area starting at INT_MIN", {0, 0, SRC_W, SRC_H}, {INT_MIN, 0, INT_MAX, 6}, WHOLE_DST, NOTHING, 0,
     0},
};
// clang-format on

TEST(SurfaceCopyArea, ClipsToSourceDestinationAndClip)
{
  const FormatObject format = frameFormat();
  for (const CopyCase& c : COPY_CASES) {
    // Adds the case name to any failure below, whose own message gives only a pixel position.
    SCOPED_TRACE(c.name);
    // Both surfaces are made anew for each case, because the copy changes the destination's pixels
    // and the clip belongs to the surface.
    const SurfaceObject src(ptc::surfaceCreate(SRC_W, SRC_H, format.get()));
    const SurfaceObject dst(ptc::surfaceCreate(DST_W, DST_H, format.get()));
    uint32_t* s = pixelsOf(src.get());
    for (int y = 0; y < SRC_H; ++y)
      for (int x = 0; x < SRC_W; ++x) s[y * SRC_W + x] = sourcePixel(x, y);
    ptc::surfaceUnlock(src.get());
    uint32_t* d = pixelsOf(dst.get());
    for (int i = 0; i < DST_W * DST_H; ++i) d[i] = SENTINEL;
    ptc::surfaceUnlock(dst.get());

    const AreaObject clip(ptc::areaCreate(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom));
    // The clip is set on the destination alone and has to be in place before the copy. The source
    // is limited just by its own bounds.
    ptc::surfaceClip(dst.get(), clip.get());
    const AreaObject from(ptc::areaCreate(c.source.left, c.source.top, c.source.right, c.source.bottom));
    const AreaObject to(
        ptc::areaCreate(c.destination.left, c.destination.top, c.destination.right, c.destination.bottom));
    // The surfaces come first, source before destination, then the areas in the same order.
    ptc::surfaceCopyArea(src.get(), dst.get(), from.get(), to.get());

    d = pixelsOf(dst.get());
    for (int y = 0; y < DST_H; ++y)
      for (int x = 0; x < DST_W; ++x) {
        // Right and bottom are exclusive, so a box from 2 to 5 covers columns 2, 3 and 4.
        const bool written = x >= c.written.left && x < c.written.right && y >= c.written.top && y < c.written.bottom;
        // In "negative source coordinates" the box starts at (5, 4) and shows source pixel (0, 0)
        // there, so destination pixel (6, 5) must hold source pixel (1, 1), which is 0x10101.
        const uint32_t expected =
            written ? sourcePixel(x - c.written.left + c.sourceX, y - c.written.top + c.sourceY) : SENTINEL;
        // Stops at the first wrong pixel, since a misplaced copy would otherwise report dozens of
        // them.
        ASSERT_EQ(d[y * DST_W + x], expected) << "at (" << x << ", " << y << ")";
      }
    ptc::surfaceUnlock(dst.get());
  }
}

// A copy within one surface whose areas overlap reads every source pixel before it is overwritten.
TEST(SurfaceCopyArea, OverlappingAreasOfOneSurface)
{
  const FormatObject format = frameFormat();
  // The moves go down-right, up-left, up, down, right and left by one pixel. No single copying
  // order suits them all: going from the top row down, a move down would overwrite row 1 before it
  // had been read.
  const struct {
    Rect source, destination;
  } cases[] = {{{0, 0, 6, 4}, {1, 1, 7, 5}}, {{1, 1, 7, 5}, {0, 0, 6, 4}}, {{0, 1, 6, 5}, {0, 0, 6, 4}},
               {{0, 0, 6, 4}, {0, 1, 6, 5}}, {{0, 0, 6, 5}, {1, 0, 7, 5}}, {{1, 0, 7, 5}, {0, 0, 6, 5}}};
  for (const auto& c : cases) {
    const SurfaceObject s(ptc::surfaceCreate(SRC_W, SRC_H, format.get()));
    uint32_t* p = pixelsOf(s.get());
    for (int y = 0; y < SRC_H; ++y)
      for (int x = 0; x < SRC_W; ++x) p[y * SRC_W + x] = sourcePixel(x, y);
    const AreaObject from(ptc::areaCreate(c.source.left, c.source.top, c.source.right, c.source.bottom));
    const AreaObject to(
        ptc::areaCreate(c.destination.left, c.destination.top, c.destination.right, c.destination.bottom));
    ptc::surfaceCopyArea(s.get(), s.get(), from.get(), to.get());
    // The pixel now at (x, y) came from (x - dx, y - dy). With a move right by one, (1, 0) must
    // hold what was at (0, 0). Just the destination box is compared.
    const int dx = c.destination.left - c.source.left, dy = c.destination.top - c.source.top;
    for (int y = c.destination.top; y < c.destination.bottom; ++y)
      for (int x = c.destination.left; x < c.destination.right; ++x)
        ASSERT_EQ(p[y * SRC_W + x], sourcePixel(x - dx, y - dy))
            << "(" << x << ", " << y << ") moved by " << dx << ", " << dy;
  }
}

// surfaceLoad converts 24- and 32-bit pixels of any byte order given by masks
// into 0x00RRGGBB and copies the part that both sizes share.
TEST(SurfaceLoad, ConvertsByMasksAndCopiesTheCommonPart)
{
  const FormatObject frame = frameFormat();
  struct LoadCase {
    const char* name;
    int bits;
    // Masks apply to the pixel read with its lowest byte first: bytes 01 02 03 with red mask
    // 0xFF0000 give 0x030201. Channels of other widths are brought to eight bits: in the five-bit
    // case green is 16 of 31 and becomes 0x84, in the ten-bit case green 0x200 becomes 0x80.
    uint32_t red, green, blue;
    // The pitch counts bytes from one row's start to the next and may exceed the row itself. In
    // the padded case 9 bytes of pixels are followed by 3 bytes of 0xEE, which must not turn up in
    // the result.
    int width, height, pitch;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> expected;  // the 3 x 2 surface afterwards, prefilled with SENTINEL
  };
  const uint32_t S = SENTINEL;
  // clang-format off
  const LoadCase cases[] = {
      {"24-bit blue green red",
       24,
       0xFF0000u,
       0xFF00u,
       0xFFu,
       3,
       2,
       9,
       {0x01, 0x02, 0x03, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF},
       {0x030201, 0x0000FF, 0x00FF00, 0xFF0000, 0x302010, 0xFFFFFF}},
      {"24-bit with padded rows",
       24,
       0xFF0000u,
       0xFF00u,
       0xFFu,
       3,
       2,
       12,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE},
       {0x030201, 0x060504, 0x090807, 0x0C0B0A, 0x0F0E0D, 0x121110}},
      {"32-bit red in the low byte, alpha ignored",
       32,
       0xFFu,
       0xFF00u,
       0xFF0000u,
       3,
       2,
       12,
       {0x11, 0x22, 0x33, 0x99, 1, 2, 3, 0xFF, 0, 0, 0, 0, 4, 5, 6, 7, 8, 9, 10, 11, 0xFF, 0xFF, 0xFF, 0xFF},
       {0x112233, 0x010203, 0x000000, 0x040506, 0x08090A, 0xFFFFFF}},
      {"32-bit frame format",
       32,
       0xFF0000u,
       0xFF00u,
       0xFFu,
       1,
       1,
       4,
       {0x56, 0x34, 0x12, 0xAB},
       {0x123456, S, S, S, S, S}},
      {"smaller source fills its part only",
       24,
       0xFF0000u,
       0xFF00u,
       0xFFu,
       2,
       1,
       6,
       {1, 2, 3, 4, 5, 6},
       {0x030201, 0x060504, S, S, S, S}},
      {"larger source is cut to the surface",
       24,
       0xFF0000u,
       0xFF00u,
       0xFFu,
       4,
       3,
       12,
       {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
       {0x010101, 0x020202, 0x030303, 0x050505, 0x060606, 0x070707}},
      {"32-bit ten-bit channels keep their top eight bits", 32, 0x3FF00000u, 0xFFC00u, 0x3FFu, 1, 1, 4,
       {0x01, 0x00, 0xF8, 0x3F}, {0xFF8000, S, S, S, S, S}},
      {"32-bit five-bit channels scale to full range", 32, 0x7C00u, 0x3E0u, 0x1Fu, 1, 1, 4, {0x00, 0x7E, 0x00, 0x00},
       {0xFF8400, S, S, S, S, S}},
      {"16 bits is not converted", 16, 0xF800u, 0x7E0u, 0x1Fu, 1, 1, 2, {0xFF, 0xFF}, {S, S, S, S, S, S}},
      {"pitch shorter than a row is refused", 24, 0xFF0000u, 0xFF00u, 0xFFu, 2, 1, 3, {1, 2, 3, 4, 5, 6},
       {S, S, S, S, S, S}},
  };
  // clang-format on
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the table itself: too few bytes would let the load read past the vector. The last row
    // needs no padding, so the padded case needs 12 * 1 + 9 = 21 bytes.
    ASSERT_GE(c.bytes.size(), size_t(c.pitch) * size_t(c.height - 1) + size_t(c.width * c.bits / 8));
    const SurfaceObject s(ptc::surfaceCreate(3, 2, frame.get()));
    // The lock is held across the load, and the same pointer is used afterwards to read the
    // result.
    uint32_t* p = pixelsOf(s.get());
    // Pixels outside the common part, and all six when the input is refused, must still hold this
    // value.
    for (int i = 0; i < 6; ++i) p[i] = SENTINEL;
    const FormatObject format(ptc::formatCreate(c.bits, c.red, c.green, c.blue, 0u));
    // None of the formats here uses a palette, but the call takes one. It is a plain pointer, so
    // it is destroyed by hand.
    ptc::Palette* palette = ptc::paletteCreate();
    ptc::surfaceLoad(s.get(), c.bytes.data(), c.width, c.height, c.pitch, format.get(), palette);
    ptc::paletteDestroy(palette);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i], c.expected[size_t(i)]) << "pixel " << i;
    ptc::surfaceUnlock(s.get());
  }
}

// A frame-stepped clock stands in for the real one.
double fakeSeconds = 0.0;
// The clock source is a function without arguments, so the time it returns has to live in a
// variable outside it.
double fakeClock() { return fakeSeconds; }

class TimerTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Starting far from zero exposes a timer that returns the clock's reading instead of the time
    // elapsed.
    fakeSeconds = 1000.0;
    ptc::timerClockSource(fakeClock);
  }
  // The clock source is shared by all timers, so it is put back even after a failed test; later
  // tests would otherwise see time stand still.
  void TearDown() override { ptc::timerClockSource(nullptr); }
};

TEST_F(TimerTest, CountsSecondsOfTheClockSinceStartOrTheValueSet)
{
  ptc::Timer* a = ptc::timerCreate();
  ptc::Timer* b = ptc::timerCreate();
  EXPECT_EQ(ptc::timerTime(a), 0.0);  // not started yet

  ptc::timerStart(a);
  fakeSeconds += 0.25;
  // Starting b a quarter second after a shows that each timer keeps its own start: 2.25 against
  // 2.0 at the same moment.
  ptc::timerStart(b);
  fakeSeconds += 2.0;
  EXPECT_DOUBLE_EQ(ptc::timerTime(a), 2.25);
  EXPECT_DOUBLE_EQ(ptc::timerTime(b), 2.0);

  // Setting a running timer does not stop it. It counts on from the given value, so 1/64 second
  // later it reads 1/64.
  ptc::timerSet(a, 0.0);
  EXPECT_DOUBLE_EQ(ptc::timerTime(a), 0.0);
  fakeSeconds += 1.0 / 64.0;
  EXPECT_DOUBLE_EQ(ptc::timerTime(a), 1.0 / 64.0);

  ptc::timerSet(b, 10.0);
  fakeSeconds += 0.5;
  EXPECT_DOUBLE_EQ(ptc::timerTime(b), 10.5);
  ptc::timerDestroy(a);
  ptc::timerDestroy(b);
}

TEST_F(TimerTest, RealClockIsMonotonicWhenTheStandInIsRemoved)
{
  ptc::timerClockSource(nullptr);
  ptc::Timer* t = ptc::timerCreate();
  ptc::timerStart(t);
  double last = ptc::timerTime(t);
  EXPECT_GE(last, 0.0);
  for (int i = 0; i < 1000; ++i) {
    const double now = ptc::timerTime(t);
    // Equal readings are allowed, because two calls may fall within one tick of the clock.
    ASSERT_GE(now, last);
    last = now;
  }
  // A generous bound for a thousand reads, which still catches a raw clock value returned as
  // elapsed time.
  EXPECT_LT(last, 10.0);
  ptc::timerDestroy(t);
}

TEST(Error, KeepsItsMessage)
{
  ptc::Error* e = ptc::errorCreate("could not open console");
  EXPECT_STREQ(ptc::errorMessage(e), "could not open console");
  ptc::errorDestroy(e);
}

TEST(DynamicError, CopyMakesANewErrorWithTheSameMessage)
{
  const ptc::DynamicError original("could not load image");
  const ptc::DynamicError copy(original);
  EXPECT_STREQ(copy.message(), "could not load image");
  // Each object must hold an error of its own, so that the end of one leaves the other's message
  // intact.
  EXPECT_NE(copy.error(), original.error());

  ptc::DynamicError assigned("other");
  // The target already holds an error here, unlike in the copy above, and has to give it up for a
  // new one.
  assigned = original;
  EXPECT_STREQ(assigned.message(), "could not load image");
  EXPECT_NE(assigned.error(), original.error());
  EXPECT_STREQ(ptc::errorMessage(assigned.error()), "could not load image");

  const ptc::DynamicError& same = assigned;
  // An assignment that released the old error before copying the source would lose the message
  // here, as both are the same object.
  assigned = same;  // self-assignment keeps the error
  EXPECT_STREQ(assigned.message(), "could not load image");
}

TEST(DynamicError, ThrownAndCaughtByValueOutlivesTheThrower)
{
  try {
    try {
      throw ptc::DynamicError("could not create surface");
    } catch (const ptc::DynamicError& e) {
      // Throws a copy while the first exception is still being handled. The first is gone by the
      // time the outer handler runs, so a copy that merely shared its error would be left with a
      // dead message.
      throw ptc::DynamicError(e);
    }
  } catch (ptc::DynamicError e) {
    EXPECT_STREQ(e.message(), "could not create surface");
  }
}

}  // namespace
