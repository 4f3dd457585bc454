// The world: the places of the two scene blocks and the objects in them.
#pragma once

#include <array>
#include <vector>

#include "mesh.h"

namespace scenebuild {

// Texture names of the first object's "Txtr", in order, and the image sizes.
constexpr int TEXTURE_COUNT = 9;
extern const std::array<const char*, TEXTURE_COUNT> TEXTURE_NAMES;
extern const std::array<int, TEXTURE_COUNT> TEXTURE_SIZES;

// Texture numbers by what they show.
enum Tex : int {
    TEX_SCREEN = 0,  // animated screens (2 × 2 placeholder)
    TEX_BLOCKS = 1,  // pillars, beams, crates
    TEX_FLAGS = 2,   // flagstone walls of the hall and the tunnel
    TEX_RIBS = 3,    // bronze ribs of the hall and the tunnel
    TEX_GRATE = 4,   // floor gratings and the halo
    TEX_DRUM = 5,    // the rotunda
    TEX_PANELS = 6,  // the control room
    TEX_MURAL = 7,   // the two rose panels
    TEX_CORE = 8,    // the core
};

struct World {
    std::vector<Mesh> scene0;  // textured, in object order
    std::vector<Mesh> scene1;  // flat-coloured silhouettes
};

World build_world();

// Places the camera path is written around (world units, z up).
V3 core_centre();

}  // namespace scenebuild
