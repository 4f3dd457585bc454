// Rules both drawing fillers share: the vertex order by screen y and the
// integer rows of a triangle's two parts.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "raster/fill_records.h"
#include "raster/fillers.h"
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

// A rectangle of pixels, rows [row0, row1) and columns [col0, col1).
struct PixelRect {
    int32_t row0, row1, col0, col1;
};

// A rectangle inside the fill view that holds every pixel either filler
// can write for the triangle; false when it holds none, or when the
// triangle is too large or too steep for a sure bound. Row k is drawn with
// the edges at y = k + 1, which lies within the y range of every edge it
// uses, so in exact arithmetic each span end lies between the x of the
// vertices. With every coordinate within ±2048 and every edge that has
// rows at most 256 pixels across per row, the rounding of the slopes and
// of the row steps (fewer than 4,400 of them) moves an end by less than
// half a pixel, and one pixel either side of the vertices' x is enough;
// two are kept.
constexpr float BOUND_COORD_MAX = 2048.0f;
constexpr float BOUND_SLOPE_MAX = 256.0f;
inline bool triangle_bounds(const TriangleRows& t, PixelRect& r) {
    const FillView& v = fill_view;
    const engine::Vertex& a = *t.v0;
    const engine::Vertex& b = *t.v1;
    const engine::Vertex& c = *t.v2;
    // NaN fails every comparison, and so every test below.
    auto inside = [](float f) { return f >= -BOUND_COORD_MAX && f <= BOUND_COORD_MAX; };
    if (!inside(a.view_x) || !inside(b.view_x) || !inside(c.view_x) || !inside(a.view_y) ||
        !inside(b.view_y) || !inside(c.view_y)) {
        return false;
    }
    auto tame = [](const engine::Vertex& s, const engine::Vertex& e) {
        return std::fabs(e.view_x - s.view_x) <= BOUND_SLOPE_MAX * (e.view_y - s.view_y);
    };
    if (!tame(a, c) || (t.y1 > t.y0 && !tame(a, b)) || (t.y2 > t.y1 && !tame(b, c))) return false;
    float lo = std::min({a.view_x, b.view_x, c.view_x});
    float hi = std::max({a.view_x, b.view_x, c.view_x});
    r.row0 = std::max(t.y0, v.row0);
    r.row1 = std::min(t.y2, v.row1);
    r.col0 = std::max(int32_t(std::floor(lo)) - 2, v.col0);
    r.col1 = std::min(int32_t(std::ceil(hi)) + 2, v.col1);
    return r.row0 < r.row1 && r.col0 < r.col1;
}

}  // namespace raster
