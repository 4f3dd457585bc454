// The rooms: the control room with its screen wall, the octagonal rotunda
// with its dome, the three floor gratings and the two rose panels.
#include <cmath>
#include <functional>
#include <map>

#include "places.h"
#include "world.h"

namespace scenebuild {

namespace {

// A wall in the plane origin + x ex + y ey, cut along the lines xs and ys,
// seen from the side of `normal`. Cells (i, j) that `open` names are left
// out; cells that `split` names get a centre point and four triangles.
struct Wall {
    V3 origin, ex, ey, normal;
    std::vector<double> xs, ys;
    double density;
    std::function<bool(int, int)> open = [](int, int) { return false; };
    std::function<bool(int, int)> split = [](int, int) { return false; };
};

void add_wall(Mesh& m, const Wall& w) {
    std::map<std::pair<int, int>, uint16_t> ids;
    auto corner = [&](int i, int j) {
        auto key = std::make_pair(i, j);
        auto it = ids.find(key);
        if (it != ids.end()) return it->second;
        double x = w.xs[i], y = w.ys[j];
        uint16_t id = m.add_point(w.origin + w.ex * x + w.ey * y, x * w.density, -y * w.density);
        ids.emplace(key, id);
        return id;
    };
    for (size_t j = 0; j + 1 < w.ys.size(); ++j) {
        for (size_t i = 0; i + 1 < w.xs.size(); ++i) {
            if (w.open(int(i), int(j))) continue;
            uint16_t a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1), d = corner(i, j + 1);
            if (w.split(int(i), int(j))) {
                double x = (w.xs[i] + w.xs[i + 1]) / 2, y = (w.ys[j] + w.ys[j + 1]) / 2;
                uint16_t e = m.add_point(w.origin + w.ex * x + w.ey * y, x * w.density, -y * w.density);
                m.add_triangle_along(a, b, e, w.normal);
                m.add_triangle_along(b, c, e, w.normal);
                m.add_triangle_along(c, d, e, w.normal);
                m.add_triangle_along(d, a, e, w.normal);
            } else {
                m.add_quad_along(a, b, c, d, w.normal);
            }
        }
    }
}

constexpr double ROOM_DENSITY = 0.8;  // texels of the 64-texel panels per unit

}  // namespace

Mesh build_control_room() {
    Frame f = hall_frame();
    Mesh m;
    m.name = "control room";
    m.texture = TEX_PANELS;
    V3 up{0, 0, 1};
    V3 o = f.at(0, 0, 0);
    double pw = PORTAL_HALF_WIDTH, ph = PORTAL_HALF_HEIGHT;

    // South wall, whole behind the three screens: a screen far_z culls
    // leaves the wall in its place. The cells behind the screens have the
    // screens' size, so a screen's faces always sort in front of them. West
    // of them, where the camera looks on its way out and back, the wall is
    // cut in three, and the west wall's south end in two.
    std::vector<double> xs = {ROOM_WEST, -340, -190};
    for (double c : ROOM_SCREEN_SIDES) xs.push_back(c - ROOM_SCREEN_WIDTH / 2);
    xs.push_back(ROOM_SCREEN_SIDES.back() + ROOM_SCREEN_WIDTH / 2);
    xs.push_back(ROOM_EAST);
    add_wall(m, {o + f.u * ROOM_SOUTH,
                 f.side,
                 up,
                 f.u,
                 xs,
                 {ROOM_FLOOR, ROOM_SCREEN_LOW, ROOM_SCREEN_HIGH, ROOM_CEILING},
                 ROOM_DENSITY});
    // North wall with the hall's portal.
    add_wall(m, {o,
                 f.side,
                 up,
                 f.u * -1,
                 {ROOM_WEST, -pw, pw, ROOM_EAST},
                 {ROOM_FLOOR, -ph, ph, ROOM_CEILING},
                 ROOM_DENSITY,
                 [](int i, int j) { return i == 1 && j == 1; }});
    // West wall, whole behind its screen, and the east wall in four strips.
    double sw = WEST_SCREEN_WIDTH / 2;
    add_wall(m, {o + f.side * ROOM_WEST,
                 f.u,
                 up,
                 f.side,
                 {ROOM_SOUTH, -290, WEST_SCREEN_A - sw, WEST_SCREEN_A + sw, 0},
                 {ROOM_FLOOR, WEST_SCREEN_LOW, WEST_SCREEN_HIGH, ROOM_CEILING},
                 ROOM_DENSITY});
    add_wall(m, {o + f.side * ROOM_EAST,
                 f.u,
                 up,
                 f.side * -1,
                 {ROOM_SOUTH, ROOM_SOUTH * 0.75, ROOM_SOUTH * 0.5, ROOM_SOUTH * 0.25, 0},
                 {ROOM_FLOOR, ROOM_CEILING},
                 ROOM_DENSITY});
    // Floor in strips from wall to wall, cut where the south wall is, and
    // the ceiling with the opening of the tunnel's shaft (whose octagon's
    // height runs along the hall's axis).
    add_wall(m, {o + up * ROOM_FLOOR,
                 f.side,
                 f.u,
                 up,
                 {ROOM_WEST, -190, 24, 132, ROOM_EAST},
                 {ROOM_SOUTH, 0},
                 ROOM_DENSITY});
    add_wall(m, {o + up * ROOM_CEILING,
                 f.side,
                 f.u,
                 up * -1,
                 {ROOM_WEST, SHAFT_SIDE - pw, SHAFT_SIDE + pw, ROOM_EAST},
                 {ROOM_SOUTH, SHAFT_A - ph, SHAFT_A + ph, 0},
                 ROOM_DENSITY,
                 [](int i, int j) { return i == 1 && j == 1; }});
    return m;
}

