// The virtual monitor.
#include "platform/machine/display_render.h"

#include "platform/machine/machine.h"
#include "platform/machine/ram.h"

namespace platform {

namespace {

// The 16 text colours of a VGA's default attribute palette.
constexpr uint32_t TEXT_COLOURS[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// A 6-bit DAC value on an 8-bit scale.
constexpr uint32_t dac8(uint8_t v) { return uint32_t(v << 2 | v >> 4); }

// Draws each character cell 8 pixels wide into a 640x400 picture, whose height is shared out among
// the rows: 25 rows give 16-line cells, 50 give 8-line ones.
void render_text(const Vga& vga, DisplayFrame& f) {
    const int rows = vga.text_rows();
    const int cell_h = 400 / rows;  // 8 or 16
    f.width = 640;
    f.height = 400;
    f.pixels.assign(size_t(f.width) * f.height, 0);
    // Sized for 50 rows, so the same span covers either row count.
    const uint8_t* text = vga.ram().at(Vga::TEXT_MEMORY, Vga::TEXT_COLUMNS * 50 * 2);
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < Vga::TEXT_COLUMNS; ++col) {
            uint8_t ch = text[2 * (row * Vga::TEXT_COLUMNS + col)];
            uint8_t attr = text[2 * (row * Vga::TEXT_COLUMNS + col) + 1];
            // Bit 7 of the attribute is left out of the background: 0x9F gives colour 15 on colour
            // 1.
            uint32_t fg = TEXT_COLOURS[attr & 15], bg = TEXT_COLOURS[(attr >> 4) & 7];
            const uint8_t* glyph = font8x8(ch);
            for (int y = 0; y < cell_h; ++y) {
                // In a 16-line cell each glyph row is drawn twice: y 0 and 1 take row 0, y 14 and
                // 15 take row 7.
                uint8_t bits = glyph[y * 8 / cell_h];
                uint32_t* out = &f.pixels[size_t(row * cell_h + y) * 640 + col * 8];
                for (int x = 0; x < 8; ++x) out[x] = bits & (0x80 >> x) ? fg : bg;
            }
        }
    }
}

// Converts the DAC's 256 colours once per picture, so each pixel costs just one table lookup.
void render_mode13(const Vga& vga, DisplayFrame& f) {
    f.width = 320;
    f.height = 200;
    f.pixels.resize(320 * 200);
    const uint8_t* vram = vga.ram().at(Vga::GRAPHICS_WINDOW, 64000);
    const auto& dac = vga.dac();
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) {
        // dac8 repeats the top bits at the bottom, so 63 becomes 252 | 3 = 255 and full brightness
        // is reached.
        palette[i] = dac8(dac[3 * i]) << 16 | dac8(dac[3 * i + 1]) << 8 | dac8(dac[3 * i + 2]);
    }
    for (int i = 0; i < 64000; ++i) f.pixels[i] = palette[vram[i]];
}

// Reads the picture from the start of adapter memory with rows packed end to end, so one pixel
// index serves the whole frame.
void render_vbe(const VbeAdapter& vbe, DisplayFrame& f) {
    const VbeModeSpec* m = vbe.current();
    // With no VBE mode set, the monitor shows a black 640x480 picture.
    if (!m) {
        f.width = 640;
        f.height = 480;
        f.pixels.assign(640 * 480, 0);
        return;
    }
    f.width = m->width;
    f.height = m->height;
    f.pixels.resize(size_t(m->width) * m->height);
    const uint8_t* p = vbe.memory();
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        uint32_t v;
        if (m->bits == 32) {
            // Blue is the lowest byte in memory; the fourth byte is ignored.
            v = uint32_t(p[4 * i] | p[4 * i + 1] << 8 | p[4 * i + 2] << 16);
        } else if (m->bits == 24) {
            v = uint32_t(p[3 * i] | p[3 * i + 1] << 8 | p[3 * i + 2] << 16);
        } else {
            // 16-bit pixels hold 5 bits of red, 6 of green and 5 of blue. Each is widened by
            // repeating its top bits: 0x8410 splits into 16, 32, 16 and becomes 0x848284.
            uint32_t w = uint32_t(p[2 * i] | p[2 * i + 1] << 8);
            uint32_t r = w >> 11, g = (w >> 5) & 63, b = w & 31;
            v = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        }
        f.pixels[i] = v;
    }
}

}  // namespace

// The current video mode picks the renderer, and each one sets the frame's size as well as its
// pixels, so a frame can be reused across mode changes.
void render_display(const Vga& vga, const VbeAdapter& vbe, DisplayFrame& frame) {
    switch (vga.mode()) {
    case VideoMode::Text: render_text(vga, frame); break;
    case VideoMode::Vga13: render_mode13(vga, frame); break;
    case VideoMode::Vbe: render_vbe(vbe, frame); break;
    }
}

}  // namespace platform
