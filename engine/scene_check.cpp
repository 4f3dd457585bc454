// The check of a scene block before anything of it is stored.
#include <cmath>
#include <cstring>

#include "engine/scene_loader.h"
#include "engine/scene_plan.h"

namespace engine::loader {

namespace {

// The block ends before a field of `what`.
bool short_block(Problem& p, const Bytes& b, uint32_t object, const char* what, uint32_t need) {
    return fail(p, "object %u: the data ends at byte %u, inside %s (%u bytes from byte %u)", object, b.end,
                what, need, b.at);
}

// b is const here, so the test does not move b.at and a failure message gives the byte where the
// field starts. The callers run it before they read a field, and once for a whole array, so the
// loops behind it need no test per element.
bool need(Problem& p, const Bytes& b, uint32_t object, const char* what, uint32_t bytes) {
    return b.has(bytes) || short_block(p, b, object, what, bytes);
}

// memchr looks no further than the fixed-size field. That test has to come before the character
// loop, which stops at nothing but the zero byte.
bool check_name(Problem& p, const uint8_t* name, uint32_t object, uint32_t at) {
    const void* end = std::memchr(name, 0, loader::TEXTURE_NAME_BYTES);
    char text[loader::TEXTURE_NAME_BYTES + 1];
    loader::name_text(name, text);
    if (!end) return fail(p, "object %u: texture name at byte %u has no zero byte", object, at);
    if (name[0] == 0) return fail(p, "object %u: texture name at byte %u is empty", object, at);
    for (const uint8_t* c = name; *c; ++c) {
        // Control characters, path separators and the drive colon are refused. The bytes are
        // unsigned, so codes from 0x80 up pass.
        if (*c < 0x20 || *c == '\\' || *c == '/' || *c == ':') {
            return fail(p, "object %u: texture name \"%s\" at byte %u is not a plain file name", object, text,
                        at);
        }
    }
    return true;
}

// Expects the caller to have checked that 3 * count floats are present, and leaves b.at just
// behind them, where the next section starts. The loop counts floats, so i = 7 is the y of vertex
// 2.
bool check_vertices(Problem& p, Bytes& b, uint32_t object, uint32_t count, float scale) {
    for (uint32_t i = 0; i < 3 * count; ++i) {
        uint32_t at = b.at;
        float x = b.f32();
        // The product is tested as well, because a finite x can overflow once scaled: 1e30 times a
        // scale of 1e10 is beyond the range of a float.
        if (!std::isfinite(x) || !std::isfinite(x * scale)) {
            return fail(p, "object %u: vertex %u has a coordinate that is not a finite number (byte %u)",
                        object, i / 3, at);
        }
        if (!(std::fabs(x * scale) <= COORDINATE_LIMIT)) {
            return fail(
                p, "object %u: vertex %u has a coordinate of %g, beyond %.0f units once scaled (byte %u)",
                object, i / 3, double(x * scale), double(COORDINATE_LIMIT), at);
        }
    }
    return true;
}

// A "Txtr" section, when the mesh has one: its count, room for it in the
// texture table, and its names.
bool check_texture_names(Problem& p, Bytes& b, BlockPlan& plan, ObjectPlan& o, uint32_t n,
                         const EngineState& state) {
    // tag() does not move b.at, so without this section the position is still right for the vertex
    // count that follows.
    if (b.tag() != TAG_TEXTURES) return true;
    b.at += 4;
    if (!need(p, b, n, "the texture count", 2)) return false;
    uint32_t t = b.u16();
    // Adds up the textures loaded before, those of this block's earlier objects and those of this
    // one: 10, 5 and 3 make 18. store_block appends to the table without a test of its own and
    // relies on this sum.
    uint32_t after = state.texture_count + plan.textures + t;
    if (after > TEXTURE_CAPACITY) {
        return fail(p, "object %u: %u more textures would make %u, the table holds %u", n, t, after,
                    TEXTURE_CAPACITY);
    }
    if (!need(p, b, n, "its texture names", t * loader::TEXTURE_NAME_BYTES)) return false;
    o.texture_names = t;
    // Must be taken before the loop below raises plan.textures. The number counts from the start
    // of the block, not of the engine's table; read_images adds k to it to find each name and
    // texture record.
    o.first_texture = plan.textures;
    for (uint32_t k = 0; k < t; ++k) {
        // With a read hook installed the names are not used.
        if (!read_hook && !check_name(p, b.data + b.at, n, b.at)) return false;
        // Recorded and stepped over with a read hook too, so the numbering and the position of the
        // next section do not depend on the hook.
        plan.name_at[plan.textures++] = b.at;
        b.at += loader::TEXTURE_NAME_BYTES;
    }
    return true;
}

// A "Uuve" section, when the mesh has one: a u, v pair per vertex.
bool check_mapping(Problem& p, Bytes& b, ObjectPlan& o, uint32_t n) {
    if (b.tag() != TAG_MAPPING) return true;
    b.at += 4;
    if (!need(p, b, n, "its texture coordinates", o.vertex_count * MAPPING_FILE_BYTES)) return false;
    o.has_mapping = true;
    o.mapping_at = b.at;
    for (uint32_t i = 0; i < 2 * o.vertex_count; ++i) {
        uint32_t at = b.at;
        float x = b.f32();
        // Written as a negated "less than" so that a NaN, for which each comparison is false, is
        // refused along with infinities and large values.
        if (!(std::fabs(x) < MAPPING_LIMIT)) {
            return fail(p,
                        "object %u: vertex %u has a texture coordinate that is not a number "
                        "below 128 in magnitude (byte %u)",
                        n, i / 2, at);
        }
    }
    return true;
}

// The faces: their count, then three vertex indices each.
bool check_faces(Problem& p, Bytes& b, ObjectPlan& o, uint32_t n) {
    if (!need(p, b, n, "the face count", 2)) return false;
    uint32_t f = b.u16();
    if (f == 0) return fail(p, "object %u: a mesh without faces (byte %u)", n, b.at - 2);
    if (!need(p, b, n, "its faces", f * FACE_FILE_BYTES)) return false;
    o.face_count = f;
    o.faces_at = b.at;
    for (uint32_t i = 0; i < 3 * f; ++i) {
        uint32_t index = b.u16();
        // store_mesh turns these indices into Vertex pointers without another test. Equal corners
        // within one face are accepted.
        if (index >= o.vertex_count) {
            return fail(p, "object %u: face %u names vertex %u, the object has %u (byte %u)", n, i / 3, index,
                        o.vertex_count, b.at - 2);
        }
    }
    return true;
}

// Material runs: plain runs take the next faces in order, listed runs
// name their faces. The block's highest texture number is kept for the
// check of the whole block.
bool check_runs(Problem& p, Bytes& b, BlockPlan& plan, ObjectPlan& o, uint32_t n) {
    // Fills no per-face data, since store_mesh walks the same runs again from runs_at. With 10
    // faces, a plain run of 4 takes faces 0..3, a listed run leaves the cursor alone, and a plain
    // run of 6 then takes 4..9.
    const uint32_t f = o.face_count;
    o.runs_at = b.at;
    uint32_t cursor = 0;
    while (b.tag() == TAG_MATERIAL) {
        uint32_t run_at = b.at;
        b.at += 4;
        if (!need(p, b, n, "a material run", 4)) return false;
        uint32_t texture = b.u16();
        uint32_t k = b.u16();
        // any_run is needed because 0 is a valid texture number, so the first run must be recorded
        // whatever it names. The strict comparison keeps the earliest run that reaches the highest
        // number, and the error message names that one.
        if (!plan.any_run || texture > plan.top_run_texture) {
            plan.any_run = true;
            plan.top_run_texture = texture;
            plan.top_run_object = n;
            plan.top_run_at = run_at;
        }
        if (b.tag() == TAG_FACE_LIST) {
            b.at += 4;
            if (!need(p, b, n, "the face list of a material run", 2 * k)) return false;
            for (uint32_t i = 0; i < k; ++i) {
                uint32_t face = b.u16();
                if (face >= f) {
                    return fail(p, "object %u: material run at byte %u lists face %u, the object has %u", n,
                                run_at, face, f);
                }
            }
        } else {
            // A run that ends exactly at f is accepted. An empty run cannot fail here, as the
            // cursor never passes f, so the "cursor + k - 1" of the message does not wrap.
            if (cursor + k > f) {
                return fail(p, "object %u: material run at byte %u covers faces %u..%u, the object has %u", n,
                            run_at, cursor, cursor + k - 1, f);
            }
            cursor += k;
        }
    }
    return true;
}

bool check_mesh(Problem& p, Bytes& b, BlockPlan& plan, ObjectPlan& o, uint32_t n, const EngineState& state,
                float scale) {
    b.at += 4;
    if (!check_texture_names(p, b, plan, o, n, state)) return false;
    if (!need(p, b, n, "the vertex count", 2)) return false;
    uint32_t v = b.u16();
    if (v == 0) return fail(p, "object %u: a mesh without vertices (byte %u)", n, b.at - 2);
    if (!need(p, b, n, "its vertices", v * VERTEX_FILE_BYTES)) return false;
    o.vertex_count = v;
    o.vertices_at = b.at;
    // The order is that of the sections in the data, each check leaving b.at at the start of the
    // next. Mapping and faces also need o.vertex_count, and the runs need o.face_count.
    return check_vertices(p, b, n, v, scale) && check_mapping(p, b, o, n) && check_faces(p, b, o, n) &&
           check_runs(p, b, plan, o, n);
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
    // For a line object face_count and faces_at describe segments; reserve_block and store_block
    // choose the record type by o.kind.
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

}  // namespace

// Moves b and fills the plan but leaves the state alone. After a failure the plan may be half
// filled, and scene_load then neither reserves nor stores from it.
bool check_block(Problem& p, Bytes& b, BlockPlan& plan, const EngineState& state, float scale) {
    for (;;) {
        uint32_t tag = b.tag();
        if (tag != TAG_MESH && tag != TAG_LINES) break;
        uint32_t n = plan.objects;
        // Counts the objects already loaded plus those planned so far. With one free place in the
        // table, the block's first object passes and its second is refused.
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
    // Without lengths in the format, only what follows the last object
    // tells a whole block from one cut short: nothing but zero bytes may.
    for (uint32_t i = b.at; i < b.end; ++i) {
        if (b.data[i] == 0) continue;
        if (plan.objects == 0) return fail(p, "byte 0: no \"Obu!\" or \"Line\" object begins here");
        // Fewer than four bytes cannot hold a tag, so this is reported as data cut short. If the
        // last object ends at byte 100 and the data at 103, the message asks for 4 bytes from byte
        // 100.
        if (b.end - b.at < 4) {
            return short_block(p, b, plan.objects - 1, "a section tag", 4);
        }
        return fail(p, "unexpected bytes at byte %u, after object %u ends", b.at, plan.objects - 1);
    }
    // Reached by an empty block and by one of nothing but zero bytes, which the loop above lets
    // through.
    if (plan.objects == 0) return fail(p, "the block holds no object (%u bytes)", b.end);
    // Waits until all objects are read, because a run may name a texture that a later object
    // introduces. Testing the highest number covers the lower ones: with 3 textures, 2 passes and
    // 3 fails.
    if (plan.any_run && plan.top_run_texture >= plan.textures) {
        return fail(p, "object %u: material run at byte %u names texture %u, the block introduces %u",
                    plan.top_run_object, plan.top_run_at, plan.top_run_texture, plan.textures);
    }
    return true;
}

}  // namespace engine::loader
