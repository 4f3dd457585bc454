// Engine start-up: tables, flares, the flat-colour ramp and the view set-up.
#include "engine/engine_init.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "display/video_modes.h"
#include "engine/look.h"
#include "engine/scene_loader.h"
#include "engine/vector_math.h"
#include "platform/boot.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "raster/flares.h"
#include "raster/random.h"
#include "raster/reciprocals.h"
#include "raster/shade_table.h"
#include "render_world.h"
#include "scene_builder.h"

namespace {

// Tests engine start-up against a simulated platform that is booted afresh before each fixture
// test. A test then runs engine_init, goes on to engine_prepare or view_setup as needed, and
// checks both its own EngineState and the tables that live in engine, raster and display globals.
// Those globals outlast a test, so the random state and the read hook are put back to known values
// each time. The one test outside the fixture renders whole frames through RenderWorld to show
// what the view fields do to pixels.
class EngineInit : public ::testing::Test {
protected:
    void SetUp() override { boot(platform::Settings{}); }
    // Takes the settings by value, so a test fills in only the memory sizes it cares about, while
    // the console and key script are set here on the copy. A test may call it again to replace the
    // platform that SetUp booted.
    void boot(platform::Settings settings) {
        settings.echo_console = false;
        // Space held from the start ends the pause before the graphics mode.
        settings.key_script = {{0, platform::SCAN_SPACE, true, true}};
        platform::boot(settings);
        // The flare tests expect exact positions, which hold only when the generator starts from
        // this value.
        raster::random_state = raster::RANDOM_START;
        engine::read_hook = nullptr;
    }
    // The hook is a global; left set, it would go on serving file reads in whichever test runs
    // next.
    void TearDown() override { engine::read_hook = nullptr; }
    engine::EngineState state;
};

TEST_F(EngineInit, StartValuesAndTables) {
    // Must be read before engine_init allocates: it is the expected mem_total and the base for the
    // usage bound below.
    const uint32_t free_before = platform::high_free();
    state.object_count = 5;  // reset by engine_init
    ASSERT_TRUE(engine::engine_init(state));
    EXPECT_EQ(state.object_count, 0u);
    EXPECT_EQ(state.zoom, 256.0f);
    EXPECT_EQ(state.light_gain, 1000.0f);
    EXPECT_EQ(state.light_depth, 0.001f);
    EXPECT_EQ(state.colour_depth, 0.01f);
    EXPECT_EQ(engine::mem_total, free_before);

    EXPECT_FALSE(engine::transfer_buffer.failed);
    EXPECT_LT(engine::transfer_buffer.linear + engine::TRANSFER_BUFFER_BYTES, platform::CONVENTIONAL_SIZE);
    // The buffer is known by a linear address and by a pointer, and both have to name the same
    // byte.
    EXPECT_EQ(platform::conventional(engine::transfer_buffer.linear, 1), engine::transfer_buffer.address);

    EXPECT_EQ(engine::inv_sqrt_table[4096], 0x7FF800u);
    EXPECT_TRUE(display::vesa_info_valid());

    // The flare maps lie on a 64 KiB boundary inside the 192 KiB block.
    ASSERT_NE(raster::flare_maps, nullptr);
    EXPECT_EQ(uintptr_t(raster::flare_maps) % 65536, 0u);
    // An upper bound on all the high memory start-up takes: the flare block, one pool guard and 8
    // bytes. A further high allocation in engine_init would need this bound raised.
    EXPECT_LE(free_before - platform::high_free(),
              raster::FLARE_MAPS_RESERVE_BYTES + platform::POOL_GUARD_BYTES + 8);
    // Texels are indexed as map offset + row × 256 + column, so this is row 128, column 128 of the
    // map at offset 0; the next line reads row 4, column 4 of the map at 126976.
    EXPECT_EQ(raster::flare_maps[0 + 128 * 256 + 128], 176);
    EXPECT_EQ(raster::flare_maps[126976 + 4 * 256 + 4], 88);
}

TEST_F(EngineInit, ReportsMemoryItCannotHave) {
    platform::Settings small;
    small.high_memory_kib = 128;  // less than the flare maps' 192 KiB
    boot(small);
    EXPECT_FALSE(engine::engine_init(state));
    EXPECT_EQ(raster::flare_maps, nullptr);
    EXPECT_EQ(engine::inv_sqrt_table[4096], 0x7FF800u);  // the tables without memory are still built

    platform::Settings no_low;
    no_low.low_memory_kib = 2;
    boot(no_low);
    EXPECT_FALSE(engine::engine_init(state));
    EXPECT_EQ(engine::transfer_buffer.address, nullptr);
    std::vector<uint8_t> block(64);
    // The block is just 64 zero bytes, yet the message must be about the transfer buffer, so that
    // check has to come ahead of any complaint about the block's contents.
    EXPECT_FALSE(engine::scene_load(state, block, 0, 1, 1.0f, "data\\ANY.SCN"));
    EXPECT_STREQ(
        engine::scene_load_message(),
        "cannot load scene data\\ANY.SCN: no transfer buffer for file reads (the engine is not started)");
}

TEST_F(EngineInit, FlaresFromTheGenerator) {
    ASSERT_TRUE(engine::engine_init(state));
    engine::engine_prepare(state, 90);
    EXPECT_EQ(state.flare_count, 90u);
    const engine::Flare& f = state.flares[0];
    EXPECT_EQ(f.kind, engine::PrimitiveKind::FLARE);
    // A coordinate is a generator value less 100, taken in the order x, y, z: 63, 79 and 112 give
    // −37, −21 and 12. The fourth value already belongs to the next flare, so the size uses none.
    EXPECT_EQ(f.position.x, -37.0f);
    EXPECT_EQ(f.position.y, -21.0f);
    EXPECT_EQ(f.position.z, 12.0f);
    EXPECT_EQ(f.size, -12.0f);
    EXPECT_EQ(state.flares[1].position.x, -59.0f);  // the fourth value, 41
    for (uint32_t k = 0; k < 90; ++k) {
        const engine::Flare& g = state.flares[k];
        for (float c : {g.position.x, g.position.y, g.position.z}) {
            EXPECT_GE(c, -100.0f);
            EXPECT_LE(c, 99.0f);
            // Equal only for whole numbers, since the cast to int drops any fraction.
            EXPECT_EQ(c, float(int(c)));
        }
    }
    EXPECT_EQ(state.flares[90].kind, engine::PrimitiveKind::FACE);  // untouched (zero)
}

TEST_F(EngineInit, FlareCountIsLimitedToTheTable) {
    ASSERT_TRUE(engine::engine_init(state));
    // Asks for far more than the table holds; the count is cut to the capacity, and entry 255 must
    // still be filled.
    engine::engine_prepare(state, 1000);
    EXPECT_EQ(state.flare_count, engine::FLARE_CAPACITY);
    EXPECT_EQ(state.flares[255].size, -12.0f);
}

TEST_F(EngineInit, FlatColourRampRoundsTiesToEven) {
    ASSERT_TRUE(engine::engine_init(state));
    engine::engine_prepare(state, 0);
    struct Case {
        uint32_t i, r, g, b;
    };
    // 120 i / 256, 110 i / 256, 130 i / 256 to the nearest, ties to even.
    const Case cases[] = {
        {0, 0, 0, 0},         {128, 60, 55, 65}, {255, 120, 110, 129}, {48, 22, 21, 24},  // red 22.5
        {64, 30, 28, 32},      // green 27.5, blue 32.5
        {112, 52, 48, 57},     // red 52.5
        {176, 82, 76, 89},     // red 82.5
        {192, 90, 82, 98},     // green 82.5, blue 97.5
        {240, 112, 103, 122},  // red 112.5
    };
    for (const Case& c : cases) {
        // Packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Entry 64 shows
        // ties going both ways: green 27.5 rises to 28, blue 32.5 falls to 32, giving 0x1E1C20.
        EXPECT_EQ(engine::flat_colour_ramp[c.i], c.r << 16 | c.g << 8 | c.b) << c.i;
    }
}

TEST_F(EngineInit, ReciprocalTableHoldsOneOverIPlusOne) {
    ASSERT_TRUE(engine::engine_init(state));
    engine::engine_prepare(state, 0);
    EXPECT_EQ(raster::reciprocal_table[0], 1.0f);
    EXPECT_EQ(raster::reciprocal_table[16], 1.0f / 17.0f);
    // The filler's short segments of r = 1..15 pixels take 1/r from entry r − 1.
    for (uint32_t r = 1; r <= 15; ++r) {
        // reciprocal() hides the table's offset of one: reciprocal(4) and entry 3 are both 0.25.
        // The loop starts at 1 because r = 0 would have no entry.
        EXPECT_EQ(raster::reciprocal(r), 1.0f / float(r)) << r;
        EXPECT_EQ(raster::reciprocal_table[r - 1], 1.0f / float(r)) << r;
    }
}

TEST_F(EngineInit, PrepareBuildsTheShadingTableOfEveryTexture) {
    ASSERT_TRUE(engine::engine_init(state));
    // Both images form one stream, A before B, matching the order of the mesh's texture names.
    fixture::set_hook_stream([] {
        auto a = fixture::plain_image(2, 2);
        auto b = fixture::image(4, 4, [](uint32_t x, uint32_t) { return uint8_t(x); });
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }());
    engine::read_hook = fixture::memory_hook;
    fixture::Mesh m = fixture::cube();
    m.textures = {"A", "B"};
    fixture::Scene scene;
    scene.mesh(m);
    std::vector<uint8_t> block = scene.block();
    ASSERT_TRUE(engine::scene_load(state, block, 0, 1, 1.0f));
    // Mode and fog colour go into the shading tables, so they have to be set before engine_prepare
    // builds them.
    state.shade_mode = raster::SHADE_MODE_FOG;
    state.fog_colour = engine::INTRO_LOOK.fog_colour;
    engine::engine_prepare(state, engine::INTRO_LOOK.flares);
    for (uint32_t t = 0; t < 2; ++t) {
        std::vector<uint32_t> expected(raster::SHADE_TABLE_ENTRIES);
        // Built by the same raster function from the loaded palette, so this checks which inputs
        // engine_prepare passes for each texture, not the shading arithmetic itself.
        raster::build_shade_table(state.textures[t].palette, expected.data(), state.shade_mode,
                                  state.fog_colour);
        EXPECT_EQ(std::memcmp(expected.data(), state.textures[t].shade_table, engine::SHADE_TABLE_BYTES), 0)
            << t;
    }
}

TEST_F(EngineInit, ViewSetupSetsTheViewFieldsOfItsMode) {
    const struct {
        uint32_t mode;
        float height, aspect;
        int mode_index;
    } cases[] = {{1, 240.0f, 1.0f, 0}, {0, 200.0f, 5.0f / 6.0f, display::MODE13_INDEX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(engine::engine_init(state));
        engine::view_setup(state, c.mode);
        EXPECT_EQ(state.view_mode, c.mode);
        EXPECT_EQ(state.view_width, 320.0f);
        EXPECT_EQ(state.view_height, c.height);
        EXPECT_EQ(state.view_rect, (std::array<float, 4>{0, 320, 0, c.height}));
        EXPECT_EQ(state.aspect, c.aspect);
        EXPECT_EQ(state.near_z, -0.1f);
        EXPECT_EQ(state.far_z, -420.0f);
        EXPECT_EQ(display::video_mode_state.mode_index, c.mode_index);
    }
    // Reads what the last case left behind, so mode 0 has to stay at the end of the list.
    EXPECT_EQ(display::video_mode_state.vesa_mode, 0x13);
}

// What the view fields do to a frame: a point straight ahead lands on the
// view's centre, (160, 120) or (160, 100); one 10 units off the axis at
// depth 100 lands 25.6 pixels off in x and 25.6 (or 5/6 of that) in y; a
// face over the whole view fills the mode's 240 or 200 rows and no more.
TEST(ViewSetup, TheViewOfEachModeAsAFrameSeesIt) {
    const struct {
        uint32_t mode;
        float cy, dy;
        int rows;
    } cases[] = {{1, 120.0f, 25.6f, 240}, {0, 100.0f, 25.6f * 5.0f / 6.0f, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        render_test::RenderWorld w;
        ASSERT_TRUE(w.load(fixture::Scene().mesh(render_test::facing_triangle(500, -150)), 1));
        engine::engine_prepare(*w.state, 2);
        engine::view_setup(*w.state, c.mode);
        // engine_prepare places the flares from the generator, so the test's own positions must be
        // written after it.
        w.state->flares[0].position = {0, 0, -100};
        w.state->flares[1].position = {10, 10, -100};
        w.render({0, 0, 0}, {0, 0, -1});
        ASSERT_EQ(w.state->flares_drawn, 2u);
        const engine::Flare& ahead = w.state->flares[0];
        const engine::Flare& off = w.state->flares[1];
        EXPECT_FLOAT_EQ(ahead.screen_x, 160.0f);
        EXPECT_FLOAT_EQ(ahead.screen_y, c.cy);
        EXPECT_NEAR(std::fabs(off.screen_x - 160.0f), 25.6f, 1e-4);
        EXPECT_NEAR(std::fabs(off.screen_y - c.cy), c.dy, 1e-4);
        int rows = 0;
        for (int y = 0; y < 240; ++y) {
            // Looks at both outer columns, so a row counts only if the face reaches across the
            // full width.
            bool drawn = w.frame.at(0, y) != 0 && w.frame.at(319, y) != 0;
            EXPECT_EQ(drawn, y < c.rows) << "row " << y;
            rows += drawn;
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_TRUE(w.frame.guards_intact());
    }
}

TEST_F(EngineInit, ViewSetupIgnoresModesBeyondTheTable) {
    ASSERT_TRUE(engine::engine_init(state));
    engine::view_setup(state, 2);
    // Mode 0 is itself valid, so view_mode alone would prove little; the width still being 0 shows
    // that nothing was set.
    EXPECT_EQ(state.view_width, 0.0f);
    EXPECT_EQ(state.view_mode, 0u);
}

}  // namespace
