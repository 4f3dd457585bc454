// One synthesizer voice of the GF1 / InterWave card: its registers, and what
// it does in one output frame (fetch, interpolate, move, ramp).
#pragma once

#include <array>
#include <cstdint>

namespace platform {
namespace gus {

// Voice registers, written at these indices and read at index + READ.
constexpr uint8_t VOICE_CONTROL = 0x00;
constexpr uint8_t FREQUENCY = 0x01;        // 16-bit: step, bits 15-10 integer, 9-1 fraction
constexpr uint8_t LOOP_START_HIGH = 0x02;  // 16-bit: address bits 19-7
constexpr uint8_t LOOP_START_LOW = 0x03;   // 16-bit: address bits 6-0 in 15-9, fraction 8-5
constexpr uint8_t LOOP_END_HIGH = 0x04;
constexpr uint8_t LOOP_END_LOW = 0x05;
constexpr uint8_t RAMP_RATE = 0x06;   // bits 5-0 increment, 7-6 update every 8^n frames
constexpr uint8_t RAMP_START = 0x07;  // top 8 bits of a 12-bit volume
constexpr uint8_t RAMP_END = 0x08;
constexpr uint8_t VOLUME = 0x09;         // 16-bit: 12-bit volume in bits 15-4
constexpr uint8_t POSITION_HIGH = 0x0A;  // 16-bit: address bits 19-7
constexpr uint8_t POSITION_LOW = 0x0B;   // 16-bit: address bits 6-0 in 15-9, fraction 8-0
constexpr uint8_t PAN = 0x0C;            // 0 full left .. 15 full right
constexpr uint8_t RAMP_CONTROL = 0x0D;
// InterWave voice registers.
constexpr uint8_t UPPER_ADDRESS = 0x10;  // bits 1-0: address bits 23-22 (enhanced mode)
constexpr uint8_t VOICE_MODE = 0x15;     // bit 1: voice deactivated (enhanced mode)
constexpr uint8_t READ = 0x80;

// Voice control (0x00) and ramp control (0x0D) share the meaning of most bits.
constexpr uint8_t STOPPED = 0x01;     // reads 1 once the voice or ramp has stopped
constexpr uint8_t STOP = 0x02;        // written 1: stop now
constexpr uint8_t DATA_16BIT = 0x04;  // voice control: 16-bit samples
constexpr uint8_t ROLLOVER = 0x04;    // ramp control: the voice runs on past its loop end
constexpr uint8_t LOOP = 0x08;
constexpr uint8_t BIDIRECTIONAL = 0x10;  // with LOOP: turn round at either bound
constexpr uint8_t IRQ_ENABLE = 0x20;
constexpr uint8_t DECREASING = 0x40;  // direction; the voice flips it when it turns
constexpr uint8_t HALTED = STOPPED | STOP;

constexpr uint8_t MODE_DEACTIVATED = 0x02;

// Addresses count in 1/512 of a sample: an address register pair holds
// address << 9 | fraction, the high register its bits 28-16, the low one
// bits 15-0.
constexpr int ADDRESS_FRACTION_BITS = 9;
constexpr uint32_t LOOP_LOW_MASK = 0xFFE0;       // the loop bounds keep 4 of the 9 fraction bits
constexpr uint16_t GF1_HIGH_MASK = 0x1FFF;       // 20-bit addresses
constexpr uint16_t ENHANCED_HIGH_MASK = 0x7FFF;  // 22 bits, and 2 more from UPPER_ADDRESS

// The 12-bit volume is logarithmic: exponent e (bits 11-8) and mantissa m
// (bits 7-0) give the linear gain (256 + m) × 2^e ÷ 2^24, so each step of
// the exponent is 6 dB and the mantissa runs straight between them; 4095 is
// just under unity, 0 is -96 dB. The table holds the gains in units of 2^-24.
constexpr int VOLUME_GAIN_BITS = 24;
constexpr std::array<uint32_t, 4096> make_volume_gains() {
    std::array<uint32_t, 4096> g{};
    for (uint32_t v = 0; v < 4096; ++v) g[v] = (256 + (v & 0xFF)) << (v >> 8);
    return g;
}
inline constexpr std::array<uint32_t, 4096> VOLUME_GAIN = make_volume_gains();

// Pan positions 0..15 on a constant-power law: left = cos(p/15 × 90°),
// right = sin(p/15 × 90°), in units of 2^-15 (rounded to nearest). The ends
// are exact: position 0 is left only, 15 right only.
constexpr int PAN_GAIN_BITS = 15;
inline constexpr std::array<int32_t, 16> PAN_LEFT_GAIN = {
    32768, 32588, 32052, 31164, 29935, 28378, 26510, 24351, 21926, 19261, 16384, 13328, 10126, 6813, 3425, 0};
constexpr int32_t pan_right_gain(int p) { return PAN_LEFT_GAIN[15 - p]; }

// The card's DRAM as the synthesizer sees it: 256 KB blocks of the 16 MB
// address space mapped onto fitted memory, or absent (reading 0xFF).
struct DramView {
    const uint8_t* dram = nullptr;
    const int32_t* block_offset = nullptr;  // 64 entries, -1 = absent
    uint32_t address_mask = 0xFFFFF;        // 20 bits on the GF1, 24 on the InterWave

    uint8_t byte(uint32_t address) const {
        address &= address_mask;
        int32_t base = block_offset[address >> 18];
        return base < 0 ? 0xFF : dram[uint32_t(base) + (address & 0x3FFFF)];
    }
};

struct Voice {
    uint8_t control = HALTED;
    uint16_t frequency = 0;
    uint32_t loop_start = 0;  // 1/512 sample
    uint32_t loop_end = 0;
    uint32_t position = 0;
    uint8_t ramp_rate = 0;
    uint8_t ramp_start = 0;
    uint8_t ramp_end = 0;
    uint8_t ramp_control = HALTED;
    uint16_t volume = 0;      // 12-bit
    uint16_t ramp_clock = 0;  // frames since the last ramp update
    uint8_t pan = 7;
    uint8_t upper_address = 0;
    uint8_t mode = MODE_DEACTIVATED;
    std::array<uint16_t, 16> interwave{};  // 0x10..0x1F as written, for reading back

    bool running() const { return !(control & HALTED); }
    bool ramping() const { return !(ramp_control & HALTED); }

    // The interpolated sample at the current position, scaled to 16 bits.
    // `enhanced`: InterWave enhanced addressing (16-bit data at address × 2,
    // UPPER_ADDRESS on top); otherwise the GF1's, where a 16-bit sample's
    // address keeps its 256 KB bank in bits 19-18 and counts words below.
    int32_t sample(const DramView& dram, bool enhanced) const;
    // Moves the position by one frame's step and handles the loop bounds.
    void step_position(bool enhanced);
    // Counts one frame towards the next ramp update and applies it.
    void step_ramp();
    // `n` output frames of the voice: its samples times its left and right
    // gains added to `left` and `right` (when `audible`), and the voice
    // moved on, exactly as n rounds of sample, step_position and step_ramp.
    void render(const DramView& dram, bool enhanced, bool audible, int64_t* left, int64_t* right, uint32_t n);
    // A ramp control write: the ramp restarts its clock, and one that starts
    // at or beyond its bound stops at once.
    void start_ramp();

private:
    bool ramp_at_bound() const;
    void ramp_reached_bound();
};

}  // namespace gus
}  // namespace platform
