// Scene blocks in bytes: object chunks with texture names, mapping and runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world.h"

namespace scenebuild {

// One block. With `textured`, each mesh gets material runs: one plain run
// when all its faces share a texture, else a listed run per texture; the
// first mesh names all textures. Without it, no names and no runs. False,
// with the reason, when a count does not fit the file's 16 bits.
bool scene_block(const std::vector<Mesh>& meshes, bool textured, std::vector<uint8_t>& block,
                 std::string& error);

}  // namespace scenebuild
