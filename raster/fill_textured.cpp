// The perspective-correct textured filler: w, S·w, T·w and light·w are
// linear on the screen; a true perspective point every 16 pixels, 16.16
// steps between them, texels through the texture's shading table.
#include <algorithm>

#include "raster/fill_rules.h"
#include "raster/fillers.h"
#include "raster/reciprocals.h"

namespace raster {

namespace {

// The four interpolants: w = 1/z, S·w, T·w, light·w.
struct Interp {
    float w, sw, tw, lw;
};

Interp operator+(const Interp& a, const Interp& b) { return {a.w + b.w, a.sw + b.sw, a.tw + b.tw, a.lw + b.lw}; }
Interp operator-(const Interp& a, const Interp& b) { return {a.w - b.w, a.sw - b.sw, a.tw - b.tw, a.lw - b.lw}; }
Interp operator*(const Interp& a, float f) { return {a.w * f, a.sw * f, a.tw * f, a.lw * f}; }
Interp operator/(const Interp& a, float f) { return {a.w / f, a.sw / f, a.tw / f, a.lw / f}; }

Interp interpolants(const engine::Vertex& v, const engine::FillContext& c) {
    float w = v.inverse_z;
    return {w, v.u * c.u_scale * w, v.v * c.v_scale * w, v.light * w};
}

// An edge at the current row: x and its slope, and the interpolants'
// y-derivatives with their value at the part's first row (used when the
// edge is on the left).
struct Edge {
    float x;
    float dxdy;
    Interp dqdy;
    Interp q_start;
};

Edge edge_at(const engine::Vertex& s, const engine::Vertex& e, int32_t row, const engine::FillContext& c) {
    float dy = e.view_y - s.view_y;
    float from_start = float(row) - s.view_y;
    Interp qs = interpolants(s, c);
    Edge edge;
    edge.dxdy = (e.view_x - s.view_x) / dy;
    edge.x = s.view_x + from_start * edge.dxdy;
    edge.dqdy = (interpolants(e, c) - qs) / dy;
    edge.q_start = qs + edge.dqdy * from_start;
    return edge;
}

// A perspective point: S, T and light in 16.16.
struct Point {
    int32_t s, t, l;
};

// The point at q. Where w is not negative (the point lies at or behind the
// eye, as a point just past a grazing face's edge may) or a value does not
// fit 16.16, the previous point stands in: that segment gets a zero step.
[[gnu::always_inline]] inline Point perspective_point(const Interp& q, const Point& previous) {
    if (!(q.w < 0.0f)) return previous;
    float z = 1.0f / q.w;
    float s = q.sw * z * 65536.0f;
    float t = q.tw * z * 65536.0f;
    float l = q.lw * z * 65536.0f;
    if (!fits_i32(s) || !fits_i32(t) || !fits_i32(l)) return previous;
    return {int32_t(s), int32_t(t), int32_t(l)};
}

// The running values of a span: S and T 16.16, light with 8 fraction bits.
// They wrap on purpose; texture positions wrap every 256 texels.
struct Runner {
    uint32_t s, t, l;
    uint32_t ds, dt, dl;
};

void start_at(Runner& r, const Point& p) {
    r.s = uint32_t(p.s);
    r.t = uint32_t(p.t);
    r.l = uint32_t(p.l >> 8);
}

// `count` pixels from dst. The light level of a pixel is the integer part
// of l, saturated at 0 and 255 instead of wrapping; a segment whose levels
// all lie inside (the usual case) skips the saturation.
[[gnu::always_inline]] inline void draw_pixels(uint32_t* dst, uint32_t count, Runner& run,
                                               const engine::FillContext& c) {
    uint32_t s = run.s, t = run.t, l = run.l;
    const uint32_t ds = run.ds, dt = run.dt, dl = run.dl;
    const uint8_t* image = c.image;
    const uint32_t* shade = c.shade;
    int64_t l_last = int64_t(int32_t(l)) + int64_t(int32_t(dl)) * (count - 1);
    bool inside = int32_t(l) >= 0 && int32_t(l) <= 0xFFFF && l_last >= 0 && l_last <= 0xFFFF;
    if (inside) {
#pragma GCC unroll 16
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t texel = image[((t >> 8) & 0xFF00u) | ((s >> 16) & 0xFFu)];
            dst[i] = shade[(l & 0xFF00u) | texel];
            s += ds;
            t += dt;
            l += dl;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t texel = image[((t >> 8) & 0xFF00u) | ((s >> 16) & 0xFFu)];
            uint32_t level = uint32_t(std::clamp(int32_t(l) >> 8, 0, 255));
            dst[i] = shade[(level << 8) | texel];
            s += ds;
            t += dt;
            l += dl;
        }
    }
    run.s = s;
    run.t = t;
    run.l = l;
}

// n pixels from dst; q holds the interpolants at the first pixel, g their
// step per pixel. A short segment of n mod 16 pixels comes first, then
// segments of 16, with a perspective point at every segment end. Each end
// point is computed one segment ahead, so that its divide overlaps the
// pixels of the segment before.
void draw_span(uint32_t* dst, uint32_t n, Interp q, const Interp& g, const Interp& g16,
               const engine::FillContext& c) {
    uint32_t r = n & 15u;
    uint32_t segments = n >> 4;
    Point p = perspective_point(q, Point{0, 0, 0});
    Runner run;
    start_at(run, p);
    q = q + (r != 0 ? g * float(r) : g16);
    Point e = perspective_point(q, p);
    if (r != 0) {
        float inv = reciprocal(r);
        // Differences of 16.16 values in 64 bits.
        run.ds = uint32_t(int64_t(float(int64_t(e.s) - p.s) * inv));
        run.dt = uint32_t(int64_t(float(int64_t(e.t) - p.t) * inv));
        run.dl = uint32_t(int64_t(float(int64_t(e.l) - p.l) * inv) >> 8);
        Point next = e;
        if (segments != 0) {
            q = q + g16;
            next = perspective_point(q, e);
        }
        draw_pixels(dst, r, run, c);
        dst += r;
        p = e;
        e = next;
    }
    for (uint32_t b = 0; b < segments; ++b) {
        // Only the span's first full segment starts exactly on its point;
        // the later ones go on from where the previous one ended.
        if (b == 0) start_at(run, p);
        run.ds = uint32_t((int64_t(e.s) - p.s) >> 4);
        run.dt = uint32_t((int64_t(e.t) - p.t) >> 4);
        run.dl = uint32_t((int64_t(e.l) - p.l) >> 12);
        Point next = e;
        if (b + 1 < segments) {
            q = q + g16;
            next = perspective_point(q, e);
        }
        draw_pixels(dst, 16, run, c);
        dst += 16;
        p = e;
        e = next;
    }
}

struct Gradients {
    Interp g;     // per pixel
    Interp g16;   // per 16 pixels
};

Gradients gradients(const Edge& left, const Edge& right) {
    float dx = right.dxdy - left.dxdy;
    Interp g = (right.dqdy - left.dqdy) / dx;
    return {g, g * 16.0f};
}

// Rows first .. last − 1 of one part, as the flat filler steps them (row k
// with the edges at y = k + 1). The interpolants of a row come afresh from
// the left edge's start values and the row counter; `counter` is 1.0 at the
// row where `left` became the left edge.
void fill_rows(Edge& left, Edge& right, float& counter, int32_t first, int32_t last, const Gradients& gr,
               const engine::FillContext& c) {
    const FillView& v = fill_view;
    int32_t begin = std::clamp(v.row0, first, last);
    int32_t end = std::clamp(v.row1, begin, last);
    if (begin > first) {
        float skipped = float(int64_t(begin) - first);
        left.x += left.dxdy * skipped;
        right.x += right.dxdy * skipped;
        counter += skipped;
    }
    for (int32_t k = begin; k < end; ++k) {
        left.x += left.dxdy;
        right.x += right.dxdy;
        int32_t xl = trunc_i32(left.x);
        int32_t xr = trunc_i32(right.x);
        // Pixel (c, k) takes its values from the point (c + 1, k + 1).
        float pre = float(xl) - left.x + 1.0f;
        Interp q = left.q_start + left.dqdy * counter + gr.g * pre;
        counter += 1.0f;
        if (xl < v.col0) {
            q = q + gr.g * float(int64_t(v.col0) - xl);
            xl = v.col0;
        }
        xr = std::min(xr, v.col1);
        if (xr > xl) {
            pixels_filled += uint32_t(xr - xl);
            draw_span(c.frame + k * FRAME_WIDTH + xl, uint32_t(xr - xl), q, gr.g, gr.g16, c);
        }
    }
    if (last > end) {
        float rest = float(int64_t(last) - end);
        left.x += left.dxdy * rest;
        right.x += right.dxdy * rest;
        counter += rest;
    }
}

}  // namespace

