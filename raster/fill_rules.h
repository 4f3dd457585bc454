// Rules both drawing fillers share: the vertex order by screen y and the
// integer rows of a triangle's two parts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "raster/fill_records.h"
#include "raster/saturate.h"

namespace raster {

struct TriangleRows {
    const engine::Vertex* v0;  // top
    const engine::Vertex* v1;
    const engine::Vertex* v2;  // bottom
    int32_t y0, y1, y2;        // trunc of the screen y; upper part y0..y1−1, lower y1..y2−1
};

// Sorts by screen y with the exchanges of the original sequence (ties
// exchange too). False when nothing is to be drawn (all rows equal, or the
// rows out of order as NaN coordinates leave them).
inline bool triangle_rows(const engine::Vertex& a, const engine::Vertex& b, const engine::Vertex& c,
                          TriangleRows& t) {
    const engine::Vertex* v0 = &a;
    const engine::Vertex* v1 = &b;
    const engine::Vertex* v2 = &c;
    if (v1->view_y >= v2->view_y) std::swap(v1, v2);
    if (v0->view_y >= v1->view_y) {
        std::swap(v0, v1);
        if (v1->view_y >= v2->view_y) std::swap(v1, v2);
    }
    t.v0 = v0;
    t.v1 = v1;
    t.v2 = v2;
    t.y0 = trunc_i32(v0->view_y);
    t.y2 = trunc_i32(v2->view_y);
    if (t.y2 <= t.y0) return false;
    t.y1 = std::clamp(trunc_i32(v1->view_y), t.y0, t.y2);
    return true;
}

}  // namespace raster
