// Sample values of the lookup tables and the motion curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tables/curves.h"
#include "tables/tables.h"

namespace {

// Checks the lookup tables and the motion curves against fixed numbers. The table cases share a
// fixture that gives the inverse distance table its memory and calls buildTables once, before the
// first of them; they then only read the global tables, so their order does not matter. The motion
// curve cases call motionCurve without that set-up.
class TablesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    storage = new std::vector<int32_t>(INV_DIST_SIDE * INV_DIST_SIDE);
    // Must point at the full square before buildTables runs, which fills it through this pointer.
    invDistTable = storage->data();
    buildTables();
  }
  static void TearDownTestSuite()
  {
    delete storage;
    // The vector owned the memory, so the global would otherwise dangle after the suite.
    invDistTable = nullptr;
  }
  static std::vector<int32_t>* storage;
};
std::vector<int32_t>* TablesTest::storage = nullptr;

struct Entry {
  const int32_t* table;
  const char* name;
  int index;
  int32_t value;
};

// An index is a tenth of a degree: 900 is a quarter turn. Fractions are cut toward zero, so sin at
// 3599 is -0.0017453 x 65536 = -114.38, kept as -114.
TEST_F(TablesTest, AngleTableSamples)
{
  // clang-format off
  const Entry entries[] = {
      {cosTable, "cos", 0, 65535},      {cosTable, "cos", 450, 46340},   {cosTable, "cos", 900, 0},
      {cosTable, "cos", 1800, -65536},  {cosTable, "cos", 2700, 0},      {cosTable, "cos", 3599, 65535},
      {sinTable, "sin", 0, 0},          {sinTable, "sin", 450, 46340},   {sinTable, "sin", 900, 65535},
      {sinTable, "sin", 1800, 0},       {sinTable, "sin", 2700, -65536}, {sinTable, "sin", 3599, -114},
      {warpTable, "warp", 0, 1439},     {warpTable, "warp", 1, 1437},    {warpTable, "warp", 900, 1799},
      {warpTable, "warp", 1800, 2159},  {warpTable, "warp", 2700, 1799}, {warpTable, "warp", 2333, 943},
      {warpTable, "warp", 3053, 2655},  {pulseTable, "pulse", 0, 0},     {pulseTable, "pulse", 900, 32768},
      {pulseTable, "pulse", 1800, 65535}, {pulseTable, "pulse", 2700, 32768}, {pulseTable, "pulse", 3599, 0},
  };
  // clang-format on
  for (const Entry& e : entries) EXPECT_EQ(e.table[e.index], e.value) << e.name << "Table[" << e.index << "]";
}

TEST_F(TablesTest, AngleTableRanges)
{
  EXPECT_EQ(*std::max_element(cosTable, cosTable + ANGLE_STEPS), 65535);
  EXPECT_EQ(*std::min_element(cosTable, cosTable + ANGLE_STEPS), -65536);
  EXPECT_EQ(*std::max_element(sinTable, sinTable + ANGLE_STEPS), 65535);
  EXPECT_EQ(*std::min_element(sinTable, sinTable + ANGLE_STEPS), -65536);
  // First occurrences: the extremes are flat over a few entries.
  const int32_t* lowest = std::min_element(warpTable, warpTable + ANGLE_STEPS);
  const int32_t* highest = std::max_element(warpTable, warpTable + ANGLE_STEPS);
  EXPECT_EQ(*lowest, 943);
  EXPECT_EQ(lowest - warpTable, 2333);
  EXPECT_EQ(*highest, 2655);
  EXPECT_EQ(highest - warpTable, 3053);
  // Unlike max_element, minmax_element gives the last of equal maxima, so only the values are
  // compared here, not positions.
  const auto pulse = std::minmax_element(pulseTable, pulseTable + ANGLE_STEPS);
  EXPECT_EQ(*pulse.first, 0);
  EXPECT_EQ(*pulse.second, 65535);
}

// Entries follow 741455 / sqrt(k² + l²), cut to an integer: (3, 4) lies at distance 5 and gives
// 148291. (0, 0) would divide by zero and holds the value for distance 1.
TEST_F(TablesTest, InverseDistanceSamples)
{
  const struct {
    int k, l;
    int32_t value;
  } entries[] = {{0, 0, 741455}, {0, 1, 741455}, {1, 0, 741455}, {1, 1, 524288},
                 {0, 2, 370727}, {3, 4, 148291}, {0, 511, 1450}, {511, 511, 1026}};
  for (const auto& e : entries)
    EXPECT_EQ(invDistTable[e.k * INV_DIST_SIDE + e.l], e.value) << "(" << e.k << ", " << e.l << ")";
}

TEST(MotionCurve, Samples)
{
  // A tolerance of 0 demands the exact double; 5e-6 is half a unit of the fifth decimal, to which
  // those values are written.
  const struct {
    double t;
    int k;
    double value;
    double tolerance;
    // clang-format off
  } cases[] = {
      {0, 8, 138.0, 0},       {0, 9, 212.0, 0},       {0, 7, 2.0, 0},         {0, 6, 0.0, 0},
      {0, 0, -1.46853, 0},    {1, 8, 129.85714, 5e-6}, {1, 9, 213.92857, 5e-6}, {7, 4, 6.04864, 5e-6},
      {7, 5, 6.06492, 5e-6},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_NEAR(motionCurve(c.t, c.k), c.value, c.tolerance) << "motionCurve(" << c.t << ", " << c.k << ")";
}

TEST(MotionCurve, BlobCurvesStayAboveLimitOverTheGlowField)
{
  // Dividing an integer step keeps rounding errors from adding up and makes the last sample
  // exactly t = 7.
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i <= 7000; ++i)
      EXPECT_GT(motionCurve(i / 1000.0, k), -44.5) << "curve " << k << " at t = " << i / 1000.0;
}

}  // namespace