namespace {

// The drum's 64-texel ashlar goes round the drum a whole number of times,
// so the seam at corner 0 does not show: DRUM_TILES tiles around.
constexpr int DRUM_TILES = 12;
const double DRUM_SIDE = 2 * ROTUNDA_APOTHEM * std::tan(PI / 8);
const double DRUM_DENSITY = 64.0 * DRUM_TILES / (8 * DRUM_SIDE);          // texels per unit
constexpr double ROTUNDA_CORNER = ROTUNDA_APOTHEM / 0.92387953251128674;  // / cos(22.5°)
const std::array<double, 6> DRUM_LEVELS = {
    ROTUNDA_FLOOR, 30, 200, PORTAL_Z - PORTAL_HALF_HEIGHT, PORTAL_Z + PORTAL_HALF_HEIGHT, ROTUNDA_TOP};

V3 rotunda_axis(double z) { return {ROTUNDA_X, ROTUNDA_Y, z}; }

// Corner c (0..8) of the octagon at radius r: corner c lies between sides
// c - 1 and c.
V3 drum_corner(int c, double r, double z) {
    V3 n = rotunda_side_normal(0);
    double a = std::atan2(n.y, n.x) + (c - 0.5) * PI / 4;
    return rotunda_axis(z) + V3{std::cos(a), std::sin(a), 0} * r;
}

}  // namespace

