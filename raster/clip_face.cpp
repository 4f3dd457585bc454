// The 2D clipper: a triangle cut to the view rectangle and drawn as a fan.
#include <cmath>
#include <utility>

#include "raster/coverage.h"
#include "raster/fillers.h"

namespace raster {

namespace {

using engine::Vertex;

struct ClipList {
    const Vertex* v[CLIP_LIST_ENTRIES];
    uint32_t count;
};

// One boundary: the outcode bit of the vertices beyond it, the axis it cuts
// (y for the first two passes, x for the last two) and its coordinate.
struct Boundary {
    uint32_t bit;
    bool y_axis;
    float c;
};

float axis(const Vertex& v, bool y_axis) { return y_axis ? v.view_y : v.view_x; }

// The vertex where the edge p → q meets the boundary. Texture coordinates
// and light are interpolated as q·w, which is linear on the screen.
void cut(const Vertex& p, const Vertex& q, const Boundary& b, Vertex& n) {
    float t = (b.c - axis(p, b.y_axis)) / (axis(q, b.y_axis) - axis(p, b.y_axis));
    n = Vertex{};
    if (b.y_axis) {
        n.view_y = b.c;
        n.view_x = p.view_x + t * (q.view_x - p.view_x);
    } else {
        n.view_x = b.c;
        n.view_y = p.view_y + t * (q.view_y - p.view_y);
    }
    float w = p.inverse_z + t * (q.inverse_z - p.inverse_z);
    n.inverse_z = w;
    n.u = (p.u * p.inverse_z + t * (q.u * q.inverse_z - p.u * p.inverse_z)) / w;
    n.v = (p.v * p.inverse_z + t * (q.v * q.inverse_z - p.v * p.inverse_z)) / w;
    n.light = (p.light * p.inverse_z + t * (q.light * q.inverse_z - p.light * p.inverse_z)) / w;
    // After a y pass the vertex may still lie beyond a side; after an x
    // pass it is inside.
    if (b.y_axis) {
        const FillView& v = fill_view;
        if (std::signbit(n.view_x - v.xmin)) n.flags |= engine::VTX_OUT_LEFT;
        if (std::signbit(v.xmax - n.view_x)) n.flags |= engine::VTX_OUT_RIGHT;
    }
}

}  // namespace

void clip_face_to_view(const Vertex& a, const Vertex& b, const Vertex& c, Filler filler,
                       const engine::FillContext& context, std::span<Vertex> scratch) {
    const FillView& v = fill_view;
    const Boundary boundaries[4] = {
        {engine::VTX_OUT_ABOVE, true, v.ymin},
        {engine::VTX_OUT_BELOW, true, v.ymax},
        {engine::VTX_OUT_LEFT, false, v.xmin},
        {engine::VTX_OUT_RIGHT, false, v.xmax},
    };
    ClipList lists[2];
    ClipList* in = &lists[0];
    ClipList* out = &lists[1];
    in->v[0] = &a;
    in->v[1] = &b;
    in->v[2] = &c;
    in->v[3] = &a;
    in->count = 3;
    size_t used = 0;

    for (const Boundary& bound : boundaries) {
        out->count = 0;
        for (uint32_t i = 0; i < in->count; ++i) {
            const Vertex& p = *in->v[i];
            const Vertex& q = *in->v[i + 1];
            bool p_out = (p.flags & bound.bit) != 0;
            bool q_out = (q.flags & bound.bit) != 0;
            // Room for this edge's two vertices and the closing repeat.
            if (out->count + 3 > CLIP_LIST_ENTRIES) return;
            if (!p_out) out->v[out->count++] = &p;
            if (p_out != q_out) {
                if (used == scratch.size()) return;
                Vertex& n = scratch[used++];
                cut(p, q, bound, n);
                out->v[out->count++] = &n;
            }
        }
        if (out->count < 3) return;
        out->v[out->count] = out->v[0];
        std::swap(in, out);
    }
    // Neighbours of the fan may share a pixel on their common edge; the
    // later one owns it, so a near-to-far pass draws the fan backwards.
    if (!coverage.on) {
        for (uint32_t i = 1; i + 1 < in->count; ++i) filler(*in->v[0], *in->v[i], *in->v[i + 1], context);
    } else {
        for (uint32_t i = in->count - 2; i >= 1; --i) filler(*in->v[0], *in->v[i], *in->v[i + 1], context);
    }
}

}  // namespace raster
