// Start-up, frame loop and exit.
#include "intro/intro_main.h"

#include <cstdio>
#include <cstring>

#include "data/embedded.h"
#include "display/console.h"
#include "display/present.h"
#include "display/video_modes.h"
#include "engine/engine_init.h"
#include "engine/engine_state.h"
#include "engine/look.h"
#include "engine/render_frame.h"
#include "intro/opening.h"
#include "intro/post_effects.h"
#include "intro/text_pages.h"
#include "intro/timeline.h"
#include "intro/world_setup.h"
#include "platform/irq.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "sound/sound_start.h"

namespace intro {

namespace {

constexpr const engine::Look& LOOK = engine::INTRO_LOOK;
constexpr uint32_t FRAME_ALIGNMENT = 16;

bool keyboard_installed = false;

// The engine's one central record, for the whole run.
engine::EngineState engine_state;

// Takes `bytes` from the extended pool with its start moved up to a
// multiple of `alignment` (the block is asked `alignment` bytes larger).
uint8_t* alloc_aligned(const char* what, uint32_t bytes, uint32_t alignment) {
    platform::HighBlock b = platform::alloc_high(bytes + alignment);
    if (b.failed) out_of_memory(what);
    uintptr_t p = reinterpret_cast<uintptr_t>(b.address);
    return reinterpret_cast<uint8_t*>((p + alignment - 1) & ~uintptr_t(alignment - 1));
}

// The music in memory the player may write (its drivers rewrite sample
// fields and data in place).
uint8_t* writable_module() {
    uint8_t* module = alloc_aligned("the music", uint32_t(data::MODULE.size()), FRAME_ALIGNMENT);
    std::memcpy(module, data::MODULE.data(), data::MODULE.size());
    return module;
}

bool key_held(uint8_t scan) { return platform::KeyTable[scan].load(std::memory_order_relaxed) == 1; }

}  // namespace

void out_of_memory(const char* what) {
    if (keyboard_installed) platform::keyboard_remove();
    display::set_text_mode();
    char line[160];
    std::snprintf(line, sizeof line,
                  "error: not enough memory for %s (%u KiB extended, %u KiB conventional free).", what,
                  platform::high_free() / 1024, platform::low_free() / 1024);
    display::print_line(line);
    platform::program_exit(1);
}

void intro_main() {
    platform::sti();
    display::set_text_mode();
    display::print_dos_string(data::STARTUP_BANNER.data());
    if (!engine::engine_init(engine_state)) out_of_memory("the engine's tables");
    if (!opening_prepare()) out_of_memory("the opening effect");
    sound::sound_init();
    begin_texture_stream();
    compute_fade_curve();

    // The FrameBuffer and right behind it the TextPageBuffer. Until they
    // are cleared the frame's memory is the scratch area of the scene loads.
    uint8_t* frame = alloc_aligned("the frame buffers", 2 * display::FRAME_BYTES, FRAME_ALIGNMENT);
    uint8_t* text_buffer = frame + display::FRAME_BYTES;
    // A refused block has said why; the show goes on without it.
    const std::span<uint8_t> scratch(frame, display::FRAME_BYTES);
    load_scene_image(engine_state, scratch, data::SCENE_0, FIRST_SCENE_FILL_KIND);
    load_scene_image(engine_state, scratch, data::SCENE_1, SECOND_SCENE_FILL_KIND);
    engine::set_light_and_fog(engine_state, LOOK);
    std::memset(frame, 0, 2 * display::FRAME_BYTES);
    engine::engine_prepare(engine_state, LOOK.flares);
    engine::view_setup(engine_state, LOOK.view_mode);
    platform::keyboard_install();
    keyboard_installed = true;
    seed_flare_followers();
    engine::set_view_rows(engine_state, LOOK);
    start_camera_follower();
    if (!set_up_wobble(engine_state)) out_of_memory("the wobble's rest positions");
    engine::set_far_plane(engine_state, LOOK);
    sound::music_start(writable_module(), MUSIC_VOLUME);
    run_opening_phase();
    set_texture_scales(engine_state);
    reset_text_pages();

    // flash_level is 255 and fade_level 0 here: their values at program start.
    const ProductTable& products = *opening_state.products;
    TimelineState& timeline = timeline_state;
    engine::Camera camera{};
    uint32_t* pixels = reinterpret_cast<uint32_t*>(frame);
    for (;;) {
        change_scene(engine_state, camera);
        engine::render_frame(engine_state, camera, pixels);
        update_text_pages(frame, text_buffer, products);
        if (timeline.flash_level != 0) apply_flash(timeline.flash_level, frame, products);
        if (timeline.fade_level != 0) apply_fade(timeline.fade_level, frame);
        display::present_frame(frame, &engine_state);
        // The remainder of the ticks is dropped: present_frame has already
        // cleared the counter.
        for (int32_t n = logic_steps(display::present_state.frame_ticks); n > 0; --n) logic_step();
        std::memset(frame + OVERLAY_STRAY_Y * display::FRAME_PITCH + OVERLAY_STRAY_X * 4, 0, 4);
        if (key_held(platform::SCAN_ESCAPE)) break;
    }

    sound::music_stop();
    platform::keyboard_remove();
    keyboard_installed = false;
    display::set_text_mode();
    display::print_dos_string(data::CLOSING_SCREEN.data());
    platform::program_exit(0);
}

}  // namespace intro
