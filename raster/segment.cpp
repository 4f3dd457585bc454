// The segment drawer: a one-pixel line in one colour, clipped to the view.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "raster/coverage.h"
#include "raster/fillers.h"
#include "raster/saturate.h"

namespace raster {

namespace {

// Liang–Barsky: narrows [t0, t1] to where p + t·d keeps q + t·dq ≥ 0 for
// one side; false when nothing is left.
bool clip_side(float dq, float q, float& t0, float& t1) {
    if (dq == 0.0f) return q >= 0.0f;
    float t = -q / dq;
    if (dq > 0.0f) {
        t0 = std::max(t0, t);
    } else {
        t1 = std::min(t1, t);
    }
    return t0 <= t1;
}

}  // namespace

void draw_line_segment(float x0, float y0, float x1, float y1, uint32_t* frame) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    const FillView& v = fill_view;
    if (v.col1 <= v.col0 || v.row1 <= v.row0) return;
    float dx = x1 - x0, dy = y1 - y0;
    float t0 = 0.0f, t1 = 1.0f;
    if (!clip_side(dx, x0 - v.xmin, t0, t1) || !clip_side(-dx, v.xmax - x0, t0, t1) ||
        !clip_side(dy, y0 - v.ymin, t0, t1) || !clip_side(-dy, v.ymax - y0, t0, t1)) {
        return;
    }
    // The clipped ends, as pixels inside the writable rectangle; every
    // pixel between two of them is inside too.
    auto column = [&v](float x) { return std::clamp(trunc_i32(x), v.col0, v.col1 - 1); };
    auto row = [&v](float y) { return std::clamp(trunc_i32(y), v.row0, v.row1 - 1); };
    int32_t ax = column(x0 + t0 * dx), ay = row(y0 + t0 * dy);
    int32_t bx = column(x0 + t1 * dx), by = row(y0 + t1 * dy);

    // Bresenham between the two pixels.
    int32_t sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
    int32_t ex = std::abs(bx - ax), ey = -std::abs(by - ay);
    int32_t err = ex + ey;
    for (;;) {
        if (!coverage.on) {
            frame[ay * FRAME_WIDTH + ax] = SEGMENT_COLOUR;
        } else {
            // A line meets each of its pixels once.
            uint64_t& word = coverage.rows[ay][ax >> 6];
            uint64_t bit = uint64_t(1) << (ax & 63);
            if ((word & bit) == 0) frame[ay * FRAME_WIDTH + ax] = SEGMENT_COLOUR;
            word |= bit;
        }
        if (ax == bx && ay == by) break;
        int32_t e2 = 2 * err;
        if (e2 >= ey) {
            err += ey;
            ax += sx;
        }
        if (e2 <= ex) {
            err += ex;
            ay += sy;
        }
    }
}

}  // namespace raster
