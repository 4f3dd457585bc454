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
#include "intro/test_picture.h"
#include "platform/irq.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "sound/sound_start.h"

namespace intro {

namespace {

bool keyboard_installed = false;

// The music's global volume.
constexpr int32_t MUSIC_VOLUME = 63;

// The engine's one central record, for the whole run.
engine::EngineState engine_state;

// A start-up allocation that cannot be had ends the program cleanly.
[[noreturn]] void out_of_memory(const char* what) {
    if (keyboard_installed) platform::keyboard_remove();
    display::set_text_mode();
    char line[160];
    std::snprintf(line, sizeof line,
                  "error: not enough memory for %s (%u KiB extended, %u KiB conventional free).", what,
                  platform::high_free() / 1024, platform::low_free() / 1024);
    display::print_line(line);
    platform::program_exit(1);
}

// Takes `bytes` from the extended pool with its start moved up to a
// multiple of `alignment` (the block is asked `alignment` bytes larger).
uint8_t* alloc_aligned(const char* what, uint32_t bytes, uint32_t alignment) {
    platform::HighBlock b = platform::alloc_high(bytes + alignment);
    if (b.failed) out_of_memory(what);
    uintptr_t p = reinterpret_cast<uintptr_t>(b.address);
    return reinterpret_cast<uint8_t*>((p + alignment - 1) & ~uintptr_t(alignment - 1));
}

}  // namespace

void intro_main() {
    platform::sti();
    display::set_text_mode();
    display::print_dos_string(data::STARTUP_BANNER.data());
    if (!engine::engine_init(engine_state)) out_of_memory("the engine's tables");
    sound::sound_init();

    uint8_t* frame = alloc_aligned("the frame buffers", 2 * display::FRAME_BYTES, 16);
    uint8_t* text_pages = frame + display::FRAME_BYTES;
    (void)text_pages;
    engine_state.shade_mode = 1;
    engine_state.fog_colour = {22, 18, 30, 0};
    std::memset(frame, 0, 2 * display::FRAME_BYTES);
    engine::engine_prepare(engine_state, 90);
    engine::view_setup(engine_state, 1);
    platform::keyboard_install();
    keyboard_installed = true;
    // The drivers prepare the samples in place: the music plays from a copy.
    uint8_t* music = alloc_aligned("the music", uint32_t(data::MODULE.size()), 16);
    std::memcpy(music, data::MODULE.data(), data::MODULE.size());
    sound::music_start(music, MUSIC_VOLUME);

    uint32_t picture = 0;
    for (;;) {
        draw_test_picture(frame, picture++);
        display::present_frame(frame, &engine_state);
        int32_t steps = logic_steps(display::present_state.frame_ticks);
        (void)steps;  // the timeline comes with the world
        // The overlay's one ink pixel outside the 3D view.
        std::memset(frame + 220 * display::FRAME_PITCH + 24 * 4, 0, 4);
        if (platform::KeyTable[platform::SCAN_ESCAPE].load(std::memory_order_relaxed) == 1) break;
    }

    sound::music_stop();
    platform::keyboard_remove();
    display::set_text_mode();
    display::print_dos_string(data::CLOSING_SCREEN.data());
    platform::program_exit(0);
}

}  // namespace intro
