// The scene loader: one block of object chunks into EngineState records.
//
// A block is outside input, so a load runs in four steps and touches the
// EngineState only in the last one:
//   1. check: walk the bytes and check every tag, count, index and float
//      against the bytes present and the table capacities;
//   2. reserve: take every array and image slot from the extended pool;
//   3. images: read and check every texture image into its slot;
//   4. store: fill the records and derive, which can no longer fail.
// A failure in steps 1..3 gives the pool back to its mark, prints one line
// and leaves the EngineState as it was.
#include "engine/scene_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display/console.h"
#include "engine/load_internal.h"
#include "engine/scene_plan.h"
#include "engine/vector_math.h"
#include "platform/memory.h"

namespace engine {

namespace {

using loader::BlockPlan;
using loader::Bytes;
using loader::fail;
using loader::ObjectPlan;
using loader::Problem;
using loader::TAG_FACE_LIST;
using loader::TAG_MATERIAL;

constexpr uint32_t ARRAY_ALIGN = 16;
constexpr uint32_t IMAGE_ALIGN = 65536;

char message[448] = "";

// ---- step 2: reserve ------------------------------------------------------

// `size` bytes from the extended pool, the start moved up to a multiple of
// `align`; null when the pool cannot give them.
uint8_t* reserve(uint64_t size, uint32_t align) {
    uint64_t total = size + align;
    if (total > UINT32_MAX) return nullptr;
    platform::HighBlock block = platform::alloc_high(uint32_t(total));
    if (block.failed) return nullptr;
    uintptr_t start = (uintptr_t(block.address) + align - 1) & ~uintptr_t(align - 1);
    return block.address + (start - uintptr_t(block.address));
}

bool reserve_block(Problem& p, BlockPlan& plan) {
    for (uint32_t n = 0; n < plan.objects; ++n) {
        ObjectPlan& o = plan.object[n];
        if (o.texture_names) {
            o.palettes = reserve(uint64_t(PALETTE_BYTES) * o.texture_names, ARRAY_ALIGN);
            o.images =
                o.palettes ? reserve(uint64_t(IMAGE_SLOT_BYTES) * o.texture_names, IMAGE_ALIGN) : nullptr;
            if (!o.images) {
                return fail(p, "object %u: out of memory for %u texture images", n, o.texture_names);
            }
        }
        uint64_t vertex_bytes = uint64_t(sizeof(Vertex)) * o.vertex_count;
        uint64_t primitive_bytes =
            uint64_t(o.kind == ObjectKind::MESH ? sizeof(Face) : sizeof(LineSegment)) * o.face_count;
        uint8_t* vertices = reserve(vertex_bytes, ARRAY_ALIGN);
        uint8_t* primitives = vertices ? reserve(primitive_bytes, ARRAY_ALIGN) : nullptr;
        if (!primitives) return fail(p, "object %u: out of memory for its vertices and faces", n);
        std::memset(vertices, 0, size_t(vertex_bytes));
        std::memset(primitives, 0, size_t(primitive_bytes));
        o.vertices = reinterpret_cast<Vertex*>(vertices);
        o.primitives = primitives;
    }
    return true;
}

// ---- step 3: images -------------------------------------------------------

// `hook_bytes`: what the images took from the read hook, refused or not.
bool read_images(Problem& p, const Bytes& b, BlockPlan& plan, uint32_t& hook_bytes) {
    for (uint32_t n = 0; n < plan.objects; ++n) {
        const ObjectPlan& o = plan.object[n];
        for (uint32_t k = 0; k < o.texture_names; ++k) {
            uint32_t i = o.first_texture + k;
            if (!loader::texture_read(plan.texture[i], o.palettes + k * PALETTE_BYTES,
                                      o.images + k * IMAGE_SLOT_BYTES, b.data + plan.name_at[i], i,
                                      hook_bytes, p)) {
                return false;
            }
        }
    }
    return true;
}

// ---- step 4: store --------------------------------------------------------

void store_vertices(Bytes& b, Vertex* v, uint32_t count, float scale) {
    for (uint32_t i = 0; i < count; ++i) {
        float x = b.f32(), y = b.f32(), z = b.f32();
        v[i].position = {x * scale, y * scale, z * scale};
    }
}

void store_mesh(Bytes& b, const ObjectPlan& o, SceneObject& object, FillerKind filler,
                uint32_t texture_base) {
    Vertex* v = object.vertices;
    if (o.has_mapping) {
        b.at = o.mapping_at;
        for (uint32_t i = 0; i < o.vertex_count; ++i) {
            v[i].u = b.f32();
            v[i].v = -b.f32();  // the engine keeps −v
        }
    }
    b.at = o.faces_at;
    Face* faces = object.faces;
    for (uint32_t i = 0; i < o.face_count; ++i) {
        Face& f = faces[i];
        f.kind = PrimitiveKind::FACE;
        f.filler = filler;
        f.a = v + b.u16();
        f.b = v + b.u16();
        f.c = v + b.u16();
        f.texture = 0;  // the engine's first texture
    }
    b.at = o.runs_at;
    uint32_t cursor = 0;
    while (b.tag() == TAG_MATERIAL) {
        b.at += 4;
        uint32_t texture = b.u16() + texture_base;
        uint32_t k = b.u16();
        if (b.tag() == TAG_FACE_LIST) {
            b.at += 4;
            for (uint32_t i = 0; i < k; ++i) faces[b.u16()].texture = texture;
        } else {
            for (uint32_t i = 0; i < k; ++i) faces[cursor + i].texture = texture;
            cursor += k;
        }
    }
}

void store_lines(Bytes& b, const ObjectPlan& o, SceneObject& object) {
    b.at = o.faces_at;
    for (uint32_t i = 0; i < o.face_count; ++i) {
        LineSegment& s = object.segments[i];
        s.kind = PrimitiveKind::SEGMENT;
        s.a = object.vertices + b.u16();
        s.b = object.vertices + b.u16();
    }
}

void store_block(Bytes& b, const BlockPlan& plan, EngineState& state, uint32_t fill_kind,
                 uint32_t object_flags, float scale) {
    state.texture_base = state.texture_count;
    for (uint32_t i = 0; i < plan.textures; ++i) state.textures[state.texture_count++] = plan.texture[i];
    const FillerKind filler = filler_of_fill_kind(fill_kind);
    for (uint32_t n = 0; n < plan.objects; ++n) {
        const ObjectPlan& o = plan.object[n];
        SceneObject& object = state.objects[state.object_count++];
        object = SceneObject{};
        object.kind = o.kind;
        object.flags = object_flags;
        object.scale = 1.0f;
        object.vertex_count = o.vertex_count;
        object.face_count = o.face_count;
        object.vertices = o.vertices;
        b.at = o.vertices_at;
        store_vertices(b, o.vertices, o.vertex_count, scale);
        if (o.kind == ObjectKind::MESH) {
            object.faces = static_cast<Face*>(o.primitives);
            store_mesh(b, o, object, filler, state.texture_base);
        } else {
            object.segments = static_cast<LineSegment*>(o.primitives);
            store_lines(b, o, object);
        }
        object_derive(object);
        if (object_flags & OBJ_ACTIVE) {
            state.total_vertices += o.vertex_count;
            if (o.kind == ObjectKind::MESH) {
                state.total_faces += o.face_count;
            } else {
                state.total_lines += o.face_count;
            }
        }
    }
    state.texture_base += plan.textures;
}

// ---- the file -------------------------------------------------------------

// Reads the whole file into `block` and puts the four zero bytes behind it.
bool read_file(Problem& p, const char* name, std::span<uint8_t> block, uint32_t& size) {
    loader::DosFile file;
    if (!loader::file_open(file, name, "", p)) return false;
    uint16_t error = 0;
    bool ok = loader::file_size(file, size, error);
    if (!ok) {
        fail(p, "the file's size cannot be found (DOS error %u)", error);
    } else if (block.size() < BLOCK_TERMINATOR_BYTES || size > block.size() - BLOCK_TERMINATOR_BYTES) {
        ok = fail(p, "the file has %u bytes, the block holds %zu", size,
                  block.size() < BLOCK_TERMINATOR_BYTES ? size_t(0) : block.size() - BLOCK_TERMINATOR_BYTES);
    } else {
        uint32_t got = loader::file_read(file, block.data(), size);
        if (got != size) ok = fail(p, "only %u of the file's %u bytes could be read", got, size);
    }
    loader::file_close(file);
    if (ok) std::memset(block.data() + size, 0, BLOCK_TERMINATOR_BYTES);
    return ok;
}

}  // namespace

const char* scene_load_message() { return message; }

bool scene_load(EngineState& state, std::span<uint8_t> block, uint32_t fill_kind, uint32_t object_flags,
                float scale, const char* file_name) {
    message[0] = 0;
    Problem problem;
    BlockPlan plan;
    bool ok = true;
    // The data ends where the four terminator bytes begin.
    Bytes bytes{block.data(), 0};

    if (!inv_sqrt_table_ready()) {
        // Normals need the inverse-square-root table.
        ok = fail(problem, "the engine is not started (engine_init has not run)");
    } else if (file_name) {
        uint32_t data_size = 0;
        ok = read_file(problem, file_name, block, data_size);
        bytes.end = data_size;
    } else if (block.size() < BLOCK_TERMINATOR_BYTES) {
        ok = fail(problem, "a block of %zu bytes cannot hold a scene and its four-byte terminator",
                  block.size());
    } else if (block.size() > UINT32_MAX) {
        ok = fail(problem, "a block of %zu bytes is larger than a scene can be", block.size());
    } else {
        bytes.end = uint32_t(block.size() - BLOCK_TERMINATOR_BYTES);
        static constexpr uint8_t ZEROS[BLOCK_TERMINATOR_BYTES] = {};
        if (std::memcmp(block.data() + bytes.end, ZEROS, BLOCK_TERMINATOR_BYTES) != 0) {
            ok = fail(problem, "the block's last four bytes (from byte %u) are not its zero terminator",
                      bytes.end);
        }
    }
    ok = ok && loader::check_block(problem, bytes, plan, state, scale);
    if (ok) {
        const uint32_t mark = platform::high_mark();
        uint32_t hook_bytes = 0;
        ok = reserve_block(problem, plan) && read_images(problem, bytes, plan, hook_bytes);
        if (!ok) {
            platform::high_release(mark);
            if (hook_bytes && read_hook && rewind_hook) rewind_hook(hook_bytes);
        }
    }
    if (!ok) {
        std::snprintf(message, sizeof message, "cannot load scene %s: %s", file_name ? file_name : "block",
                      problem.text);
        display::print_line(message);
        return false;
    }
    store_block(bytes, plan, state, fill_kind, object_flags, scale);
    return true;
}

}  // namespace engine
