// Sound start-up: detection, the driver table, memory, messages, and
// sound_init, music_start and music_stop.
#include "sound/sound_start.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/memory.h"
#include "platform/realmode.h"
#include "platform/system.h"
#include "sound/gus_driver.h"
#include "sound/replay.h"
#include "sound/sb_driver.h"
#include "sound/timer.h"

namespace sound {

const SoundDriver* const sound_drivers[DEVICE_TYPE_COUNT] = {&silent_driver, &gus_driver, &sb_driver};

bool sound_active = false;

namespace {

constexpr const char* NO_CARD = "no soundcard found.";
constexpr const char* NO_CARD_HINT = "gus or blaster environment set?";
constexpr const char* PROBE_FAILED = "hardware initialisation failed - silent mode enabled.";
constexpr const char* NO_DMA_BUFFER = "error: unable to allocate a 128kb low memory dma buffer!";
constexpr const char* NO_DRIVER_MEMORY = "error: unable to allocate 16kb driver memory!";
constexpr const char* NO_PLAYER_MEMORY = "error: unable to allocate 14kb player memory!";
constexpr int OUT_OF_MEMORY_EXIT = 1;

// music_stop waits for the replay's two stop ticks about a second of timer
// ticks at most, and at most this many halts in case IRQ 0 itself is dead.
constexpr uint32_t STOP_WAIT_TICKS = 1'000;
constexpr uint32_t STOP_WAIT_HALTS = 4'000;

PlayerState* the_player = nullptr;
// The timer service and a driver (the device's or the mute stand-in) run.
bool running = false;

// Prints through DOS's string output, which ends at "$".
void print(const char* text, bool indent) {
    platform::TransferBuffer buffer = platform::transfer_buffer();
    size_t at = 0;
    if (indent) {
        std::memset(buffer.address, ' ', MESSAGE_INDENT);
        at = MESSAGE_INDENT;
    }
    size_t n = std::min(std::strlen(text), size_t(platform::TRANSFER_BYTES) - at - 3);
    std::memcpy(buffer.address + at, text, n);
    at += n;
    buffer.address[at++] = '\r';
    buffer.address[at++] = '\n';
    buffer.address[at] = '$';
    platform::RealModeRegisters r{};
    platform::set_ax(r, 0x0900);
    r.ds = uint16_t(buffer.linear >> 4);
    platform::set_dx(r, uint16_t(buffer.linear & 15));
    platform::real_mode_int(0x21, r);
}

[[noreturn]] void out_of_memory(const char* message) {
    print(message, true);
    platform::program_exit(OUT_OF_MEMORY_EXIT);
}

// The GUS scan: INTERWAVE sets the InterWave flag; ULTRASND gives the base
// port from the digit after its first character (a space after the equals
// sign is skipped as well). A later ULTRASND overrides an earlier one.
bool gus_scan(std::span<const uint8_t> env, DeviceRecord& gus) {
    static constexpr char INTERWAVE[] = "INTERWAVE=";
    static constexpr char ULTRASND[] = "ULTRASND=";
    bool found = false;
    size_t at = 0;
    while (at < env.size() && env[at] != 0) {
        const char* s = reinterpret_cast<const char*>(env.data() + at);
        size_t n = strnlen(s, env.size() - at);
        if (n >= sizeof INTERWAVE - 1 && std::memcmp(s, INTERWAVE, sizeof INTERWAVE - 1) == 0)
            gus.variant = 1;
        if (n >= sizeof ULTRASND - 1 && std::memcmp(s, ULTRASND, sizeof ULTRASND - 1) == 0) {
            size_t k = sizeof ULTRASND - 1;
            if (k < n) ++k;  // the first character of the port
            if (k < n && s[k - 1] == ' ') ++k;
            // A value that ends before its digit names no port.
            if (k < n) {
                gus.base_port = 0x200 + 16 * uint32_t(uint8_t(s[k]) - '0');
                found = true;
            }
        }
        at += n + 1;
    }
    return found;
}

}  // namespace

uint8_t detect_device(PlayerState& p, std::span<const uint8_t> env) {
    uint8_t type = DEVICE_NONE;
    if (blaster_scan(env, p.device_records[DEVICE_SB])) type = DEVICE_SB;
    if (gus_scan(env, p.device_records[DEVICE_GUS])) type = DEVICE_GUS;
    p.device_type = type;
    return type;
}

PlayerState* sound_player() { return the_player; }

void sound_reset() {
    the_player = nullptr;
    running = false;
    sound_active = false;
    player_attach(nullptr, nullptr, nullptr);
}

void sound_init() {
    platform::HighBlock block = platform::alloc_high(PLAYER_BLOCK_SIZE);
    if (block.failed) out_of_memory(NO_PLAYER_MEMORY);
    // The first 16-byte boundary strictly above the block's start.
    uintptr_t start = reinterpret_cast<uintptr_t>(block.address);
    void* place =
        reinterpret_cast<void*>((start + PLAYER_ALIGNMENT_SLACK) & ~uintptr_t(PLAYER_ALIGNMENT_SLACK - 1));
    PlayerState& p = *new (place) PlayerState{};
    the_player = &p;
    sound_active = false;

    uint8_t type = detect_device(p, platform::environment_block());
    if (type == DEVICE_NONE) {
        print(NO_CARD, false);
        print(NO_CARD_HINT, true);
    } else if (!sound_drivers[type]->probe(p.device_records[type])) {
        type = DEVICE_NONE;
        p.device_type = DEVICE_NONE;
        print(PROBE_FAILED, true);
    }

    if (type == DEVICE_NONE) {
        // Silent: the timer service and the replay still run, on the mute
        // stand-in, so that the clock and the song's position advance.
        player_attach(&p, nullptr, nullptr);
        timer_install();
        running = true;
        return;
    }

    DeviceRecord& record = p.device_records[type];
    platform::LowBlock dma_buffer{nullptr, 0, false};
    if (type == DEVICE_SB) {
        dma_buffer = platform::alloc_low(record.dma_buffer_size);
        if (dma_buffer.failed) out_of_memory(NO_DMA_BUFFER);
    }
    platform::HighBlock driver_memory = platform::alloc_high(record.driver_memory_size);
    if (driver_memory.failed) out_of_memory(NO_DRIVER_MEMORY);
    sound_active = true;

    timer_install();
    std::memset(driver_memory.address, 0, record.driver_memory_size);
    DeviceRecord& device = *reinterpret_cast<DeviceRecord*>(driver_memory.address);
    device = record;
    const SoundDriver& driver = *sound_drivers[type];
    player_attach(&p, &device, &driver);
    driver.init(device, dma_buffer);
    driver.set_master_volume(device, MASTER_VOLUME);
    running = true;
}

void music_start(uint8_t* module, int32_t volume) {
    if (!running || !the_player) return;
    module_load(module, *the_player, volume);
}

void music_stop() {
    if (!running || !the_player) return;
    PlayerState& p = *the_player;
    if (replay_request_stop(p)) {
        uint32_t start = timer_ticks.load(std::memory_order_relaxed);
        for (uint32_t halts = 0; halts < STOP_WAIT_HALTS; ++halts) {
            if (p.play_state.load(std::memory_order_acquire) == STOPPED) break;
            if (timer_ticks.load(std::memory_order_relaxed) - start >= STOP_WAIT_TICKS) break;
            platform::wait_for_interrupt();
        }
    }
    player_driver()->shutdown(*player_device());
    timer_remove();
    running = false;
}

}  // namespace sound
