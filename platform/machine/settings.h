// What the virtual PC is made of: clock, memory, adapters, sound card, and
// what its DOS start-up leaves for the program. The host builds this from
// its options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/machine/keyboard_controller.h"
#include "platform/machine/vbe.h"

namespace platform {

// The sound cards the virtual PC can have.
enum class SoundCardKind : uint8_t {
    None,
    Gus,  // GF1
    InterWave,
    Sb16,   // DSP 4.05
    SbPro,  // DSP 3.02 with the SB Pro mixer
    Sb201,  // DSP 2.01
    Sb2,    // DSP 2.00
    Sb1,    // DSP 1.05
};

// A card and the resources its jumpers or set-up program gave it.
struct SoundCardSettings {
    SoundCardKind kind = SoundCardKind::None;
    uint16_t base_port = 0;
    uint8_t irq = 0;
    uint8_t dma = 0;        // 8-bit channel (0..3)
    uint8_t high_dma = 0;   // 16-bit channel (5..7) of a 16-bit card; 0: none
    uint32_t dram_kib = 0;  // sample memory of a GUS or InterWave
};

struct Settings {
    ClockMode clock = ClockMode::Stepped;
    uint32_t high_memory_kib = 16384;  // extended pool
    uint32_t low_memory_kib = 600;     // conventional pool
    std::vector<VbeModeSpec> vbe_modes = default_vbe_modes();
    bool vbe_present = true;
    SoundCardSettings sound;
    std::string data_dir = "data";         // host folder behind "data\"
    std::vector<std::string> environment;  // "NAME=value", in order
    std::string command_tail;              // characters after the program name
    std::vector<KeyEvent> key_script;      // sorted by time
    bool echo_console = true;              // DOS output also to the terminal
};

}  // namespace platform
