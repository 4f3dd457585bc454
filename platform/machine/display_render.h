// The virtual monitor: turns what the adapter shows into 0x00RRGGBB pixels.
#pragma once

#include <cstdint>

namespace platform {

class Vga;
class VbeAdapter;
struct DisplayFrame;

// Text modes come out as 640 × 400 (8 × 8 cells at 50 rows, 8 × 16 with
// doubled rows at 25), mode 13h as 320 × 200, VBE modes at their size. The
// picture always fills a 4:3 screen.
void render_display(const Vga& vga, const VbeAdapter& vbe, DisplayFrame& frame);

// The 8 × 8 character set of the virtual VGA, code page 437: 8 bytes per
// character, top row first, bit 7 the leftmost pixel.
const uint8_t* font8x8(uint8_t ch);

}  // namespace platform
