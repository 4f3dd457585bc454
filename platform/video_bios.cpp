// The video BIOS (INT 10h): text and VGA modes, the 8×8 character set, the
// cursor, teletype output, and the VESA BIOS Extensions 4F00h..4F05h.
#include <cstring>

#include "platform/boot.h"
#include "platform/dos_internal.h"
#include "platform/little_endian.h"
#include "platform/memory.h"
#include "platform/memory_internal.h"

namespace platform {

namespace {

// Serves INT 10h by turning register values into calls on the VGA and the VBE adapter. int10
// selects by AH and passes 4Fh to vbe, which selects by AL and reports its status in AX. Mode,
// cursor and window changes made here hold device_mutex, and publish_display follows a mode change
// once that lock is released. controller_info and mode_info fill the caller's buffer at ES:DI; the
// first hands out pointers to data that install_rom must have written.
constexpr uint16_t VBE_OK = 0x004F;
constexpr uint16_t VBE_FAILED = 0x014F;

constexpr uint32_t OEM_STRING = memory_map::VIDEO_ROM;         // C000:0000
constexpr uint32_t MODE_LIST = memory_map::VIDEO_ROM + 0x100;  // C000:0100
constexpr char OEM_NAME[] = "virtual vga";

// VBE 1.2+ mode attributes.
constexpr uint16_t ATTR_SUPPORTED = 0x0001;
constexpr uint16_t ATTR_OPTIONAL_INFO = 0x0002;
constexpr uint16_t ATTR_COLOUR = 0x0008;
constexpr uint16_t ATTR_GRAPHICS = 0x0010;
constexpr uint16_t ATTR_LINEAR = 0x0080;
constexpr uint8_t MODEL_DIRECT = 6;

// The segment takes all but the low four bits: C0100h becomes C010:0000, the same byte as
// C000:0100. The address must lie below 1 MiB for the segment to fit 16 bits.
uint32_t far_pointer(uint32_t linear) { return (linear >> 4) << 16 | (linear & 15); }

void controller_info(RealModeRegisters& r) {
    uint8_t* b = conventional(real_to_linear(r.es, uint16_t(r.edi)), 512);
    if (!b) return set_ax(r, VBE_FAILED);
    // The signature has to be read before the buffer is cleared. A caller without it may have
    // supplied only 256 bytes, so no more than that is written for it.
    bool vbe2 = std::memcmp(b, "VBE2", 4) == 0;
    std::memset(b, 0, vbe2 ? 512 : 256);
    std::memcpy(b, "VESA", 4);
    write_u16(b + 4, 0x0200);
    write_u32(b + 6, far_pointer(OEM_STRING));
    write_u32(b + 10, 0);  // capabilities: fixed 6-bit DAC
    write_u32(b + 14, far_pointer(MODE_LIST));
    // Counted in 64 KiB units: 4 MiB gives 64.
    write_u16(b + 18, uint16_t(VbeAdapter::MEMORY_BYTES >> 16));
    set_ax(r, VBE_OK);
}

void mode_info(RealModeRegisters& r) {
    const VbeModeSpec* m = machine().vbe.find(cx(r) & 0x3FFF);
    uint8_t* b = conventional(real_to_linear(r.es, uint16_t(r.edi)), 256);
    if (!m || !b) return set_ax(r, VBE_FAILED);
    std::memset(b, 0, 256);
    uint16_t attr = ATTR_SUPPORTED | ATTR_OPTIONAL_INFO | ATTR_COLOUR | ATTR_GRAPHICS;
    if (m->linear) attr |= ATTR_LINEAR;
    // Rows are packed without padding: 640 pixels at 24 bits take 640 × 3 = 1920 bytes.
    uint16_t pitch = uint16_t(m->width * (m->bits / 8));
    write_u16(b + 0, attr);
    b[2] = 0x07;  // window A: exists, readable, writable
    b[3] = 0x00;  // no window B
    write_u16(b + 4, m->granularity_kib);
    write_u16(b + 6, 64);  // window size in KiB
    write_u16(b + 8, 0xA000);
    write_u16(b + 16, pitch);
    write_u16(b + 18, m->width);
    write_u16(b + 20, m->height);
    b[22] = 8;
    b[23] = 16;
    b[24] = 1;  // planes
    b[25] = m->bits;
    b[26] = 1;  // banks
    b[27] = MODEL_DIRECT;
    // Whole images that fit beyond the first: 640 × 480 at 24 bits needs 921600 bytes, 4 fit into
    // 4 MiB, so the field holds 3.
    b[29] = uint8_t(VbeAdapter::MEMORY_BYTES / (uint32_t(pitch) * m->height) - 1);
    b[30] = 1;
    // Each pair is a field's size and its lowest bit, for red, green and blue in turn; red here
    // takes bits 11 to 15.
    if (m->bits == 16) {  // 5-6-5
        b[31] = 5;
        b[32] = 11;
        b[33] = 6;
        b[34] = 5;
        b[35] = 5;
        b[36] = 0;
    } else {
        b[31] = 8;
        b[32] = 16;
        b[33] = 8;
        b[34] = 8;
        b[35] = 8;
        b[36] = 0;
        // The top byte of a 32-bit pixel is reported as reserved; for 24 bits both fields stay
        // zero.
        if (m->bits == 32) {
            b[37] = 8;
            b[38] = 24;
        }
    }
    if (m->linear) write_u32(b + 40, VbeAdapter::LFB_PHYSICAL);
    set_ax(r, VBE_OK);
}

void vbe(RealModeRegisters& r) {
    if (!machine().settings().vbe_present) {
        set_ax(r, 0x0000);  // AL != 4Fh: no VBE
        return;
    }
    bool changed = false;
    switch (al(r)) {
    case 0x00: controller_info(r); break;
    case 0x01: mode_info(r); break;
    case 0x02: {
        std::lock_guard lock(machine().device_mutex);
        // The VGA switches only after the adapter accepts the request, so a refused mode leaves
        // both as they were.
        if (machine().vbe.set_mode(bx(r))) {
            machine().vga.set_vbe_mode();
            set_ax(r, VBE_OK);
            changed = true;
        } else {
            set_ax(r, VBE_FAILED);
        }
        break;
    }
    case 0x03: {
        const VbeModeSpec* m = machine().vbe.current();
        // The adapter's current mode survives a later switch to text or mode 13h, so the VGA's
        // mode decides whether it still applies.
        if (machine().vga.mode() == VideoMode::Vbe && m) {
            set_bx(r, uint16_t(m->number | (machine().vbe.linear_in_use() ? VbeAdapter::MODE_LFB : 0)));
        } else {
            set_bx(r, machine().vga.mode() == VideoMode::Vga13 ? 0x13 : 0x03);
        }
        set_ax(r, VBE_OK);
        break;
    }
    case 0x05: {
        uint8_t window = uint8_t(r.ebx);
        // Without the mode check, a window move after a switch to mode 13h would overwrite the
        // picture at A0000h.
        if (window != 0 || machine().vga.mode() != VideoMode::Vbe) {
            set_ax(r, VBE_FAILED);
        } else if ((r.ebx >> 8 & 0xFF) == 1) {
            // BH = 1 returns the position in DX; other values of BH move the window to DX.
            set_dx(r, machine().vbe.window_position());
            set_ax(r, VBE_OK);
        } else {
            std::lock_guard lock(machine().device_mutex);
            set_ax(r, machine().vbe.set_window(dx(r)) ? VBE_OK : VBE_FAILED);
        }
        break;
    }
    default: set_ax(r, VBE_FAILED); break;
    }
    if (changed) machine().publish_display(false);
}

}  // namespace

namespace video_bios {

void install_rom() {
    std::memcpy(conventional(OEM_STRING, sizeof OEM_NAME), OEM_NAME, sizeof OEM_NAME);
    const auto& modes = machine().settings().vbe_modes;
    // Two bytes for each mode and two for the FFFFh that ends the list: six modes take 14 bytes.
    uint8_t* list = conventional(MODE_LIST, uint32_t(modes.size() * 2 + 2));
    for (size_t i = 0; i < modes.size(); ++i) write_u16(list + 2 * i, modes[i].number);
    write_u16(list + 2 * modes.size(), 0xFFFF);
}

void int10(RealModeRegisters& r) {
    Vga& vga = machine().vga;
    switch (ah(r)) {
    case 0x00: {  // set mode AL
        {
            std::lock_guard lock(machine().device_mutex);
            // Bit 7 is dropped, so 93h selects mode 13h as well.
            switch (al(r) & 0x7F) {
            case 0x03: vga.set_text_mode(25); break;
            case 0x13: vga.set_mode13(); break;
            // Leaves the whole function, so an unknown mode changes nothing and publishes nothing.
            default: return;
            }
        }
        machine().publish_display(false);
        return;
    }
    case 0x02: {  // set cursor: DH row, DL column
        std::lock_guard lock(machine().device_mutex);
        vga.set_cursor(dx(r) >> 8, dx(r) & 0xFF);
        return;
    }
    case 0x03:  // get cursor
        set_dx(r, uint16_t(vga.cursor_row() << 8 | vga.cursor_column()));
        set_cx(r, 0x0607);
        return;
    case 0x0E: {  // teletype AL
        uint8_t ch = al(r);
        dos::print(&ch, 1);
        return;
    }
    case 0x11:  // character generator: 12h loads the 8×8 set into block 0
        if (al(r) == 0x12 && vga.mode() == VideoMode::Text) {
            {
                std::lock_guard lock(machine().device_mutex);
                // Besides switching to 50 rows, this clears the text and moves the cursor to the
                // top left.
                vga.set_text_mode(50);
            }
            machine().publish_display(false);
        }
        return;
    case 0x4F: vbe(r); return;
    default: return;
    }
}

}  // namespace video_bios

}  // namespace platform
