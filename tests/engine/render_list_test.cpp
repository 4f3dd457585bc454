// The render list: depth keys, the stable radix sort, the draw pass and its
// face and flare handlers, and the engine's logic step.
#include "engine/render_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <deque>
#include <random>

#include "engine/vector_math.h"
#include "raster/fillers.h"
#include "render_world.h"

namespace {

using engine::Face;
using engine::RenderEntry;
using engine::Vertex;
using raster_test::screen_vertex;

TEST(DepthKey, MeasuresTwelveTimesTheMeanDepthAndClamps) {
    const struct {
        float weight, depth_sum;
        uint32_t key;
    } cases[] = {
        {1.0f, 300.0f, 65535 - 1200},  // a face 100 units behind zref
        {1.5f, 200.0f, 65535 - 1200},  // a segment
        {3.0f, 100.0f, 65535 - 1200},  // a flare
        {1.0f, 0.0f, 65535},
        {1.0f, 3 * 5461.25f, 0},  // 65535 / 12 behind: the last key
        {1.0f, 3 * 6000.0f, 0},   // beyond: clamped, not wrapped
        {3.0f, -20.0f, 65535},    // nearer than zref: clamped
        {1.0f, 0.3f, 65535 - 1},  // 1.2 to the nearest integer
        {1.0f, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::depth_key(c.weight, c.depth_sum), c.key) << c.depth_sum;
}

class RenderList : public ::testing::Test {
protected:
    void SetUp() override {
        world.prepare();
        engine::frame_constants.fx = engine::frame_constants.fy = 256.0f;
        engine::frame_constants.colour_depth = world.state->colour_depth;
        engine::frame_constants.zref = 0.0f;
        raster::set_fill_view(world.state->view_rect);
        raster::set_flare_view(world.state->view_rect);
        engine::render_list = {a.data(), b.data(), 0, uint32_t(a.size())};
    }
    void TearDown() override { engine::render_list = {}; }

    // A face over three screen points at view z −1 (its flat colour is the
    // ramp entry one below its flat shade).
    Face& face(std::array<float, 6> xy, engine::FillerKind filler, int32_t flat_shade = 0,
               std::array<float, 3> light = {128, 128, 128}) {
        for (int i = 0; i < 3; ++i)
            vertices.push_back(screen_vertex(xy[2 * i], xy[2 * i + 1], -1, 0.2f, 0.3f, light[i]));
        size_t n = vertices.size();
        faces.push_back(Face{engine::PrimitiveKind::FACE,
                             filler,
                             1,
                             &vertices[n - 3],
                             &vertices[n - 2],
                             &vertices[n - 1],
                             {},
                             0,
                             flat_shade,
                             0});
        return faces.back();
    }
    void draw() {
        world.state->faces_drawn = world.state->flares_drawn = 0;
        engine::list_draw(*world.state, world.frame.frame(), scratch);
    }

    render_test::RenderWorld world;
    std::vector<RenderEntry> a = std::vector<RenderEntry>(64), b = std::vector<RenderEntry>(64);
    std::deque<Vertex> vertices;
    std::deque<Face> faces;
    std::vector<Vertex> scratch = std::vector<Vertex>(raster::CLIP_SCRATCH_VERTICES);
};

constexpr std::array<float, 6> BIG = {20, 40, 300, 60, 100, 200};

TEST_F(RenderList, SortIsStableOnTheLow16BitsOfTheKeys) {
    std::vector<RenderEntry> in(5000), scratch(5000);
    std::mt19937 rng(7);
    std::vector<int> ids(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        ids[i] = int(i);
        // Few distinct low bits, so equal keys are common; high bits vary.
        in[i] = {uint32_t(rng() & 0xFFFF0000u) | uint32_t(rng() % 700) * 93u, &ids[i]};
    }
    std::vector<RenderEntry> want = in;
    std::stable_sort(want.begin(), want.end(), [](const RenderEntry& x, const RenderEntry& y) {
        return (x.key & 0xFFFF) < (y.key & 0xFFFF);
    });
    engine::render_list = {in.data(), scratch.data(), uint32_t(in.size()), uint32_t(in.size())};
    engine::list_sort();
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(in[i].primitive, want[i].primitive) << i;
}

// The draw pass converts by plain truncation and switches no rounding mode:
// the caller's mode, whichever it is, is still set after a pass over an
// empty list or a full one, an empty list draws nothing, and a list of
// faces at exact coordinates draws the same pixels in every mode.
TEST_F(RenderList, EmptyListDrawsNothingAndLeavesTheRoundingAsItWas) {
    Face& flat = face(BIG, engine::FillerKind::FLAT, 40);
    Face& over = face({120, 20, 319.5f, 219.75f, 10.25f, 150.5f}, engine::FillerKind::FLAT, 20);
    engine::list_append(5, &flat);
    engine::list_append(7, &over);
    const uint32_t listed = engine::render_list.count;
    draw();
    const std::vector<uint32_t> reference(world.frame.frame(), world.frame.frame() + raster::FRAME_PIXELS);
    ASSERT_GT(world.frame.changed(0), 20000);
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(std::fesetround(mode), 0);
        world.frame = raster_test::GuardedFrame();
        engine::render_list.count = 0;
        draw();
        const int after_empty = std::fegetround();
        const int changed = world.frame.changed(0);
        const uint32_t drawn = world.state->faces_drawn;
        engine::render_list.count = listed;
        draw();
        const int after_full = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(after_empty, mode);
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(drawn, 0u);
        EXPECT_EQ(after_full, mode);
        EXPECT_EQ(world.state->faces_drawn, 2u);
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), world.frame.frame()));
    }
}

