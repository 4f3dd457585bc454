// The records a filler draws from, shared by the engine that fills them and
// the rasterizer that reads them: the vertex with its screen position, light
// and texture coordinates, the filler a face takes, and the fill context.
#pragma once

#include <bit>
#include <cstdint>

namespace engine {

// Vertex flags. Bits 0..3 are the screen outcode.
constexpr uint32_t VTX_OUT_RIGHT = 1u << 0;  // screen x > xmax
constexpr uint32_t VTX_OUT_LEFT = 1u << 1;   // screen x < xmin
constexpr uint32_t VTX_OUT_BELOW = 1u << 2;  // screen y > ymax
constexpr uint32_t VTX_OUT_ABOVE = 1u << 3;  // screen y < ymin
constexpr uint32_t VTX_OUTCODE = 0x0Fu;
constexpr uint32_t VTX_BEHIND_NEAR = 1u << 4;  // camera z > near_z
constexpr uint32_t VTX_NEEDED = 1u << 6;
constexpr uint32_t VTX_LISTED = 1u << 7;

// A vertex light not yet computed in this frame holds this bit pattern (a
// NaN as a float): compare it as bits, never as a float.
constexpr uint32_t LIGHT_MARKER = 0xFFFFFFFFu;

struct Vec3 {
    float x, y, z;
};
static_assert(sizeof(Vec3) == 12);

// The filler a face is drawn with: fill_textured_triangle,
// fill_flat_triangle or fill_nothing.
enum class FillerKind : uint32_t { TEXTURED = 0, FLAT = 1, NOTHING = 2 };

struct Vertex {
    uint32_t flags;   // VTX_*
    Vec3 position;    // object space
    float view_x;     // camera space; after projection the screen x in pixels
    float view_y;     // camera space; after projection the screen y in pixels
    float view_z;     // camera space (negative in front); kept after projection
    float inverse_z;  // 1 / view z, set by projection
    Vec3 normal;      // mean of the adjacent face normals, length at most 63
    float u, v;       // texture coordinates; v is the file's v negated
    float light;      // 1..255, or LIGHT_MARKER as bits
    float weight;     // 1 / number of faces using the vertex, 0 if none
};
static_assert(sizeof(Vertex) == 60, "vertex arrays take 60 bytes per vertex");

inline bool light_marked(const Vertex& v) { return std::bit_cast<uint32_t>(v.light) == LIGHT_MARKER; }
inline void mark_light(Vertex& v) { v.light = std::bit_cast<float>(LIGHT_MARKER); }

// What a filler draws one triangle with, set by the face handler.
struct FillContext {
    const uint8_t* image;   // 256 × 256 palette indices
    const uint32_t* shade;  // the texture's shading table
    float u_scale;
    float v_scale;
    uint32_t colour;  // pixel of the flat filler
    uint32_t* frame;  // FrameBuffer base, 320 × 240 pixels
};

}  // namespace engine
