// Reciprocals 1/n for the textured filler's short segments.
#include "raster/reciprocals.h"

namespace raster {

std::array<float, RECIPROCAL_ENTRIES> reciprocal_table;

void build_reciprocal_table() {
    for (uint32_t i = 0; i < RECIPROCAL_ENTRIES; ++i) reciprocal_table[i] = 1.0f / float(i + 1);
}

}  // namespace raster
