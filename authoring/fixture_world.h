// A small fixture world for the scene viewer, the render tests and the
// benchmarks: a textured room with crates and pillars (one block), flat
// pyramids (a second block), and the ColoRIX images the first one names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_state.h"

namespace authoring::fixture_world {

struct File {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The images in the order the world's "Txtr" section names them.
std::vector<File> textures();

// The textured block: a room 600 × 200 × 600 around the origin (y up,
// floor at y = −100, finer cut than walls and ceiling), eight crates and
// two striped pillars.
std::vector<uint8_t> scene();

// The flat-colour block: three pyramids, and a wire box around the
// middle one (a line object).
std::vector<uint8_t> flat_scene();

// The camera of the reference picture and a few more views. The engine's
// camera turns the picture by 180 degrees, so an up vector of (0, −1, 0)
// shows this y-up world upright.
struct View {
    const char* name;
    engine::Vec3 eye, target, up;
    float zoom;
};
constexpr View VIEWS[] = {
    {"overview", {0, 20, 260}, {0, -40, 0}, {0, -1, 0}, 256},
    {"crates", {-40, -40, 60}, {-150, -80, -100}, {0, -1, 0}, 200},
    {"corner", {250, 80, 250}, {-100, -60, -100}, {0, -1, 0}, 300},
    {"pillars", {0, -50, -120}, {0, -20, -200}, {0, -1, 0}, 180},
};

}  // namespace authoring::fixture_world
