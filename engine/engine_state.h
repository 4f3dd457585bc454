// The engine's records: EngineState with its object, texture and flare
// tables, the per-object vertex, face and segment arrays, the camera and
// matrix, and the render-list records of one frame.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "raster/fill_records.h"

namespace engine {

static_assert(std::endian::native == std::endian::little,
              "pixels and shading-table entries are little-endian words");

// Table capacities.
constexpr uint32_t OBJECT_CAPACITY = 64;
constexpr uint32_t TEXTURE_CAPACITY = 16;
constexpr uint32_t FLARE_CAPACITY = 256;

// Face normals are scaled to this length (vertex normals are their means).
constexpr float NORMAL_LENGTH = 63.0f;

// SceneObject flags.
constexpr uint32_t OBJ_ACTIVE = 1u << 0;
constexpr uint32_t OBJ_IN_VIEW = 1u << 1;          // set per frame by the view test
constexpr uint32_t OBJ_DYNAMIC_NORMALS = 1u << 2;  // normals recomputed every frame
constexpr uint32_t OBJ_NO_CULL = 1u << 3;          // every face counts as front-facing

// light_flags bit 0: the light is a spot cone.
constexpr uint32_t LIGHT_SPOT = 1u << 0;

// Row order; points are row vectors (p' = p × M): rows 0..2 are the images
// of the axes, row 3 the translation. Column 3 is carried along but never read.
struct Matrix4 {
    std::array<std::array<float, 4>, 4> m;
};
static_assert(sizeof(Matrix4) == 64);

enum class ObjectKind : uint32_t { MESH = 0, LINES = 1 };

// The first field of every primitive record; it selects the draw handler.
enum class PrimitiveKind : uint32_t { FACE = 0, SEGMENT = 1, FLARE = 2 };

// The filler that a scene load's fill kind (0..3) gives every face.
constexpr FillerKind filler_of_fill_kind(uint32_t fill_kind) {
    constexpr FillerKind table[4] = {FillerKind::TEXTURED, FillerKind::FLAT, FillerKind::NOTHING,
                                     FillerKind::TEXTURED};
    return table[fill_kind & 3];
}

struct Face {
    PrimitiveKind kind;  // FACE
    FillerKind filler;
    uint32_t visible;  // 1 when the face is drawn this frame
    Vertex* a;         // vertices in file order
    Vertex* b;
    Vertex* c;
    Vec3 normal;         // (b − a) × (c − a) scaled to NORMAL_LENGTH
    float plane;         // −(normal · a)
    int32_t flat_shade;  // 0..63, flat-colour faces, computed when listed
    uint32_t texture;    // absolute index into EngineState::textures
};

// With 64-bit references both records are larger than their 32-bit
// layouts (48 and 16 bytes); arrays of them are sized with sizeof.
static_assert(sizeof(Face) == 64);

struct LineSegment {
    PrimitiveKind kind;  // SEGMENT
    uint32_t visible;
    Vertex* a;
    Vertex* b;
};
static_assert(sizeof(LineSegment) == 24);

struct Flare {
    PrimitiveKind kind;  // FLARE
    Vec3 position;       // world space, written by the caller every frame
    float inverse_z;     // 1 / camera z
    float screen_x;
    float screen_y;
    float view_z;        // camera z
    float size;          // world radius; −12 (the sign belongs to the projection)
    float level_factor;  // 255 / (2 × size × zoom), written when listed
};

// 256 × 256 palette indices (texel (x, y) at 256 y + x) on a 64 KiB
// boundary, and its shading table of 256 levels × 256 colours directly behind.
struct Texture {
    float u_scale;           // width − 1
    float v_scale;           // height − 1
    const uint8_t* palette;  // 256 × red, green, blue, each 0..63
    uint8_t* image;
    uint32_t* shade_table;  // entry L × 256 + P: pixel 0x00RRGGBB
};

// Image slot of a texture: 64 KiB of image, then the 256 KiB shading table.
constexpr uint32_t IMAGE_BYTES = 256 * 256;
constexpr uint32_t SHADE_TABLE_BYTES = 256 * 256 * 4;
constexpr uint32_t IMAGE_SLOT_BYTES = IMAGE_BYTES + SHADE_TABLE_BYTES;
static_assert(IMAGE_SLOT_BYTES == 5 * 65536);
constexpr uint32_t PALETTE_BYTES = 768;

struct SceneObject {
    ObjectKind kind;
    uint32_t flags;                 // OBJ_*
    Vec3 position;                  // world position of the origin (bounding-box centre)
    std::array<int32_t, 3> angles;  // about x, y, z in 1/65536 radian
    float radius;                   // bounding sphere around the origin
    float scale;                    // uniform scale of the object matrix
    uint32_t vertex_count;
    uint32_t face_count;  // faces of a mesh, segments of a line object
    Vertex* vertices;
    union {
        Face* faces;            // MESH
        LineSegment* segments;  // LINES
    };
};

// One object's near-plane clipping output in one frame: the object's kind,
// flags and matrices with its own vertex and primitive lists, taken from the
// frame's clip buffers.
struct ClipBatch {
    ObjectKind kind;
    uint32_t flags;
    Matrix4 object_matrix;     // O: object to world
    Matrix4 rotation_inverse;  // T: transpose of O's 3 × 3 part
    Matrix4 matrix;            // M: object to camera
    uint32_t vertex_count;
    uint32_t face_count;
    Vertex* vertices;
    union {
        Face* faces;
        LineSegment* segments;
    };
};

// Owned by the caller; `matrix` (world to camera) is built by camera_matrix.
struct Camera {
    Vec3 eye;
    Vec3 target;
    Vec3 up;
    Matrix4 matrix;
};

// A render-list entry: only the low 16 bits of the key are sorted; the
// primitive is a Face, LineSegment or Flare, whose first field is its kind.
struct RenderEntry {
    uint32_t key;
    void* primitive;
};
static_assert(sizeof(RenderEntry) == 16);

inline PrimitiveKind primitive_kind(const RenderEntry& e) {
    return *static_cast<const PrimitiveKind*>(e.primitive);
}

struct EngineState {
    uint32_t view_mode = 0;  // 0: 320 × 200 palette; 1: 320 × 240 direct colour
    float view_width = 0;
    float view_height = 0;
    float aspect = 0;                  // vertical focal length = zoom × aspect
    std::array<float, 4> view_rect{};  // xmin, xmax, ymin, ymax in pixels
    float near_z = 0;
    float far_z = 0;
    uint32_t shade_mode = 0;              // 1: shading tables blend toward fog_colour
    std::array<uint8_t, 4> fog_colour{};  // red, green, blue, 0
    float zoom = 0;                       // horizontal focal length in pixels
    uint32_t total_vertices = 0;
    uint32_t total_faces = 0;
    uint32_t total_lines = 0;
    // Statistics of the last frame.
    uint32_t visible_objects = 0;
    uint32_t faces_drawn = 0;
    uint32_t vertices_transformed = 0;
    uint32_t lines_drawn = 0;
    uint32_t flares_drawn = 0;
    uint32_t list_entries = 0;
    uint32_t texture_base = 0;  // textures that existed when the current load began
    uint32_t object_count = 0;
    uint32_t texture_count = 0;
    uint32_t flare_count = 0;
    uint32_t light_flags = 0;  // LIGHT_SPOT
    Vec3 light_pos{};
    Vec3 light_target{};
    float light_gain = 0;    // point-light factor
    float light_depth = 0;   // depth factor of vertex light
    float colour_depth = 0;  // depth factor of flat-colour faces
    std::array<SceneObject, OBJECT_CAPACITY> objects{};
    std::array<Texture, TEXTURE_CAPACITY> textures{};
    std::array<Flare, FLARE_CAPACITY> flares{};
};

// Free extended memory when the engine started (engine_init records it):
// the base of the overlay's memory figures. mem_max is the memory in use
// while a frame's buffers exist (render_frame records it). Kept with the
// records, so that the overlay below the engine reads them.
inline uint32_t mem_total = 0;
inline uint32_t mem_max = 0;

}  // namespace engine
