// Mesh building: points, oriented triangles, grids and boxes.
#include "mesh.h"

#include <cstdio>
#include <cstdlib>

namespace scenebuild {

// Points are appended and then named by 16-bit index, so a triangle's points must exist before it
// is added. Quads, grids and boxes all come down to add_triangle_along, which picks the winding
// from a wanted normal and gives the face the mesh's current texture; append instead keeps the
// textures of the faces it copies. A full mesh or a triangle without area ends the program.
uint16_t Mesh::add_point(V3 p, double s, double t) {
    if (points.size() >= 65535) {
        std::fprintf(stderr, "scenebuild: %s has too many points\n", name.c_str());
        std::exit(1);
    }
    points.push_back({p, s, t});
    return static_cast<uint16_t>(points.size() - 1);
}

void Mesh::add_triangle_along(uint16_t a, uint16_t b, uint16_t c, V3 normal) {
    V3 pa = points[a].p, pb = points[b].p, pc = points[c].p;
    V3 n = cross(pb - pa, pc - pa);
    // The cross product's length is twice the area; near zero there is no normal to orient, as
    // with repeated or collinear points.
    if (length(n) < 1e-9) {
        std::fprintf(stderr, "scenebuild: %s: degenerate triangle\n", name.c_str());
        std::exit(1);
    }
    // Swapping two corners reverses the normal: (0,0), (0,1), (1,0) gives z = -1, so for an upward
    // normal the last two change places.
    if (dot(n, normal) < 0) std::swap(b, c);
    faces.push_back({a, b, c, texture});
}

void Mesh::add_triangle_facing(uint16_t a, uint16_t b, uint16_t c, V3 toward) {
    V3 centre = (points[a].p + points[b].p + points[c].p) * (1.0 / 3.0);
    add_triangle_along(a, b, c, toward - centre);
}

void Mesh::add_quad_along(uint16_t a, uint16_t b, uint16_t c, uint16_t d, V3 normal) {
    // Both triangles share the diagonal a-c, so the corner a caller starts from decides how the
    // quad is split.
    add_triangle_along(a, b, c, normal);
    add_triangle_along(a, c, d, normal);
}

void Mesh::append(const Mesh& other) {
    // Taken before the points are copied: with 10 points here, the other mesh's index 3 becomes
    // 13.
    uint16_t base = static_cast<uint16_t>(points.size());
    for (const Point& p : other.points) add_point(p.p, p.s, p.t);
    for (Triangle f : other.faces) {
        faces.push_back({static_cast<uint16_t>(f.a + base), static_cast<uint16_t>(f.b + base),
                         static_cast<uint16_t>(f.c + base), f.texture});
    }
}

void add_grid(Mesh& m, V3 p00, V3 p10, V3 p01, V3 p11, int nu, int nv, V3 normal, double s0, double t0,
              double s1, double t1) {
    std::vector<uint16_t> id((nu + 1) * (nv + 1));
    for (int j = 0; j <= nv; ++j) {
        double fv = double(j) / nv;
        for (int i = 0; i <= nu; ++i) {
            double fu = double(i) / nu;
            V3 p = lerp(lerp(p00, p10, fu), lerp(p01, p11, fu), fv);
            id[j * (nu + 1) + i] = m.add_point(p, s0 + (s1 - s0) * fu, t0 + (t1 - t0) * fv);
        }
    }
    for (int j = 0; j < nv; ++j) {
        for (int i = 0; i < nu; ++i) {
            // Rows hold nu + 1 points, so with nu = 2 the first cell is 0, 1, 4, 3, in order
            // around it.
            uint16_t a = id[j * (nu + 1) + i], b = id[j * (nu + 1) + i + 1];
            uint16_t c = id[(j + 1) * (nu + 1) + i + 1], d = id[(j + 1) * (nu + 1) + i];
            m.add_quad_along(a, b, c, d, normal);
        }
    }
}

void add_box(Mesh& m, V3 centre, V3 axis_u, V3 axis_v, V3 axis_w, V3 half, double density, double s_offset) {
    V3 axes[3] = {normalized(axis_u) * half.x, normalized(axis_v) * half.y, normalized(axis_w) * half.z};
    double extent[3] = {half.x, half.y, half.z};
    // Each side: its normal axis n and two in-plane axes (i across, k up).
    const int sides[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 0, 2}, {1, 0, 2}, {2, 0, 1}, {2, 0, 1}};
    for (int side = 0; side < 6; ++side) {
        int n = sides[side][0], i = sides[side][1], k = sides[side][2];
        double sign = (side & 1) ? -1.0 : 1.0;
        V3 c = centre + axes[n] * sign;
        V3 ai = axes[i], ak = axes[k];
        // Texels across the whole side: a half size of 30 at density 0.525 spans 31.5.
        double wi = 2 * extent[i] * density, wk = 2 * extent[k] * density;
        uint16_t p0 = m.add_point(c - ai + ak, s_offset, 0);
        uint16_t p1 = m.add_point(c + ai + ak, s_offset + wi, 0);
        uint16_t p2 = m.add_point(c + ai - ak, s_offset + wi, wk);
        uint16_t p3 = m.add_point(c - ai - ak, s_offset, wk);
        m.add_quad_along(p0, p1, p2, p3, axes[n] * sign);
    }
}

}  // namespace scenebuild
