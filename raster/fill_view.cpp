// The view rectangle of the fillers, the clipper and the segment drawer.
#include <algorithm>
#include <cmath>

#include "raster/fillers.h"
#include "raster/saturate.h"

namespace raster {

uint64_t pixels_filled = 0;

FillView fill_view = {0.0f, float(FRAME_WIDTH), 0.0f, float(FRAME_HEIGHT), 0, FRAME_WIDTH, 0, FRAME_HEIGHT};

void set_fill_view(const std::array<float, 4>& r) {
    FillView& v = fill_view;
    v.xmin = r[0];
    v.xmax = r[1];
    v.ymin = r[2];
    v.ymax = r[3];
    // Whatever the floats, the writable rectangle stays inside the frame.
    v.col0 = std::clamp(trunc_i32(std::floor(r[0])), 0, FRAME_WIDTH);
    v.col1 = std::clamp(trunc_i32(std::floor(r[1])), v.col0, FRAME_WIDTH);
    v.row0 = std::clamp(trunc_i32(std::floor(r[2])), 0, FRAME_HEIGHT);
    v.row1 = std::clamp(trunc_i32(std::floor(r[3])), v.row0, FRAME_HEIGHT);
}

}  // namespace raster
