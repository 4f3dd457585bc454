// vgademo: test pages for the virtual monitor and the window: text mode with
// the whole character set and the keys held down, mode 13h and VBE pictures.
// Space shows the next page (pages also move on after a few seconds, unless
// the command line says "hold"); Escape ends.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "display/console.h"
#include "display/present.h"
#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/keyboard.h"
#include "platform/little_endian.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/realmode.h"
#include "platform/system.h"

namespace {

constexpr uint64_t PAGE_NS = 4 * platform::NS_PER_SECOND;
// "vgademo hold": pages change on Space only.
bool hold_pages = false;

// For calls whose answer doesn't matter: registers other than AX and BX go in as zero and the
// results are dropped. The VBE queries need ES:DI and a status, so they fill their own registers.
void int10(uint16_t ax, uint16_t bx = 0) {
    platform::RealModeRegisters r{};
    platform::set_ax(r, ax);
    platform::set_bx(r, bx);
    platform::real_mode_int(0x10, r);
}

bool key(uint8_t scan) { return platform::KeyTable[scan].load() != 0; }

// Runs `frame(n)` once per retrace until the page time is up, Space was
// pressed (and let go) or Escape is down. Returns false on Escape.
template <class Frame>
bool run_page(Frame frame) {
    uint64_t end = platform::machine().now() + PAGE_NS;
    // A Space already held when the page starts counts too: letting it go ends this page.
    bool space_was_down = key(platform::SCAN_SPACE);
    for (int n = 0;; ++n) {
        frame(n);
        display::wait_vertical_retrace();
        if (key(platform::SCAN_ESCAPE)) return false;
        bool space = key(platform::SCAN_SPACE);
        // Reacts to the release, not the press, so one press moves on one page however long it is
        // held. Escape is tested first and wins if both happen in the same frame.
        if (space_was_down && !space) return true;
        space_was_down = space;
        if (!hold_pages && platform::machine().now() >= end) return true;
    }
}

void text_page() {
    // The mode has to be set before the font is loaded, since setting a mode brings back its
    // default font. With 400 scan lines, characters 8 high give 50 rows.
    int10(0x0003);
    int10(0x1112);  // 8 x 8 characters: 80 x 50
    std::string banner;
    banner += "\xC9";
    banner += std::string(76, '\xCD');
    std::string title = " vgademo: the virtual VGA's text screen, 80 x 50, code page 437";
    // Padded to the same 76 columns as the horizontal lines, so the right border lines up.
    title.resize(76, ' ');
    banner += "\xBB\r\n\xBA" + title + "\xBA\r\n\xC8" + std::string(76, '\xCD') + "\xBC\r\n";
    display::print_text(banner);
    display::print_text("The quick brown fox jumps over the lazy dog. 0123456789 (){}[]<>/\\|!?@#%^&*\r\n");
    display::print_text(
        "B\x84r \x94l, k\x94tt och \x86ngest; Gr\x81\xE1"
        "e aus M\x81nchen; caf\x82 cr\x8Ame, gar\x87on\r\n");
    display::print_text(
        "\xB0\xB0\xB0\xB0\xB1\xB1\xB1\xB1\xB2\xB2\xB2\xB2\xDB\xDB\xDB\xDB \xDC\xDC\xDF\xDF \xDD\xDE\r\n\r\n");
    // The whole set, written straight into text memory, 16 x 16 with colours.
    uint8_t* text = platform::conventional(0xB8000, 80 * 50 * 2);
    for (int c = 0; c < 256; ++c) {
        // Every second row and every third column. Code 0x41 (65) lands at row 9 + 4 * 2 = 17,
        // column 4 + 1 * 3 = 7, which is byte 2734.
        int row = 9 + c / 16 * 2, col = 4 + c % 16 * 3;
        text[2 * (row * 80 + col)] = uint8_t(c);
        text[2 * (row * 80 + col) + 1] = 0x0F;
    }
    for (int a = 0; a < 16; ++a) {
        for (int i = 0; i < 4; ++i) {
            int cell = 2 * ((9 + a * 2) * 80 + 56 + i * 6);
            const char* word = "Abc\xDB";
            for (int k = 0; k < 4; ++k) {
                text[cell + 2 * k] = uint8_t(word[k]);
                // Foreground in the low four bits, background 0, 2, 4 or 6 above them: a = 14 with
                // i = 3 gives 0x6E. The top bit, which can mean blinking, stays clear.
                text[cell + 2 * k + 1] = uint8_t(a | (i * 2) << 4);
            }
        }
    }
    platform::machine().publish_display(false);
}

// The bottom line of the text page lists the scan codes held down.
void show_keys(int) {
    static std::string shown;
    std::string line = "keys down:";
    for (int scan = 1; scan < 128; ++scan) {
        if (!key(uint8_t(scan))) continue;
        char hex[8];
        std::snprintf(hex, sizeof hex, " %02X", scan);
        line += hex;
    }
    if (line == shown) return;
    shown = line;
    // Padding to the full row wipes what a longer list left behind, and cutting at 80 keeps the
    // writes inside the row. The heading takes 10 characters and each key 3, so 23 keys fit whole.
    line.resize(80, ' ');
    // Row 49, the last of 50, at 160 bytes per row.
    uint8_t* text = platform::conventional(0xB8000 + 49 * 160, 160);
    for (int i = 0; i < 80; ++i) text[2 * i] = uint8_t(line[size_t(i)]), text[2 * i + 1] = 0x0E;
    platform::machine().publish_display(false);
}

// Mode 13h: a 256-colour ramp and a bar that moves one pixel per frame.
void mode13_frame(int n) {
    uint8_t* vram = platform::conventional(0xA0000, 64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint8_t v = uint8_t((x + y) & 255);
            // The bar is 8 pixels wide and is cut off at the right edge: at n = 316 only columns
            // 316..319 are drawn, and at n = 320 it starts again at the left. The frame line,
            // tested next, covers it.
            if (x >= n % 320 && x < n % 320 + 8) v = 255;
            if (x == 0 || y == 0 || x == 319 || y == 199) v = 15;
            vram[y * 320 + x] = v;
        }
    }
    platform::present_display();
}

