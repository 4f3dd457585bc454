// The GUS driver's runtime record and its pieces: register access, card
// memory, sample placement and the two phases of a tick. Shared by the
// driver's files and looked into by its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "sound/player_state.h"
#include "sound/sound_driver.h"

namespace sound {

// The 8-bit form of a 12-bit card volume (its top 8 bits) that is as good as
// silent: -72 dB.
constexpr uint8_t GUS_SILENCE = 0x40;
// Register form of GUS_SILENCE (12 bits in 15-4).
constexpr uint16_t GUS_SILENCE_VOLUME = uint16_t(GUS_SILENCE) << 8;
// Timer ticks (ms) from the ramps of a tick to its voice starts.
constexpr uint32_t NOTE_START_DELAY = 4;
constexpr uint32_t GUS_BANK_BYTES = 256 * 1024;
constexpr uint32_t GUS_BANKS = 4;
// A voice address is 20 bits (plus 9 fraction bits): samples are placed only
// below this, however much memory an InterWave carries.
constexpr uint32_t GUS_ADDRESS_REACH = 1u << 20;
// The first bytes of bank 0 hold no sample (stopped voices point there).
constexpr uint32_t GUS_RESERVED_BYTES = 16;
constexpr uint32_t GUS_MIN_VOICES = 14;
constexpr uint32_t GUS_MAX_VOICES = 32;
// pitch_scale per active voice: pitch_step is then the frequency control,
// frequency × 1,024 ÷ (617,400 ÷ voices), with the 24.8 frequency and the
// high 32 bits of the product: 2^40 ÷ 617,400 × 2^-8 ≈ 27,826 × 2^-32.
constexpr uint32_t GUS_PITCH_PER_VOICE = 27'826;
// Samples of at most this many frames are never thinned.
constexpr uint32_t GUS_SHORT_SAMPLE = 256;
constexpr uint8_t GUS_MAX_BASE_SHIFT = 4;
constexpr uint32_t GUS_VOLUME_TABLE_SIZE = MAX_FINAL_VOLUME + 1;
constexpr uint32_t GUS_RAMP_TABLE_SIZE = 256;
constexpr uint32_t IW_MEMORY_CONFIG_COUNT = 12;
constexpr uint32_t IW_BANK_BYTES = 4 * 1024 * 1024;
constexpr uint32_t IW_BLOCKS_PER_BANK = IW_BANK_BYTES / GUS_BANK_BYTES;

// Memory per bank (256 KB units) of the InterWave's memory configurations.
inline constexpr uint8_t IW_MEMORY_CONFIGS[IW_MEMORY_CONFIG_COUNT][GUS_BANKS] = {
    {1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 1}, {1, 4, 0, 0}, {1, 4, 4, 4},  {1, 1, 4, 0},
    {1, 1, 4, 4}, {4, 0, 0, 0}, {4, 4, 0, 0}, {4, 4, 4, 4}, {16, 0, 0, 0}, {16, 16, 0, 0},
};

// Ports, as offsets from the base port.
constexpr uint16_t GUS_MIX_CONTROL = 0x000;
constexpr uint16_t GUS_IRQ_STATUS = 0x006;
constexpr uint16_t GUS_VOICE_SELECT = 0x102;
constexpr uint16_t GUS_REGISTER_SELECT = 0x103;
constexpr uint16_t GUS_DATA16 = 0x104;
constexpr uint16_t GUS_DATA8 = 0x105;
constexpr uint16_t GUS_DRAM_DATA = 0x107;

constexpr uint8_t MIX_LINE_OUT_OFF = 0x02;

// Voice registers.
constexpr uint8_t GUS_VOICE_CONTROL = 0x00;
constexpr uint8_t GUS_FREQUENCY = 0x01;
constexpr uint8_t GUS_LOOP_START = 0x02;  // high part; the low part follows
constexpr uint8_t GUS_LOOP_END = 0x04;
constexpr uint8_t GUS_RAMP_RATE = 0x06;
constexpr uint8_t GUS_RAMP_START = 0x07;
constexpr uint8_t GUS_RAMP_END = 0x08;
constexpr uint8_t GUS_VOLUME = 0x09;
constexpr uint8_t GUS_POSITION = 0x0A;
constexpr uint8_t GUS_PAN = 0x0C;
constexpr uint8_t GUS_RAMP_CONTROL = 0x0D;
constexpr uint8_t IW_EFFECTS_VOLUME = 0x14;  // InterWave voice registers init clears
constexpr uint8_t IW_VOICE_MODE = 0x15;
constexpr uint8_t IW_EFFECTS_ACCUMULATOR = 0x16;
constexpr uint8_t IW_EFFECTS_FINAL = 0x1D;
// Global registers.
constexpr uint8_t GUS_ACTIVE_VOICES = 0x0E;
constexpr uint8_t IW_GLOBAL_MODE = 0x19;
constexpr uint8_t GUS_DMA_CONTROL = 0x41;
constexpr uint8_t GUS_DRAM_LOW = 0x43;
constexpr uint8_t GUS_DRAM_HIGH = 0x44;
constexpr uint8_t GUS_TIMER_CONTROL = 0x45;
constexpr uint8_t GUS_SAMPLING_CONTROL = 0x49;
constexpr uint8_t GUS_RESET = 0x4C;
constexpr uint8_t GUS_VOICE_IRQ_STATUS = 0x8F;
constexpr uint8_t IW_DRAM_DATA16 = 0x51;
constexpr uint8_t IW_MEMORY_CONFIG = 0x52;
constexpr uint8_t IW_MEMORY_CONTROL = 0x53;

constexpr uint8_t VOICE_HALT = 0x03;  // voice and ramp control: stopped
constexpr uint8_t VOICE_MODE_BITS = SAMPLE_16BIT | SAMPLE_LOOP | SAMPLE_PINGPONG;
constexpr uint8_t RAMP_UP = 0x00;
constexpr uint8_t RAMP_DOWN = 0x40;
constexpr uint8_t RESET_RUN_ALL = 0x07;  // run, DAC on, master IRQ enabled
constexpr uint8_t ACTIVE_VOICES_FIXED = 0xC0;
constexpr uint16_t IW_MEMORY_PROBE_CONFIG = 0x0C;  // every bank a 4 MB window

// The driver memory behind the device record's copy.
struct GusDriverMemory {
    DeviceRecord device;
    uint16_t voice_select_port;
    uint16_t register_select_port;
    uint16_t iw_memory_config;      // register 0x52 as found, less its configuration bits
    uint8_t all_fit;                // gus_place_samples found a place for every sample
    uint8_t base_shift;             // gus_reduce_samples
    uint32_t memory_units;          // 256 KB
    uint32_t bank_fill[GUS_BANKS];  // bytes used in each 256 KB bank
    // gus_reduce_samples: frames of the long samples, bytes of the short
    // ones, bytes left.
    uint32_t big_frames;
    uint32_t small_bytes;
    int32_t remaining_memory;
    uint8_t gus_volume_table[GUS_VOLUME_TABLE_SIZE];  // final volume -> ramp bound
    uint8_t gus_ramp_table[GUS_RAMP_TABLE_SIZE];      // bound distance -> ramp rate
};
static_assert(std::is_standard_layout_v<GusDriverMemory>);
static_assert(offsetof(GusDriverMemory, device) == 0, "the record's copy starts the driver memory");
static_assert(sizeof(GusDriverMemory) <= GUS_DRIVER_MEMORY);

inline GusDriverMemory& gus_memory(DeviceRecord& device) {
    return reinterpret_cast<GusDriverMemory&>(device);
}
inline bool gus_is_interwave(const DeviceRecord& device) { return device.variant != 0; }

// Register access through the register select port and the two data ports
// after it (16-bit at +1, 8-bit at +2), and DRAM through registers 0x43/0x44
// and the DRAM data port (+4).
struct GusPorts {
    uint16_t voice_select;
    uint16_t register_select;

