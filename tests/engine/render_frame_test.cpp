// The per-frame pipeline: the view test, back-face culling, near-plane
// clipping into the batch, projection outcodes, light, the frame's buffers.
#include "engine/render_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/render_list.h"
#include "platform/memory.h"
#include "raster/fillers.h"
#include "render_world.h"

namespace {

using render_test::facing_triangle;
using render_test::RenderWorld;

constexpr uint32_t FLAT = 1;

TEST(RenderFrame, ObjectWhollyBeyondFarZIsCulled) {
    // The triangle's sphere has radius √(50² + 50²) ≈ 70.7 around the origin.
    const struct {
        float distance;
        uint32_t visible;
    } cases[] = {{500.0f, 1}, {515.0f, 0}, {-500.0f, 0}};
    for (const auto& c : cases) {
        RenderWorld w;
        ASSERT_TRUE(w.load(fixture::Scene().mesh(facing_triangle()), FLAT));
        w.prepare();
        w.render({0, 0, c.distance}, {0, 0, c.distance - 1});
        EXPECT_EQ(w.state->visible_objects, c.visible) << c.distance;
        EXPECT_EQ(w.state->faces_drawn, c.visible) << c.distance;
    }
}

TEST(RenderFrame, ObjectBesideTheViewIsCulled) {
    RenderWorld w;
    ASSERT_TRUE(w.load(fixture::Scene().mesh(facing_triangle(10)), FLAT));
    w.prepare();
    w.render({0, 0, 100}, {0, 0, 0});
    EXPECT_EQ(w.state->visible_objects, 1u);
    // 100 units away the view's half-width is 62.5 units.
    w.render({300, 0, 100}, {300, 0, 0});
    EXPECT_EQ(w.state->visible_objects, 0u);
    w.render({0, 300, 100}, {0, 300, 0});
    EXPECT_EQ(w.state->visible_objects, 0u);
}

TEST(RenderFrame, BackFacesAreCulledUnlessTheObjectSaysNoCull) {
    for (uint32_t flags : {engine::OBJ_ACTIVE, engine::OBJ_ACTIVE | engine::OBJ_NO_CULL}) {
        RenderWorld w;
        ASSERT_TRUE(w.load(fixture::Scene().mesh(facing_triangle()), FLAT, flags));
        w.prepare();
        w.render({0, 0, 100}, {0, 0, 0});
        EXPECT_EQ(w.state->faces_drawn, 1u) << flags;
        int front = w.frame.changed(0);
        w.render({0, 0, -100}, {0, 0, 0});
        bool no_cull = flags & engine::OBJ_NO_CULL;
        EXPECT_EQ(w.state->faces_drawn, no_cull ? 1u : 0u) << flags;
        EXPECT_EQ(w.state->vertices_transformed, no_cull ? 3u : 0u) << flags;
        EXPECT_GT(front, 1000);
    }
}

// A floor triangle under the camera with one or two corners behind the
// near plane becomes two or one batch triangles; the face itself is not
// drawn; with all three behind nothing is.
TEST(RenderFrame, FaceCutByTheNearPlaneBecomesBatchTriangles) {
    const struct {
        const char* name;
        std::vector<engine::Vec3> corners;
        uint32_t drawn;
    } cases[] = {
        {"one behind", {{-50, 0, -100}, {0, 0, 20}, {50, 0, -100}}, 2},
        {"two behind", {{-50, 0, 20}, {50, 0, 20}, {0, 0, -100}}, 1},
        {"none behind", {{-50, 0, -30}, {0, 0, -10}, {50, 0, -30}}, 1},
        {"all behind", {{-50, 0, 20}, {0, 0, 40}, {50, 0, 20}}, 0},
    };
    for (const auto& c : cases) {
        RenderWorld w;
        fixture::Mesh m;
        m.vertices = c.corners;
        m.faces = {{0, 1, 2}};
        // Fill kind 0 without a texture: drawn flat in the fog colour.
        ASSERT_TRUE(w.load(fixture::Scene().mesh(m), 0, engine::OBJ_ACTIVE | engine::OBJ_NO_CULL));
        w.prepare();
        w.render({0, 10, 0}, {0, 10, -1});
        EXPECT_EQ(w.state->list_entries, c.drawn) << c.name;
        EXPECT_EQ(w.state->faces_drawn, c.drawn) << c.name;
        EXPECT_EQ(w.frame.changed_outside(0, 0, 320, 20, 220), 0) << c.name;
        if (c.drawn) {
            EXPECT_GT(w.frame.changed(0), 1000) << c.name;
        }
    }
}

// A mesh in which every face crosses the near plane: blades around the
// eye, one or two corners behind it, every one facing the camera. Near
// clipping then makes up to two batch faces and four vertices per face,
// and every batch face is listed: far more than buffers of n / 2 faces,
// 3 × (n / 2) vertices and n list entries would hold.
TEST(RenderFrame, MeshStraddlingTheNearPlaneEverywhereStaysInItsBuffers) {
    constexpr int BLADES = 240;
    fixture::Mesh m;
    int one_behind = 0, two_behind = 0;
    for (int i = 0; i < BLADES; ++i) {
        float a0 = float(i) * 6.2831853f / BLADES, a1 = float(i + 1) * 6.2831853f / BLADES;
        float r = 1.0f;
        bool two = i % 3 == 0;
        uint16_t first = uint16_t(m.vertices.size());
        m.vertices.push_back({r * std::cos(a0), r * std::sin(a0), 5.0f});
        m.vertices.push_back({r * std::cos(a1), r * std::sin(a1), two ? 5.0f : -5.0f});
        m.vertices.push_back({r * std::cos(a1) * 0.5f, r * std::sin(a1) * 0.5f, -5.0f});
        m.faces.push_back({first, uint16_t(first + 1), uint16_t(first + 2)});
        (two ? two_behind : one_behind) += 1;
    }
    RenderWorld w;
    ASSERT_TRUE(w.load(fixture::Scene().mesh(m), FLAT, engine::OBJ_ACTIVE | engine::OBJ_NO_CULL));
    w.prepare(90);
    const uint32_t free_before = platform::high_free();
    w.render({0, 0, 0}, {0, 0, -1});
    EXPECT_FALSE(engine::render_frame_dropped());
    EXPECT_EQ(w.state->faces_drawn, uint32_t(2 * one_behind + two_behind));
    EXPECT_EQ(w.state->list_entries, w.state->faces_drawn + w.state->flares_drawn);
    EXPECT_EQ(platform::high_free(), free_before);
    EXPECT_TRUE(w.frame.guards_intact());
    EXPECT_EQ(w.frame.changed_outside(0, 0, 320, 20, 220), 0);
}

// Segments in front are drawn, one cut by the near plane is drawn from its
// batch copy, one wholly behind is not. A line object asking for dynamic
// normals has none to compute.
TEST(RenderFrame, LineObjectsDrawTheirSegmentsCutAtTheNearPlane) {
    fixture::Lines lines;
    lines.vertices = {{-40, 0, -50}, {40, 0, -50}, {0, 5, -50}, {0, 5, 50}, {10, 0, 20}, {-10, 0, 30}};
    lines.segments = {{0, 1}, {2, 3}, {4, 5}};
    RenderWorld w;
    ASSERT_TRUE(
        w.load(fixture::Scene().lines(lines), FLAT, engine::OBJ_ACTIVE | engine::OBJ_DYNAMIC_NORMALS));
    w.prepare();
    w.render({0, 0, 0}, {0, 0, -1});
    EXPECT_EQ(w.state->lines_drawn, 2u);
    EXPECT_EQ(w.state->list_entries, 2u);
    EXPECT_EQ(w.state->vertices_transformed, 6u);
    // The first segment crosses the view's centre row: y = 0 projects to 120.
    EXPECT_EQ(w.frame.at(160, 120), raster::SEGMENT_COLOUR);
    EXPECT_EQ(w.frame.changed_outside(0, 0, 320, 20, 220), 0);
}

TEST(RenderFrame, HoldingAHidesMeshesButNotFlares) {
    RenderWorld w;
    ASSERT_TRUE(w.load(fixture::Scene().mesh(facing_triangle()), FLAT));
    w.prepare(90);
    w.render({0, 0, 300}, {0, 0, 0});
    EXPECT_EQ(w.state->faces_drawn, 1u);
    uint32_t flares = w.state->flares_drawn;
    EXPECT_GT(flares, 0u);
    platform::KeyTable[platform::SCAN_A].store(1);
    w.render({0, 0, 300}, {0, 0, 0});
    EXPECT_EQ(w.state->faces_drawn, 0u);
    EXPECT_EQ(w.state->vertices_transformed, 0u);
    EXPECT_EQ(w.state->flares_drawn, flares);
}

TEST(RenderFrame, StatisticsDescribeTheFrameAndItsBuffersAreGivenBack) {
    RenderWorld w;
    ASSERT_TRUE(w.load(fixture::Scene().mesh(facing_triangle()).mesh(facing_triangle(20, -900)), FLAT));
    w.prepare(90);
    const uint32_t free_before = platform::high_free();
    w.render({0, 0, 300}, {0, 0, 0});
    EXPECT_EQ(w.state->visible_objects, 1u);
    EXPECT_EQ(w.state->vertices_transformed, 3u);
    EXPECT_EQ(w.state->faces_drawn, 1u);
    EXPECT_EQ(w.state->list_entries, 1u + w.state->flares_drawn);
    EXPECT_EQ(w.state->lines_drawn, 0u);
    EXPECT_EQ(platform::high_free(), free_before);
    // mem_max counts the frame's buffers on top of what was in use.
    EXPECT_GT(engine::mem_max, engine::mem_total - free_before);
}

// A known view and every statistic of its frame. From (0, 0, 100) looking
// at the origin: a cube shows its two front faces (four corners); a strip
// has one face in view and one wholly right of it, both transformed, only
// the first listed; a line object transforms all its ends and lists the one
// segment in view; a cube beside the view and one behind the camera are not
// in view; of three flares the two in front are listed, one of them far
// off the picture.
TEST(RenderFrame, StatisticsOfAKnownView) {
    fixture::Mesh strip;
    strip.vertices = {{20, -5, 0}, {30, -5, 0}, {25, 5, 0}, {-200, -5, 0}, {-190, -5, 0}, {-195, 5, 0}};
    strip.faces = {{0, 1, 2}, {3, 4, 5}};
    fixture::Lines lines;
    lines.vertices = {{-20, -30, 0}, {20, -30, 0}, {-300, -30, 0}, {-290, -30, 0}};
    lines.segments = {{0, 1}, {2, 3}};
    fixture::Scene scene;
    scene.mesh(fixture::cube(0, 0, 0, 10))
        .mesh(strip)
        .lines(lines)
        .mesh(fixture::cube(500, 0, 0, 10))
        .mesh(fixture::cube(0, 0, 300, 10));
    RenderWorld w;
    ASSERT_TRUE(w.load(scene, FLAT));
    w.prepare(3);
    w.state->flares[0].position = {0, 0, 50};
    w.state->flares[1].position = {300, 0, 0};
    w.state->flares[2].position = {0, 0, 150};
    w.render({0, 0, 100}, {0, 0, 0});
    const engine::EngineState& s = *w.state;
    EXPECT_EQ(s.visible_objects, 3u);
    EXPECT_EQ(s.vertices_transformed, 4u + 6u + 4u);
    EXPECT_EQ(s.faces_drawn, 2u + 1u);
    EXPECT_EQ(s.lines_drawn, 1u);
    EXPECT_EQ(s.flares_drawn, 2u);
    EXPECT_EQ(s.list_entries, 3u + 1u + 2u);
    const uint32_t in_view[] = {1, 1, 1, 0, 0};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ((s.objects[i].flags & engine::OBJ_IN_VIEW) != 0, in_view[i] != 0) << "object " << i;
    }
    EXPECT_EQ(s.total_vertices, 8u + 6u + 4u + 8u + 8u);
    EXPECT_EQ(s.total_faces, 12u + 2u + 12u + 12u);
    EXPECT_EQ(s.total_lines, 2u);
}