void mode13_palette() {
    // Port 0x3C8 sets the first entry; each three writes to 0x3C9 then fill red, green and blue
    // and move on by one. The values have 6 bits: entry 100 becomes 25, 75 & 63 = 11, and 38. This
    // must follow the mode set, which loads a default palette.
    platform::outb(0x3C8, 0);
    for (int i = 0; i < 256; ++i) {
        platform::outb(0x3C9, uint8_t(i >> 2));
        platform::outb(0x3C9, uint8_t((i * 3 >> 2) & 63));
        platform::outb(0x3C9, uint8_t(63 - (i >> 2)));
    }
}

// What is needed to set a mode and draw in it: lfb is the physical address of its linear frame
// buffer, pitch the bytes per scan line. A number of 0 means no mode was found.
struct VbeMode {
    uint16_t number = 0;
    uint32_t lfb = 0;
    uint16_t pitch = 0;
};

// Finds a mode through the VBE mode list and its information blocks.
VbeMode find_vbe_mode(int width, int height, int bits) {
    platform::TransferBuffer b = platform::transfer_buffer();
    std::memset(b.address, 0, 512);
    platform::RealModeRegisters r{};
    platform::set_ax(r, 0x4F00);
    // Real mode takes the buffer as segment and offset: linear 0x12345 becomes ES 0x1234, DI 5.
    r.es = uint16_t(b.linear >> 4);
    r.edi = b.linear & 15;
    platform::real_mode_int(0x10, r);
    if (platform::ax(r) != 0x004F) return {};
    // The mode list is given as a far pointer, so 0xC0001234 means 0xC0000 + 0x1234 = 0xC1234. It
    // is read before the loop because the mode queries reuse the same buffer.
    uint32_t far = platform::read_u32(b.address + 14);
    uint32_t list = (far >> 16) * 16 + (far & 0xFFFF);
    // 0xFFFF ends the list; the limit of 64 stops the search if that mark never comes.
    for (int i = 0; i < 64; ++i) {
        const uint8_t* e = platform::conventional(list + 2 * i, 2);
        uint16_t number = platform::read_u16(e);
        if (number == 0xFFFF) break;
        platform::RealModeRegisters q{};
        platform::set_ax(q, 0x4F01);
        platform::set_cx(q, number);
        q.es = uint16_t(b.linear >> 4);
        q.edi = b.linear & 15;
        platform::real_mode_int(0x10, q);
        const uint8_t* m = b.address;
        uint16_t w = platform::read_u16(m + 18), h = platform::read_u16(m + 20);
        uint32_t lfb = platform::read_u32(m + 40);
        // The block counts only if the call succeeded. Bit 7 of the attributes says the mode has a
        // linear frame buffer, without which lfb would be of no use.
        if (platform::ax(q) == 0x004F && w == width && h == height && m[25] == bits && (m[0] & 0x80)) {
            return {number, lfb, platform::read_u16(m + 16)};
        }
    }
    return {};
}

