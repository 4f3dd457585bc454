// The layout shared by the builders of the world's parts: where each room
// lies, and the builders themselves.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "mesh.h"

namespace scenebuild {

constexpr double PI = 3.14159265358979323846;

// How far a tunnel's end reaches past the wall of the room it opens into.
constexpr double DELTA = 4;

// A horizontal frame: a along u, s along side, h up (z).
struct Frame {
    V3 origin, u, side;
    V3 at(double a, double s, double h) const { return origin + u * a + side * s + V3{0, 0, h}; }
};

// The hall runs level from the control room (a = 0), then climbs a shaft
// (two quarter bends of BEND_RADIUS with a straight rise between) into the
// rotunda's wall at the portal height; the control room lies at a < 0 in the
// same frame. The bends are what closes every long view: no straight line
// inside a tube reaches a room that far_z would cull.
Frame hall_frame();
double hall_length();  // from the control room's north wall to the rotunda's wall, in plan
constexpr double BEND_RADIUS = 220;
double hall_level_end();  // a where the hall's level part ends and its first bend begins

// Control room, in the hall frame.
constexpr double ROOM_SOUTH = -360, ROOM_WEST = -490, ROOM_EAST = 262;
constexpr double ROOM_FLOOR = -200, ROOM_CEILING = 200;
// The tunnel comes down through the ceiling at this point of the room.
constexpr double SHAFT_A = -200, SHAFT_SIDE = -295;
// The three screens of the south wall, edge to edge where the resting
// camera looks (side 51, height 5), 152 units before it: near enough for
// the light at the camera to light them fully. Each is 54 × 27 where it
// meets the wall, which stays whole behind them.
constexpr std::array<double, 3> ROOM_SCREEN_SIDES = {-3, 51, 105};
constexpr double ROOM_SCREEN_WIDTH = 54;
constexpr double ROOM_SCREEN_LOW = -8.5, ROOM_SCREEN_HIGH = 18.5;
// A fourth screen on the west wall, where the flight turns from the screens
// to the hall; the wall has a cell of its size behind it.
constexpr double WEST_SCREEN_A = -180, WEST_SCREEN_LOW = ROOM_SCREEN_LOW,
                 WEST_SCREEN_HIGH = ROOM_SCREEN_LOW + 42;
constexpr double WEST_SCREEN_WIDTH = 84;

// Tunnel cross-section (hall and tunnel alike): an octagon in (side, height)
// around the axis, and the largest centred rectangle a portal may open inside it.
extern const std::array<std::pair<double, double>, 8> SECTION;
constexpr double PORTAL_HALF_WIDTH = 136.7, PORTAL_HALF_HEIGHT = 113;

// Rotunda: an octagonal drum around (ROTUNDA_X, ROTUNDA_Y); side 0 faces the hall.
constexpr double ROTUNDA_X = 260, ROTUNDA_Y = 1040;
constexpr double ROTUNDA_APOTHEM = 330;
constexpr double ROTUNDA_FLOOR = -150, ROTUNDA_TOP = 780;
constexpr double PORTAL_Z = 560;   // axis height of both portals: the hall's (side 0), the tunnel's (side 7)
V3 rotunda_side_normal(int side);  // outward, horizontal
constexpr double CORE_Z = 700;

struct Ring {
    V3 centre, side, up;
    double along;         // distance along the axis from the first ring
    bool narrow = false;  // the side walls drawn in to NARROW_HALF_WIDTH
    double scale = 1;     // of the cross-section
};
// A tube's ring inside the rotunda (DELTA past the drum's side) is drawn in
// so that it stays inside the drum's neighbouring sides as well; the ring at
// the drum's plane is full width and holds the portal.
constexpr double NARROW_HALF_WIDTH = 130;
std::vector<Ring> hall_rings();
std::vector<Ring> tunnel_rings();

std::vector<Mesh> build_screens();
std::vector<Mesh> build_blocks();
Mesh build_hall();
Mesh build_tunnel();
Mesh build_control_room();
Mesh build_rotunda();
Mesh build_halo();
std::vector<Mesh> build_gratings();
std::vector<Mesh> build_rose_panels();
Mesh build_core();
std::vector<Mesh> build_figures();

}  // namespace scenebuild