// Without room for the frame's buffers the frame draws nothing and gives
// back whatever it took.
TEST(RenderFrame, FrameWithoutItsBuffersDrawsNothing) {
    RenderWorld w;
    ASSERT_TRUE(w.load(fixture::Scene().mesh(facing_triangle()), FLAT));
    w.prepare(90);
    platform::alloc_high(platform::high_free() - 2048);
    const uint32_t free_before = platform::high_free();
    w.render({0, 0, 300}, {0, 0, 0});
    EXPECT_TRUE(engine::render_frame_dropped());
    EXPECT_EQ(w.frame.changed(0), 0);
    EXPECT_EQ(w.state->faces_drawn + w.state->flares_drawn + w.state->list_entries, 0u);
    EXPECT_EQ(platform::high_free(), free_before);
}

// A vertex exactly on the right or bottom edge of the view is inside.
TEST(RenderFrame, ProjectionOutcodes) {
    engine::FrameConstants& f = engine::frame_constants;
    f.fx = f.fy = 256.0f;
    f.xmin = 0, f.xmax = 320, f.ymin = 20, f.ymax = 220;
    f.cx = 160, f.cy = 120;
    // Screen x = view x × 256 / −z + 160: view (−160, −100, −256) lands on (320, 220).
    const struct {
        float x, y;
        uint32_t outcode;
    } cases[] = {
        {-160.0f, -100.0f, 0},
        {-160.01f, -100.0f, engine::VTX_OUT_RIGHT},
        {-160.0f, -100.01f, engine::VTX_OUT_BELOW},
        {160.01f, 100.01f, engine::VTX_OUT_LEFT | engine::VTX_OUT_ABOVE},
        {160.0f, 100.0f, 0},
    };
    for (const auto& c : cases) {
        engine::Vertex v{};
        v.flags = engine::VTX_NEEDED | engine::VTX_OUT_LEFT;
        v.view_x = c.x;
        v.view_y = c.y;
        v.view_z = -256.0f;
        engine::vertices_project({&v, 1});
        EXPECT_EQ(v.flags & engine::VTX_OUTCODE, c.outcode) << c.x << "," << c.y;
        EXPECT_EQ(v.flags & engine::VTX_NEEDED, engine::VTX_NEEDED);
        EXPECT_EQ(v.inverse_z, -1.0f / 256.0f);
    }
}

