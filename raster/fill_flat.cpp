// The flat-colour triangle filler (16.16 edges, one colour), and the filler
// that draws nothing.
#include <algorithm>

#include "raster/coverage.h"
#include "raster/fill_rules.h"
#include "raster/fillers.h"

namespace raster {

namespace {

// An edge's x at the current row and its slope, 16.16; both wrap on purpose.
struct FixedEdge {
    uint32_t x;
    uint32_t dx;
    float slope;  // dx/dy as a float, for the choice of left and right
};

// The edge from s to e, with its x where it meets the line y = row.
FixedEdge edge_at(const engine::Vertex& s, const engine::Vertex& e, int32_t row) {
    float slope = (e.view_x - s.view_x) / (e.view_y - s.view_y);
    float x = s.view_x + (float(row) - s.view_y) * slope;
    return {uint32_t(fixed16(x)), uint32_t(fixed16(slope)), slope};
}

void advance(FixedEdge& e, int64_t rows) {
    e.x += uint32_t(uint64_t(rows) * uint64_t(int64_t(int32_t(e.dx))));
}

// Rows first .. last − 1 of one part. The edges hold x at y = first; each
// row first steps them, so row k is drawn with x at y = k + 1. Rows and
// span ends are clamped to the fill view; the edges end at y = last.
void fill_rows(FixedEdge& left, FixedEdge& right, int32_t first, int32_t last, uint32_t colour,
               uint32_t* frame) {
    const FillView& v = fill_view;
    int32_t begin = std::clamp(v.row0, first, last);
    int32_t end = std::clamp(v.row1, begin, last);
    advance(left, int64_t(begin) - first);
    advance(right, int64_t(begin) - first);
    for (int32_t k = begin; k < end; ++k) {
        left.x += left.dx;
        right.x += right.dx;
        // The integer part rounds toward minus infinity.
        int32_t xl = std::max(int32_t(left.x) >> 16, v.col0);
        int32_t xr = std::min(int32_t(right.x) >> 16, v.col1);
        if (xr > xl) {
            uint32_t* row = frame + k * FRAME_WIDTH;
            if (!coverage.on) {
                pixels_filled += uint32_t(xr - xl);
                std::fill(row + xl, row + xr, colour);
            } else {
                for_each_open_run(k, xl, xr, [&](int32_t a, int32_t b) {
                    pixels_filled += uint32_t(b - a);
                    std::fill(row + a, row + b, colour);
                });
                cover(k, xl, xr);
            }
        }
    }
    advance(left, int64_t(last) - end);
    advance(right, int64_t(last) - end);
}

}  // namespace

void fill_flat_triangle(const engine::Vertex& a, const engine::Vertex& b, const engine::Vertex& c,
                        const engine::FillContext& context) {
    TriangleRows t;
    if (!triangle_rows(a, b, c, t)) return;
    if (coverage.on) {
        PixelRect r;
        if (triangle_bounds(t, r) && rect_covered(r.row0, r.row1, r.col0, r.col1)) return;
    }
    FixedEdge longe = edge_at(*t.v0, *t.v2, t.y0);
    if (t.y1 > t.y0) {
        FixedEdge upper = edge_at(*t.v0, *t.v1, t.y0);
        if (upper.slope - longe.slope < 0.0f) {
            fill_rows(upper, longe, t.y0, t.y1, context.colour, context.frame);
        } else {
            fill_rows(longe, upper, t.y0, t.y1, context.colour, context.frame);
        }
    }
    if (t.y2 > t.y1) {
        FixedEdge lower = edge_at(*t.v1, *t.v2, t.y1);
        if (lower.slope < longe.slope) {
            fill_rows(longe, lower, t.y1, t.y2, context.colour, context.frame);
        } else {
            fill_rows(lower, longe, t.y1, t.y2, context.colour, context.frame);
        }
    }
}

void fill_nothing(const engine::Vertex&, const engine::Vertex&, const engine::Vertex&,
                  const engine::FillContext&) {}

}  // namespace raster
