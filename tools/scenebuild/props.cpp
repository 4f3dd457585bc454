// What stands in the rooms: the screens, the gates and blocks, the halo,
// the core and the figures of the second block.
#include <algorithm>
#include <cmath>

#include "places.h"
#include "world.h"

namespace scenebuild {

namespace {

// A screen box of w × h (2 : 1, so the 64 × 32 frames keep their shape),
// `depth` deep, its front drawn in by `bevel` at the sides (bevel / 2 at
// top and bottom). Its front faces along `normal`; a wall screen has no
// back, a hanging one no top. The image runs over the front from the top
// left. The front's diagonal runs from its top left to its bottom right, or
// with `other_diagonal` from its top right to its bottom left: the one the
// wall cell behind it has, so the two triangles of each sort alike.
Mesh screen(const char* name, V3 front_centre, V3 normal, V3 up, double w, double h, double depth,
            bool hanging, double bevel = 0, bool other_diagonal = false) {
    Mesh m;
    m.name = name;
    m.texture = TEX_SCREEN;
    V3 n = normalized(normal);
    V3 right = normalized(cross(n * -1, up));
    V3 u = cross(right, n * -1);
    V3 c = front_centre;
    V3 hw = right * (w / 2), hh = u * (h / 2), back = n * -depth;
    V3 fw = right * (w / 2 - bevel), fh = u * (h / 2 - bevel / 2);
    uint16_t tl = m.add_point(c - fw + fh, 0, 0), tr = m.add_point(c + fw + fh, 255, 0);
    uint16_t br = m.add_point(c + fw - fh, 255, 255), bl = m.add_point(c - fw - fh, 0, 255);
    uint16_t btl = m.add_point(c - hw + hh + back, 0, 0), btr = m.add_point(c + hw + hh + back, 255, 0);
    uint16_t bbr = m.add_point(c + hw - hh + back, 255, 255), bbl = m.add_point(c - hw - hh + back, 0, 255);
    if (other_diagonal) {
        m.add_quad_along(tr, br, bl, tl, n);
    } else {
        m.add_quad_along(tl, tr, br, bl, n);
    }
    m.add_quad_along(tl, bl, bbl, btl, right * -1);
    m.add_quad_along(tr, br, bbr, btr, right);
    m.add_quad_along(bl, br, bbr, bbl, u * -1);
    if (hanging) {
        m.add_quad_along(btl, btr, bbr, bbl, n * -1);
    } else {
        m.add_quad_along(tl, tr, btr, btl, u);
    }
    return m;
}

// Eight gates stand along the hall's level part.
constexpr int GATES = 8;
double gate_a(int gate) { return hall_level_end() * gate / (GATES + 1); }

constexpr double GATE_TOP = 108;  // underside of the beams
constexpr double HALL_FLOOR = -160;

}  // namespace

std::vector<Mesh> build_screens() {
    Frame f = hall_frame();
    V3 up{0, 0, 1};
    std::vector<Mesh> out;
    const char* names[3] = {"screen west", "screen main", "screen east"};
    for (int i = 0; i < 3; ++i) {
        double zc = (ROOM_SCREEN_LOW + ROOM_SCREEN_HIGH) / 2;
        out.push_back(screen(names[i], f.at(ROOM_SOUTH + 6, ROOM_SCREEN_SIDES[i], zc), f.u, up,
                             ROOM_SCREEN_WIDTH, ROOM_SCREEN_WIDTH / 2, 6, false, 5));
    }
    // Under the beams of gates 2, 4 and 7, facing the way in.
    const char* hall_names[3] = {"screen gate 2", "screen gate 4", "screen gate 7"};
    for (int i = 0; i < 3; ++i) {
        int gate = i == 0 ? 2 : i == 1 ? 4 : 7;
        out.push_back(screen(hall_names[i], f.at(gate_a(gate) - 6, 0, GATE_TOP - 22), f.u * -1, up, 72, 36, 6,
                             true, 6));
    }
    // On the control room's west wall, facing into the room.
    out.push_back(screen("screen west wall",
                         f.at(WEST_SCREEN_A, ROOM_WEST + 8, (WEST_SCREEN_LOW + WEST_SCREEN_HIGH) / 2), f.side,
                         up, WEST_SCREEN_WIDTH, WEST_SCREEN_WIDTH / 2, 8, false, 8, true));
    return out;
}

std::vector<Mesh> build_blocks() {
    // The blocks' image holds two materials side by side, 32 texels each:
    // stone on the left, a crate's face on the right. Every face of a box is
    // mapped inside one half (the box's widest side across spans 31.5
    // texels); a long box is given its axes so that its length runs down the
    // image, where the pattern repeats freely.
    Frame f = hall_frame();
    V3 up{0, 0, 1};
    std::vector<Mesh> out;
    constexpr double ACROSS = 31.5, STONE = 0.25, CRATE = 32.25;
    auto block = [&](const char* name, V3 centre, V3 a, V3 b, V3 c, V3 half, double half_offset) {
        Mesh m;
        m.name = name;
        m.texture = TEX_BLOCKS;
        add_box(m, centre, a, b, c, half, ACROSS / (2 * std::max(half.x, half.y)), half_offset);
        out.push_back(m);
    };
    auto stone = [&](const char* name, V3 centre, V3 a, V3 b, V3 half) {
        block(name, centre, a, b, up, half, STONE);
    };
    auto crate = [&](V3 centre, double half) {
        block("crate", centre, f.u, f.side, up, {half, half, half}, CRATE);
    };
    // Eight gates: two pillars and a beam each; the beam's stones stand
    // upright like a flat arch's.
    for (int g = 1; g <= GATES; ++g) {
        double a = gate_a(g);
        double h = (GATE_TOP - HALL_FLOOR) / 2;
        stone("pillar", f.at(a, -80, HALL_FLOOR + h), f.u, f.side, {18, 18, h});
        stone("pillar", f.at(a, 80, HALL_FLOOR + h), f.u, f.side, {18, 18, h});
        block("beam", f.at(a, 0, GATE_TOP + 16), f.u, up, f.side, {15, 16, 98}, STONE);
    }
    // Crates stacked against the south wall west of the screens, where the
    // camera turns on its way out, and one by the east wall.
    crate(f.at(ROOM_SOUTH + 42, -300, ROOM_FLOOR + 30), 30);
    crate(f.at(ROOM_SOUTH + 38, -238, ROOM_FLOOR + 25), 25);
    crate(f.at(ROOM_SOUTH + 44, -296, ROOM_FLOOR + 60 + 22), 22);
    crate(f.at(-60, 225, ROOM_FLOOR + 30), 30);
    // A steel console below the west wall's screen, and two crates in the
    // north-west corner.
    block("console", f.at(WEST_SCREEN_A, ROOM_WEST + 26, ROOM_FLOOR + 42), f.u, f.side, up, {54, 26, 42},
          CRATE);
    crate(f.at(-44, -446, ROOM_FLOOR + 34), 34);
    crate(f.at(-100, -452, ROOM_FLOOR + 26), 26);
    // The rotunda: a block below the hall's portal and four plinths in the corners.
    V3 e1 = rotunda_side_normal(0), e2 = rotunda_side_normal(2);
    V3 axis{ROTUNDA_X, ROTUNDA_Y, 0};
    block("landing", axis + e1 * (ROTUNDA_APOTHEM - 45) + V3{0, 0, ROTUNDA_FLOOR + 50}, e1, up, e2,
          {45, 50, 110}, STONE);
    for (int c = 0; c < 4; ++c) {
        double ang = std::atan2(e1.y, e1.x) + (2 * c + 1.5) * PI / 4;
        V3 dir{std::cos(ang), std::sin(ang), 0};
        stone("plinth", axis + dir * 300 + V3{0, 0, ROTUNDA_FLOOR + 60}, dir, cross({0, 0, 1}, dir),
              {22, 22, 60});
    }
    return out;
}

Mesh build_halo() {
    // A flat hexagonal ring around the core, tilted, seen from both faces:
    // twelve points on each face.
    Mesh m;
    m.name = "halo";
    m.texture = TEX_GRATE;
    V3 c{ROTUNDA_X, ROTUNDA_Y, CORE_Z};
    V3 e1 = rotunda_side_normal(1), e2 = cross({0, 0, 1}, e1);
    double tilt = 28 * PI / 180;
    V3 n = V3{0, 0, 1} * std::cos(tilt) + e1 * std::sin(tilt);
    V3 x = normalized(cross(e2, n)), y = cross(n, x);
    constexpr double INNER = 96, OUTER = 128, HALF = 1.5;
    for (int faceside = 0; faceside < 2; ++faceside) {
        double sign = faceside ? -1 : 1;
        std::array<uint16_t, 12> p{};
        for (int i = 0; i < 6; ++i) {
            double a = i * PI / 3;
            V3 d = x * std::cos(a) + y * std::sin(a);
            p[i] = m.add_point(c + d * INNER + n * (HALF * sign), i * 42.0, 0);
            p[6 + i] = m.add_point(c + d * OUTER + n * (HALF * sign), i * 42.0, 32);
        }
        for (int i = 0; i < 6; ++i) {
            int j = (i + 1) % 6;
            m.add_quad_along(p[i], p[j], p[6 + j], p[6 + i], n * sign);
        }
    }
    return m;
}

Mesh build_core() {
    // An oblate spheroid: two poles and eight rings of sixteen. The mapping
    // runs out and back around it (mirrored at two meridians), so there is
    // no seam.
    Mesh m;
    m.name = "core";
    m.texture = TEX_CORE;
    V3 c{ROTUNDA_X, ROTUNDA_Y, CORE_Z};
    constexpr double POLAR = 38.73, EQUATOR = 71.3;
    auto radius = [](double theta) {
        double s = std::sin(theta), k = std::cos(theta);
        return 1 / std::sqrt(s * s / (EQUATOR * EQUATOR) + k * k / (POLAR * POLAR));
    };
    uint16_t top = m.add_point(c + V3{0, 0, POLAR}, 128, 0);
    std::array<std::array<uint16_t, 16>, 8> ring{};
    for (int r = 0; r < 8; ++r) {
        double theta = (r + 1) * PI / 9;
        double rad = radius(theta);
        for (int j = 0; j < 16; ++j) {
            double phi = j * PI / 8;
            V3 p = c + V3{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)} *
                           rad;
            ring[r][j] = m.add_point(p, 32.0 * std::min(j, 16 - j), (r + 1) * 32.0);
        }
    }
    uint16_t bottom = m.add_point(c - V3{0, 0, POLAR}, 128, 288);
    for (int j = 0; j < 16; ++j) {
        int k = (j + 1) % 16;
        m.add_triangle_facing(top, ring[0][j], ring[0][k], c + V3{0, 0, 2 * POLAR});
        for (int r = 0; r < 7; ++r) {
            V3 mid = (m.points[ring[r][j]].p + m.points[ring[r + 1][k]].p) * 0.5;
            V3 out = c + (mid - c) * 2;
            m.add_triangle_facing(ring[r][j], ring[r + 1][j], ring[r + 1][k], out);
            m.add_triangle_facing(ring[r][j], ring[r + 1][k], ring[r][k], out);
        }
        m.add_triangle_facing(bottom, ring[7][j], ring[7][k], c - V3{0, 0, 2 * POLAR});
    }
    return m;
}