Mesh build_rotunda() {
    Mesh m;
    m.name = "rotunda";
    m.texture = TEX_DRUM;
    double side_len = DRUM_SIDE;

    // Columns of points up the drum. Corners 3..6 (around the rose panels)
    // are hard edges with a column for each side; corner 0 is the seam.
    struct Column {
        int corner;
        std::array<uint16_t, 6> id;
    };
    std::vector<Column> columns;
    std::array<int, 8> left{}, right{};  // column of each side's edges
    for (int c = 0; c <= 8; ++c) {
        int copies = (c >= 3 && c <= 6) ? 2 : 1;
        for (int k = 0; k < copies; ++k) {
            Column col{c, {}};
            for (size_t l = 0; l < DRUM_LEVELS.size(); ++l) {
                double z = DRUM_LEVELS[l];
                col.id[l] = m.add_point(drum_corner(c, ROTUNDA_CORNER, z), c * side_len * DRUM_DENSITY,
                                        (ROTUNDA_TOP - z) * DRUM_DENSITY);
            }
            columns.push_back(col);
            if (c < 8 && (copies == 1 || k == 1)) left[c] = int(columns.size()) - 1;
            if (c > 0 && (copies == 1 || k == 0)) right[c - 1] = int(columns.size()) - 1;
        }
    }
    auto open = [](int side, int band) {
        return (side == 0 && band == 3) ||  // the hall's portal
               (side == 7 && band == 3);    // the tunnel's portal
    };
    for (int side = 0; side < 8; ++side) {
        V3 inward = rotunda_side_normal(side) * -1;
        for (int band = 0; band + 1 < int(DRUM_LEVELS.size()); ++band) {
            if (open(side, band)) continue;
            uint16_t a = columns[left[side]].id[band], b = columns[right[side]].id[band];
            uint16_t c = columns[right[side]].id[band + 1], d = columns[left[side]].id[band + 1];
            if (side == 4 && band == 0) {
                // A point on the floor edge below the far side.
                V3 mid = (m.points[a].p + m.points[b].p) * 0.5;
                uint16_t e = m.add_point(mid, (m.points[a].s + m.points[b].s) / 2, m.points[a].t);
                m.add_triangle_along(a, e, d, inward);
                m.add_triangle_along(e, c, d, inward);
                m.add_triangle_along(e, b, c, inward);
            } else {
                m.add_quad_along(a, b, c, d, inward);
            }
        }
    }

    // The dome: two rings of nine points (the last is the seam) and an apex
    // point for each side, so that no side's mapping is pinched.
    const double ring_z[2] = {1010, 1170}, ring_r[2] = {ROTUNDA_CORNER * 0.8, ROTUNDA_CORNER * 0.46};
    constexpr double APEX_Z = 1260;
    std::array<std::array<uint16_t, 9>, 2> ring{};
    // Each ring goes round a whole number of tiles too, near its length.
    std::array<double, 2> ring_side{};
    for (int r = 0; r < 2; ++r) ring_side[r] = 64.0 * std::lrint(DRUM_TILES * ring_r[r] / ROTUNDA_CORNER) / 8;
    double slant = 0;
    double prev_r = ROTUNDA_CORNER, prev_z = ROTUNDA_TOP;
    for (int r = 0; r < 2; ++r) {
        slant += std::hypot(ring_r[r] - prev_r, ring_z[r] - prev_z);
        for (int c = 0; c <= 8; ++c) {
            ring[r][c] =
                m.add_point(drum_corner(c, ring_r[r], ring_z[r]), c * ring_side[r], -slant * DRUM_DENSITY);
        }
        prev_r = ring_r[r];
        prev_z = ring_z[r];
    }
    slant += std::hypot(prev_r, APEX_Z - prev_z);
    V3 centre = rotunda_axis(CORE_Z);
    for (int side = 0; side < 8; ++side) {
        uint16_t a = columns[left[side]].id[5], b = columns[right[side]].id[5];
        m.add_triangle_facing(a, b, ring[0][side + 1], centre);
        m.add_triangle_facing(a, ring[0][side + 1], ring[0][side], centre);
        m.add_triangle_facing(ring[0][side], ring[0][side + 1], ring[1][side + 1], centre);
        m.add_triangle_facing(ring[0][side], ring[1][side + 1], ring[1][side], centre);
        uint16_t apex = m.add_point(rotunda_axis(APEX_Z), (side + 0.5) * ring_side[1], -slant * DRUM_DENSITY);
        m.add_triangle_facing(ring[1][side], ring[1][side + 1], apex, centre);
    }

    // A curb below the core: four walls around eight points, open above.
    V3 e1 = rotunda_side_normal(0), e2 = rotunda_side_normal(2);
    std::array<uint16_t, 8> p{};
    for (int i = 0; i < 8; ++i) {
        double x = (i & 1) ? 70 : -70, y = (i & 2) ? 70 : -70,
               z = (i & 4) ? ROTUNDA_FLOOR + 24 : ROTUNDA_FLOOR - 2;
        p[i] = m.add_point(rotunda_axis(z) + e1 * x + e2 * y, (x + y) * DRUM_DENSITY,
                           (x - y - z) * DRUM_DENSITY);
    }
    V3 inside = rotunda_axis(ROTUNDA_FLOOR + 10);
    const int quads[4][4] = {{0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (auto& q : quads) {
        V3 c = (m.points[p[q[0]]].p + m.points[p[q[2]]].p) * 0.5;
        m.add_quad_along(p[q[0]], p[q[1]], p[q[2]], p[q[3]], c - inside);
    }
    return m;
}

std::vector<Mesh> build_gratings() {
    // The rotunda's floor in three parts: a middle strip from the hall's
    // portal to the far side, and a trapezoid on either hand, reaching a
    // little under the walls.
    V3 e1 = rotunda_side_normal(0), e2 = rotunda_side_normal(2);
    double k = (ROTUNDA_APOTHEM + DELTA) / ROTUNDA_APOTHEM;
    double a = ROTUNDA_APOTHEM * k, b = PORTAL_HALF_WIDTH * k;
    auto at = [&](double x, double y) { return rotunda_axis(ROTUNDA_FLOOR) + e1 * x + e2 * y; };
    constexpr double D = 0.8;
    std::vector<Mesh> out(3);
    for (Mesh& m : out) m.texture = TEX_GRATE;
    out[0].name = "grating middle";
    add_grid(out[0], at(a, -b), at(-a, -b), at(a, b), at(-a, b), 3, 3, {0, 0, 1}, 0, 0, 2 * a * D, 2 * b * D);
    out[1].name = "grating left";
    add_grid(out[1], at(a, b), at(-a, b), at(b, a), at(-b, a), 3, 3, {0, 0, 1}, 0, 2 * b * D, 2 * a * D,
             2 * b * D + (a - b) * D);
    out[2].name = "grating right";
    add_grid(out[2], at(a, -b), at(-a, -b), at(b, -a), at(-b, -a), 3, 3, {0, 0, 1}, 0, 0, 2 * a * D,
             -(a - b) * D);
    return out;
}

std::vector<Mesh> build_rose_panels() {
    // Hung 40 units in front of the drum's sides 3 and 5, over their second
    // band: far enough for the depth order to keep them in front, and the
    // wall behind stays whole, so nothing opens when a panel is culled.
    std::vector<Mesh> out;
    for (int side : {3, 5}) {
        Mesh m;
        m.name = side == 3 ? "rose panel 3" : "rose panel 5";
        m.texture = TEX_MURAL;
        V3 n = rotunda_side_normal(side);
        double lo = DRUM_LEVELS[2] + 10, hi = DRUM_LEVELS[3] - 10;
        V3 l = drum_corner(side, ROTUNDA_CORNER, 0), r = drum_corner(side + 1, ROTUNDA_CORNER, 0);
        V3 along = normalized(r - l);
        l = l + along * 40 - n * 40;
        r = r - along * 40 - n * 40;
        add_grid(m, l + V3{0, 0, hi}, r + V3{0, 0, hi}, l + V3{0, 0, lo}, r + V3{0, 0, lo}, 3, 3, n * -1, 0,
                 0, 127, 127);
        out.push_back(m);
    }
    return out;
}

}  // namespace scenebuild
