// The loader's view of one scene block: where every object's fields lie,
// the memory reserved for it, and the check of the whole block.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/load_internal.h"
#include "platform/little_endian.h"

namespace engine::loader {

constexpr uint32_t make_tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t TAG_MESH = make_tag("Obu!");
constexpr uint32_t TAG_LINES = make_tag("Line");
constexpr uint32_t TAG_TEXTURES = make_tag("Txtr");
constexpr uint32_t TAG_MAPPING = make_tag("Uuve");
constexpr uint32_t TAG_MATERIAL = make_tag("Mate");
constexpr uint32_t TAG_FACE_LIST = make_tag("FUCK");

constexpr uint32_t VERTEX_FILE_BYTES = 12;  // 3 × f32
constexpr uint32_t MAPPING_FILE_BYTES = 8;  // 2 × f32
constexpr uint32_t FACE_FILE_BYTES = 6;     // 3 × u16
constexpr uint32_t SEGMENT_FILE_BYTES = 4;  // 2 × u16
// u × 255 (the largest texture scale) must stay inside a 16.16 value.
constexpr float MAPPING_LIMIT = 128.0f;
// Scaled coordinates beyond this are refused: far above any world, and low
// enough that radii, depth references and keys stay finite and ordered.
constexpr float COORDINATE_LIMIT = 1048576.0f;  // 2^20 units

// Little-endian fields at a cursor over the data of a block, which ends at
// `end` (the four terminator bytes lie behind it and are never read as
// data). Callers check `has` before reading a field; a tag is only read
// where four bytes remain.
struct Bytes {
    const uint8_t* data;
    uint32_t end;
    uint32_t at = 0;

    bool has(uint32_t n) const { return at <= end && n <= end - at; }
    // The four bytes at the cursor as a tag, or 0 (no tag) when fewer remain.
    uint32_t tag() const { return has(4) ? platform::read_u32(data + at) : 0; }
    uint16_t u16() {
        uint16_t v = platform::read_u16(data + at);
        at += 2;
        return v;
    }
    float f32() {
        float v = platform::read_f32(data + at);
        at += 4;
        return v;
    }
};

// Where everything of one object lies in the block, and its memory.
struct ObjectPlan {
    ObjectKind kind;
    uint32_t texture_names;  // names in its "Txtr" section, 0 without
    uint32_t first_texture;  // block-relative index of its first name
    uint32_t vertex_count;
    uint32_t vertices_at;
    bool has_mapping;
    uint32_t mapping_at;
    uint32_t face_count;  // faces or segments
    uint32_t faces_at;
    uint32_t runs_at;
    uint8_t* palettes;
    uint8_t* images;
    Vertex* vertices;
    void* primitives;
};

struct BlockPlan {
    uint32_t objects = 0;
    uint32_t textures = 0;
    std::array<ObjectPlan, OBJECT_CAPACITY> object{};
    std::array<uint32_t, TEXTURE_CAPACITY> name_at{};
    std::array<Texture, TEXTURE_CAPACITY> texture{};
    // The largest texture number of any material run, and where it is.
    bool any_run = false;
    uint32_t top_run_texture = 0;
    uint32_t top_run_object = 0;
    uint32_t top_run_at = 0;
};

// Checks the whole block: every tag, count, index and float against the
// bytes present, the rule that every object has vertices and faces or
// segments, and the table capacities counting what `state` holds already.
// Fills `plan`. Only zero bytes may follow the last object, and a block
// without any object is refused.
bool check_block(Problem& p, Bytes& b, BlockPlan& plan, const EngineState& state, float scale);

}  // namespace engine::loader
