// Loading the embedded world through the memory read hook, and the intro's
// settings of the loaded world.
#include "intro/world_setup.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_init.h"
#include "engine/look.h"
#include "engine/scene_loader.h"
#include "intro/anim_texture.h"
#include "intro/timeline.h"
#include "intro/wobble.h"
#include "raster/flares.h"
#include "raster/random.h"

namespace intro {

// Builds the show's world from embedded bytes, with texture_stream feeding the loader's reads
// through two hooks. set_up_world runs the whole start-up in order, and one cursor runs on through
// both scene loads. A false return can leave the state partly built.
TextureStream texture_stream;

void begin_texture_stream(std::span<const uint8_t> images) {
    // Only the span is kept, so the image bytes must outlive the loads.
    texture_stream = {images, 0};
    engine::read_hook = memory_read_hook;
    engine::rewind_hook = memory_rewind_hook;
}

bool memory_read_hook(uint8_t* destination, uint32_t count) {
    TextureStream& s = texture_stream;
    // Clamping the cursor keeps the subtraction from wrapping. With 100 bytes, the cursor at 90
    // and count 20, ten bytes are copied, ten zeroed, and the cursor stays at 90.
    const size_t left = s.images.size() - std::min<size_t>(s.texture_cursor, s.images.size());
    const size_t n = std::min<size_t>(count, left);
    std::memcpy(destination, s.images.data() + s.texture_cursor, n);
    if (n < count) {
        // Past the end of the images: zeros instead of whatever lies behind
        // them, and the cursor stays, so a rewind of what was taken is exact.
        std::memset(destination + n, 0, count - n);
        return false;
    }
    s.texture_cursor += count;
    return true;
}

void memory_rewind_hook(uint32_t count) {
    // Going back 50 from 30 stops at 0 instead of wrapping.
    texture_stream.texture_cursor -= std::min(count, texture_stream.texture_cursor);
}

bool load_scene_image(engine::EngineState& state, std::span<uint8_t> scratch, std::span<const uint8_t> image,
                      uint32_t fill_kind) {
    const size_t bytes = image.size() + engine::BLOCK_TERMINATOR_BYTES;
    if (bytes > scratch.size()) return false;
    std::memcpy(scratch.data(), image.data(), image.size());
    std::memset(scratch.data() + image.size(), 0, engine::BLOCK_TERMINATOR_BYTES);
    // The loader gets just the image and its terminator, not what an earlier, longer image left in
    // scratch.
    return engine::scene_load(state, scratch.first(bytes), fill_kind, engine::OBJ_ACTIVE, 1.0f);
}

bool set_up_wobble(engine::EngineState& state) {
    if (WOBBLE_OBJECT < state.object_count) {
        // This assignment replaces the flags set at loading; it does not add to them.
        state.objects[WOBBLE_OBJECT].flags = engine::OBJ_ACTIVE | engine::OBJ_DYNAMIC_NORMALS;
    }
    return fill_wobble_rest(state);
}

void set_texture_scales(engine::EngineState& state) {
    if (state.texture_count == 0) return;
    state.textures[0].u_scale = ANIM_TEXTURE_SCALE;
    state.textures[0].v_scale = ANIM_TEXTURE_SCALE;
}

void reset_show() {
    // This also empties the followers, so both must be started again after a reset.
    timeline_state = {};
    reset_text_pages();
    anim_built_frame = ANIM_FIRST_BUILT_FRAME;
    raster::random_state = raster::RANDOM_START;
    raster::forced_flare_level = -1;
}

bool set_up_world(engine::EngineState& state, std::span<uint8_t> scratch) {
    constexpr const engine::Look& look = engine::INTRO_LOOK;
    // Comes first because a later reset would wipe the followers placed below.
    reset_show();
    begin_texture_stream();
    if (!load_scene_image(state, scratch, data::SCENE_0, FIRST_SCENE_FILL_KIND)) return false;
    if (!load_scene_image(state, scratch, data::SCENE_1, SECOND_SCENE_FILL_KIND)) return false;
    engine::set_light_and_fog(state, look);
    engine::engine_prepare(state, look.flares);
    engine::view_setup(state, look.view_mode);
    seed_flare_followers();
    engine::set_view_rows(state, look);
    start_camera_follower();
    // Needs both scenes loaded, since WOBBLE_OBJECT indexes the objects of the finished world, and
    // must precede any wobble, or bent positions would be stored as the rest shape.
    if (!set_up_wobble(state)) return false;
    engine::set_far_plane(state, look);
    set_texture_scales(state);
    reset_text_pages();
    return true;
}

}  // namespace intro
