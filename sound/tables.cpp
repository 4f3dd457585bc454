// The replay's tables: pitch per 1/64 semitone of one octave, semitone
// factors for the period-mode arpeggio, and the four LFO waveforms.
#include "sound/replay.h"

namespace sound {

namespace {

// x(0) = 8,363 x 64 x 2048; each step multiplies by 2^(1/768) in 1.31 fixed
// point (0x801D966F), truncating.
constexpr uint64_t PITCH_BASE = 1'096'155'136;
constexpr uint64_t PITCH_STEP = 2'149'422'703;
// 1,712 x 64 x PITCH_BASE: the period of C-4 in 1/64 units over x(i).
constexpr uint64_t PERIOD_NUMERATOR = 120'103'529'807'872;
// 2^(1/12) in 16.16.
constexpr uint64_t SEMITONE_STEP = 69'433;

}  // namespace

void build_tables(PlayerState& p) {
    bool linear = (p.header.flags & LINEAR_FREQUENCIES) != 0;
    uint64_t x = PITCH_BASE;
    for (uint32_t i = 0; i < PITCH_TABLE_SIZE; ++i) {
        p.pitch_table[i] = linear ? uint32_t(x / 2048) : uint32_t(PERIOD_NUMERATOR / x);
        x = (x * PITCH_STEP) >> 31;
    }

    uint64_t y = 65'536;
    for (uint32_t n = 0; n < SEMITONE_TABLE_SIZE; ++n) {
        p.semitone_table[n] = uint32_t(y / 256);
        y = (y * SEMITONE_STEP) / 65'536;
    }

    for (int c = 0; c < 128; ++c) {
        int d = 2 * c - 128;
        int w = 64 - d * d / 256;  // a parabola: 0 at the ends, 64 in the middle
        p.waveform_tables[0][c] = int8_t(w);
        p.waveform_tables[0][c + 128] = int8_t(-w);
    }
    for (int c = 0; c < 256; ++c) {
        int s = int8_t(uint8_t(c));
        p.waveform_tables[1][c] = int8_t(c < 128 ? 64 : -64);
        p.waveform_tables[2][c] = int8_t(-(s >> 1));
        p.waveform_tables[3][c] = int8_t(s >> 1);
    }
}

}  // namespace sound
