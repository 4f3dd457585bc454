// Clipping of faces and segments at the near plane into the object's batch.
#include "engine/render_frame.h"

namespace engine {

namespace {

// Takes the next free vertex of the shared buffer and counts it in the batch. It has no capacity
// test, so callers first check room for their worst case.
Vertex& batch_vertex(ClipBatch& batch) {
    ClipBuffers& c = clip_buffers;
    Vertex& v = c.vertices[c.vertex_count++];
    batch.vertex_count += 1;
    return v;
}

// The vertex where the edge p → q (one end behind) meets the near plane.
Vertex near_point(const Vertex& p, const Vertex& q) {
    float near_z = frame_constants.near_z;
    // One end lies behind the plane and the other does not, so the divisor cannot be zero. With
    // near_z −10, p at z −20 and q at z 0, t = 10 / 20 = 0.5.
    float t = (near_z - p.view_z) / (q.view_z - p.view_z);
    Vertex n{};
    n.view_x = p.view_x + (q.view_x - p.view_x) * t;
    n.view_y = p.view_y + (q.view_y - p.view_y) * t;
    n.view_z = near_z;
    n.u = p.u + (q.u - p.u) * t;
    n.v = p.v + (q.v - p.v) * t;
    n.light = p.light + (q.light - p.light) * t;
    return n;
}

bool behind(const Vertex& v) { return (v.flags & VTX_BEHIND_NEAR) != 0; }

}  // namespace

// The batch starts empty at the current ends of the shared buffers. Finish filling it before
// opening another, or its vertices and primitives would no longer be contiguous.
ClipBatch clip_batch_open(const SceneObject& o, const ObjectMatrices& m) {
    ClipBatch b{};
    b.kind = o.kind;
    b.flags = o.flags;
    b.object_matrix = m.object;
    b.rotation_inverse = m.rotation_inverse;
    b.matrix = m.matrix;
    b.vertices = clip_buffers.vertices + clip_buffers.vertex_count;
    if (o.kind == ObjectKind::LINES) {
        b.segments = clip_buffers.segments + clip_buffers.segment_count;
    } else {
        b.faces = clip_buffers.faces + clip_buffers.face_count;
    }
    return b;
}

// Must run between vertices_transform, which sets the behind-near flags, and vertices_project,
// which overwrites the camera x and y that near_point interpolates.
void faces_clip_near(SceneObject& o, ClipBatch& batch) {
    ClipBuffers& c = clip_buffers;
    for (Face& face : std::span<Face>{o.faces, o.face_count}) {
        if (face.visible != 1) continue;
        Vertex* corners[3] = {face.a, face.b, face.c};
        int k = int(behind(*face.a)) + int(behind(*face.b)) + int(behind(*face.c));
        if (k == 0) continue;
        // Hidden before the capacity test, so a dropped face does not stay visible in the object's
        // own list.
        face.visible = 0;
        if (k == 3) continue;
        // The buffers are sized for the worst case; should they ever be
        // full, the face is dropped rather than written past them.
        if (c.vertex_count + NEAR_CLIP_VERTICES_PER_FACE > c.vertex_capacity ||
            c.face_count + NEAR_CLIP_FACES_PER_FACE > c.face_capacity) {
            continue;
        }
        Vertex* made[NEAR_CLIP_VERTICES_PER_FACE];
        uint32_t m = 0;
        // Walking the edges in order keeps the winding. With only a behind, made becomes cut ab,
        // b, c, cut ca, and the fan gives (ab, b, c) and (ab, c, ca).
        for (int i = 0; i < 3; ++i) {
            Vertex& p = *corners[i];
            Vertex& q = *corners[(i + 1) % 3];
            if (!behind(p)) {
                Vertex& copy = batch_vertex(batch);
                copy = p;
                made[m++] = &copy;
            }
            if (behind(p) != behind(q)) {
                // near_point interpolates light but fills in no position or normal, so both ends
                // need their light before the cut.
                if (light_marked(p)) vertex_light(p);
                if (light_marked(q)) vertex_light(q);
                Vertex& n = batch_vertex(batch);
                n = near_point(p, q);
                made[m++] = &n;
            }
        }
        // A fan over the m = 4 (one corner behind) or 3 (two behind) vertices.
        for (uint32_t i = 1; i + 1 < m; ++i) {
            Face& f = c.faces[c.face_count++];
            batch.face_count += 1;
            f = face;
            f.visible = 1;
            f.a = made[0];
            f.b = made[i];
            f.c = made[i + 1];
        }
    }
}

void lines_clip_near(SceneObject& o, ClipBatch& batch) {
    ClipBuffers& c = clip_buffers;
    for (LineSegment& s : std::span<LineSegment>{o.segments, o.face_count}) {
        s.visible = 1;
        int k = int(behind(*s.a)) + int(behind(*s.b));
        if (k == 0) continue;
        s.visible = 0;
        if (k == 2) continue;
        if (c.vertex_count + NEAR_CLIP_VERTICES_PER_SEGMENT > c.vertex_capacity ||
            c.segment_count + 1 > c.segment_capacity) {
            continue;
        }
        // p becomes the end in front, whichever end of the segment that was.
        Vertex* p = behind(*s.a) ? s.b : s.a;
        Vertex* q = behind(*s.a) ? s.a : s.b;
        Vertex& n = batch_vertex(batch);
        n = near_point(*p, *q);
        LineSegment& copy = c.segments[c.segment_count++];
        batch.face_count += 1;
        copy = s;
        copy.visible = 1;
        // p stays in the object's vertex array; line_pass projects that array before it lists the
        // batch.
        copy.a = p;
        copy.b = &n;
    }
}

}  // namespace engine
