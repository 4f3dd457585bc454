// The per-frame pipeline: frame constants, the object view test, back-face
// culling, transform and projection, the mesh and line passes, and the
// frame's buffers.
#include "engine/render_frame.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_init.h"
#include "engine/render_list.h"
#include "engine/scene_loader.h"
#include "engine/vector_math.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "raster/fillers.h"
#include "raster/flares.h"

namespace engine {

// Filled in stages: frame_constants_begin before the view test, objects_cull adds the counts that
// size the buffers, and frame_constants_end sets the rest before any object is transformed.
FrameConstants frame_constants{};
ClipBuffers clip_buffers{};

namespace {

bool frame_dropped = false;

// A start value far below the camera depths in use, so that the maximum taken in objects_cull
// comes from an object in view.
constexpr float ZREF_START = -1000000.0f;

// The frame constants that come before the view test.
void frame_constants_begin(const EngineState& s) {
    FrameConstants& f = frame_constants;
    f.fx = s.zoom;
    f.fy = s.zoom * s.aspect;
    f.light_gain = s.light_gain;
    f.light_depth = s.light_depth;
    f.colour_depth = s.colour_depth;
    f.light_flags = s.light_flags;
    f.xmin = s.view_rect[0];
    f.xmax = s.view_rect[1];
    f.ymin = s.view_rect[2];
    f.ymax = s.view_rect[3];
    // The angle between a side plane and the image plane, as outside_side expects it. Zoom 160
    // with a view 320 wide gives atan(1), or 45 degrees.
    f.theta_x = std::atan(f.fx / ((f.xmax - f.xmin) / 2.0f));
    f.theta_y = std::atan(f.fy / ((f.ymax - f.ymin) / 2.0f));
    f.zref = ZREF_START;
    f.n = 0;
    f.mesh_faces = 0;
    f.segments = 0;
}

// The rest, once the buffers exist.
void frame_constants_end(const EngineState& s) {
    FrameConstants& f = frame_constants;
    // The centre of the view rectangle, not of the frame: rows 20 to 220 give cy = 120.
    f.cx = (f.xmax - f.xmin) / 2.0f + f.xmin;
    f.cy = (f.ymax - f.ymin) / 2.0f + f.ymin;
    f.near_z = s.near_z;
    f.vertices_transformed = 0;
    raster::set_fill_view(s.view_rect);
    raster::set_flare_view(s.view_rect);
}

// The signed distance of a centre (a, z) from the frustum's side plane at
// half-angle theta, less the radius: not negative means outside.
bool outside_side(float a, float z, float theta, float radius) {
    // Folding a to −|a| lets one plane stand for both sides. The product below equals |a| sin θ +
    // z cos θ: at 45 degrees, a = 30 and z = −10 give about 14.1, so radius 10 is outside and
    // radius 15 is not. A sphere far enough behind the eye also fails this test.
    float x = -std::fabs(a);
    float rho = std::sqrt(x * x + z * z);
    float phi = std::atan2(z, x);
    return !std::signbit(rho * std::sin(phi - theta) - radius);
}

// One block of the frame from the extended pool, 16-byte aligned.
template <typename T>
T* frame_block(uint64_t count, bool& failed) {
    // The 15 spare bytes leave room to round the address up to a multiple of 16. The sum is made
    // in 64 bits so that an oversized request is refused instead of wrapping.
    uint64_t bytes = count * sizeof(T) + 15;
    // A failure is sticky: later calls allocate nothing, so the caller tests the flag once at the
    // end. Blocks already taken are given back by render_frame's high_release.
    if (failed || bytes > UINT32_MAX) {
        failed = true;
        return nullptr;
    }
    platform::HighBlock b = platform::alloc_high(uint32_t(bytes));
    if (b.failed) {
        failed = true;
        return nullptr;
    }
    auto p = (reinterpret_cast<uintptr_t>(b.address) + 15) & ~uintptr_t(15);
    return reinterpret_cast<T*>(p);
}

// The render lists and clip buffers, sized for the worst the frame can
// make: every face of a mesh in view may be cut at the near plane into two
// batch faces over four vertices, every segment into one over one vertex,
// and the batch primitives are listed too. The 2D clipper's scratch lies
// behind the clip vertices.
bool frame_buffers_alloc(const EngineState& s) {
    const FrameConstants& f = frame_constants;
    uint64_t faces = f.mesh_faces, segments = f.segments;
    // For 100 mesh faces, 10 segments and 90 flares this is 100 + 10 + 90 + 200 + 10 = 410
    // entries.
    uint64_t entries = faces + segments + s.flare_count + NEAR_CLIP_FACES_PER_FACE * faces + segments;
    uint64_t vertices = NEAR_CLIP_VERTICES_PER_FACE * faces + NEAR_CLIP_VERTICES_PER_SEGMENT * segments +
                        raster::CLIP_SCRATCH_VERTICES;
    bool failed = false;
    RenderEntry* a = frame_block<RenderEntry>(entries, failed);
    RenderEntry* b = frame_block<RenderEntry>(entries, failed);
    Face* clip_faces = frame_block<Face>(NEAR_CLIP_FACES_PER_FACE * faces, failed);
    LineSegment* clip_segments = frame_block<LineSegment>(segments, failed);
    Vertex* clip_vertices = frame_block<Vertex>(vertices, failed);
    if (failed) return false;
    render_list = {a, b, 0, uint32_t(entries)};
    clip_buffers = {clip_faces,
                    uint32_t(NEAR_CLIP_FACES_PER_FACE * faces),
                    0,
                    clip_segments,
                    uint32_t(segments),
                    0,
                    clip_vertices,
                    uint32_t(vertices),
                    0};
    return true;
}

// Looks at the first face alone, because a scene load gives all faces of an object the same
// filler. Call it for meshes only, since a line object keeps segments in the same union.
bool flat_shaded(const SceneObject& o) {
    return o.face_count != 0 && o.faces[0].filler != FillerKind::TEXTURED;
}

std::span<Vertex> vertices_of(const SceneObject& o) { return {o.vertices, o.vertex_count}; }
std::span<Vertex> vertices_of(const ClipBatch& b) { return {b.vertices, b.vertex_count}; }

void line_pass(SceneObject& o, const ObjectMatrices& m) {
    // Segments have no back-face test, so all vertices are needed. The plain assignment also
    // clears the clip and outcode bits of the last frame.
    for (Vertex& v : vertices_of(o)) v.flags = VTX_NEEDED;
    vertices_transform(vertices_of(o), m.matrix);
    ClipBatch batch = clip_batch_open(o, m);
    lines_clip_near(o, batch);
    vertices_project(vertices_of(o));
    lines_list({o.segments, o.face_count});
    vertices_project(vertices_of(batch));
    lines_list({batch.segments, batch.face_count});
}

}  // namespace

// Tells a frame without buffers from one that was merely empty, as both can leave the statistics
// at zero.
bool render_frame_dropped() { return frame_dropped; }

// ---- The mesh pass ------------------------------------------------------------

void mesh_pass(EngineState& s, SceneObject& o, const Camera& camera, const ObjectMatrices& m) {
    // Culling comes first because its VTX_NEEDED flags decide which vertices are transformed.
    faces_cull(o, camera.eye, m.rotation_inverse);
    vertices_transform(vertices_of(o), m.matrix);
    // Must precede the clipping, which may light the ends of a cut edge from light_state and the
    // marks set here.
    light_setup(s, o, m.rotation_inverse);
    ClipBatch batch = clip_batch_open(o, m);
    faces_clip_near(o, batch);
    bool flat = flat_shaded(o);

    vertices_project(vertices_of(o));
    faces_list(vertices_of(o), {o.faces, o.face_count}, flat, m.matrix);
    // Lighting follows the listing because vertices_light takes only vertices flagged VTX_LISTED.
    if (!flat) vertices_light(vertices_of(o));

    vertices_project(vertices_of(batch));
    faces_list(vertices_of(batch), {batch.faces, batch.face_count}, flat, m.matrix);
    if (!flat) vertices_light(vertices_of(batch));
}

// ---- The view test ----------------------------------------------------------

void objects_cull(EngineState& s, const Camera& camera) {
    FrameConstants& f = frame_constants;
    for (uint32_t i = 0; i < std::min(s.object_count, OBJECT_CAPACITY); ++i) {
        SceneObject& o = s.objects[i];
        Vec3 c = transform_point(o.position, camera.matrix);
        // Cleared ahead of the active test, so an inactive object does not keep the bit from an
        // earlier frame.
        o.flags &= ~OBJ_IN_VIEW;
        if (!(o.flags & OBJ_ACTIVE)) continue;
        // Compares the sphere's nearest point with the far plane. With far_z −440 and a centre at
        // z −450, radius 20 reaches −430 and stays, while radius 5 reaches −445 and is skipped.
        if (std::signbit(c.z + o.radius - s.far_z)) continue;
        if (outside_side(c.x, c.z, f.theta_x, o.radius)) continue;
        if (outside_side(c.y, c.z, f.theta_y, o.radius)) continue;
        o.flags |= OBJ_IN_VIEW;
        f.zref = std::max(f.zref, c.z + o.radius);
        f.n += o.face_count;
        if (o.kind == ObjectKind::LINES) {
            f.segments += o.face_count;
        } else {
            f.mesh_faces += o.face_count;
        }
        s.visible_objects += 1;
    }
}

ObjectMatrices object_matrices(const SceneObject& o, const Camera& camera) {
    ObjectMatrices m;
    // The angle fields count 1/65536 radian.
    Vec3 angles = {float(o.angles[0]) / 65536.0f, float(o.angles[1]) / 65536.0f,
                   float(o.angles[2]) / 65536.0f};
    m.object = matrix_from_angles(angles, o.scale, o.position);
    // Points are row vectors, so the object matrix stands on the left and is applied first.
    m.matrix = matrix_multiply(m.object, camera.matrix);
    m.rotation_inverse = Matrix4{};
    for (int i = 0; i < 3; ++i) {
        // Only the 3 × 3 part is transposed and no translation is included, so callers subtract
        // the object's position first, as faces_cull and light_setup do.
        for (int j = 0; j < 3; ++j) m.rotation_inverse.m[i][j] = m.object.m[j][i];
    }
    m.rotation_inverse.m[3][3] = 1.0f;
    return m;
}

// ---- Culling, transform, projection -----------------------------------------

void faces_cull(SceneObject& o, const Vec3& eye, const Matrix4& rotation_inverse) {
    std::span<Vertex> vertices = vertices_of(o);
    std::span<Face> faces{o.faces, o.face_count};
    if (o.flags & OBJ_NO_CULL) {
        // The flags are still needed here: without VTX_NEEDED, vertices_transform would skip the
        // vertices.
        for (Vertex& v : vertices) v.flags = VTX_NEEDED;
        for (Face& face : faces) face.visible = 1;
        return;
    }
    // The eye in object coordinates.
    Vec3 e = transform_point(vec_sub(eye, o.position), rotation_inverse);
    // Faces share vertices, so all flags are cleared before the loop; clearing them per face would
    // undo what an earlier visible face had set.
    for (Vertex& v : vertices) v.flags = 0;
    for (Face& face : faces) {
        // Positive when the eye is on the side the normal points to. Normal (0, 0, 63) with a at z
        // = 2 gives plane −126: an eye at z = 5 yields 189 and sees the face, one at z = 1 yields
        // −63 and does not. Zero counts as visible.
        float side = vec_dot(face.normal, e) + face.plane;
        face.visible = std::signbit(side) ? 0 : 1;
        if (face.visible) {
            face.a->flags = VTX_NEEDED;
            face.b->flags = VTX_NEEDED;
            face.c->flags = VTX_NEEDED;
        }
    }
}

void vertices_transform(std::span<Vertex> vertices, const Matrix4& m) {
    FrameConstants& f = frame_constants;
    for (Vertex& v : vertices) {
        if (!(v.flags & VTX_NEEDED)) continue;
        f.vertices_transformed += 1;
        Vec3 p = transform_point(v.position, m);
        v.view_x = p.x;
        v.view_y = p.y;
        v.view_z = p.z;
        // The camera looks along negative z, so a larger z is nearer. With near_z −10, z = −5 is
        // behind the plane, while z = −10 exactly is still in front.
        if (std::signbit(f.near_z - p.z)) {
            v.flags |= VTX_BEHIND_NEAR;
        } else {
            v.flags &= ~VTX_BEHIND_NEAR;
        }
    }
}

void vertices_project(std::span<Vertex> vertices) {
    const FrameConstants& f = frame_constants;
    for (Vertex& v : vertices) {
        // These keep their camera coordinates; dividing by a depth at or beyond the eye would give
        // no usable screen position.
        if (v.flags & VTX_BEHIND_NEAR) continue;
        float w = 1.0f / v.view_z;
        // With view_z negative, w is negative too, so a positive view_x lands left of cx: view_x
        // 10, fx 160, view_z −40 and cx 160 give 120.
        float x = v.view_x * f.fx * w + f.cx;
        float y = v.view_y * f.fy * w + f.cy;
        // Screen coordinates replace the camera x and y in place, so project a vertex only once
        // per transform. view_z stays, and vertex_light reads it later.
        v.view_x = x;
        v.view_y = y;
        v.inverse_z = w;
        // A vertex exactly on xmax or ymax is inside.
        uint32_t out = 0;
        if (std::signbit(y - f.ymin)) out |= VTX_OUT_ABOVE;
        if (std::signbit(f.ymax - y)) out |= VTX_OUT_BELOW;
        if (std::signbit(x - f.xmin)) out |= VTX_OUT_LEFT;
        if (std::signbit(f.xmax - x)) out |= VTX_OUT_RIGHT;
        // Replaces the four outcode bits alone; the other flags are still in use.
        v.flags = (v.flags & ~VTX_OUTCODE) | out;
    }
}

// ---- The frame ----------------------------------------------------------------

void render_frame(EngineState& s, Camera& camera, uint32_t* frame) {
    frame_constants_begin(s);
    camera_matrix(camera);
    s.visible_objects = 0;
    if (s.object_count > 0) objects_cull(s, camera);

    // Everything the frame allocates lies above this mark, so one high_release frees it on either
    // way out.
    uint32_t mark = platform::high_mark();
    frame_constants.n += s.flare_count;
    frame_dropped = !frame_buffers_alloc(s);
    if (frame_dropped) {
        // Without its buffers the frame draws nothing.
        platform::high_release(mark);
        render_list = {};
        clip_buffers = {};
        s.list_entries = 0;
        s.vertices_transformed = 0;
        s.faces_drawn = s.lines_drawn = s.flares_drawn = 0;
        return;
    }
    // Read while the buffers are held, so the figure includes them.
    mem_max = mem_total - platform::high_free();
    frame_constants_end(s);

    for (uint32_t i = 0; i < std::min(s.object_count, OBJECT_CAPACITY); ++i) {
        SceneObject& o = s.objects[i];
        if ((o.flags & (OBJ_ACTIVE | OBJ_IN_VIEW)) != (OBJ_ACTIVE | OBJ_IN_VIEW)) continue;
        ObjectMatrices m = object_matrices(o, camera);
        if (o.kind == ObjectKind::LINES) {
            line_pass(o, m);
            continue;
        }
        // Before mesh_pass, because culling reads the face normals and planes and lighting reads
        // the vertex normals.
        if (o.flags & OBJ_DYNAMIC_NORMALS) object_normals(o);
        // Holding A hides the meshes; the key is read once per object.
        bool meshes_hidden = platform::KeyTable[platform::SCAN_A].load(std::memory_order_relaxed) != 0;
        if (!meshes_hidden) mesh_pass(s, o, camera, m);
    }
    flares_list(s, camera);

    s.list_entries = render_list.count;
    s.vertices_transformed = frame_constants.vertices_transformed;
    s.faces_drawn = s.lines_drawn = s.flares_drawn = 0;
    // The clip vertices left over serve as scratch. Each mesh face in view uses at most four and
    // each segment one, so at least CLIP_SCRATCH_VERTICES remain.
    std::span<Vertex> scratch{clip_buffers.vertices + clip_buffers.vertex_count,
                              clip_buffers.vertex_capacity - clip_buffers.vertex_count};
    list_draw(s, frame, scratch);

    // Only after list_draw, since the entries, batch primitives and scratch live in this memory.
    // The records are then emptied so that no pointer into released memory remains in them.
    platform::high_release(mark);
    render_list = {};
    clip_buffers = {};
}

}  // namespace engine