// With light_gain 750 and light_depth 0.007, a vertex 300 units in front
// of the light, its normal of length 63 toward it: 750 × 63 / 300 − 2.1.
TEST(RenderFrame, VertexLight) {
    engine::FrameConstants& f = engine::frame_constants;
    f.light_gain = 750.0f;
    f.light_depth = 0.007f;
    engine::light_state.position = {0, 0, 0};
    engine::light_state.direction = {0, 0, -1};
    const struct {
        float distance;
        float normal_z;
        uint32_t flags;
        float light;
    } cases[] = {
        {300, 63, 0, 155.4f},
        {100, 63, 0, 255.0f},
        {300, -63, 0, 1.0f},
        {300, 63, engine::LIGHT_SPOT, 155.4f},  // on the cone's axis
    };
    for (const auto& c : cases) {
        f.light_flags = c.flags;
        engine::Vertex v{};
        v.position = {0, 0, -c.distance};
        v.view_z = -c.distance;
        v.normal = {0, 0, c.normal_z};
        engine::vertex_light(v);
        EXPECT_NEAR(v.light, c.light, 1e-3) << c.distance << " " << c.normal_z;
    }
    // Off the cone's axis the light falls with cos¹⁶.
    f.light_flags = engine::LIGHT_SPOT;
    engine::Vertex v{};
    v.position = {0, 300, -300};
    v.view_z = -300;
    v.normal = {0, 0, 63};
    engine::vertex_light(v);
    float plain = 750.0f * 63.0f * 300.0f / 180000.0f - 2.1f;
    EXPECT_NEAR(v.light, std::max(1.0f, plain * std::pow(std::sqrt(0.5f), 16.0f)), 1e-3);
    f.light_flags = 0;
}

