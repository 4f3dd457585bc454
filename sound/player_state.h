// The player's record: PlayerState with its 32 ChannelStates, the tables
// module_load builds, and the flags and states the replay and drivers share.
//
// The record is sized as on the 32-bit machine the player was laid out for:
// it fits the 14,128 usable bytes of the 14,144-byte block that holds it.
// References into the module (patterns, instruments, samples, the next packed
// row) are 32-bit byte offsets from the module's start, 0 meaning none (no
// record lies at offset 0); sample addresses are the device's own 32-bit
// addresses.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "sound/module.h"
#include "sound/sound_driver.h"

namespace sound {

// play_state values.
enum PlayState : uint8_t {
    STOPPED = 0,  // the zeroed value
    PLAYING = 1,
    STOP_REQUESTED = 2,
    STOPPING = 3,
};

// voice_flags.
constexpr uint8_t KEY_ON = 0x01;
constexpr uint8_t VOICE_STOP = 0x02;  // the driver cuts the old voice
constexpr uint8_t VOICE_PLAYING = 0x04;
constexpr uint8_t VOICE_START = 0x08;  // the driver starts the voice; never with PLAYING

// Mixer voice directions (mix_direction).
constexpr uint8_t MIX_FORWARDS = 0;
constexpr uint8_t MIX_BACKWARDS = 1;
constexpr uint8_t MIX_ENDED = 2;

constexpr int32_t FADEOUT_START = 32'768;
constexpr int32_t MAX_VOLUME = 64;
constexpr uint32_t MAX_FINAL_VOLUME = 256;
constexpr uint32_t MIN_BPM = 32;               // lower tempos are raised to this
constexpr uint32_t BPM_TO_TICK_RATE = 26'214;  // bpm x this = tick rate in Hz x 65,536
constexpr uint32_t PITCH_TABLE_SIZE = 768;     // one octave in 1/64 semitones
constexpr uint32_t SEMITONE_TABLE_SIZE = 16;
constexpr uint32_t WAVEFORM_SIZE = 256;

struct ChannelState {
    uint8_t voice_flags;
    uint8_t row_note;      // this row's note 1..96, 0 = none
    uint8_t row_start;     // 1 while the commands run with first-tick meaning
    uint8_t sample_flags;  // the sample's flags at note start
    int32_t base_pitch;    // 64 x relative note + finetune + 1536
    int32_t pitch;         // linear: pitch; period mode: the negated Amiga period (-1712 for C-4)
    int32_t pitch_delta;   // this tick's vibrato, arpeggio, auto-vibrato
    int32_t volume;        // 0..64
    int32_t volume_delta;  // tremolo, tremor
    int32_t fadeout;       // 32,768 down to 0 after key-off
    int32_t panning;       // 0..255
    uint32_t retrig_counter;
    uint16_t volume_envelope_time;
    uint16_t panning_envelope_time;
    uint32_t volume_envelope_index;
    uint32_t panning_envelope_index;
    int32_t porta_target;
    uint8_t vibrato_pos;
    uint8_t tremolo_pos;
    uint8_t autovib_pos;
    uint8_t sample_shift;  // reduction shift when SAMPLE_REDUCED, else 0
    uint32_t autovib_sweep;
    uint32_t instrument;          // module offset of the Instrument record, 0 = none
    uint32_t sample;              // module offset of the Sample record, 0 = none
    uint32_t start_address;       // device address, moved by SAMPLE_OFFSET
    uint32_t loop_start_address;  // device address + loop start
    uint32_t loop_end_address;    // device address + length
    uint32_t pitch_step;          // device pitch step of this tick
    uint32_t final_volume;        // 0..256
    uint32_t final_panning;       // 0..256
    uint32_t left_volume;
    uint32_t right_volume;
    uint32_t prev_final_volume;
    uint32_t prev_left_volume;
    uint32_t prev_right_volume;
    int32_t arpeggio_semitones;  // period mode: consumed by the next pitch computation
    uint32_t loop_row;           // pattern loop start of this channel
    int32_t loop_count;          // pattern loop passes left, 0 = none running
    // Mixer voice (kept by the mixer).
    uint8_t mix_flags;
    uint8_t mix_direction;
    uint8_t cell_count;
    uint8_t reserved0;
    uint32_t mix_loop_start;
    uint32_t mix_loop_end;
    uint32_t mix_position;
    uint32_t mix_fraction;  // units of 2^-32 frame
    uint32_t mix_step;      // 16.16 frames per output frame
    // This row's entries in execution order (a note entry as NOTE with the
    // instrument number as parameter).
    uint8_t cell_types[MAX_CELL_ENTRIES];
    uint8_t cell_params[MAX_CELL_ENTRIES];
    uint8_t effect_memory[COMMAND_COUNT];
    uint8_t reserved1[3];
};
static_assert(sizeof(ChannelState) == 216);
static_assert(std::is_standard_layout_v<ChannelState>);

struct PlayerState {
    uint8_t device_type;              // DEVICE_NONE, DEVICE_GUS, DEVICE_SB
    std::atomic<uint8_t> play_state;  // PlayState
    uint8_t jump_pending;             // the next read_row enters song_position/song_row
    uint8_t reserved0;
    int32_t global_volume;  // 0..64 (SET_GLOBAL_VOLUME may store more)
    uint32_t tick;          // tick within the row
    uint32_t extra_ticks;   // added to the row by PATTERN_DELAY
    int32_t rows_to_decode;
    // Read by the intro without locks.
    std::atomic<uint32_t> song_position;
    std::atomic<uint32_t> song_row;
    uint32_t pattern_rows;
    uint32_t row_data;         // module offset of the next packed row, 0 = none
    uint32_t played_position;  // the order and row whose cells are playing
    uint32_t played_row;       // (song_position/song_row may already hold a jump target)
    uint32_t pitch_scale;      // 24.8 Hz to the device's pitch step, set by the driver
    ModuleHeader header;
    uint8_t order_table[MAX_ORDERS];
    uint32_t pattern_table[MAX_PATTERNS];          // module offsets, 0 = none
    uint32_t instrument_table[MAX_INSTRUMENTS];    // module offsets, 0 = empty
    uint32_t first_sample_table[MAX_INSTRUMENTS];  // module offsets
    uint32_t pitch_table[PITCH_TABLE_SIZE];
    int8_t waveform_tables[4][WAVEFORM_SIZE];
    ChannelState channels[MAX_CHANNELS];
    DeviceRecord device_records[DEVICE_TYPE_COUNT];
    uint32_t semitone_table[SEMITONE_TABLE_SIZE];
    // The 24.8 frequency in Hz each channel handed to its driver this tick.
    uint32_t output_frequency[MAX_CHANNELS];
};
static_assert(std::atomic<uint8_t>::is_always_lock_free && sizeof(std::atomic<uint8_t>) == 1);
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4);
static_assert(std::is_standard_layout_v<PlayerState>);

// The block sound start-up takes for the record: the record starts at the
// first 16-byte boundary strictly above the block's start.
constexpr uint32_t PLAYER_BLOCK_SIZE = 14'144;
constexpr uint32_t PLAYER_ALIGNMENT_SLACK = 16;
static_assert(sizeof(PlayerState) <= PLAYER_BLOCK_SIZE - PLAYER_ALIGNMENT_SLACK);
static_assert(alignof(PlayerState) <= PLAYER_ALIGNMENT_SLACK);

}  // namespace sound
