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
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/console.h"
#include "engine/load_internal.h"
#include "platform/memory.h"

namespace engine {

namespace {

using loader::fail;
using loader::Problem;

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
constexpr uint32_t ARRAY_ALIGN = 16;
constexpr uint32_t IMAGE_ALIGN = 65536;
// u × 255 (the largest texture scale) must stay inside a 16.16 value.
constexpr float MAPPING_LIMIT = 128.0f;

// Little-endian fields at a cursor; callers check `has` (fields) or
// `has_tag` before reading. Fields must lie before `end`, the end of the
// data; a tag may also be read from the terminator behind it.
struct Bytes {
    const uint8_t* data;
    uint32_t size;
    uint32_t end;
    uint32_t at = 0;

    bool has(uint32_t n) const { return at <= end && n <= end - at; }
    bool has_tag() const { return at <= size && 4 <= size - at; }
    uint32_t peek_tag() const {
        uint32_t t;
        std::memcpy(&t, data + at, 4);
        return t;
    }
    uint16_t u16() {
        uint16_t v = uint16_t(data[at] | data[at + 1] << 8);
        at += 2;
        return v;
    }
    float f32() {
        float v;
        std::memcpy(&v, data + at, 4);
        at += 4;
        return v;
    }
};

// Where everything of one object lies in the block, and its memory.
struct ObjectPlan {
    ObjectKind kind;
    uint32_t texture_names;    // names in its "Txtr" section, 0 without
    uint32_t first_texture;    // block-relative index of its first name
    uint32_t vertex_count;
    uint32_t vertices_at;
    bool has_mapping;
    uint32_t mapping_at;
    uint32_t face_count;       // faces or segments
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

char message[448] = "";

// ---- step 1: check --------------------------------------------------------

// The block ends before a field of `what`.
bool short_block(Problem& p, const Bytes& b, uint32_t object, const char* what, uint32_t need) {
    return fail(p, "object %u: %s needs %u bytes at byte %u, the data ends at byte %u", object, what,
                need, b.at, b.end);
}

bool need(Problem& p, const Bytes& b, uint32_t object, const char* what, uint32_t bytes) {
    return b.has(bytes) || short_block(p, b, object, what, bytes);
}

bool need_tag(Problem& p, const Bytes& b, uint32_t object) {
    return b.has_tag() || short_block(p, b, object, "a section tag", 4);
}

bool check_name(Problem& p, const uint8_t* name, uint32_t object, uint32_t at) {
    const void* end = std::memchr(name, 0, loader::TEXTURE_NAME_BYTES);
    char text[loader::TEXTURE_NAME_BYTES + 1];
    loader::name_text(name, text);
    if (!end) return fail(p, "object %u: texture name at byte %u has no zero byte", object, at);
    if (name[0] == 0) return fail(p, "object %u: texture name at byte %u is empty", object, at);
    for (const uint8_t* c = name; *c; ++c) {
        if (*c < 0x20 || *c == '\\' || *c == '/' || *c == ':') {
            return fail(p, "object %u: texture name \"%s\" at byte %u is not a plain file name", object,
                        text, at);
        }
    }
    return true;
}

bool check_vertices(Problem& p, Bytes& b, uint32_t object, uint32_t count, float scale) {
    for (uint32_t i = 0; i < 3 * count; ++i) {
        uint32_t at = b.at;
        float x = b.f32();
        if (!std::isfinite(x) || !std::isfinite(x * scale)) {
            return fail(p, "object %u: vertex %u has a coordinate that is not a finite number (byte %u)",
                        object, i / 3, at);
        }
    }
    return true;
}

bool check_mesh(Problem& p, Bytes& b, BlockPlan& plan, ObjectPlan& o, uint32_t n,
                const EngineState& state, float scale) {
    b.at += 4;
    if (!need_tag(p, b, n)) return false;
    if (b.peek_tag() == TAG_TEXTURES) {
        b.at += 4;
        if (!need(p, b, n, "the texture count", 2)) return false;
        uint32_t t = b.u16();
        uint32_t after = state.texture_count + plan.textures + t;
        if (after > TEXTURE_CAPACITY) {
            return fail(p, "object %u: %u more textures would make %u, the table holds %u", n, t, after,
                        TEXTURE_CAPACITY);
        }
        if (!need(p, b, n, "its texture names", t * loader::TEXTURE_NAME_BYTES)) return false;
        o.texture_names = t;
        o.first_texture = plan.textures;
        for (uint32_t k = 0; k < t; ++k) {
            // With a read hook installed the names are not used.
            if (!read_hook && !check_name(p, b.data + b.at, n, b.at)) return false;
            plan.name_at[plan.textures++] = b.at;
            b.at += loader::TEXTURE_NAME_BYTES;
        }
    }

    if (!need(p, b, n, "the vertex count", 2)) return false;
    uint32_t v = b.u16();
    if (v == 0) return fail(p, "object %u: a mesh without vertices (byte %u)", n, b.at - 2);
    if (!need(p, b, n, "its vertices", v * VERTEX_FILE_BYTES)) return false;
    o.vertex_count = v;
    o.vertices_at = b.at;
    if (!check_vertices(p, b, n, v, scale)) return false;

    if (!need_tag(p, b, n)) return false;
    if (b.peek_tag() == TAG_MAPPING) {
        b.at += 4;
        if (!need(p, b, n, "its texture coordinates", v * MAPPING_FILE_BYTES)) return false;
        o.has_mapping = true;
        o.mapping_at = b.at;
        for (uint32_t i = 0; i < 2 * v; ++i) {
            uint32_t at = b.at;
            float x = b.f32();
            if (!(std::fabs(x) < MAPPING_LIMIT)) {
                return fail(p, "object %u: vertex %u has a texture coordinate that is not a number "
                               "below 128 in magnitude (byte %u)", n, i / 2, at);
            }
        }
    }

    if (!need(p, b, n, "the face count", 2)) return false;
    uint32_t f = b.u16();
    if (f == 0) return fail(p, "object %u: a mesh without faces (byte %u)", n, b.at - 2);
    if (!need(p, b, n, "its faces", f * FACE_FILE_BYTES)) return false;
    o.face_count = f;
    o.faces_at = b.at;
    for (uint32_t i = 0; i < 3 * f; ++i) {
        uint32_t index = b.u16();
        if (index >= v) {
            return fail(p, "object %u: face %u names vertex %u, the object has %u (byte %u)", n, i / 3,
                        index, v, b.at - 2);
        }
    }

    // Material runs: plain runs take the next faces in order, listed runs
    // name their faces.
    o.runs_at = b.at;
    uint32_t cursor = 0;
    for (;;) {
        if (!need_tag(p, b, n)) return false;
        if (b.peek_tag() != TAG_MATERIAL) break;
        uint32_t run_at = b.at;
        b.at += 4;
        if (!need(p, b, n, "a material run", 4)) return false;
        uint32_t texture = b.u16();
        uint32_t k = b.u16();
        if (!plan.any_run || texture > plan.top_run_texture) {
            plan.any_run = true;
            plan.top_run_texture = texture;
            plan.top_run_object = n;
            plan.top_run_at = run_at;
        }
        if (!need_tag(p, b, n)) return false;
        if (b.peek_tag() == TAG_FACE_LIST) {
            b.at += 4;
            if (!need(p, b, n, "the face list of a material run", 2 * k)) return false;
            for (uint32_t i = 0; i < k; ++i) {
                uint32_t face = b.u16();
                if (face >= f) {
                    return fail(p, "object %u: material run at byte %u lists face %u, the object has %u",
                                n, run_at, face, f);
                }
            }
        } else {
            if (cursor + k > f) {
                return fail(p, "object %u: material run at byte %u covers faces %u..%u, the object has %u",
                            n, run_at, cursor, cursor + k - 1, f);
            }
            cursor += k;
        }
    }
    return true;
}

bool check_lines(Problem& p, Bytes& b, ObjectPlan& o, uint32_t n, float scale) {
    b.at += 4;
    if (!need(p, b, n, "the vertex count", 2)) return false;
    uint32_t v = b.u16();
    if (v == 0) return fail(p, "object %u: a line object without vertices (byte %u)", n, b.at - 2);
    if (!need(p, b, n, "its vertices", v * VERTEX_FILE_BYTES)) return false;
    o.vertex_count = v;
    o.vertices_at = b.at;
    if (!check_vertices(p, b, n, v, scale)) return false;
    if (!need(p, b, n, "the segment count", 2)) return false;
    uint32_t l = b.u16();
    if (l == 0) return fail(p, "object %u: a line object without segments (byte %u)", n, b.at - 2);
    if (!need(p, b, n, "its segments", l * SEGMENT_FILE_BYTES)) return false;
    o.face_count = l;
    o.faces_at = b.at;
    for (uint32_t i = 0; i < 2 * l; ++i) {
        uint32_t index = b.u16();
        if (index >= v) {
            return fail(p, "object %u: segment %u names vertex %u, the object has %u (byte %u)", n, i / 2,
                        index, v, b.at - 2);
        }
    }
    return true;
}

// In a block read from a file only zero bytes may follow the last object.
bool check_block(Problem& p, Bytes& b, BlockPlan& plan, const EngineState& state, float scale,
                 bool file) {
    for (;;) {
        if (!b.has_tag()) {
            return fail(p, "the block ends at byte %u without its four-byte terminator", b.size);
        }
        uint32_t tag = b.peek_tag();
        if (tag != TAG_MESH && tag != TAG_LINES) break;
        uint32_t n = plan.objects;
        if (state.object_count + n >= OBJECT_CAPACITY) {
            return fail(p, "object %u (byte %u): more objects than the table's %u (%u loaded before)", n,
                        b.at, OBJECT_CAPACITY, state.object_count);
        }
        ObjectPlan& o = plan.object[plan.objects++];
        if (tag == TAG_MESH) {
            o.kind = ObjectKind::MESH;
            if (!check_mesh(p, b, plan, o, n, state, scale)) return false;
        } else {
            o.kind = ObjectKind::LINES;
            if (!check_lines(p, b, o, n, scale)) return false;
        }
    }
    if (file) {
        for (uint32_t i = b.at; i < b.end; ++i) {
            if (b.data[i] == 0) continue;
            if (plan.objects == 0) return fail(p, "byte 0: no \"Obu!\" or \"Line\" object begins here");
            return fail(p, "unexpected bytes at byte %u, after object %u ends", b.at, plan.objects - 1);
        }
    }
    if (plan.any_run && plan.top_run_texture >= plan.textures) {
        return fail(p, "object %u: material run at byte %u names texture %u, the block introduces %u",
                    plan.top_run_object, plan.top_run_at, plan.top_run_texture, plan.textures);
    }
    return true;
}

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
            o.images = o.palettes ? reserve(uint64_t(IMAGE_SLOT_BYTES) * o.texture_names, IMAGE_ALIGN)
                                  : nullptr;
            if (!o.images) {
                return fail(p, "object %u: out of memory for %u texture images", n, o.texture_names);
            }
        }
        uint64_t vertex_bytes = uint64_t(sizeof(Vertex)) * o.vertex_count;
        uint64_t primitive_bytes = uint64_t(o.kind == ObjectKind::MESH ? sizeof(Face) : sizeof(LineSegment)) *
                                   o.face_count;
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

// `earlier`: images the run has read before this block (the hook's position).
bool read_images(Problem& p, const Bytes& b, BlockPlan& plan, uint32_t earlier) {
    for (uint32_t n = 0; n < plan.objects; ++n) {
        const ObjectPlan& o = plan.object[n];
        for (uint32_t k = 0; k < o.texture_names; ++k) {
            uint32_t i = o.first_texture + k;
            if (!loader::texture_read(plan.texture[i], o.palettes + k * PALETTE_BYTES,
                                      o.images + k * IMAGE_SLOT_BYTES, b.data + plan.name_at[i], earlier + i, p)) {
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
    while (b.peek_tag() == TAG_MATERIAL) {
        b.at += 4;
        uint32_t texture = b.u16() + texture_base;
        uint32_t k = b.u16();
        if (b.peek_tag() == TAG_FACE_LIST) {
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
    bool ok = loader::file_size(file, size);
    if (!ok) {
        fail(p, "the file's size cannot be found");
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
    uint32_t data_size = 0;
    bool ok = true;
    const uint32_t block_size = uint32_t(std::min<size_t>(block.size(), UINT32_MAX));
    Bytes bytes{block.data(), block_size, block_size};

    if (file_name) {
        ok = read_file(problem, file_name, block, data_size);
        bytes.size = data_size + BLOCK_TERMINATOR_BYTES;
        bytes.end = data_size;
    }
    ok = ok && check_block(problem, bytes, plan, state, scale, file_name != nullptr);
    if (ok) {
        const uint32_t mark = platform::high_mark();
        ok = reserve_block(problem, plan) && read_images(problem, bytes, plan, state.texture_count);
        if (!ok) platform::high_release(mark);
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