void fill_textured_triangle(const engine::Vertex& a, const engine::Vertex& b, const engine::Vertex& c,
                            const engine::FillContext& context) {
    TriangleRows t;
    if (!triangle_rows(a, b, c, t)) return;
    Edge longe = edge_at(*t.v0, *t.v2, t.y0, context);
    float long_counter = 1.0f;
    bool upper = t.y1 > t.y0;
    bool lower = t.y2 > t.y1;
    Edge upper_edge{}, lower_edge{};
    if (upper) upper_edge = edge_at(*t.v0, *t.v1, t.y0, context);
    if (lower) lower_edge = edge_at(*t.v1, *t.v2, t.y1, context);

    // The horizontal gradients come once from the upper part's edges, or
    // from the lower part's when the upper part is empty.
    bool upper_short_left = upper && upper_edge.dxdy - longe.dxdy < 0.0f;
    bool lower_long_left = lower && lower_edge.dxdy < longe.dxdy;
    Gradients gr;
    if (upper) {
        gr = upper_short_left ? gradients(upper_edge, longe) : gradients(longe, upper_edge);
    } else {
        gr = lower_long_left ? gradients(longe, lower_edge) : gradients(lower_edge, longe);
    }

    if (upper) {
        if (upper_short_left) {
            float counter = 1.0f;
            fill_rows(upper_edge, longe, counter, t.y0, t.y1, gr, context);
        } else {
            fill_rows(longe, upper_edge, long_counter, t.y0, t.y1, gr, context);
        }
    }
    if (lower) {
        // A long edge that stays on the left keeps its start values and
        // row counter from the upper part.
        if (lower_long_left) {
            if (upper_short_left) {
                // Only degenerate input turns the long edge from right to left.
                longe.q_start = interpolants(*t.v0, context) + longe.dqdy * (float(t.y1) - t.v0->view_y);
                long_counter = 1.0f;
            }
            fill_rows(longe, lower_edge, long_counter, t.y1, t.y2, gr, context);
        } else {
            float counter = 1.0f;
            fill_rows(lower_edge, longe, counter, t.y1, t.y2, gr, context);
        }
    }
}

}  // namespace raster