// A VBE picture: colour bars, a one-pixel checker and grid for judging the
// scaling, and a square that moves one pixel per frame.
void vbe_frame(const VbeMode& mode, int width, int height, int bits, int n) {
    uint8_t* fb = platform::map_physical(mode.lfb, uint32_t(mode.pitch) * height);
    if (!fb) return;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Dividing by width - 1 and height - 1 makes the last column and row reach exactly
            // 255.
            int r = x * 255 / (width - 1), g = y * 255 / (height - 1), b = 128;
            if (y < height / 4) {  // bars
                static const uint32_t BARS[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                                 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
                // At width 640, x = 100 gives 800 / 640 = 1, the yellow bar; the last column gives
                // 7.
                uint32_t c = BARS[x * 8 / width];
                r = int(c >> 16), g = int(c >> 8 & 255), b = int(c & 255);
            } else if (x < width / 4 && y < height / 2) {  // checker
                r = g = b = (x + y) & 1 ? 255 : 0;
            } else if (x % 16 == 0 || y % 16 == 0) {
                r = g = b = 255;
            }
            // Two pixels per frame, starting over at width - 32 so that the 24-pixel square stays
            // inside. At width 320, frame 150 gives 300 % 288 = 12.
            int sx = (n * 2) % (width - 32), sy = height * 5 / 8;
            if (x >= sx && x < sx + 24 && y >= sy && y < sy + 24) r = 255, g = 64, b = 0;
            // Tested last, so the red outline stays visible over everything and shows whether an
            // edge is cut off.
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1) r = 255, g = b = 0;
            // Rows are stepped by the mode's pitch, which may be larger than the visible width.
            uint8_t* p = fb + size_t(y) * mode.pitch + size_t(x) * (bits / 8);
            if (bits == 32 || bits == 24) {
                p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
                if (bits == 32) p[3] = 0;
            } else {
                // Packs 5 bits of red, 6 of green and 5 of blue: the square's 255, 64, 0 becomes
                // 0xFA00.
                uint16_t v = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
                platform::write_u16(p, v);
            }
        }
    }
    platform::present_display();
}

bool vbe_page(int width, int height, int bits) {
    VbeMode mode = find_vbe_mode(width, height, bits);
    if (!mode.number) {
        std::fprintf(stderr, "vgademo: no VBE mode %dx%dx%d with a linear buffer\n", width, height, bits);
        // A missing mode is skipped, not fatal: true lets the demo go on, as false would end it
        // like Escape.
        return true;
    }
    // Bit 14 asks for the linear frame buffer, which vbe_frame draws into.
    int10(0x4F02, uint16_t(mode.number | 0x4000));
    return run_page([&](int n) { vbe_frame(mode, width, height, bits, n); });
}

void vgademo() {
    std::span<const uint8_t> tail = platform::command_tail();
    // The first byte of the tail is its length, the text follows; the length is limited to what
    // the span holds. "hold" is looked for anywhere in it.
    std::string args(tail.begin() + 1, tail.begin() + 1 + std::min<size_t>(tail[0], tail.size() - 1));
    hold_pages = args.find("hold") != std::string::npos;
    platform::keyboard_install();
    // Goes round all pages until one of them returns false for Escape.
    for (;;) {
        text_page();
        if (!run_page(show_keys)) break;
        int10(0x0013);
        mode13_palette();
        if (!run_page(mode13_frame)) break;
        if (!vbe_page(320, 240, 32)) break;
        if (!vbe_page(640, 480, 16)) break;
        if (!vbe_page(640, 480, 32)) break;
    }
    // Leaves in order: keyboard handler out, then back to text mode, so that the last message is
    // printed on a text screen.
    platform::keyboard_remove();
    int10(0x0003);
    display::print_text("vgademo: done.\r\n");
    platform::program_exit(0);
}

}  // namespace

int main(int argc, char** argv) { return platform::host::host_main(argc, argv, "vgademo", vgademo); }
