// The object wobble: the push along the rest normal, from the rest position
// every frame, on a small object and on the embedded core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "intro/timeline_state.h"
#include "intro/wobble.h"
#include "platform/boot.h"
#include "platform/machine/machine.h"
#include "world_fixture.h"

namespace {

using namespace intro;

// An engine whose object 53 is a mesh of the given vertices.
struct SmallWorld {
    // The engine keeps raw pointers to the vertex buffer and to neighbour, so vertices must not
    // grow and the SmallWorld must stay where it was built while state is in use.
    explicit SmallWorld(std::vector<engine::Vertex> v) : vertices(std::move(v)) {
        platform::Settings s;
        s.echo_console = false;
        platform::boot(s);
        state = std::make_unique<engine::EngineState>();
        // The count takes in the wobble object and the one after it, so a push that ran past its
        // own object would have a valid neighbour to disturb.
        state->object_count = WOBBLE_OBJECT + 2;
        state->objects[WOBBLE_OBJECT].vertex_count = uint32_t(vertices.size());
        state->objects[WOBBLE_OBJECT].vertices = vertices.data();
        neighbour.position = {5, 6, 7};
        state->objects[WOBBLE_OBJECT + 1].vertex_count = 1;
        state->objects[WOBBLE_OBJECT + 1].vertices = &neighbour;
    }
    std::vector<engine::Vertex> vertices;
    engine::Vertex neighbour{};
    std::unique_ptr<engine::EngineState> state;
};

// The normal is stored as given, not scaled to length 1, because its length multiplies the push.
engine::Vertex vertex(engine::Vec3 p, engine::Vec3 n) {
    engine::Vertex v{};
    v.position = p;
    v.normal = n;
    return v;
}

// The expected values follow rest + normal × cos(phase + 0.8135 × r²) × 285.53 ÷ (2.341 + r²),
// with r² the squared distance of the rest position from the origin. A phase of -0.8135 at r² = 1
// cancels the distance term and gives cos 0, the crest; at r² = 2 it takes -1.627.
TEST(Wobble, PushesAlongTheRestNormal) {
    constexpr double PI = 3.14159265358979323846;
    struct Case {
        const char* name;
        engine::Vec3 p, n;
        float phase;
        engine::Vec3 expected;
    };
    const double at_origin = 285.53 / 2.341;  // cos 0 / (soft + 0) × gain
    const double at_one = 285.53 / 3.341;     // r² = 1
    const Case cases[] = {
        {"origin, phase 0", {0, 0, 0}, {1, 0, 0}, 0.0f, {float(at_origin), 0, 0}},
        {"r² = 1, crest", {1, 0, 0}, {0, 0, 63}, -0.8135f, {1, 0, float(63 * at_one)}},
        {"r² = 1, trough", {1, 0, 0}, {0, 0, 63}, float(PI - 0.8135), {1, 0, float(-63 * at_one)}},
        {"r² = 1, node", {0, 1, 0}, {0, 10, 0}, float(PI / 2 - 0.8135), {0, 1, 0}},
        {"r² = 2, both normal components",
         {1, 1, 0},
         {2, -3, 0},
         -1.627f,
         {float(1 + 2 * 285.53 / 4.341), float(1 - 3 * 285.53 / 4.341), 0}},
    };
    for (const Case& c : cases) {
        // A new world for each case puts the vertex back at its own start, which the fill must
        // record before the wobble moves it.
        SmallWorld w({vertex(c.p, c.n)});
        ASSERT_TRUE(fill_wobble_rest(*w.state));
        timeline_state = {};
        timeline_state.wobble_phase = c.phase;
        apply_object_wobble(*w.state);
        const engine::Vertex& v = w.vertices[0];
        // The tolerance grows with the expected value: about 5.4 for the crest's 5,384, but 0.001
        // where 0 is expected.
        EXPECT_NEAR(v.position.x, c.expected.x, 1e-3 * (1 + std::abs(c.expected.x))) << c.name;
        EXPECT_NEAR(v.position.y, c.expected.y, 1e-3 * (1 + std::abs(c.expected.y))) << c.name;
        EXPECT_NEAR(v.position.z, c.expected.z, 1e-3 * (1 + std::abs(c.expected.z))) << c.name;
        EXPECT_EQ(v.normal.x, c.n.x) << c.name << ": normals are the renderer's to recompute";
        EXPECT_EQ(w.neighbour.position.x, 5.0f) << c.name << ": other objects stay";
    }
}

// Every frame starts from the rest position, not from last frame's.
TEST(Wobble, StartsFromRestEveryFrame) {
    SmallWorld w({vertex({3, 4, 0}, {0, 0, 50}), vertex({-2, 1, 5}, {7, 7, 7})});
    ASSERT_TRUE(fill_wobble_rest(*w.state));
    timeline_state = {};
    timeline_state.wobble_phase = 0.3f;
    apply_object_wobble(*w.state);
    // A copy, since the next calls overwrite the vertices in place.
    const std::vector<engine::Vertex> once = w.vertices;
    timeline_state.wobble_phase = 1.7f;
    apply_object_wobble(*w.state);
    // Back to the first phase after a different one. The comparison can be exact because the same
    // rest data and phase give the same floats; pushes that piled up would leave the 1.7 frame in
    // the result.
    timeline_state.wobble_phase = 0.3f;
    apply_object_wobble(*w.state);
    for (size_t i = 0; i < once.size(); ++i) {
        EXPECT_EQ(w.vertices[i].position.x, once[i].position.x) << i;
        EXPECT_EQ(w.vertices[i].position.y, once[i].position.y) << i;
        EXPECT_EQ(w.vertices[i].position.z, once[i].position.z) << i;
    }
}

TEST(Wobble, AnEngineWithoutTheObjectIsLeftAlone) {
    platform::Settings s;
    s.echo_console = false;
    platform::boot(s);
    auto state = std::make_unique<engine::EngineState>();
    state->object_count = WOBBLE_OBJECT;  // objects 0..52
    // A missing object counts as success with an empty record, not as a failure.
    EXPECT_TRUE(fill_wobble_rest(*state));
    EXPECT_EQ(WobbleRest.count, 0u);
    apply_object_wobble(*state);
}

// The embedded core: 130 vertices with r² between about 1,500 and 4,740,
// so the push reaches up to 12 units along the normal (normals of length up
// to 63).
TEST(Wobble, TheCoreRipplesByUpToTwelveUnits) {
    effects_test::World world;
    ASSERT_TRUE(world.loaded);
    const engine::SceneObject& core = world.state->objects[WOBBLE_OBJECT];
    ASSERT_EQ(core.vertex_count, 130u);
    ASSERT_TRUE(fill_wobble_rest(*world.state));
    ASSERT_EQ(WobbleRest.count, 130u);
    std::vector<double> reach(130, 0.0);
    timeline_state = {};
    for (int k = 0; k < 128; ++k) {
        // Steps of 0.049 put some sample within 0.0246 of a crest or trough, where the cosine is
        // at least 0.9997. The peak is thus missed by about 0.03 %, inside the 0.2 % allowed
        // below.
        timeline_state.wobble_phase = float(k) * -0.0490874f;  // a full turn in 128 steps
        apply_object_wobble(*world.state);
        for (uint32_t i = 0; i < 130; ++i) {
            const engine::Vec3 p = core.vertices[i].position, r = WobbleRest.records[i].position;
            // The length of the offset ignores its sign, so crests and troughs count alike.
            reach[i] =
                std::max(reach[i], std::hypot(double(p.x - r.x), double(p.y - r.y), double(p.z - r.z)));
        }
    }
    // The reach is the wave's amplitude gain ÷ (soft + r²) times the rest
    // normal's length (at most 63).
    for (uint32_t i = 0; i < 130; ++i) {
        const engine::Vec3 p = WobbleRest.records[i].position, n = WobbleRest.records[i].normal;
        const double r2 = double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z;
        const double amplitude =
            WOBBLE_GAIN / (WOBBLE_SOFT + r2) * std::hypot(double(n.x), double(n.y), double(n.z));
        EXPECT_GT(r2, 1'400.0) << i;
        EXPECT_LT(r2, 4'800.0) << i;
        EXPECT_NEAR(reach[i], amplitude, amplitude * 0.002) << i;
    }
    // A normal of length 63 gives 63 × 285.53 ÷ 1,502 ≈ 12.0 at r² = 1,500 and about 3.8 at r² =
    // 4,740, which is where these limits lie.
    auto [lo, hi] = std::minmax_element(reach.begin(), reach.end());
    EXPECT_GT(*lo, 3.0);
    EXPECT_LT(*hi, 12.1);
    EXPECT_GT(*hi - *lo, 5.0) << "inner vertices move more than outer ones";
}

}  // namespace
