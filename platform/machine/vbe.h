// The VBE adapter: the modes it offers, its display memory, the banked
// window at A0000h and the linear frame buffer.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/machine/device.h"

namespace platform {

class Ram;

struct VbeModeSpec {
    uint16_t number;
    uint16_t width, height;
    uint8_t bits;  // 16 (5-6-5), 24 or 32
    bool linear;   // a linear frame buffer exists
    uint16_t granularity_kib = 64;
};

// The six direct-colour modes of the intro, all with a linear frame buffer.
std::vector<VbeModeSpec> default_vbe_modes();

// The adapter has no ports of its own: the video BIOS drives it.
class VbeAdapter : public Device {
public:
    static constexpr uint32_t LFB_PHYSICAL = 0xE0000000;
    static constexpr uint32_t MEMORY_BYTES = 4 << 20;
    static constexpr uint32_t WINDOW_BYTES = 65536;
    static constexpr uint16_t MODE_LFB = 0x4000;
    static constexpr uint16_t MODE_KEEP_MEMORY = 0x8000;

    // The banked window is the machine's memory at A0000h.
    VbeAdapter(Ram& ram, std::vector<VbeModeSpec> modes) : ram_(&ram), modes_(std::move(modes)) {}

    void attach(PortBus&) override {}
    void reset() override;
    uint64_t next_event() const override { return NEVER; }
    void advance(uint64_t) override {}

    const std::vector<VbeModeSpec>& modes() const { return modes_; }
    const VbeModeSpec* find(uint16_t number) const;

    // Sets a mode (number with the LFB and keep-memory bits); false when the
    // mode does not exist or has no linear buffer but one was asked for.
    bool set_mode(uint16_t request);
    const VbeModeSpec* current() const { return current_; }
    bool linear_in_use() const { return linear_; }

    // Banked access: window A shows display memory from position ×
    // granularity on. Moving it writes the window back first.
    bool set_window(uint16_t position);
    uint16_t window_position() const { return position_; }
    // Writes the window's contents back into display memory.
    void flush_window();

    uint8_t* memory() { return memory_.data(); }
    const uint8_t* memory() const { return memory_.data(); }

private:
    uint32_t window_offset(uint16_t position) const;

    Ram* ram_;
    std::vector<VbeModeSpec> modes_;
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(MEMORY_BYTES);
    const VbeModeSpec* current_ = nullptr;
    bool linear_ = false;
    uint16_t position_ = 0;
};

}  // namespace platform