    static GusPorts at(uint32_t base_port) {
        return {uint16_t(base_port + GUS_VOICE_SELECT), uint16_t(base_port + GUS_REGISTER_SELECT)};
    }
    static GusPorts of(const GusDriverMemory& g) { return {g.voice_select_port, g.register_select_port}; }

    void voice(uint32_t v) const;
    void reg8(uint8_t r, uint8_t value) const;
    void reg16(uint8_t r, uint16_t value) const;
    uint8_t get8(uint8_t r) const;
    uint16_t get16(uint8_t r) const;
    void dram_address(uint32_t address) const;
    void dram_write(uint8_t value) const;
    uint8_t dram_read() const;
    void poke(uint32_t address, uint8_t value) const;
    uint8_t peek(uint32_t address) const;
    // A voice address register pair: 20 bits with 9 fraction bits, the high
    // register holding bits 19-7, the low one bits 6-0 in its bits 15-9.
    void address(uint8_t high_register, uint32_t address) const;
};

// Banks of 256 KB that keep a byte written at their start, counted from
// bank 0 up to the first that does not.
uint32_t gus_dram_banks(uint16_t base_port);
// Counts the InterWave's DRAM in each 4 MB bank, chooses the memory
// configuration that reaches the most and sets memory_units; returns the
// configuration. Expects the probing configuration and auto-increment set.
uint32_t iw_memory_config(GusDriverMemory& g);
// The usable memory of a configuration for the 256 KB blocks found in each
// bank, in 256 KB units.
uint32_t iw_usable_units(const uint8_t config[GUS_BANKS], const uint32_t found[GUS_BANKS]);
// The bytes samples may use: the memory found, within the address reach.
uint32_t gus_usable_bytes(const GusDriverMemory& g);

// Samples in the order load_samples visits them: instruments from the
// highest number down, their samples in record order. `f` gets the module
// offset of each Sample record.
template <class F>
void gus_for_each_sample(const PlayerState& p, const uint8_t* m, F f) {
    for (uint32_t i = p.header.instrument_count; i >= 1; --i) {
        uint32_t ins = p.instrument_table[i - 1];
        if (ins == 0) continue;
        uint32_t s = p.first_sample_table[i - 1];
        for (uint32_t k = 0; k < m[ins]; ++k) {
            f(s);
            s += read_u32(m + s + SAMPLE_RECORD_SIZE);
        }
    }
}

// Classic GF1: gives every sample a place in a bank (device address set) and
// says whether all found one.
bool gus_place_samples(GusDriverMemory& g, const PlayerState& p, uint8_t* m);
// Copies every placed sample into card memory.
void gus_upload_placed(GusDriverMemory& g, const PlayerState& p, uint8_t* m);
// InterWave: every sample one after another from address 0 as 16-bit words,
// if they all fit; false (nothing written) otherwise.
bool iw_upload_samples(GusDriverMemory& g, const PlayerState& p, uint8_t* m);
// Stores every sample as 8-bit data one after another from `start`, thinned
// by a power of two where memory is short; what does not fit is NOT_LOADED.
void gus_reduce_samples(GusDriverMemory& g, const PlayerState& p, uint8_t* m, uint32_t start);

// The volume table for master volume m: entry i is the ramp bound for final
// volume i.
void gus_build_volume_table(uint8_t table[GUS_VOLUME_TABLE_SIZE], uint32_t m);
// The ramp rates for `voices` active voices: entry d moves a voice over a
// bound distance of d in about 2.2 ms whatever the voice count.
void gus_build_ramp_table(uint8_t table[GUS_RAMP_TABLE_SIZE], uint32_t voices);

// The two phases of a tick (timer callbacks) and the ramp they share.
void gus_tick();
void gus_note_start();
void gus_volume_ramp(const GusDriverMemory& g, uint8_t from, uint8_t to);
// The driver memory the ticks work with (set by init), null before.
GusDriverMemory* gus_active_memory();

}  // namespace sound
