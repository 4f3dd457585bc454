// The GF1 wavetable card and its successor, the InterWave: ports, registers,
// on-board DRAM and the synthesizer's output.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine/device.h"
#include "platform/machine/gus_voice.h"

namespace platform {

class AudioOut;
class Pic;

enum class GusChip : uint8_t { Gf1, InterWave };

struct GusSettings {
    uint16_t base_port = 0x240;  // 0x2X0
    // DRAM fitted: on the GF1 0 to 1,024 KB in 256 KB banks; on the
    // InterWave up to 16 MB, laid out by interwave_bank_layout().
    uint32_t dram_kib = 1024;
    GusChip chip = GusChip::Gf1;
    // InterWave only: DRAM per bank in 256 KB units (0..16), overriding the
    // layout derived from dram_kib when any is non-zero.
    std::array<uint8_t, 4> interwave_banks{};
    // The line output's level in sixteenths (16: the voices' sum as it is):
    // the sum is scaled by it before it is rounded and saturated to 16 bits.
    // At 13 (-1.8 dB) a centred voice at the driver's loudest volume (0xF1)
    // comes out as loud as the 16-bit Sound Blaster mixer puts a centred
    // channel at full volume, 0.305 of full scale for a full-scale sample;
    // docs/gus.md tells the headroom this leaves.
    uint8_t line_out_sixteenths = 13;
};

// How an InterWave board carries `dram_kib`: banks filled in order with the
// largest parts that fit (4 MB, 1 MB or 256 KB per bank), in 256 KB units.
std::array<uint8_t, 4> interwave_bank_layout(uint32_t dram_kib);

// Memory per bank (256 KB units) of the InterWave's memory configurations
// 0..11 (register 0x52 bits 3-0); the banks follow each other from address 0.
// Configurations 12..15 give each bank a 4 MB window at bank × 4 MB.
inline constexpr std::array<std::array<uint8_t, 4>, 12> INTERWAVE_MEMORY_CONFIGS = {{
    {1, 0, 0, 0},
    {1, 1, 0, 0},
    {1, 1, 1, 1},
    {1, 4, 0, 0},
    {1, 4, 4, 4},
    {1, 1, 4, 0},
    {1, 1, 4, 4},
    {4, 0, 0, 0},
    {4, 4, 0, 0},
    {4, 4, 4, 4},
    {16, 0, 0, 0},
    {16, 16, 0, 0},
}};

class Gus : public Device {
public:
    // Ports, as offsets from the base port.
    static constexpr uint16_t MIX_CONTROL = 0x000;      // write: bit 1 = line out off
    static constexpr uint16_t IRQ_STATUS = 0x006;       // read
    static constexpr uint16_t IRQ_DMA_CONTROL = 0x00B;  // write: the board's latches
    static constexpr uint16_t REGISTER_CONTROLS = 0x00F;
    static constexpr uint16_t MIDI_CONTROL = 0x100;
    static constexpr uint16_t MIDI_DATA = 0x101;
    static constexpr uint16_t VOICE_SELECT = 0x102;
    static constexpr uint16_t REGISTER_SELECT = 0x103;
    static constexpr uint16_t DATA_LOW = 0x104;   // low byte of a 16-bit register
    static constexpr uint16_t DATA_HIGH = 0x105;  // high byte, or an 8-bit register
    static constexpr uint16_t DRAM_DATA = 0x107;

    static constexpr uint8_t MIX_LINE_IN_OFF = 0x01;
    static constexpr uint8_t MIX_LINE_OUT_OFF = 0x02;

    // Global registers.
    static constexpr uint8_t ACTIVE_VOICES = 0x0E;  // bits 5-0: voices - 1, bits 7-6 set
    static constexpr uint8_t IRQ_SOURCE = 0x0F;     // read at 0x8F
    static constexpr uint8_t GLOBAL_MODE = 0x19;    // InterWave: bit 0 enhanced mode
    static constexpr uint8_t DMA_CONTROL = 0x41;
    static constexpr uint8_t DRAM_ADDRESS_LOW = 0x43;   // 16-bit: address bits 15-0
    static constexpr uint8_t DRAM_ADDRESS_HIGH = 0x44;  // bits 19-16 (GF1), 23-16 (InterWave)
    static constexpr uint8_t TIMER_CONTROL = 0x45;
    static constexpr uint8_t SAMPLING_CONTROL = 0x49;
    static constexpr uint8_t RESET = 0x4C;
    static constexpr uint8_t DRAM_DATA16 = 0x51;     // InterWave: a word at the DRAM address
    static constexpr uint8_t MEMORY_CONFIG = 0x52;   // InterWave: bits 3-0 configuration
    static constexpr uint8_t MEMORY_CONTROL = 0x53;  // InterWave: bits 1-0 = 01 auto-increment

