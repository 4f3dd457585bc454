// Video modes: the VBE mode search, mode setting and the text mode.
#include "display/video_modes.h"

#include <cstring>

#include "platform/keyboard.h"
#include "platform/little_endian.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/realmode.h"
#include "platform/system.h"

namespace display {

VideoModeState video_mode_state;

const VideoModeRow VIDEO_MODES[VIDEO_MODE_COUNT] = {
    {"320x240x32", 320, 240, 32, true}, {"320x240x24", 320, 240, 24, true},
    {"640x480x32", 640, 480, 32, true}, {"640x480x24", 640, 480, 24, true},
    {"320x240x16", 320, 240, 16, true}, {"640x480x16", 640, 480, 16, false},
    {" 320x200x8", 320, 200, 8, false},
};

namespace {

constexpr uint16_t VBE_OK = 0x004F;
constexpr uint16_t ATTR_SUPPORTED = 0x0001;
constexpr uint16_t ATTR_LINEAR = 0x0080;
constexpr uint32_t PAUSE_POLLS = 2'000'000;
// A mode list longer than this is taken to be unterminated.
constexpr int MODE_LIST_LIMIT = 512;

// The controller information block of the last query; valid when the
// returned status was 0x004F.
uint8_t controller_info[512];
bool controller_valid = false;

using platform::read_u16;
using platform::read_u32;

platform::RealModeRegisters vbe_call(uint16_t function, platform::TransferBuffer buffer) {
    platform::RealModeRegisters r{};
    platform::set_ax(r, function);
    r.es = uint16_t(buffer.linear >> 4);
    r.edi = buffer.linear & 15;
    return r;
}

}  // namespace

void query_vesa_info() {
    platform::TransferBuffer buffer = platform::transfer_buffer();
    std::memset(buffer.address, 0, 512);
    std::memcpy(buffer.address, "VESA", 4);
    buffer.address[4] = 0x00;  // version 2.0 asked for
    buffer.address[5] = 0x02;
    platform::RealModeRegisters r = vbe_call(0x4F00, buffer);
    platform::real_mode_int(0x10, r);
    controller_valid = platform::ax(r) == VBE_OK;
    std::memcpy(controller_info, buffer.address, 512);
}

bool vesa_info_valid() { return controller_valid; }

bool find_vesa_mode(uint16_t width, uint16_t height, uint8_t bits, bool linear_required) {
    if (!controller_valid) return false;
    VideoModeState& s = video_mode_state;
    uint32_t far = read_u32(controller_info + 14);
    uint32_t list = platform::real_to_linear(uint16_t(far >> 16), uint16_t(far));
    platform::TransferBuffer buffer = platform::transfer_buffer();
    for (int i = 0; i < MODE_LIST_LIMIT; ++i) {
        const uint8_t* entry = platform::conventional(list + 2 * uint32_t(i), 2);
        if (!entry) return false;
        uint16_t number = read_u16(entry);
        if (number == 0xFFFF) return false;
        std::memset(buffer.address, 0, 256);
        platform::RealModeRegisters r = vbe_call(0x4F01, buffer);
        platform::set_cx(r, number);
        platform::real_mode_int(0x10, r);
        if (platform::ax(r) != VBE_OK) continue;  // unreadable mode information: skip it
        const uint8_t* info = buffer.address;
        uint16_t attributes = read_u16(info + 0);
        if (read_u16(info + 18) != width || read_u16(info + 20) != height || info[25] != bits ||
            !(attributes & ATTR_SUPPORTED)) {
            continue;
        }
        s.window_base = uint32_t(read_u16(info + 8)) * 16;
        s.window_granularity = read_u16(info + 4);
        s.linear_state = LinearState::NONE;
        s.width = width;
        s.height = height;
        s.bits = bits;
        s.phys_base = read_u32(info + 40);
        if (attributes & ATTR_LINEAR) {
            s.vesa_mode = uint16_t(number + 0x4000);
            s.linear_state = LinearState::LINEAR;
            return true;
        }
        // A mode without the linear buffer that a row requires ends the row's search.
        if (linear_required) return false;
        s.vesa_mode = number;
        return true;
    }
    return false;
}

void select_video_mode() {
    VideoModeState& s = video_mode_state;
    // "-v" and a digit right after the first character of the command tail.
    // The tail is a length byte, the characters, then a carriage return.
    auto tail = platform::command_tail();
    size_t length = tail[0];
    s.start_index = 0;
    if (length >= 4 && tail[2] == '-' && tail[3] == 'v') s.start_index = int8_t(tail[4] - 0x30);

    bool found = false;
    for (int k = 0; k < MODE13_INDEX && !found; ++k) {
        if (k < s.start_index) continue;
        const VideoModeRow& row = VIDEO_MODES[k];
        if (find_vesa_mode(row.width, row.height, row.bits, row.linear_required)) {
            s.mode_index = k;
            found = true;
        }
    }
    if (!found) {
        s.mode_index = MODE13_INDEX;
        s.vesa_mode = 0x13;
    }

    // The pause: the start-up texts stay readable for a moment; Space ends it.
    for (uint32_t i = 0; i < PAUSE_POLLS; ++i) {
        if (platform::inb(platform::KEYBOARD_DATA_PORT) == platform::SCAN_SPACE) break;
    }
    set_video_mode();
}

void set_mode13() {
    VideoModeState& s = video_mode_state;
    platform::RealModeRegisters r{};
    platform::set_ax(r, 0x0013);
    platform::real_mode_int(0x10, r);
    // Palette entry b·32 + g·8 + r: 6-bit red 8r, green 16g, blue 8b.
    platform::outb(0x3C8, 0);
    for (int i = 0; i < 256; ++i) {
        platform::outb(0x3C9, uint8_t((i & 7) * 8));
        platform::outb(0x3C9, uint8_t(((i >> 3) & 3) * 16));
        platform::outb(0x3C9, uint8_t((i >> 5) * 8));
    }
    s.mode_index = MODE13_INDEX;
    s.vesa_mode = 0x13;
    s.display_base = platform::conventional(0xA0000, 64000);
}

void set_video_mode() {
    VideoModeState& s = video_mode_state;
    if (s.mode_index == MODE13_INDEX) {
        set_mode13();
        return;
    }
    platform::RealModeRegisters r{};
    platform::set_ax(r, 0x4F02);
    platform::set_bx(r, s.vesa_mode);
    platform::real_mode_int(0x10, r);
    bool ok = platform::ax(r) == VBE_OK;
    s.display_base = nullptr;
    if (ok && s.linear_state == LinearState::LINEAR) {
        uint32_t bytes = uint32_t(s.width) * s.height * ((s.bits + 1) / 8);
        s.display_base = platform::map_physical(s.phys_base, bytes);
        ok = s.display_base != nullptr;
    }
    // A mode the adapter refuses to set, or a buffer that cannot be mapped,
    // would leave nothing to convert into: fall back to mode 13h.
    if (!ok) set_mode13();
}

void set_text_mode() {
    platform::RealModeRegisters r{};
    platform::set_ax(r, 0x0003);
    platform::real_mode_int(0x10, r);
    // The ROM's 8 × 8 character set into block 0: 50 rows.
    r = {};
    platform::set_ax(r, 0x1112);
    platform::real_mode_int(0x10, r);
}

}  // namespace display
