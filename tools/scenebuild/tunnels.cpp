// The hall and the tunnel: octagonal tubes seen from inside, each side a
// strip of its own points so that every side is lit and mapped flat.
#include <algorithm>
#include <functional>

#include "places.h"
#include "world.h"

namespace scenebuild {

namespace {

constexpr double WALL_DENSITY = 0.8;  // texels of a 128-texel image per unit

// Texture of the quad on `side` (0 = floor, counting towards the right wall)
// in segment `segment`.
using Material = std::function<int(int side, int segment)>;

Mesh tube(const char* name, const std::vector<Ring>& rings, const Material& material) {
    Mesh m;
    m.name = name;
    double perimeter[9] = {0};
    for (int k = 0; k < 8; ++k) {
        auto [s0, z0] = SECTION[k];
        auto [s1, z1] = SECTION[(k + 1) % 8];
        perimeter[k + 1] = perimeter[k] + length(V3{s1 - s0, z1 - z0, 0});
    }
    for (int k = 0; k < 8; ++k) {
        auto [s0, z0] = SECTION[k];
        auto [s1, z1] = SECTION[(k + 1) % 8];
        std::vector<uint16_t> left, right;
        for (const Ring& r : rings) {
            double along = r.along * WALL_DENSITY;
            auto in = [&](double x) {
                return r.narrow ? std::clamp(x, -NARROW_HALF_WIDTH, NARROW_HALF_WIDTH) : x;
            };
            left.push_back(m.add_point(r.centre + (r.side * in(s0) + r.up * z0) * r.scale, along,
                                       perimeter[k] * WALL_DENSITY));
            right.push_back(m.add_point(r.centre + (r.side * in(s1) + r.up * z1) * r.scale, along,
                                        perimeter[k + 1] * WALL_DENSITY));
        }
        for (size_t i = 0; i + 1 < rings.size(); ++i) {
            m.texture = material(k, int(i));
            V3 axis = (rings[i].centre + rings[i + 1].centre) * 0.5;
            m.add_triangle_facing(left[i], right[i], right[i + 1], axis);
            m.add_triangle_facing(left[i], right[i + 1], left[i + 1], axis);
        }
    }
    return m;
}

}  // namespace

Mesh build_hall() {
    // Sandstone floor, walls and vault, copper ribs over verdigris in the
    // four chamfers.
    return tube("hall", hall_rings(), [](int side, int) { return side % 2 == 0 ? TEX_FLAGS : TEX_RIBS; });
}

Mesh build_tunnel() {
    // The other way round: verdigris on the floor, walls and vault, so the
    // tunnel is green where the hall is honey, and sandstone in the chamfers.
    return tube("tunnel", tunnel_rings(), [](int side, int) { return side % 2 == 0 ? TEX_RIBS : TEX_FLAGS; });
}

}  // namespace scenebuild
