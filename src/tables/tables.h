// Lookup tables of the effects: sine and cosine, the warp wave, the light
// pulse and the inverse-distance field. buildTables() fills all five once at
// start-up; afterwards they are only read.
#pragma once

#include <cstddef>
#include <cstdint>

// An angle is an index 0..3599, one step a tenth of a degree. Callers reduce
// their angles into range themselves.
inline constexpr int ANGLE_STEPS = 3600;

// 16.16 cosine and sine, T(f(a) * 65536 - 0.5): range -65536..65535.
extern int32_t cosTable[ANGLE_STEPS];
extern int32_t sinTable[ANGLE_STEPS];
// Angle offsets 943..2655 swinging about 1800, for the warped rotozoom.
extern int32_t warpTable[ANGLE_STEPS];
// Raised cosine 0..65535: 0 at index 0, 65535 at 1800.
extern int32_t pulseTable[ANGLE_STEPS];

// Inverse distance: entry (k, l) at k * 512 + l is T(65536 / sqrt((k*k + l*l) / 128)),
// 65536 at distance sqrt(128); entry (0, 0) takes the value of distance 1.
inline constexpr int INV_DIST_SIDE = 512;
inline constexpr std::size_t INV_DIST_BYTES = std::size_t{INV_DIST_SIDE} * INV_DIST_SIDE * 4;  // 0x100000
// Heap block of INV_DIST_BYTES that the demo data allocates before buildTables().
extern int32_t* invDistTable;

// Fills the four angle tables and invDistTable, which must exist.
void buildTables();