    static constexpr uint8_t RESET_RUN = 0x01;  // 0 holds the synthesizer in reset
    static constexpr uint8_t RESET_DAC_ENABLE = 0x02;
    static constexpr uint8_t RESET_IRQ_ENABLE = 0x04;
    static constexpr uint8_t ENHANCED_MODE = 0x01;
    static constexpr uint8_t MEMORY_AUTO_INCREMENT = 0x01;
    static constexpr uint8_t IRQ_SOURCE_NONE = 0xE0;  // bit 5 always set; 7, 6 low when pending

    static constexpr int VOICES = 32;
    static constexpr int MIN_ACTIVE_VOICES = 14;
    // The GF1 services one voice every 1/617,400 s, so n active voices give
    // an output rate of 617,400 / n Hz (44,100 Hz with 14, 19,293.75 with 32).
    static constexpr uint32_t VOICE_CLOCK_HZ = 617'400;
    // The InterWave in enhanced mode runs all 32 voices at 44,100 Hz.
    static constexpr uint32_t ENHANCED_RATE_HZ = 44'100;
    static constexpr uint32_t BANK_BYTES = 256 * 1024;
    static constexpr uint32_t INTERWAVE_BANK_WINDOW = 4 * 1024 * 1024;

    Gus(Pic& pic, AudioOut& audio, const GusSettings& settings);

    void attach(PortBus& bus) override;
    void reset() override;
    uint64_t next_event() const override;  // no card interrupts are modelled
    void advance(uint64_t now_ns) override;

    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);

    const GusSettings& settings() const { return settings_; }
    bool interwave() const { return settings_.chip == GusChip::InterWave; }
    bool enhanced() const { return interwave() && (global_mode_ & ENHANCED_MODE); }
    // Frames per second while the synthesizer runs.
    double output_rate() const { return double(rate_num_) / double(rate_den_); }
    int active_voices() const { return active_voices_; }
    bool running() const { return reset_ & RESET_RUN; }
    const gus::Voice& voice(int v) const { return voices_[v]; }
    // DRAM as the card's data port reads it at a 24-bit address.
    uint8_t dram_byte(uint32_t address) const { return dram_view().byte(address); }
    uint32_t dram_fitted_bytes() const { return uint32_t(dram_.size()); }
    // Frames rendered since power-on.
    uint64_t frames_rendered() const { return frames_total_; }
    // Output values (left and right counted apart) whose sum of voices
    // reached or passed the ends of the 16-bit range.
    uint64_t full_scale_samples() const { return full_scale_; }

private:
    static bool word_register(uint8_t reg);
    uint16_t read_register(uint8_t reg);
    void write_register(uint8_t reg, uint16_t value);
    void write_voice_register(gus::Voice& v, uint8_t reg, uint16_t value);
    uint16_t read_voice_register(const gus::Voice& v, uint8_t reg) const;
    uint8_t read_data(bool high);

    gus::DramView dram_view() const;
    void map_memory();
    uint32_t dram_address_mask() const { return interwave() ? 0xFFFFFF : 0xFFFFF; }
    void write_dram(uint32_t address, uint8_t value);
    void dram_access_done(uint32_t bytes);

    void reset_synthesizer();
    void set_rate();
    uint64_t frames_due(uint64_t now_ns) const;
    void render(uint64_t frames);

    Pic& pic_;  // for the voice and ramp interrupts, which the program never enables
    AudioOut& audio_;
    GusSettings settings_;

    // DRAM: the fitted bytes bank after bank, and where each 256 KB block of
    // the 16 MB address space lands in them.
    std::vector<uint8_t> dram_;
    std::array<uint8_t, 4> bank_units_{};
    std::array<uint32_t, 4> bank_offset_{};
    std::array<int32_t, 64> block_offset_{};

    std::array<gus::Voice, VOICES> voices_{};
    uint8_t mix_control_ = 0;
    uint8_t voice_select_ = 0;
    uint8_t register_select_ = 0;
    uint8_t data_low_ = 0;  // latched low byte of a 16-bit register write
    uint8_t reset_ = 0;
    int active_voices_ = MIN_ACTIVE_VOICES;
    uint8_t global_mode_ = 0;
    uint32_t dram_address_ = 0;
    uint16_t memory_config_ = 0;
    uint8_t memory_control_ = 0;
    std::array<uint16_t, 0x40> other_globals_{};  // 0x40..0x7F as written

    // Output clock: frames due at time t are ⌊(t - epoch) × num / (den × 1 s)⌋.
    uint64_t now_ns_ = 0;
    uint64_t epoch_ns_ = 0;
    uint64_t frames_since_epoch_ = 0;
    uint64_t frames_total_ = 0;
    uint64_t full_scale_ = 0;
    uint32_t rate_num_ = VOICE_CLOCK_HZ;
    uint32_t rate_den_ = MIN_ACTIVE_VOICES;
};

}  // namespace platform
