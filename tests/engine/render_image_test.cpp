// The fixture world from a fixed camera, compared with the reference
// picture tests/data/render_fixture.png, so that any change in the
// pipeline's output shows. After an intended change, make the picture anew:
//   sceneview --make-fixture=DIR
//   sceneview --scene=DIR/FIXTURE.SCN --scene=DIR/FIXFLAT.SCN,1 --out=tests/data/render_fixture.png
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/fixture_world.h"
#include "platform/host/capture.h"
#include "render_world.h"

namespace fixture_world = authoring::fixture_world;

namespace {

TEST(RenderImage, FixtureWorldMatchesTheReferencePicture) {
    render_test::RenderWorld w;
    std::vector<uint8_t> images;
    // The hook serves one continuous stream, so the images are joined end to end in the order of
    // textures(), which has to be the order in which the scene asks for them.
    for (const auto& t : fixture_world::textures())
        images.insert(images.end(), t.bytes.begin(), t.bytes.end());
    ASSERT_TRUE(w.load_bytes(fixture_world::scene(), 0, engine::OBJ_ACTIVE, images));
    // With no images passed, this call leaves the hook an empty stream: reading even one image
    // byte during this load would be refused.
    ASSERT_TRUE(w.load_bytes(fixture_world::flat_scene(), 1, engine::OBJ_ACTIVE));
    // The flares take random positions, yet the picture repeats because RenderWorld's constructor
    // sets the generator back to RANDOM_START.
    w.prepare(90);
    const fixture_world::View& view = fixture_world::VIEWS[0];
    w.render(view.eye, view.target, view.zoom, view.up);
    EXPECT_GT(w.state->faces_drawn, 150u);
    EXPECT_EQ(w.state->flares_drawn, 90u);

    platform::DisplayFrame reference;
    std::string error;
    ASSERT_TRUE(platform::host::read_png(std::string(INTRO_SOURCE_DIR) + "/tests/data/render_fixture.png",
                                         reference, error))
        << error;
    // Both sizes are asserted before the loop below, which indexes the reference's pixels up to
    // FRAME_PIXELS.
    ASSERT_EQ(reference.width, raster::FRAME_WIDTH);
    ASSERT_EQ(reference.height, raster::FRAME_HEIGHT);
    int differ = 0;
    // Whole 32-bit pixels are compared without tolerance, so a difference of one in one channel
    // counts.
    for (uint32_t i = 0; i < raster::FRAME_PIXELS; ++i) differ += w.frame.frame()[i] != reference.pixels[i];
    if (differ != 0) {
        platform::DisplayFrame actual{
            raster::FRAME_WIDTH, raster::FRAME_HEIGHT,
            std::vector<uint32_t>(w.frame.frame(), w.frame.frame() + raster::FRAME_PIXELS)};
        std::string path = std::string(INTRO_BINARY_DIR) + "/render_fixture_actual.png";
        platform::host::write_png(path, actual);
        ADD_FAILURE() << differ << " pixels differ from the reference; this frame is in " << path;
    }
}

}  // namespace
