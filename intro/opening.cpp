// The opening effect: its tables, one frame of it, its logic step, and the
// phase that plays it until the music reaches its third order.
#include "intro/opening.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "data/embedded.h"
#include "display/present.h"
#include "display/video_modes.h"
#include "intro/intro_main.h"
#include "intro/post_effects.h"
#include "intro/row_lanes.h"
#include "intro/timeline_state.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/realmode.h"
#include "sound/timer.h"

namespace intro {

OpeningState opening_state;

namespace {

constexpr int32_t W = display::FRAME_WIDTH, H = display::FRAME_HEIGHT;
constexpr uint32_t TUNNEL_MAP_BYTES = W * H * sizeof(TunnelEntry);
constexpr uint32_t TUNNEL_COLOUR_BYTES = TUNNEL_COLOUR_COUNT * 4;
constexpr uint32_t BLOCK_ALIGNMENT = 16;

// The tunnel's geometry, single precision.
constexpr float SQUEEZE = 0.3f;                 // horizontal distances count 0.3
constexpr float DISTANCE_SCALE = 1.275f * 256;  // per vertical pixel
constexpr float ANGLE_SCALE = 81.487328f;       // 256 / π
constexpr float TWO_PI = 6.28318530717958647692f;

// Phases and ripple: start values, changes per logic step, wave steps per
// table entry, amplitude in distance units, the logo pulse's frequency.
constexpr float P0_START = 0.12239490f, P1_START = 0.04172980f, P2_START = 0.70127863f;
constexpr float DP0 = 0.01549120f, DP1 = 0.04912740f, DP2 = 0.05228450f;
constexpr float S0 = 0.51541001f, S1 = 0.26998001f;
constexpr float WAVE_AMPLITUDE = 2000.0f;
constexpr float LOGO_PULSE = 3.1124499f;

// The logo's gain rises with the rows: row ÷ 512 in position 0, (row × 8 +
// 64) ÷ 512 in position 1, at most 1.
constexpr int32_t GAIN_ONE = 512;

constexpr OpeningColour BLACK = {0, 0, 0};

// Takes `bytes` from the extended pool with the start moved up to a
// multiple of 16; null when the pool cannot give them.
uint8_t* alloc_aligned(uint32_t bytes) {
    platform::HighBlock b = platform::alloc_high(bytes + BLOCK_ALIGNMENT - 1);
    if (b.failed) return nullptr;
    uintptr_t p = reinterpret_cast<uintptr_t>(b.address);
    return reinterpret_cast<uint8_t*>((p + BLOCK_ALIGNMENT - 1) & ~uintptr_t(BLOCK_ALIGNMENT - 1));
}

// The low word of the BIOS tick count since midnight (INT 1Ah, AH = 0).
uint16_t bios_clock_low_word() {
    platform::RealModeRegisters r{};
    platform::set_ax(r, 0x0000);
    platform::real_mode_int(0x1A, r);
    return platform::dx(r);
}

// The logo's glow on `count` (1..8) rows of the strip from `first` at once,
// one row in each lane (intro/row_lanes.h): forward over the logo into the
// scratch strip, then backward over it with v carried on, added onto the
// picture. Lanes past `count` repeat the last row and add nothing.
void glow_logo_rows(const OpeningState& s, int32_t first, int32_t count, uint32_t level) {
    using namespace row_lanes;
    static_assert(LOGO_WIDTH % LANES == 0, "the logo is whole blocks of columns");
    const __m128i g = _mm_set1_epi16(int16_t(level)), k = _mm_set1_epi16(int16_t(255 - level));
    const __m128i zero = _mm_setzero_si128();
    const uint8_t* logo[LANES];
    uint8_t* strip[LANES];
    for (int32_t i = 0; i < LANES; ++i) {
        const int32_t r = first + std::min(i, count - 1);
        logo[i] = s.logo_strip + r * LOGO_WIDTH;
        strip[i] = s.logo_strip + LOGO_BYTES + r * LOGO_WIDTH;
    }
    __m128i forward[LOGO_WIDTH];
    __m128i v = zero;
    for (int32_t x = 0; x < LOGO_WIDTH; x += LANES) {
        __m128i m[LANES];
        for (int32_t i = 0; i < LANES; ++i)
            m[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(logo[i] + x)), zero);
        transpose_8x8(m);
        for (int32_t c = 0; c < LANES; ++c) forward[x + c] = m[c] = v = filter_step(g, k, m[c], v);
        transpose_8x8(m);
        for (int32_t i = 0; i < LANES; ++i)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(strip[i] + x), _mm_packus_epi16(m[i], m[i]));
    }
    for (int32_t x = LOGO_WIDTH - LANES; x >= 0; x -= LANES) {
        __m128i m[LANES];
        for (int32_t c = LANES - 1; c >= 0; --c) m[c] = v = filter_step(g, k, forward[x + c], v);
        transpose_8x8(m);
        for (int32_t i = 0; i < count; ++i) {
            auto* p = reinterpret_cast<__m128i*>(s.picture +
                                                 (LOGO_TOP_ROW + first + i) * display::FRAME_PITCH + 4 * x);
            _mm_storeu_si128(p,
                             _mm_adds_epu8(_mm_loadu_si128(p), spread_rgb(_mm_unpacklo_epi16(m[i], zero))));
            _mm_storeu_si128(
                p + 1, _mm_adds_epu8(_mm_loadu_si128(p + 1), spread_rgb(_mm_unpackhi_epi16(m[i], zero))));
        }
    }
}

}  // namespace

