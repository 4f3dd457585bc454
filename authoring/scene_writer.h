// Scene blocks and ColoRIX images in bytes, as the engine's loader reads
// them: the writer of the scene builder, the fixture world and the tests.
//
// A block is a run of objects, each a four-byte tag and its fields, all
// little-endian, floats as IEEE singles:
//   mesh   "Obu!", optional "Txtr" u16 n and n 13-byte names, u16 vertex
//          count and the vertices (3 × f32), optional "Uuve" and one u, v
//          pair (2 × f32) per vertex, u16 face count and the faces (3 × u16
//          vertex indices), then the material runs: "Mate" u16 texture, u16
//          face count, and for a listed run "FUCK" and that many face indices.
//   lines  "Line", u16 vertex count and the vertices, u16 segment count and
//          the segments (2 × u16 vertex indices).
// In memory the loader wants four zero bytes after the last object
// (engine::BLOCK_TERMINATOR_BYTES); files hold the objects alone.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/engine_state.h"

namespace authoring {

// A material run: the next `count` faces in order take `texture`, or, when
// `listed`, the faces it lists.
struct SceneRun {
    uint16_t texture = 0;
    uint16_t count = 0;
    std::vector<uint16_t> faces{};
    bool listed = false;
};

struct SceneMesh {
    std::vector<std::string> textures;  // a "Txtr" section when not empty
    bool texture_section = false;       // a "Txtr" section even when empty
    std::vector<engine::Vec3> vertices;
    std::vector<std::array<float, 2>> mapping;  // a "Uuve" section when not empty
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<SceneRun> runs;
};

struct SceneLines {
    std::vector<engine::Vec3> vertices;
    std::vector<std::array<uint16_t, 2>> segments;
};

// Appends the object to `block`. A name fills at most its 13-byte field
// (shorter names are padded with zeros). False, with nothing appended and
// the reason in `error`, when a count does not fit its 16 bits.
bool append_mesh(std::vector<uint8_t>& block, const SceneMesh& mesh, std::string& error);
bool append_lines(std::vector<uint8_t>& block, const SceneLines& lines, std::string& error);

// A ColoRIX image: "RIX3", u16 width and height, palette type 0xAF, the
// storage type (0 uncompressed), the 256 palette entries (red, green, blue,
// 6 bits each: 768 bytes) and the pixels row by row.
constexpr uint8_t COLORIX_PALETTE_TYPE = 0xAF;
std::vector<uint8_t> colorix_image(uint16_t width, uint16_t height, std::span<const uint8_t> palette,
                                   std::span<const uint8_t> pixels, uint8_t storage = 0);

}  // namespace authoring
