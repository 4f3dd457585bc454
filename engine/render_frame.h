// The per-frame geometry pipeline: render_frame and its stages, the frame
// constants and the frame's buffers.
#pragma once

#include <cstdint>
#include <span>

#include "engine/engine_state.h"

namespace engine {

// Draws the world as seen from `camera` into the 320 × 240 `frame`.
// Before the call: the camera's eye, target and up, zoom, the flare
// positions (and in the intro light_pos and light_target). After it the
// statistics of the state describe the frame.
void render_frame(EngineState& state, Camera& camera, uint32_t* frame);

// True when the last render_frame could not have its buffers and drew
// nothing.
bool render_frame_dropped();

// Read by every stage; set at the start of a frame.
struct FrameConstants {
    float fx, fy;                  // focal lengths in pixels
    float xmin, xmax, ymin, ymax;  // view rectangle
    float cx, cy;                  // view centre
    float near_z;
    float light_gain, light_depth, colour_depth;
    uint32_t light_flags;
    float theta_x, theta_y;  // half-angles of the view test
    float zref;              // depth reference of the keys
    uint32_t n;              // faces and segments in view plus flares
    uint32_t mesh_faces;     // faces of the meshes in view
    uint32_t segments;       // segments of the line objects in view
    uint32_t vertices_transformed;
};
extern FrameConstants frame_constants;

// What near-plane clipping writes into: the frame's clip buffers with their
// cursors. The vertices behind the last one made are the 2D clipper's
// scratch area during the draw pass.
struct ClipBuffers {
    Face* faces;
    uint32_t face_capacity, face_count;
    LineSegment* segments;
    uint32_t segment_capacity, segment_count;
    Vertex* vertices;
    uint32_t vertex_capacity, vertex_count;
};
extern ClipBuffers clip_buffers;

// Most a face can make when clipped at the near plane (one corner behind:
// two triangles over four vertices) and most a segment can make.
constexpr uint32_t NEAR_CLIP_FACES_PER_FACE = 2;
constexpr uint32_t NEAR_CLIP_VERTICES_PER_FACE = 4;
constexpr uint32_t NEAR_CLIP_VERTICES_PER_SEGMENT = 1;

// The object view test: OBJ_IN_VIEW, zref, n, visible_objects.
void objects_cull(EngineState& state, const Camera& camera);

// Per-object matrices of one pass: O, its inverse rotation T (the transpose
// of O's 3 × 3 part), and M = O × camera.
struct ObjectMatrices {
    Matrix4 object;
    Matrix4 rotation_inverse;
    Matrix4 matrix;
};
ObjectMatrices object_matrices(const SceneObject& object, const Camera& camera);

// One mesh in view: cull, transform, light set-up, near clipping into its
// batch, then projection, listing and light of the object and of the batch.
void mesh_pass(EngineState& state, SceneObject& object, const Camera& camera, const ObjectMatrices& m);

void faces_cull(SceneObject& object, const Vec3& eye, const Matrix4& rotation_inverse);
void vertices_transform(std::span<Vertex> vertices, const Matrix4& m);
void vertices_project(std::span<Vertex> vertices);

// Lighting (lazy): the light in object space for one mesh pass, and the
// light of one vertex or of every listed vertex not lit yet.
struct LightState {
    Vec3 position;   // L
    Vec3 target;     // G
    Vec3 direction;  // D, unit vector of L − G
};
extern LightState light_state;
void light_setup(const EngineState& state, SceneObject& object, const Matrix4& rotation_inverse);
void vertex_light(Vertex& v);
void vertices_light(std::span<Vertex> vertices);

// A batch opened at the clip buffers' cursors, with the object's kind,
// flags and matrices.
ClipBatch clip_batch_open(const SceneObject& object, const ObjectMatrices& m);
void faces_clip_near(SceneObject& object, ClipBatch& batch);
void lines_clip_near(SceneObject& object, ClipBatch& batch);

}  // namespace engine
