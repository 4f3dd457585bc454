// Where the rooms lie: the hall's frame, the rotunda's sides and the axes of
// the hall and the tunnel.
#include <cmath>

#include "places.h"

namespace scenebuild {

namespace {

// The camera's resting point at the start of the flight, and where it lies
// in the hall frame: 180 units south of the control room's north wall.
const V3 START_EYE{656.317, -909.108, 0};
constexpr double START_A = -180, START_SIDE = 20;

V3 horizontal(V3 v) { return normalized(V3{v.x, v.y, 0}); }

}  // namespace

const std::array<std::pair<double, double>, 8> SECTION = {{
    {-90, -160}, {90, -160}, {150, -100}, {150, 100},
    {90, 160}, {-90, 160}, {-150, 100}, {-150, -100},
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

std::vector<Ring> hall_rings() {
    Frame f = hall_frame();
    std::vector<Ring> rings;
    double a0 = -DELTA, a1 = hall_length() + DELTA;
    for (int i = 0; i <= 10; ++i) {
        double a = a0 + (a1 - a0) * i / 10;
        rings.push_back({f.at(a, 0, 0), f.side, V3{0, 0, 1}, a - a0});
    }
    return rings;
}

namespace {

struct Hermite {
    V3 p0, m0, p1, m1;
    V3 at(double t) const {
        double t2 = t * t, t3 = t2 * t;
        return p0 * (2 * t3 - 3 * t2 + 1) + m0 * (t3 - 2 * t2 + t) + p1 * (-2 * t3 + 3 * t2) +
               m1 * (t3 - t2);
    }
};

}  // namespace

std::vector<Ring> tunnel_rings() {
    Frame f = hall_frame();
    V3 n7 = rotunda_side_normal(7);
    V3 start = V3{ROTUNDA_X, ROTUNDA_Y, TUNNEL_PORTAL_Z} + n7 * (ROTUNDA_APOTHEM - DELTA);
    V3 end = f.at(-DELTA, TUNNEL_SIDE, 0);
    // It leaves the rotunda level, runs south and down west of the hall and
    // enters the room's north wall level, parallel to the hall, straight for
    // its last 200 units.
    V3 approach = f.at(200, TUNNEL_SIDE, 0);
    std::vector<V3> p = {start, start + n7 * 100, {10, 380, 480}, {0, -200, 170}, approach, end};
    std::vector<V3> m(p.size());
    for (size_t i = 1; i + 1 < p.size(); ++i) m[i] = (p[i + 1] - p[i - 1]) * 0.5;
    m[0] = n7 * length(p[1] - p[0]);
    m[m.size() - 2] = f.u * -200;
    m.back() = f.u * -200;

    // Sample densely, then place the 11 rings evenly in a measure that
    // counts turning as well as length, so bends get more rings.
    constexpr int N = 4000;
    std::vector<V3> pts;
    for (size_t s = 0; s + 1 < p.size(); ++s) {
        Hermite h{p[s], m[s], p[s + 1], m[s + 1]};
        for (int i = 0; i < N; ++i) pts.push_back(h.at(double(i) / N));
    }
    pts.push_back(p.back());
    std::vector<double> measure(pts.size(), 0), arc(pts.size(), 0);
    for (size_t i = 1; i < pts.size(); ++i) {
        double ds = length(pts[i] - pts[i - 1]);
        double turn = 0;
        if (i + 1 < pts.size()) {
            V3 t0 = normalized(pts[i] - pts[i - 1]), t1 = normalized(pts[i + 1] - pts[i]);
            turn = std::acos(std::fmin(1.0, dot(t0, t1)));
        }
        arc[i] = arc[i - 1] + ds;
        measure[i] = measure[i - 1] + ds + 260 * turn;
    }
    std::vector<Ring> rings;
    size_t j = 0;
    for (int r = 0; r <= 10; ++r) {
        double target = measure.back() * r / 10;
        while (j + 1 < pts.size() && measure[j] < target) ++j;
        V3 c = r == 0 ? start : r == 10 ? end : pts[j];
        V3 t = r == 0    ? n7
               : r == 10 ? f.u * -1
                         : normalized(pts[std::min(j + 1, pts.size() - 1)] - pts[j - 1]);
        V3 side = normalized(cross(t, V3{0, 0, 1}));
        V3 up = cross(side, t);
        rings.push_back({c, side, up, arc[j]});
    }
    return rings;
}

}  // namespace scenebuild