void build_gradient(int32_t count, OpeningColour from, OpeningColour to, uint32_t* destination) {
    // t and w are accumulated; 1 / count is exact for the counts used (256, 512).
    const float dt = 1.0f / float(count);
    float t = 0.0f, w = 1.0f;
    for (int32_t j = 0; j < count; ++j) {
        auto mix = [&](uint8_t a, uint8_t b) { return uint32_t(std::lrint(float(a) * w + float(b) * t)); };
        destination[j] =
            mix(from.red, to.red) << 16 | mix(from.green, to.green) << 8 | mix(from.blue, to.blue);
        t = t + dt;
        w = w - dt;
    }
}

void build_tunnel_map(TunnelEntry* map) {
    for (int32_t y = -H / 2; y < H / 2; ++y) {
        for (int32_t x = -W / 2; x < W / 2; ++x, ++map) {
            float sx = SQUEEZE * float(x), fy = float(y);
            float distance = std::sqrt(fy * fy + sx * sx) * DISTANCE_SCALE;
            float theta = std::atan2(sx, fy);  // (−π, π]
            if (x >= 0) theta = theta + TWO_PI;
            // The left half's angles are negative: the remainder mod 65,536
            // is the non-negative one, which the low 16 bits of the two's
            // complement value are.
            uint32_t turn = uint32_t(std::lrint(theta * ANGLE_SCALE * 256.0f)) & 0xFFFF;
            map->distance = uint16_t(std::lrint(distance));
            map->angle = uint16_t(turn >> 8);
        }
    }
}

bool opening_prepare() {
    OpeningState& s = opening_state;
    uint8_t* block = alloc_aligned(display::FRAME_BYTES + 2 * LOGO_BYTES + sizeof(ProductTable));
    if (!block) return false;
    s.picture = block;
    s.logo_strip = block + display::FRAME_BYTES;
    s.products = new (block + display::FRAME_BYTES + 2 * LOGO_BYTES) ProductTable;
    std::memset(s.picture, 0, display::FRAME_BYTES);
    std::memset(s.logo_strip, 0, 2 * LOGO_BYTES);
    std::memcpy(s.logo_strip, data::LOGO.data(), std::min<size_t>(data::LOGO.size(), LOGO_BYTES));

    uint8_t* tunnel = alloc_aligned(TUNNEL_MAP_BYTES + TUNNEL_COLOUR_BYTES);
    if (!tunnel) return false;
    s.tunnel_map = reinterpret_cast<TunnelEntry*>(tunnel);
    s.tunnel_colours = reinterpret_cast<uint32_t*>(tunnel + TUNNEL_MAP_BYTES);
    build_tunnel_map(s.tunnel_map);
    build_gradient(TUNNEL_RAMP_START, BLACK, BLACK, s.tunnel_colours);
    s.colour_index = bios_clock_low_word() & 3;
    build_gradient(TUNNEL_COLOUR_COUNT - TUNNEL_RAMP_START, BLACK, OPENING_COLOURS[s.colour_index],
                   s.tunnel_colours + TUNNEL_RAMP_START);
    build_product_table(*s.products);
    return true;
}

