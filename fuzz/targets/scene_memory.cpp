// The scene loader's memory path: the input is a block in memory (its data
// and the four zero bytes of its terminator), its images delivered by a read
// hook from the embedded world's nine, with the rewind hook installed. The
// block is loaded until a load is refused (at most four times, at scales of
// 1, 2, 0.5 and 1,000), so that later loads meet the objects and textures of
// earlier ones and the image stream goes on where they left it.
#include <vector>

#include "engine/engine_init.h"
#include "engine/engine_state.h"
#include "engine/scene_loader.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<uint8_t> images;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const auto& image : fuzz::world_images()) images.insert(images.end(), image.begin(), image.end());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::EngineState& state = fuzz::fresh_engine(fuzz::quiet_settings(8192));
    fuzz::HookStream stream{images, 0};
    fuzz::install_hooks(stream);
    // Exactly the input: a read past it is a read past a heap block.
    std::vector<uint8_t> block(data, data + size);
    constexpr float SCALES[] = {1.0f, 2.0f, 0.5f, 1000.0f};
    for (float scale : SCALES) {
        fuzz::EngineSnapshot before(state);
        size_t cursor = stream.cursor;
        if (!engine::scene_load(state, block, 0, engine::OBJ_ACTIVE, scale)) {
            fuzz::expect(fuzz::EngineSnapshot(state) == before, "a refused load changed the engine");
            fuzz::expect(stream.cursor == cursor, "a refused load left the image stream moved");
            fuzz::expect(engine::scene_load_message()[0] != 0, "a refused load without its message");
            break;
        }
        fuzz::expect_loaded_state(state);
    }
    fuzz::remove_hooks();
    return 0;
}
