// Reciprocals 1/n for n = 1..17, for the textured filler's short segments.
#pragma once

#include <array>
#include <cstdint>

namespace raster {

// Entry i holds 1 / (i + 1): the reciprocal of n is entry n − 1.
constexpr uint32_t RECIPROCAL_ENTRIES = 17;
extern std::array<float, RECIPROCAL_ENTRIES> reciprocal_table;

void build_reciprocal_table();

// 1/n for n = 1..17.
inline float reciprocal(uint32_t n) { return reciprocal_table[n - 1]; }

}  // namespace raster
