// objects_cull: the view test at the frustum's side planes, and the depth
// reference it leaves for the frame's keys.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render_frame.h"
#include "render_world.h"

namespace {

using engine::Vec3;
using render_test::RenderWorld;

// Six corners at ±radius on the axes around `centre`: its box centre is
// `centre` and its bounding radius exactly `radius`.
fixture::Mesh octahedron(Vec3 centre, float radius) {
    fixture::Mesh m;
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            Vec3 v = centre;
            (axis == 0 ? v.x : axis == 1 ? v.y : v.z) += sign * radius;
            m.vertices.push_back(v);
        }
    }
    m.faces = {{0, 2, 4}};
    return m;
}

// The camera at the origin looks along −z with the intro's view (x 0..320,
// y 20..220, zoom 256): the side planes have slopes 160 / 256 in x and
// 100 / 256 in y. A sphere whose centre lies D outside a side plane is in
// view while D is less than its radius.
TEST(ViewTest, SpheresAtTheSidePlanesAreInViewWhileTheyReachIntoIt) {
    constexpr float RADIUS = 10.0f, DEPTH = 200.0f;
    const float slope_x = 160.0f / 256.0f, slope_y = 100.0f / 256.0f;
    // The centre's distance from the axis for a distance D outside the plane.
    auto offset = [&](float slope, float d) { return DEPTH * slope + d * std::sqrt(1.0f + slope * slope); };
    const struct {
        const char* side;
        float x_sign, y_sign;
    } sides[] = {{"left", -1, 0}, {"right", 1, 0}, {"above", 0, -1}, {"below", 0, 1}};
    const struct {
        float outside;  // D − radius
        bool in_view;
    } distances[] = {{-0.5f, true}, {0.5f, false}, {-9.5f, true}, {RADIUS + 0.5f, false}};
    for (const auto& side : sides) {
        for (const auto& d : distances) {
            SCOPED_TRACE(testing::Message() << side.side << ", " << d.outside << " beyond the radius");
            float a = offset(side.x_sign != 0 ? slope_x : slope_y, RADIUS + d.outside);
            Vec3 centre = {side.x_sign * a, side.y_sign * a, -DEPTH};
            RenderWorld w;
            ASSERT_TRUE(w.load(fixture::Scene().mesh(octahedron(centre, RADIUS)), 1,
                               engine::OBJ_ACTIVE | engine::OBJ_NO_CULL));
            w.prepare();
            ASSERT_NEAR(w.state->objects[0].radius, RADIUS, 1e-4);
            w.render({0, 0, 0}, {0, 0, -1});
            EXPECT_EQ(w.state->visible_objects, d.in_view ? 1u : 0u);
            EXPECT_EQ((w.state->objects[0].flags & engine::OBJ_IN_VIEW) != 0, d.in_view);
        }
    }
}

// zref is the largest camera z of a sphere's front (centre z + radius) over
// the objects in view; one beside the view does not count however near.
TEST(ViewTest, DepthReferenceIsTheNearestSphereFrontInView) {
    RenderWorld w;
    fixture::Scene scene;
    scene
        .mesh(octahedron({0, 0, -300}, 10))    // front at −290
        .mesh(octahedron({20, 0, -120}, 25))   // front at −95
        .mesh(octahedron({400, 0, -60}, 30));  // beside the view
    ASSERT_TRUE(w.load(scene, 1, engine::OBJ_ACTIVE | engine::OBJ_NO_CULL));
    w.prepare();
    w.render({0, 0, 0}, {0, 0, -1});
    ASSERT_EQ(w.state->visible_objects, 2u);
    EXPECT_NEAR(engine::frame_constants.zref, -95.0f, 1e-3);
}

// Two faces in front of their object's centre: the nearer one, listed
// first, covers the farther one. Measured from the sphere's front, both
// depths are positive and the keys keep them in depth order; measured from
// the centre they would both clamp to the nearest key and draw in list order.
TEST(ViewTest, FacesInFrontOfTheirObjectsCentreStayInDepthOrder) {
    fixture::Mesh m;
    // Near face at z −90 (ramp 62), far face at z −190 (ramp 61), and a
    // corner far behind that moves the centre to z −245.
    m.vertices = {{-20, -20, -90}, {20, -20, -90}, {0, 20, -90}, {-80, -80, -190},
                  {80, -80, -190}, {0, 80, -190},  {0, 0, -400}};
    m.faces = {{0, 1, 2}, {3, 4, 5}};
    RenderWorld w;
    ASSERT_TRUE(w.load(fixture::Scene().mesh(m), 1));
    w.prepare();
    w.render({0, 0, 0}, {0, 0, -1});
    ASSERT_EQ(w.state->faces_drawn, 2u);
    ASSERT_LT(w.state->objects[0].position.z, -90.0f - 100.0f);
    EXPECT_EQ(w.frame.at(160, 120), engine::flat_colour_ramp[62]);
    EXPECT_EQ(w.frame.at(160, 60), engine::flat_colour_ramp[61]);  // the far face alone
}

}  // namespace
