// The VBE adapter.
//
// Banked modes are modelled without an MMU: window A is the 64 KiB of
// conventional memory at A0000h, and moving the window copies its contents
// back to display memory and the newly selected part into it.
#include "platform/machine/vbe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/machine/vga.h"
#include "platform/memory.h"

namespace platform {

std::vector<VbeModeSpec> default_vbe_modes() {
    return {
        {0x111, 640, 480, 16, true},
        {0x112, 640, 480, 24, true},
        {0x129, 640, 480, 32, true},
        {0x130, 320, 240, 16, true},
        {0x131, 320, 240, 24, true},
        {0x132, 320, 240, 32, true},
    };
}

bool parse_vbe_modes(const std::string& text, std::vector<VbeModeSpec>& modes, bool& present,
                     std::string& error) {
    modes.clear();
    present = true;
    if (text == "all") {
        modes = default_vbe_modes();
        return true;
    }
    if (text == "none") {
        present = false;
        return true;
    }
    if (text == "empty") return true;
    if (text == "nolfb") {
        modes = default_vbe_modes();
        for (auto& m : modes) m.linear = false;
        return true;
    }
    if (text == "banked640") {
        modes = {{0x111, 640, 480, 16, false}};
        return true;
    }
    uint16_t next_number = 0x140;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        start = end + 1;
        VbeModeSpec m{};
        m.linear = true;
        m.granularity_kib = 64;
        unsigned w = 0, h = 0, b = 0;
        int used = 0;
        if (std::sscanf(item.c_str(), "%ux%ux%u%n", &w, &h, &b, &used) != 3 ||
            (b != 16 && b != 24 && b != 32) || w == 0 || h == 0 || w > 1600 || h > 1200 ||
            uint64_t(w) * h * (b / 8) > VbeAdapter::MEMORY_BYTES) {
            error = "bad VBE mode \"" + item + "\" (want WxHxBITS with 16, 24 or 32 bits)";
            return false;
        }
        m.width = uint16_t(w);
        m.height = uint16_t(h);
        m.bits = uint8_t(b);
        m.number = next_number++;
        std::string rest = item.substr(size_t(used));
        while (!rest.empty()) {
            if (rest[0] != ':') {
                error = "bad VBE mode suffix in \"" + item + "\"";
                return false;
            }
            size_t next = rest.find(':', 1);
            std::string opt = rest.substr(1, next == std::string::npos ? std::string::npos : next - 1);
            rest = next == std::string::npos ? "" : rest.substr(next);
            unsigned v = 0;
            if (opt == "banked") {
                m.linear = false;
            } else if (std::sscanf(opt.c_str(), "gran=%u", &v) == 1) {
                m.granularity_kib = uint16_t(v);  // 0 is allowed: the program must cope
            } else if (std::sscanf(opt.c_str(), "0x%x", &v) == 1 && v < 0x4000) {
                m.number = uint16_t(v);
            } else {
                error = "bad VBE mode option \"" + opt + "\" in \"" + item + "\"";
                return false;
            }
        }
        modes.push_back(m);
        if (end == text.size()) break;
    }
    return true;
}

void VbeAdapter::reset(const std::vector<VbeModeSpec>& modes) {
    modes_ = modes;
    std::fill(memory_.begin(), memory_.end(), 0);
    current_ = nullptr;
    linear_ = false;
    position_ = 0;
}

const VbeModeSpec* VbeAdapter::find(uint16_t number) const {
    for (const auto& m : modes_) {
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
    if (!linear_) {
        std::memcpy(conventional(Vga::GRAPHICS_WINDOW, WINDOW_BYTES), memory_.data(), WINDOW_BYTES);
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
    uint32_t n = std::min(WINDOW_BYTES, MEMORY_BYTES - off);
    std::memcpy(memory_.data() + off, conventional(Vga::GRAPHICS_WINDOW, WINDOW_BYTES), n);
}

bool VbeAdapter::set_window(uint16_t position) {
    if (!current_) return false;
    flush_window();
    uint32_t off = window_offset(position);
    if (off >= MEMORY_BYTES) return false;
    position_ = position;
    uint32_t n = std::min(WINDOW_BYTES, MEMORY_BYTES - off);
    uint8_t* window = conventional(Vga::GRAPHICS_WINDOW, WINDOW_BYTES);
    std::memcpy(window, memory_.data() + off, n);
    if (n < WINDOW_BYTES) std::memset(window + n, 0, WINDOW_BYTES - n);
    return true;
}

}  // namespace platform