// Equal keys are drawn in list order: the later face covers the earlier.
TEST_F(RenderList, EqualKeysKeepTheirListedOrder) {
    for (bool swap : {false, true}) {
        world.frame = raster_test::GuardedFrame();
        engine::render_list.count = 0;
        Face& first = face(BIG, engine::FillerKind::FLAT, swap ? 40 : 10);
        Face& second = face(BIG, engine::FillerKind::FLAT, swap ? 10 : 40);
        engine::list_append(777, &first);
        engine::list_append(777, &second);
        draw();
        EXPECT_EQ(world.frame.at(150, 100), engine::flat_colour_ramp[swap ? 9 : 39]);
        EXPECT_EQ(world.state->faces_drawn, 2u);
    }
}

// A face more than 5,461 units behind zref keeps the farthest key instead
// of wrapping to a near one: a nearer face listed before it still covers it.
TEST_F(RenderList, FarthestFaceIsDrawnFirstEvenBeyondTheKeyRange) {
    Face& near = face(BIG, engine::FillerKind::FLAT, 30);
    Face& far = face(BIG, engine::FillerKind::FLAT, 50);
    engine::list_append(engine::depth_key(1.0f, 3 * 100.0f), &near);
    engine::list_append(engine::depth_key(1.0f, 3 * 6000.0f), &far);
    draw();
    EXPECT_EQ(world.frame.at(150, 100), engine::flat_colour_ramp[29]);
}

// Flat colour: trunc(flat shade + view z × colour_depth), clamped to 0..255.
TEST_F(RenderList, FlatColourComesFromTheRamp) {
    const struct {
        int32_t shade;
        float view_z;
        uint32_t entry;
    } cases[] = {{63, -100, 62}, {63, -1, 62}, {63, -0.5f, 62}, {10, -2000, 0}, {63, 5000, 113}};
    for (const auto& c : cases) {
        engine::render_list.count = 0;
        Face& f = face(BIG, engine::FillerKind::FLAT, c.shade);
        f.a->view_z = c.view_z;
        engine::list_append(1, &f);
        draw();
        EXPECT_EQ(world.frame.at(150, 100), engine::flat_colour_ramp[c.entry]) << c.shade << " " << c.view_z;
    }
}

class TexturedFace : public RenderList {
protected:
    void SetUp() override {
        RenderList::SetUp();
        std::fill(image.begin(), image.end(), 3);
        std::fill(shade.begin(), shade.end(), 0x00C0FFEE);
        engine::Texture& t = world.state->textures[0];
        t = {63.0f, 63.0f, nullptr, image.data(), shade.data()};
        world.state->texture_count = 1;
    }
    std::vector<uint8_t> image = std::vector<uint8_t>(256 * 256);
    std::vector<uint32_t> shade = std::vector<uint32_t>(256 * 256);
};

