// The world's layout: a control room, a hall of gates, a domed rotunda with
// the core, and the tunnel that leads back. Sizes in world units, z up.
//
// Every room is closed and seen from inside: its faces look inward, and
// where a tunnel opens into a room the room's wall has a hole that lies
// inside the tunnel's cross-section, with the tunnel's end reaching DELTA
// units past the wall, so no ray from inside can leave the world.
#include "world.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "places.h"

namespace scenebuild {

const std::array<const char*, TEXTURE_COUNT> TEXTURE_NAMES = {"anim.scx",   "blocks.scx", "flags.scx",
                                                              "ribs.scx",   "grate.scx",  "drum.scx",
                                                              "panels.scx", "mural.scx",  "core.scx"};
const std::array<int, TEXTURE_COUNT> TEXTURE_SIZES = {2, 64, 128, 128, 128, 64, 64, 128, 64};

namespace {

void expect_counts(const Mesh& m, size_t points, size_t faces) {
    if (m.points.size() != points || m.faces.size() != faces) {
        std::fprintf(stderr, "scenebuild: %s has %zu points / %zu faces, wants %zu / %zu\n", m.name.c_str(),
                     m.points.size(), m.faces.size(), points, faces);
        std::exit(1);
    }
}

}  // namespace

World build_world() {
    World w;
    // Group order of the block: screens, blocks, the two tunnels, the control
    // room, the rotunda, the halo, three gratings, two rose panels, the core.
    for (Mesh& m : build_screens()) {
        expect_counts(m, 8, 10);
        w.scene0.push_back(std::move(m));
    }
    for (Mesh& m : build_blocks()) {
        expect_counts(m, 24, 12);
        w.scene0.push_back(std::move(m));
    }
    if (w.scene0.size() != 43) {
        std::fprintf(stderr, "scenebuild: %zu screens and blocks, wants 43\n", w.scene0.size());
        std::exit(1);
    }
    for (const Mesh& m : {build_hall(), build_tunnel()}) {
        expect_counts(m, 176, 160);
        w.scene0.push_back(m);
    }
    Mesh room = build_control_room();
    expect_counts(room, 104, 114);
    w.scene0.push_back(room);
    Mesh rotunda = build_rotunda();
    expect_counts(rotunda, 113, 125);
    w.scene0.push_back(rotunda);
    Mesh halo = build_halo();
    expect_counts(halo, 24, 24);
    w.scene0.push_back(halo);
    for (Mesh& m : build_gratings()) {
        expect_counts(m, 16, 18);
        w.scene0.push_back(std::move(m));
    }
    for (Mesh& m : build_rose_panels()) {
        expect_counts(m, 16, 18);
        w.scene0.push_back(std::move(m));
    }
    Mesh core = build_core();
    expect_counts(core, 130, 256);
    w.scene0.push_back(core);
    if (w.scene0.size() != 54) {
        std::fprintf(stderr, "scenebuild: %zu objects in scene 0, wants 54\n", w.scene0.size());
        std::exit(1);
    }
    for (Mesh& m : build_figures()) {
        expect_counts(m, 12, 18);
        w.scene1.push_back(std::move(m));
    }
    if (w.scene1.size() != 7) {
        std::fprintf(stderr, "scenebuild: %zu figures, wants 7\n", w.scene1.size());
        std::exit(1);
    }
    return w;
}

}  // namespace scenebuild
