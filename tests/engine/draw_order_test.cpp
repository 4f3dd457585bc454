// The render list drawn near to far (every pixel written once, by the
// primitive that covers it last in far-to-near order) gives the picture of
// the painter's far-to-near order, bit for bit, and the same statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "authoring/fixture_world.h"
#include "engine/render_list.h"
#include "render_world.h"

namespace {

struct OrderCase {
    const char* name;
    engine::Vec3 eye, target;
    float zoom;
    uint32_t flat_kind;   // the fill kind of the flat block: 1 flat colour, 2 nothing
    int32_t flare_level;  // forced level index, or −1
    bool full_view;       // all 240 rows instead of 20..219
};

// The fixture world's four views, close-ups with big flares and many faces
// cut by the view's edges, the flat block drawn with nothing, the whole
// frame as the view.
const OrderCase ORDER_CASES[] = {
    {"overview", {0, 20, 260}, {0, -40, 0}, 256, 1, -1, false},
    {"crates", {-40, -40, 60}, {-150, -80, -100}, 200, 1, -1, false},
    {"corner", {250, 80, 250}, {-100, -60, -100}, 300, 1, -1, false},
    {"pillars", {0, -50, -120}, {0, -20, -200}, 180, 1, -1, false},
    {"close zoom", {30, -60, 40}, {-60, -90, -80}, 700, 1, -1, false},
    {"flares forced large", {0, 0, 120}, {0, -40, 0}, 400, 1, 0, false},
    {"flares forced small", {0, 0, 120}, {0, -40, 0}, 400, 1, 32, false},
    {"flat block drawn with nothing", {0, 20, 260}, {0, -40, 0}, 256, 2, -1, false},
    {"whole frame", {-200, 60, 200}, {50, -70, -50}, 220, 1, -1, true},
    {"from above", {0, 90, 10}, {0, -100, 0}, 150, 1, -1, true},
};

// A frame that is not cleared keeps what it held where nothing draws; each
// pixel gets its own value, with blue bytes high enough for flares to
// saturate.
void fill_pattern(uint32_t* frame) {
    for (uint32_t i = 0; i < raster::FRAME_PIXELS; ++i) frame[i] = (i * 2654435761u >> 4) & 0x00FFFFFFu;
}

struct Drawn {
    std::vector<uint32_t> pixels;
    uint32_t faces, lines, flares;
};

Drawn draw(render_test::RenderWorld& w, const OrderCase& c, engine::DrawOrder order) {
    engine::draw_order = order;
    fill_pattern(w.frame.frame());
    raster::forced_flare_level = c.flare_level;
    w.render(c.eye, c.target, c.zoom);
    raster::forced_flare_level = -1;
    engine::draw_order = engine::DrawOrder::NEAR_TO_FAR;
    return {std::vector<uint32_t>(w.frame.frame(), w.frame.frame() + raster::FRAME_PIXELS),
            w.state->faces_drawn, w.state->lines_drawn, w.state->flares_drawn};
}

TEST(DrawOrder, NearToFarDrawsThePictureOfTheFarToNearOrder) {
    for (const OrderCase& c : ORDER_CASES) {
        SCOPED_TRACE(c.name);
        render_test::RenderWorld w;
        std::vector<uint8_t> images;
        for (const auto& t : authoring::fixture_world::textures())
            images.insert(images.end(), t.bytes.begin(), t.bytes.end());
        ASSERT_TRUE(w.load_bytes(authoring::fixture_world::scene(), 0, engine::OBJ_ACTIVE, images));
        ASSERT_TRUE(w.load_bytes(authoring::fixture_world::flat_scene(), c.flat_kind, engine::OBJ_ACTIVE));
        w.prepare(90);
        if (c.full_view) {
            w.state->view_rect[2] = 0.0f;
            w.state->view_rect[3] = 240.0f;
        }
        Drawn far = draw(w, c, engine::DrawOrder::FAR_TO_NEAR);
        Drawn near = draw(w, c, engine::DrawOrder::NEAR_TO_FAR);
        EXPECT_GT(far.faces, 0u);
        EXPECT_EQ(near.faces, far.faces);
        EXPECT_EQ(near.lines, far.lines);
        EXPECT_EQ(near.flares, far.flares);
        int differ = 0, first = -1;
        for (uint32_t i = 0; i < raster::FRAME_PIXELS; ++i) {
            if (near.pixels[i] != far.pixels[i]) {
                if (first < 0) first = int(i);
                ++differ;
            }
        }
        EXPECT_EQ(differ, 0) << "first at x " << first % raster::FRAME_WIDTH << " y "
                             << first / raster::FRAME_WIDTH;
        EXPECT_TRUE(w.frame.guards_intact());
    }
}

// Random lists of every kind: textured faces in perspective (long spans
// and short, partly hidden ones), flat faces, faces drawn with nothing,
// faces over the view's edges, segments and flares, with keys from a small
// range so that many are equal.
TEST(DrawOrder, RandomListsDrawTheSamePictureInBothOrders) {
    render_test::RenderWorld world;
    world.prepare();
    engine::EngineState& s = *world.state;
    engine::frame_constants.fx = engine::frame_constants.fy = 256.0f;
    engine::frame_constants.colour_depth = s.colour_depth;
    engine::frame_constants.zref = 0.0f;
    raster::set_fill_view(s.view_rect);
    raster::set_flare_view(s.view_rect);

    std::mt19937 rng(11);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<uint8_t> image(256 * 256);
    std::vector<uint32_t> shade(256 * 256);
    for (uint8_t& t : image) t = uint8_t(rng());
    for (uint32_t& p : shade) p = rng() & 0x00FFFFFFu;
    s.textures[0] = {63.0f, 31.0f, nullptr, image.data(), shade.data()};
    s.texture_count = 1;

    constexpr uint32_t PRIMITIVES = 160;
    std::vector<engine::Vertex> vertices(3 * PRIMITIVES);
    std::vector<engine::Face> faces(PRIMITIVES);
    std::vector<engine::LineSegment> segments(PRIMITIVES);
    std::vector<engine::Flare> flares(PRIMITIVES);
    std::vector<engine::RenderEntry> a(PRIMITIVES), b(PRIMITIVES);
    std::vector<engine::Vertex> scratch(raster::CLIP_SCRATCH_VERTICES);
    std::vector<uint32_t> pictures[2];

    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        engine::render_list = {a.data(), b.data(), 0, PRIMITIVES};
        for (uint32_t i = 0; i < PRIMITIVES; ++i) {
            uint32_t key = uint32_t(rng() % 24);
            uint32_t kind = rng() % 16;
            float cx = uniform(-40, 360), cy = uniform(0, 240), size = uniform(2, kind < 4 ? 260 : 90);
            engine::Vertex* v = &vertices[3 * i];
            for (int k = 0; k < 3; ++k) {
                v[k] = raster_test::screen_vertex(cx + uniform(-size, size), cy + uniform(-size, size),
                                                  uniform(-400, -2), uniform(-2, 3), uniform(-2, 3),
                                                  uniform(0.5f, 260), s.view_rect);
            }
            if (kind < 11) {
                engine::FillerKind filler = kind < 8    ? engine::FillerKind::TEXTURED
                                            : kind < 10 ? engine::FillerKind::FLAT
                                                        : engine::FillerKind::NOTHING;
                faces[i] = {engine::PrimitiveKind::FACE, filler, 1, &v[0], &v[1], &v[2], {}, 0,
                            int32_t(rng() % 64),         0};
                engine::list_append(key, &faces[i]);
            } else if (kind < 12) {
                segments[i] = {engine::PrimitiveKind::SEGMENT, 1, &v[0], &v[1]};
                engine::list_append(key, &segments[i]);
            } else {
                float z = uniform(-300, -5);
                flares[i] = {engine::PrimitiveKind::FLARE,     {}, 1.0f / z, cx, cy, z, -12.0f,
                             255.0f / (2.0f * -12.0f * 256.0f)};
                engine::list_append(key, &flares[i]);
            }
        }
        const uint32_t listed = engine::render_list.count;
        const std::vector<engine::RenderEntry> appended(a.begin(), a.begin() + listed);
        for (engine::DrawOrder order : {engine::DrawOrder::FAR_TO_NEAR, engine::DrawOrder::NEAR_TO_FAR}) {
            engine::draw_order = order;
            // The sort works in place: list A in its listed order again.
            std::copy(appended.begin(), appended.end(), a.begin());
            engine::render_list.count = listed;
            fill_pattern(world.frame.frame());
            s.faces_drawn = s.lines_drawn = s.flares_drawn = 0;
            engine::list_draw(s, world.frame.frame(), scratch);
            pictures[order == engine::DrawOrder::NEAR_TO_FAR].assign(
                world.frame.frame(), world.frame.frame() + raster::FRAME_PIXELS);
        }
        engine::draw_order = engine::DrawOrder::NEAR_TO_FAR;
        EXPECT_EQ(pictures[0], pictures[1]);
        EXPECT_TRUE(world.frame.guards_intact());
    }
    engine::render_list = {};
}

}  // namespace
