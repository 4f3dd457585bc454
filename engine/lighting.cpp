// Lazy vertex lighting: a point light (optionally a spot cone) with 1/distance
// fall-off and a depth term, computed only for vertices that get drawn.
#include <cmath>

#include "engine/render_frame.h"
#include "engine/vector_math.h"

namespace engine {

LightState light_state{};

void light_setup(const EngineState& s, SceneObject& o, const Matrix4& rotation_inverse) {
    for (Vertex& v : std::span<Vertex>{o.vertices, o.vertex_count}) mark_light(v);
    LightState& l = light_state;
    l.position = transform_point(vec_sub(s.light_pos, o.position), rotation_inverse);
    l.target = transform_point(vec_sub(s.light_target, o.position), rotation_inverse);
    l.direction = vec_sub(l.position, l.target);
    vec_normalize(l.direction);
}

void vertex_light(Vertex& v) {
    const FrameConstants& f = frame_constants;
    const LightState& l = light_state;
    Vec3 d = vec_sub(l.position, v.position);
    float q = vec_dot(d, d);
    // The normal is up to 63 long: gain × 63 × cos / distance at most.
    float light = vec_dot(d, v.normal) / q * f.light_gain + v.view_z * f.light_depth;
    if (f.light_flags & LIGHT_SPOT) {
        float c = vec_dot(d, l.direction) / std::sqrt(q);
        c *= c;
        c *= c;
        c *= c;
        c *= c;
        light *= c;
    }
    if (std::signbit(light - 1.0f)) light = 1.0f;
    if (std::signbit(255.0f - light)) light = 255.0f;
    v.light = light;
}

void vertices_light(std::span<Vertex> vertices) {
    for (Vertex& v : vertices) {
        if ((v.flags & VTX_LISTED) && light_marked(v)) vertex_light(v);
    }
}

}  // namespace engine
