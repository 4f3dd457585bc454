// The opening effect: a dark centre inside an elliptical glow whose inner
// edge ripples and creeps inwards, the logo shining through a horizontal
// glow in the middle, and a flash that builds up into the 3D scene.
#pragma once

#include <array>
#include <cstdint>

#include "intro/product_table.h"

namespace intro {

// A colour as the effect's table gives it.
struct OpeningColour {
    uint8_t red, green, blue;
};

// The glow's four colours; the BIOS clock chooses one per run.
constexpr std::array<OpeningColour, 4> OPENING_COLOURS = {{
    {155, 85, 65},
    {85, 115, 95},
    {85, 95, 135},
    {155, 135, 75},
}};

// One pixel of the tunnel: distance from the centre (vertical pixels ×
// 326.4, the horizontal ones squeezed by 0.3) and the angle index 0..255
// (two per full turn; 0 along the vertical axis, 128 along the horizontal).
struct TunnelEntry {
    uint16_t distance;
    uint16_t angle;
};
static_assert(sizeof(TunnelEntry) == 4);

constexpr int32_t LOGO_WIDTH = 320;
constexpr int32_t LOGO_ROWS = 14;
constexpr int32_t LOGO_BYTES = LOGO_WIDTH * LOGO_ROWS;
constexpr int32_t LOGO_TOP_ROW = 113;         // picture row of logo row 0
constexpr int32_t TUNNEL_COLOUR_COUNT = 768;  // 512 black, then the ramp
constexpr int32_t TUNNEL_RAMP_START = 512;
constexpr int32_t WAVE_TABLE_SIZE = 512;
constexpr int32_t WAVE_BASE_START = 65'536;
constexpr int32_t WAVE_BASE_LIMIT = 122'880;  // no further creep from here
constexpr int32_t WAVE_BASE_STEP = 123;
constexpr int32_t OPENING_FLASH_STEP = 35;
constexpr uint32_t OPENING_FLASH_ROW = 62;  // of song position 1
constexpr uint32_t OPENING_END_POSITION = 2;
constexpr uint8_t ESCAPE_MAKE_CODE = 0x01;

// The effect's memory (taken once by opening_prepare) and its state, kept
// across the frames of the opening.
struct OpeningState {
    uint8_t* picture = nullptr;          // OpeningPicture: 320 × 240 × 4, like the FrameBuffer
    uint8_t* logo_strip = nullptr;       // LogoStrip: the logo, then a scratch strip of its size
    ProductTable* products = nullptr;    // ProductTable, also for the flash and the text pages
    TunnelEntry* tunnel_map = nullptr;   // TunnelMap: 320 × 240 entries, rows top to bottom
    uint32_t* tunnel_colours = nullptr;  // TunnelColours: 768 pixels 0x00RRGGBB
    uint32_t colour_index = 0;           // the OPENING_COLOURS entry in use
    int32_t wave_base = WAVE_BASE_START;
    int32_t opening_flash = 0;
    float p0 = 0, p1 = 0, p2 = 0;  // phases
    std::array<int32_t, WAVE_TABLE_SIZE> WaveTable{};
};
extern OpeningState opening_state;

// Makes the buffers and tables: OpeningPicture cleared, the logo copied,
// TunnelMap, TunnelColours in the colour the BIOS clock picks, ProductTable.
// False when the extended pool cannot give the memory (nothing is usable).
bool opening_prepare();

// Plays the effect frame by frame until the music reaches song position 2
// or the keyboard controller's last scan code is Escape's make code.
void run_opening_phase();

// The pieces of the above.
// count colours from `from` to `to` (exclusive) as 0x00RRGGBB pixels.
void build_gradient(int32_t count, OpeningColour from, OpeningColour to, uint32_t* destination);
void build_tunnel_map(TunnelEntry* map);
// Entry state: wave_base, opening_flash and the phases at their start values.
void opening_start();
// Draws one frame into OpeningPicture at the music's place (including the
// flash once it has begun).
void opening_draw(uint32_t position, uint32_t row);
// One logic step of the effect (nothing while Space is held).
void opening_step(uint32_t position, uint32_t row);

}  // namespace intro