std::vector<Mesh> build_figures() {
    // Hooded figures in long robes, open below. The robe is a band between
    // a hem of four points set diagonally (front, right, back, left) and
    // four shoulder corners, so its eight facets slant like folds and take
    // eight shades; over the shoulders a pointed hood rises from a rim
    // narrower than them. Seen against a lit wall the outline reads: hem,
    // broad shoulders, the step in to the hood, the hood's peak.
    Frame f = hall_frame();
    std::vector<Mesh> out;
    auto figure = [&](const char* name, V3 foot, V3 facing, double height) {
        Mesh m;
        m.name = name;
        V3 fw = normalized(facing), sd = cross(fw, {0, 0, 1});
        double k = height / 200;
        // x across (to the figure's right), y forward, z up; for a figure
        // 200 units tall.
        auto at = [&](double x, double y, double z) { return foot + (sd * x + fw * y + V3{0, 0, z}) * k; };
        uint16_t hf = m.add_point(at(0, 22, 0)), hr = m.add_point(at(31, -1, 0));
        uint16_t hb = m.add_point(at(0, -22, 0)), hl = m.add_point(at(-31, -1, 0));
        uint16_t fl = m.add_point(at(-35, 9, 134)), fr = m.add_point(at(35, 9, 134));
        uint16_t br = m.add_point(at(35, -13, 133)), bl = m.add_point(at(-35, -13, 133));
        uint16_t nf = m.add_point(at(0, 6, 141));
        uint16_t nl = m.add_point(at(-16, -6, 147)), nr = m.add_point(at(16, -6, 147));
        uint16_t peak = m.add_point(at(0, 8, 192));
        V3 inside = at(0, -1, 120);
        auto facet = [&](uint16_t a, uint16_t b, uint16_t c) {
            // Every facet looks away from a point inside the body.
            V3 centre = (m.points[a].p + m.points[b].p + m.points[c].p) * (1.0 / 3.0);
            m.add_triangle_along(a, b, c, centre - inside);
        };
        // The robe.
        facet(fl, fr, hf);
        facet(fr, br, hr);
        facet(br, bl, hb);
        facet(bl, fl, hl);
        facet(hf, hr, fr);
        facet(hr, hb, br);
        facet(hb, hl, bl);
        facet(hl, hf, fl);
        // Shoulders, chest and back, up to the hood's rim: a triangle with
        // a point in front and two behind the neck.
        facet(fl, fr, nf);
        facet(fr, br, nr);
        facet(fr, nr, nf);
        facet(br, bl, nl);
        facet(br, nl, nr);
        facet(bl, fl, nl);
        facet(fl, nf, nl);
        // The hood.
        facet(nl, nr, peak);
        facet(nr, nf, peak);
        facet(nf, nl, peak);
        out.push_back(m);
    };
    // Two before the outer screens, watching them.
    figure("figure room west", f.at(ROOM_SOUTH + 36, 0, ROOM_FLOOR), f.u * -1, 200);
    figure("figure room east", f.at(ROOM_SOUTH + 36, 96, ROOM_FLOOR), f.u * -1, 200);
    // Four along the hall's walls, between the gates.
    for (int i = 0; i < 4; ++i) {
        int bay = 1 + 2 * i;
        double a = (gate_a(bay) + gate_a(bay + 1)) / 2;
        double s = (i % 2 == 0) ? -122 : 122;
        figure("figure hall", f.at(a, s, HALL_FLOOR), f.side * (s < 0 ? 1 : -1), 190);
    }
    // One in the rotunda's curb below the core, facing the rose of side 3,
    // the way the camera comes down to it.
    figure("figure rotunda", {ROTUNDA_X, ROTUNDA_Y, ROTUNDA_FLOOR}, rotunda_side_normal(3), 190);
    return out;
}

}  // namespace scenebuild