void opening_start() {
    OpeningState& s = opening_state;
    s.wave_base = WAVE_BASE_START;
    s.opening_flash = 0;
    s.p0 = P0_START;
    s.p1 = P1_START;
    s.p2 = P2_START;
    sound::timer_ticks.store(0, std::memory_order_relaxed);
}

void opening_draw(uint32_t position, uint32_t row) {
    OpeningState& s = opening_state;
    const ProductTable& products = *s.products;

    // The ripple, one value per angle index; only entries 0..255 are read.
    float q0 = std::cos(s.p0 + s.p2) + s.p2;
    float q1 = std::cos(s.p1) - s.p2;
    for (int32_t i = WAVE_TABLE_SIZE - 1; i >= 0; --i) {
        q0 = q0 + S0;
        q1 = q1 + S1;
        float wave = (std::sin(q0 + s.p1) + std::sin(q1 - s.p0)) * WAVE_AMPLITUDE;
        s.WaveTable[size_t(i)] = int32_t(std::lrint(wave)) + s.wave_base;
    }

    int32_t v = int32_t(std::min<uint32_t>(row, GAIN_ONE));
    if (position >= 1) v = v * 8 + 64;
    float gain = float(std::min(v, GAIN_ONE)) / float(GAIN_ONE);
    if (position >= OPENING_END_POSITION) gain = 1.0f;

    // The glow: distance plus ripple, in 1/256 of a colour entry. Distances
    // reach 42,185 and the ripple lies within wave_base ± 4,000, so the
    // index stays within 240..660.
    for (int32_t y = EFFECT_FIRST_ROW; y < EFFECT_END_ROW; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(s.picture + y * display::FRAME_PITCH);
        const TunnelEntry* in = s.tunnel_map + y * W;
        for (int32_t x = 0; x < W; ++x) {
            int32_t index = (int32_t(in[x].distance) + s.WaveTable[in[x].angle]) / 256;
            out[x] = s.tunnel_colours[index];
        }
    }

    float pulse =
        std::sin(s.p0 * LOGO_PULSE) * std::cos((s.p1 + s.p2) * LOGO_PULSE) * std::sin(s.p2 * LOGO_PULSE);
    long strength = std::lrint((pulse * 127.0f + 128.0f) * gain);
    const uint32_t level = uint32_t(std::clamp(strength, 0L, 255L));

    // The logo's glow, eight rows at a time.
    for (int32_t r = 0; r < LOGO_ROWS; r += row_lanes::LANES)
        glow_logo_rows(s, r, std::min(row_lanes::LANES, LOGO_ROWS - r), level);

    if (s.opening_flash != 0) apply_flash(s.opening_flash, s.picture, products);
}

void opening_step(uint32_t position, uint32_t row) {
    if (platform::KeyTable[platform::SCAN_SPACE].load(std::memory_order_relaxed) == 1) return;
    OpeningState& s = opening_state;
    if (position >= 1 && row >= OPENING_FLASH_ROW) {
        s.opening_flash = std::min(s.opening_flash + OPENING_FLASH_STEP, 255);
    }
    if (s.wave_base < WAVE_BASE_LIMIT) s.wave_base += WAVE_BASE_STEP;
    s.p0 = s.p0 + DP0;
    s.p1 = s.p1 + DP1;
    s.p2 = s.p2 + DP2;
}

void run_opening_phase() {
    opening_start();
    for (;;) {
        opening_draw(song_position(), song_row());
        display::wait_vertical_retrace();
        // One exchange: a tick that lands between a read and a clear is not lost.
        uint32_t ticks = display::take_frame_ticks();
        display::convert_frame_to_display(opening_state.picture);
        for (uint32_t n = (ticks + 1) / LOGIC_STEP_TICKS; n > 0; --n)
            opening_step(song_position(), song_row());
        // Escape counts while it is down at the end of the frame: a press and
        // release between two frames leaves the release code behind.
        if (platform::inb(platform::KEYBOARD_DATA_PORT) == ESCAPE_MAKE_CODE) return;
        if (song_position() >= OPENING_END_POSITION) return;
    }
}

}  // namespace intro