// A flat-colour face straight in front of the camera gets flat shade 63;
// at view z −100 the depth term takes one off: ramp entry 62.
TEST(RenderFrame, FlatFaceTakesItsRampEntryFromShadeAndDepth) {
    RenderWorld w;
    ASSERT_TRUE(w.load(fixture::Scene().mesh(facing_triangle(60)), FLAT));
    w.prepare();
    w.render({0, 0, 100}, {0, 0, 0});
    EXPECT_EQ(w.frame.at(160, 120), engine::flat_colour_ramp[62]);
}

// A flare nearer than every object is kept at the nearest key and drawn
// over the face behind it.
TEST(RenderFrame, FlareNearerThanTheWorldIsDrawnLast) {
    RenderWorld w;
    ASSERT_TRUE(w.load(fixture::Scene().mesh(facing_triangle(60)), FLAT));
    w.prepare(1);
    w.state->flares[0].position = {0, 0, 60};
    w.render({0, 0, 100}, {0, 0, 0});
    ASSERT_EQ(w.state->flares_drawn, 1u);
    EXPECT_GT(w.frame.at(160, 120) & 0xFF, engine::flat_colour_ramp[62] & 0xFF);
}

// Degenerate input may draw garbage, but only inside the view: eye equal
// to target, a vertex at the light (and the eye), faces lying in the near
// plane, flares on the camera plane.
TEST(RenderFrame, DegenerateInputDrawsOnlyInsideTheView) {
    RenderWorld w;
    fixture::Mesh near;
    near.vertices = {{-1, -1, 99.9f}, {1, -1, 99.9f}, {0, 1, 99.9f}, {0, 0, 100}, {3, 0, 90}, {0, 3, 90}};
    near.faces = {{0, 1, 2}, {3, 4, 5}};
    ASSERT_TRUE(w.load(fixture::Scene().mesh(facing_triangle(60)).mesh(near), 0,
                       engine::OBJ_ACTIVE | engine::OBJ_NO_CULL));
    w.prepare(4);
    w.state->flares[0].position = {0, 0, 100};
    w.state->flares[1].position = {0, 0, 100.00004f};
    w.state->flares[2].position = {5, 5, 99.99996f};
    w.state->flares[3].position = {0, 0, 99.9f};
    w.render({0, 0, 100}, {0, 0, 0});
    w.render({0, 0, 100}, {0, 0, 100});
    w.render({0, 0, 100}, {0, 0, 0}, 256.0f, {0, 0, 1});
    w.render({0, 0, 100}, {0, 0, 0}, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(w.frame.guards_intact());
    EXPECT_EQ(w.frame.changed_outside(0, 0, 320, 20, 220), 0);
    EXPECT_GT(w.frame.changed(0), 0);
}

}  // namespace
