// Near-plane clipping in the mesh pass: the corners made on the near plane
// take light, texture position and screen position interpolated from both
// ends of their edge, each end lit first.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/render_frame.h"
#include "engine/render_list.h"
#include "render_world.h"

namespace {

using engine::Vec3;

// A floor triangle under the eye with one corner behind it, its normal up:
// the light stands above the floor, away from the eye, so the corners'
// light levels differ and none is clamped.
struct Floor {
    static constexpr Vec3 EYE = {0, 10, 0}, TARGET = {0, 10, -1}, LIGHT = {0, 300, 0};
    static constexpr float GAIN = 750.0f, DEPTH = 0.007f, NEAR_Z = -0.1f;
    // World corners (the object's box centre is subtracted at load and
    // added back by its matrix); a and c in front, b behind the eye.
    const std::vector<Vec3> corners = {{-50, 0, -100}, {0, 0, 20}, {50, 0, -100}};
    const std::vector<std::array<float, 2>> uv = {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.25f}};

    // The light of a corner from its world position, as a point light over
    // the floor's normal (0, 63, 0) with the depth term, in double.
    static double light(const Vec3& p) {
        double dx = LIGHT.x - p.x, dy = LIGHT.y - p.y, dz = LIGHT.z - p.z;
        double q = dx * dx + dy * dy + dz * dz;
        double view_z = p.z - EYE.z;  // the camera looks along world −z
        double l = dy * 63.0 / q * GAIN + view_z * DEPTH;
        return std::clamp(l, 1.0, 255.0);
    }
};

TEST(NearClip, CornersOnTheNearPlaneInterpolateTheLightOfBothEnds) {
    Floor floor;
    render_test::RenderWorld w;
    fixture::Mesh m;
    m.vertices = floor.corners;
    m.mapping = floor.uv;
    m.faces = {{0, 1, 2}};
    ASSERT_TRUE(w.load(fixture::Scene().mesh(m), 0));
    w.prepare();
    w.render(Floor::EYE, Floor::TARGET);
    ASSERT_EQ(w.state->faces_drawn, 2u);  // one corner behind: two batch triangles
    // The frame constants of that frame stand; run the object's pass again
    // into buffers of the test's own, with the light away from the eye.
    w.state->light_pos = Floor::LIGHT;
    std::vector<engine::Vertex> vertices(16);
    std::vector<engine::Face> faces(4);
    std::vector<engine::RenderEntry> a(8), b(8);
    engine::clip_buffers = {faces.data(), 4, 0, nullptr, 0, 0, vertices.data(), 16, 0};
    engine::render_list = {a.data(), b.data(), 0, 8};
    engine::SceneObject& o = w.state->objects[0];
    engine::mesh_pass(*w.state, o, w.camera, engine::object_matrices(o, w.camera));

    // Walking the edges a → b → c → a: a is copied, a → b and b → c cross
    // the near plane, c is copied.
    ASSERT_EQ(engine::clip_buffers.vertex_count, 4u);
    ASSERT_EQ(engine::clip_buffers.face_count, 2u);
    EXPECT_EQ(engine::render_list.count, 2u);  // the batch's two faces; the face itself no longer
    const Vec3 &pa = floor.corners[0], &pb = floor.corners[1], &pc = floor.corners[2];
    auto crossing = [&](const Vec3& p, const Vec3& q) { return (Floor::NEAR_Z - p.z) / (q.z - p.z); };
    const struct {
        const char* name;
        double light, u, v, t;
    } expected[] = {
        {"copy of a", Floor::light(pa), 0.0, 0.0, 0.0},
        {"a to b", Floor::light(pa) + (Floor::light(pb) - Floor::light(pa)) * crossing(pa, pb),
         0.5 * crossing(pa, pb), -1.0 * crossing(pa, pb), crossing(pa, pb)},
        {"b to c", Floor::light(pb) + (Floor::light(pc) - Floor::light(pb)) * crossing(pb, pc),
         0.5 + 0.5 * crossing(pb, pc), -1.0 + 0.75 * crossing(pb, pc), crossing(pb, pc)},
        {"copy of c", Floor::light(pc), 1.0, -0.25, 1.0},
    };
    // The three corners' lights differ by far more than the tolerance.
    ASSERT_GT(Floor::light(pb) - Floor::light(pa), 15.0);
    ASSERT_GT(Floor::light(pb) - Floor::light(pc), 15.0);
    for (uint32_t i = 0; i < 4; ++i) {
        const engine::Vertex& v = vertices[i];
        SCOPED_TRACE(expected[i].name);
        ASSERT_FALSE(engine::light_marked(v));
        // The normal is 63 long to the table's inverse square root (2e-4).
        EXPECT_NEAR(v.light, expected[i].light, 0.05);
        EXPECT_NEAR(v.u, expected[i].u, 1e-5);
        EXPECT_NEAR(v.v, expected[i].v, 1e-5);  // the engine keeps −v
    }
    // The made corners lie on the near plane, where the edge meets it.
    for (uint32_t i : {1u, 2u}) {
        EXPECT_EQ(vertices[i].view_z, Floor::NEAR_Z);
        EXPECT_FLOAT_EQ(vertices[i].inverse_z, 1.0f / Floor::NEAR_Z);
    }
    const double xa = pa.x + (pb.x - pa.x) * expected[1].t;
    EXPECT_NEAR(vertices[1].view_x, 160.0 + xa * 256.0 / 0.1, 0.5);
    // Both batch faces are fans from the copy of a.
    EXPECT_EQ(faces[0].a, &vertices[0]);
    EXPECT_EQ(faces[1].a, &vertices[0]);
    engine::clip_buffers = {};
    engine::render_list = {};
}

}  // namespace
