// Where the rooms lie: the hall's frame, the rotunda's sides and the axes of
// the hall and the tunnel.
#include <cmath>

#include "places.h"

namespace scenebuild {

namespace {

// The camera's resting point at the start of the flight, and where it lies
// in the hall frame: 250 units from the screen wall, 200 from the north wall.
const V3 START_EYE{656.317, -909.108, 0};
constexpr double START_A = -200, START_SIDE = 20;

V3 horizontal(V3 v) { return normalized(V3{v.x, v.y, 0}); }

}  // namespace

const std::array<std::pair<double, double>, 8> SECTION = {{
    {-90, -160},
    {90, -160},
    {150, -100},
    {150, 100},
    {90, 160},
    {-90, 160},
    {-150, 100},
    {-150, -100},
}};

Frame hall_frame() {
    // The hall points at the rotunda's centre and its frame puts the start
    // point at (START_A, START_SIDE): solved by a few rounds of refinement.
    V3 rotunda{ROTUNDA_X, ROTUNDA_Y, 0};
    V3 origin = START_EYE;
    Frame f{};
    for (int i = 0; i < 50; ++i) {
        f.u = horizontal(rotunda - origin);
        f.side = V3{f.u.y, -f.u.x, 0};
        origin = START_EYE - f.u * START_A - f.side * START_SIDE;
        origin.z = 0;
        f.origin = origin;
    }
    return f;
}

double hall_length() {
    Frame f = hall_frame();
    V3 d = V3{ROTUNDA_X, ROTUNDA_Y, 0} - f.origin;
    return length(d) - ROTUNDA_APOTHEM;
}

V3 rotunda_side_normal(int side) {
    Frame f = hall_frame();
    double base = std::atan2(-f.u.y, -f.u.x);
    double a = base + side * PI / 4;
    return {std::cos(a), std::sin(a), 0};
}

double hall_level_end() { return hall_length() - 2 * BEND_RADIUS; }

namespace {

// Ring frames along a list of centres and tangents: the side vector is
// level (tangent × z), and a vertical stretch keeps the side it came in with.
std::vector<Ring> frames(const std::vector<V3>& centres, const std::vector<V3>& tangents) {
    std::vector<Ring> rings;
    V3 side = normalized(cross(tangents[0], V3{0, 0, 1}));
    double along = 0;
    for (size_t i = 0; i < centres.size(); ++i) {
        V3 t = normalized(tangents[i]);
        V3 level = cross(t, V3{0, 0, 1});
        side = length(level) > 0.2 ? normalized(level) : normalized(side - t * dot(side, t));
        if (i > 0) along += length(centres[i] - centres[i - 1]);
        rings.push_back({centres[i], side, cross(side, t), along});
    }
    return rings;
}

}  // namespace

std::vector<Ring> hall_rings() {
    Frame f = hall_frame();
    V3 z{0, 0, 1};
    double a0 = -DELTA, a1 = hall_level_end(), r = BEND_RADIUS;
    double rise = PORTAL_Z - 2 * r;
    std::vector<V3> c, t;
    for (int i = 0; i <= 4; ++i) {  // level: four segments
        c.push_back(f.at(a0 + (a1 - a0) * i / 4, 0, 0));
        t.push_back(f.u);
    }
    for (int k = 1; k <= 2; ++k) {  // up: a quarter bend in two
        double th = k * PI / 4;
        c.push_back(f.at(a1 + r * std::sin(th), 0, r - r * std::cos(th)));
        t.push_back(f.u * std::cos(th) + z * std::sin(th));
    }
    c.push_back(f.at(a1 + r, 0, r + rise));  // the straight rise
    t.push_back(z);
    for (int k = 1; k <= 2; ++k) {  // and level again, up to the rotunda's wall
        double ph = k * PI / 4;
        c.push_back(f.at(a1 + 2 * r - r * std::cos(ph), 0, r + rise + r * std::sin(ph)));
        t.push_back(f.u * std::sin(ph) + z * std::cos(ph));
    }
    c.push_back(f.at(a1 + 2 * r + DELTA, 0, PORTAL_Z));
    t.push_back(f.u);
    std::vector<Ring> rings = frames(c, t);
    rings.back().narrow = true;
    return rings;
}

namespace {

struct Hermite {
    V3 p0, m0, p1, m1;
    V3 at(double t) const {
        double t2 = t * t, t3 = t2 * t;
        return p0 * (2 * t3 - 3 * t2 + 1) + m0 * (t3 - 2 * t2 + t) + p1 * (-2 * t3 + 3 * t2) + m1 * (t3 - t2);
    }
};

}  // namespace

std::vector<Ring> tunnel_rings() {
    Frame f = hall_frame();
    V3 n7 = rotunda_side_normal(7);
    V3 z{0, 0, 1};
    V3 inside = V3{ROTUNDA_X, ROTUNDA_Y, PORTAL_Z} + n7 * (ROTUNDA_APOTHEM - DELTA);
    V3 start = V3{ROTUNDA_X, ROTUNDA_Y, PORTAL_Z} + n7 * ROTUNDA_APOTHEM;
    // Level all the way from the rotunda south, west of the hall, to above
    // the control room; then a quarter bend down and a straight drop through
    // the room's ceiling.
    constexpr double DROP = 120;
    V3 shaft = f.at(SHAFT_A, SHAFT_SIDE, ROOM_CEILING - DELTA);
    V3 heading = f.u * -1;
    double level_z = ROOM_CEILING - DELTA + DROP + BEND_RADIUS;
    V3 bend = shaft - heading * BEND_RADIUS + V3{0, 0, DROP + BEND_RADIUS};
    std::vector<V3> p = {start, start + n7 * 100, {10, 380, level_z}, {0, -150, level_z}, bend};
    std::vector<V3> m(p.size());
    for (size_t i = 1; i + 1 < p.size(); ++i) m[i] = (p[i + 1] - p[i - 1]) * 0.5;
    m[0] = n7 * length(p[1] - p[0]);
    m.back() = heading * 300;
    for (V3& v : m) v.z = 0;

    // Seven rings along the level run, placed evenly in length, behind the
    // narrow one inside the rotunda.
    constexpr int N = 2000;
    std::vector<V3> pts;
    for (size_t s = 0; s + 1 < p.size(); ++s) {
        Hermite h{p[s], m[s], p[s + 1], m[s + 1]};
        for (int i = 0; i < N; ++i) pts.push_back(h.at(double(i) / N));
    }
    pts.push_back(p.back());
    std::vector<double> arc(pts.size(), 0);
    for (size_t i = 1; i < pts.size(); ++i) arc[i] = arc[i - 1] + length(pts[i] - pts[i - 1]);
    std::vector<V3> c = {inside}, t = {n7};
    size_t j = 0;
    for (int r = 0; r <= 6; ++r) {
        double target = arc.back() * r / 6;
        while (j + 1 < pts.size() && arc[j] < target) ++j;
        c.push_back(r == 0 ? start : r == 6 ? bend : pts[j]);
        t.push_back(r == 0 ? n7 : r == 6 ? heading : pts[std::min(j + 1, pts.size() - 1)] - pts[j - 1]);
    }
    for (int k = 1; k <= 2; ++k) {  // down: a quarter bend in two
        double th = k * PI / 4;
        c.push_back(bend + heading * (BEND_RADIUS * std::sin(th)) -
                    z * (BEND_RADIUS - BEND_RADIUS * std::cos(th)));
        t.push_back(heading * std::cos(th) - z * std::sin(th));
    }
    c.push_back(shaft);
    t.push_back(z * -1);
    (void)level_z;
    std::vector<Ring> rings = frames(c, t);
    rings.front().narrow = true;
    // The level run twists through half a turn, its bays swelling and
    // narrowing: the octagon is its own image after half a turn, so the
    // rings at the rotunda and from the bend on keep their shape and their
    // portals.
    constexpr std::array<double, 7> SCALES = {1, 1, 1.22, 0.96, 1.22, 0.96, 1};
    for (int r = 1; r <= 6; ++r) {
        Ring& ring = rings[size_t(r) + 1];
        double a = PI * r / 6;
        V3 t = normalized(cross(ring.up, ring.side));
        ring.side = ring.side * std::cos(a) + ring.up * std::sin(a);
        ring.up = cross(ring.side, t);
        ring.scale = SCALES[size_t(r)];
    }
    for (size_t i = 8; i < rings.size(); ++i) {
        rings[i].side = rings[i].side * -1;
        rings[i].up = rings[i].up * -1;
    }
    return rings;
}

}  // namespace scenebuild
