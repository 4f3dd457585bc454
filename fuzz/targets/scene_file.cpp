// The scene loader's file path: the input is a scene file, read through the
// virtual PC's DOS file services from the folder behind "data\", where the
// embedded world's images lie under the names scene 0 gives them. The file
// is loaded twice into one engine, so that the second load meets the
// objects and textures of the first.
#include <vector>

#include "engine/engine_init.h"
#include "engine/engine_state.h"
#include "engine/scene_loader.h"
#include "fuzz/fuzz_support.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto& images = fuzz::world_images();
    const auto& names = fuzz::world_image_names();
    for (size_t i = 0; i < images.size() && i < names.size(); ++i) fuzz::write_scratch(names[i], images[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_scratch("SCENE.SCN", {data, size});
    engine::EngineState& state = fuzz::fresh_engine(fuzz::quiet_settings(8192, fuzz::scratch_folder()));
    fuzz::remove_hooks();
    // Room for the file and the four zero bytes the reader puts behind it.
    std::vector<uint8_t> block(size + engine::BLOCK_TERMINATOR_BYTES);
    for (int load = 0; load < 2; ++load) {
        fuzz::EngineSnapshot before(state);
        if (!engine::scene_load(state, block, 0, engine::OBJ_ACTIVE, 1.0f, "data\\SCENE.SCN")) {
            fuzz::expect(fuzz::EngineSnapshot(state) == before, "a refused load changed the engine");
            fuzz::expect(engine::scene_load_message()[0] != 0, "a refused load without its message");
            break;
        }
        fuzz::expect_loaded_state(state);
    }
    return 0;
}