// A textured face whose three corners have the least light is drawn flat
// in the fog colour; with two of them there it stays textured. So is a face
// whose texture was never loaded.
TEST_F(TexturedFace, LeastLightOrNoTextureDrawsFlatInTheFogColour) {
    const uint32_t fog = engine::fog_pixel(*world.state);
    EXPECT_EQ(fog, 0x0016121Eu);
    const struct {
        const char* name;
        std::array<float, 3> light;
        uint32_t texture;
        uint32_t pixel;
    } cases[] = {
        {"three at 1", {1, 1, 1}, 0, fog},
        {"two at 1", {1, 1, 2}, 0, 0x00C0FFEE},
        {"lit", {100, 200, 50}, 0, 0x00C0FFEE},
        {"texture not loaded", {100, 200, 50}, 1, fog},
        {"texture beyond the table", {100, 200, 50}, 4000, fog},
    };
    for (const auto& c : cases) {
        engine::render_list.count = 0;
        Face& f = face(BIG, engine::FillerKind::TEXTURED, 0, c.light);
        f.texture = c.texture;
        engine::list_append(1, &f);
        draw();
        EXPECT_EQ(world.frame.at(150, 100), c.pixel) << c.name;
    }
}

// A face over the view's edge goes through the 2D clipper.
TEST_F(TexturedFace, FaceOverTheEdgeIsClippedToTheView) {
    Face& f = face({-100, -50, 500, 100, 50, 400}, engine::FillerKind::TEXTURED);
    engine::list_append(1, &f);
    draw();
    EXPECT_EQ(world.frame.at(5, 100), 0x00C0FFEEu);
    EXPECT_EQ(world.frame.changed_outside(0, 0, 320, 20, 220), 0);
    EXPECT_TRUE(world.frame.guards_intact());
}

TEST_F(RenderList, FlaresAreListedInFrontOfTheCameraWithTheirOwnLevelFactor) {
    engine::EngineState& s = *world.state;
    s.flare_count = 4;
    for (uint32_t i = 0; i < 4; ++i) s.flares[i] = {engine::PrimitiveKind::FLARE, {}, 0, 0, 0, 0, -12.0f, 0};
    s.flares[0].position = {0, 0, -100};
    s.flares[1].position = {10, 0, -50};
    s.flares[1].size = -24.0f;
    s.flares[2].position = {0, 0, 10};  // behind the camera
    s.flares[3].position = {0, 0, 0};   // on the camera plane
    engine::Camera camera{{0, 0, 0}, {0, 0, -1}, {0, -1, 0}, {}};
    engine::camera_matrix(camera);
    engine::frame_constants.cx = 160;
    engine::frame_constants.cy = 120;
    engine::flares_list(s, camera);
    ASSERT_EQ(engine::render_list.count, 2u);
    EXPECT_EQ(engine::render_list.a[0].primitive, &s.flares[0]);
    EXPECT_EQ(engine::render_list.a[1].primitive, &s.flares[1]);
    EXPECT_FLOAT_EQ(s.flares[0].level_factor, 255.0f / (2.0f * -12.0f * 256.0f));
    EXPECT_FLOAT_EQ(s.flares[1].level_factor, 255.0f / (2.0f * -24.0f * 256.0f));
    EXPECT_FLOAT_EQ(s.flares[1].screen_x, 160.0f + 10.0f * 256.0f / 50.0f);
    draw();
    // Each is drawn with k = 255 / 2h: the full map across its square.
    EXPECT_EQ(world.state->flares_drawn, 2u);
    EXPECT_EQ(world.frame.changed_outside(0, 0, 320, 20, 220), 0);
    EXPECT_GT(world.frame.at(160, 120) & 0xFF, 100u);
}

TEST(EngineTick, HeldKeysForceAFlareLevelAndTheLastInOrderWins) {
    render_test::RenderWorld world;
    const struct {
        std::vector<uint8_t> keys;
        int32_t level;
    } cases[] = {
        {{}, -1},
        {{platform::SCAN_Z}, 0},
        {{platform::SCAN_X}, 2},
        {{platform::SCAN_C}, 4},
        {{platform::SCAN_V}, 8},
        {{platform::SCAN_B}, 16},
        {{platform::SCAN_N}, 32},
        {{platform::SCAN_Z, platform::SCAN_N}, 32},
        {{platform::SCAN_X, platform::SCAN_V}, 8},
    };
    for (const auto& c : cases) {
        for (uint8_t k : c.keys) platform::KeyTable[k].store(1);
        raster::RandomState before = raster::random_state;
        engine::engine_tick();
        EXPECT_EQ(raster::forced_flare_level, c.level);
        // The tick stirs the generator once.
        raster::RandomState after = raster::random_state;
        raster::random_state = before;
        raster::random_stir();
        EXPECT_EQ(raster::random_state.rnd_a, after.rnd_a);
        EXPECT_EQ(raster::random_state.rnd_b, after.rnd_b);
        for (uint8_t k : c.keys) platform::KeyTable[k].store(0);
    }
    raster::forced_flare_level = -1;
}

}  // namespace
