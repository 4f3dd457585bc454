// Load-time derivations of an object: vertex weights, centring, bounding
// radius, face and vertex normals.
#include <algorithm>
#include <cmath>

#include "engine/scene_loader.h"
#include "engine/vector_math.h"

namespace engine {

namespace {

// 1 / (number of face corners at the vertex); 0 for a vertex no face uses.
void vertex_weights(SceneObject& object) {
    Vertex* v = object.vertices;
    for (uint32_t i = 0; i < object.vertex_count; ++i) v[i].weight = 0.0f;
    for (uint32_t i = 0; i < object.face_count; ++i) {
        const Face& f = object.faces[i];
        f.a->weight += 1.0f;
        f.b->weight += 1.0f;
        f.c->weight += 1.0f;
    }
    for (uint32_t i = 0; i < object.vertex_count; ++i) {
        if (v[i].weight != 0.0f) v[i].weight = 1.0f / v[i].weight;
    }
}

// Moves the origin to the centre of the bounding box and measures the
// bounding sphere around it.
void centre_and_radius(SceneObject& object) {
    Vertex* v = object.vertices;
    if (object.vertex_count == 0) return;
    Vec3 lo = v[0].position, hi = v[0].position;
    for (uint32_t i = 1; i < object.vertex_count; ++i) {
        const Vec3& p = v[i].position;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const Vec3 c = {(lo.x + hi.x) / 2.0f, (lo.y + hi.y) / 2.0f, (lo.z + hi.z) / 2.0f};
    object.position = c;
    float largest = 0.0f;
    for (uint32_t i = 0; i < object.vertex_count; ++i) {
        Vec3& p = v[i].position;
        p = vec_sub(p, c);
        largest = std::max(largest, vec_dot(p, p));
    }
    object.radius = std::sqrt(largest);
}

}  // namespace

void object_derive(SceneObject& object) {
    if (object.kind == ObjectKind::MESH) {
        vertex_weights(object);
        centre_and_radius(object);
        object_normals(object);
    } else {
        centre_and_radius(object);
    }
}

void object_normals(SceneObject& object) {
    if (object.kind != ObjectKind::MESH) return;
    Vertex* v = object.vertices;
    for (uint32_t i = 0; i < object.vertex_count; ++i) v[i].normal = {0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < object.face_count; ++i) {
        Face& f = object.faces[i];
        const Vec3& a = f.a->position;
        // (b − a) × (c − a); vec_cross takes its operands the other way round.
        Vec3 n = vec_cross(vec_sub(f.c->position, a), vec_sub(f.b->position, a));
        // A collinear face has n = 0, and 0 × inv_sqrt(0) stays 0.
        n = vec_scale(vec_scale(n, NORMAL_LENGTH), inv_sqrt(vec_dot(n, n)));
        f.normal = n;
        f.plane = -vec_dot(n, a);
        f.a->normal = vec_add(f.a->normal, n);
        f.b->normal = vec_add(f.b->normal, n);
        f.c->normal = vec_add(f.c->normal, n);
    }
    for (uint32_t i = 0; i < object.vertex_count; ++i) v[i].normal = vec_scale(v[i].normal, v[i].weight);
}

}  // namespace engine
