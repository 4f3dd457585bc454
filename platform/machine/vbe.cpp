// The VBE adapter.
//
// Banked modes are modelled without an MMU: window A is the 64 KiB of
// conventional memory at A0000h, and moving the window copies its contents
// back to display memory and the newly selected part into it.
#include "platform/machine/vbe.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/ram.h"
#include "platform/machine/vga.h"

namespace platform {

// Keeps 4 MiB of display memory and shows 64 KiB of it through the window. set_mode selects a mode
// and puts the window at position 0; set_window moves it from there. In a banked mode, what the
// program writes at A0000h reaches display memory only through flush_window, so it must run before
// memory() is read.
std::vector<VbeModeSpec> default_vbe_modes() {
    return {
        {0x111, 640, 480, 16, true}, {0x112, 640, 480, 24, true}, {0x129, 640, 480, 32, true},
        {0x130, 320, 240, 16, true}, {0x131, 320, 240, 24, true}, {0x132, 320, 240, 32, true},
    };
}

void VbeAdapter::reset() {
    std::fill(memory_.begin(), memory_.end(), 0);
    current_ = nullptr;
    linear_ = false;
    position_ = 0;
}

const VbeModeSpec* VbeAdapter::find(uint16_t number) const {
    for (const auto& m : modes_) {
        // The pointer leads into modes_ and current_ keeps it, so the list must not change while a
        // mode is set.
        if (m.number == number) return &m;
    }
    return nullptr;
}

bool VbeAdapter::set_mode(uint16_t request) {
    const VbeModeSpec* m = find(request & 0x3FFF);
    bool want_linear = request & MODE_LFB;
    if (!m || (want_linear && !m->linear)) return false;
    current_ = m;
    linear_ = want_linear;
    position_ = 0;
    if (!(request & MODE_KEEP_MEMORY)) std::fill(memory_.begin(), memory_.end(), 0);
    // The window must match display memory at position 0, or the next flush would write stale
    // contents over it.
    if (!linear_) {
        std::memcpy(ram_->at(Vga::GRAPHICS_WINDOW, WINDOW_BYTES), memory_.data(), WINDOW_BYTES);
    }
    return true;
}

uint32_t VbeAdapter::window_offset(uint16_t position) const {
    uint32_t gran = current_ && current_->granularity_kib ? current_->granularity_kib : 64;
    return uint32_t(position) * gran * 1024;
}

void VbeAdapter::flush_window() {
    if (!current_ || linear_) return;
    uint32_t off = window_offset(position_);
    if (off >= MEMORY_BYTES) return;
    // With 4 KiB granularity, position 1020 starts at 4177920 and leaves only 16384 bytes to copy.
    uint32_t n = std::min(WINDOW_BYTES, MEMORY_BYTES - off);
    std::memcpy(memory_.data() + off, ram_->at(Vga::GRAPHICS_WINDOW, WINDOW_BYTES), n);
}

bool VbeAdapter::set_window(uint16_t position) {
    if (!current_) return false;
    flush_window();
    uint32_t off = window_offset(position);
    // A refused position, such as 64 with 64 KiB granularity, leaves position_ and the window as
    // they were.
    if (off >= MEMORY_BYTES) return false;
    position_ = position;
    uint32_t n = std::min(WINDOW_BYTES, MEMORY_BYTES - off);
    uint8_t* window = ram_->at(Vga::GRAPHICS_WINDOW, WINDOW_BYTES);
    std::memcpy(window, memory_.data() + off, n);
    if (n < WINDOW_BYTES) std::memset(window + n, 0, WINDOW_BYTES - n);
    return true;
}

}  // namespace platform
