// The software mixer of the Sound Blaster path: the driver memory with its
// tables and mix buffer, the voice arithmetic, the channel mixers of the
// three output forms, the output routines that fill the DMA ring, and the
// scheduler that keeps the ring a fixed lead ahead of the card.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sound/player_state.h"
#include "sound/sound_driver.h"

namespace sound {

// The most frames one tick may take (32 BPM at 44,100 Hz is 3,445).
constexpr uint32_t MAX_TICK_FRAMES = 3'750;
// The 16-bit form's volume ramps, in frames.
constexpr uint32_t RAMP_FRAMES = 64;
// mix_scheduler runs 140 times a second (Hz in 16.16).
constexpr uint32_t MIX_CALLBACK_RATE = 140 * 65'536;
// The tick rate until a module sets its own (50 Hz in 16.16).
constexpr uint32_t INITIAL_TICK_RATE = 50 * 65'536;
// The DMA ring the card plays, in bytes.
constexpr uint32_t RING_BYTES = 65'536;

// volume_table rows (volume ÷ 8 = 0..32, and the 32 interpolation weights).
constexpr uint32_t VOLUME_LEVELS = 33;
// clip_table covers mix sums −4,096 .. 4,095.
constexpr int32_t CLIP_OFFSET = 4'096;
constexpr uint32_t CLIP_TABLE_SIZE = 8'192;
// Where the mix buffer entries start: the clip table's index offset (8-bit
// forms), and the middle of the unsigned 16-bit output × 1,024 (16-bit form).
constexpr uint32_t MIX_BIAS_8 = 4'096;
constexpr int32_t MIX_BIAS_16 = 32'768 * 1'024;

// The output form, chosen at init from the card's abilities.
enum OutputForm : uint8_t { OUTPUT_MONO8 = 0, OUTPUT_STEREO8 = 1, OUTPUT_STEREO16 = 2 };

// The Sound Blaster driver memory: the device record, the card's and the
// mixer's runtime fields, then the tables of the output form. It is laid
// out to fit the 31,744 bytes sound start-up allocates.
struct SbMemory {
    DeviceRecord record;
    uint32_t ring_linear;  // physical address of the 64 KiB ring
    uint8_t dma_page;      // bits 16-23 of that address
    uint8_t busy;          // mix_scheduler is running
    uint8_t form;          // OutputForm
    uint8_t reserved;
    uint32_t irq_count;        // ring passes, in frames / 2 (8-bit) or / 4 (16-bit)
    uint32_t write_position;   // output frames handed to the ring so far
    uint32_t lead;             // MIX_AHEAD: mixing rate ÷ 8 frames
    int32_t budget;            // mixing work, frames × 256
    uint32_t done;             // work done on the tick in progress, frames × 256
    uint32_t slice;            // output time allotted to one channel, frames × 256
    uint32_t slices_per_tick;  // channel_count once a module is loaded, 2 before
    int32_t slices_left;
    uint32_t next_channel;
    uint32_t frames_per_tick;       // of the tick being mixed
    uint32_t next_frames_per_tick;  // of the ticks after it (set_tick_rate)
    uint32_t master_volume;         // 16-bit form
    union {
        struct {
            // volume_table[v][s] = (s × v) >> 5 for a signed byte s.
            int8_t volume_table[VOLUME_LEVELS][256];
            // Mono: the sum from MIX_BIAS_8; stereo: left in the low half
            // (from MIX_BIAS_8), right in the high half (from 0).
            uint32_t mix_buffer[MAX_TICK_FRAMES];
            uint8_t clip_table[CLIP_TABLE_SIZE];
        } m8;
        struct {
            int32_t mix_buffer[MAX_TICK_FRAMES][2];  // left, right, from MIX_BIAS_16
        } m16;
    };
};
static_assert(sizeof(SbMemory) <= SB_DRIVER_MEMORY);
static_assert(offsetof(SbMemory, record) == 0);

inline SbMemory& sb_memory(DeviceRecord& device) { return reinterpret_cast<SbMemory&>(device); }

// ---- Voices ---------------------------------------------------------------

// A stretch of output frames over which a voice moves by one signed step
// (16.16 frames per output frame) without meeting a loop point or its end.
struct VoiceRun {
    uint32_t frames;
    int32_t step;
};

// Sets the mixer voice from the channel's addresses and sample flags.
void voice_start(ChannelState& c);
// The next run of at most `remaining` frames, with the loop and end handling
// done on the way: a forward voice at its loop end wraps (or turns, for a
// ping-pong loop), a backward one turns at its loop start, a voice without
// a loop ends and holds there. Takes the run from `remaining`.
VoiceRun voice_run_length(ChannelState& c, uint32_t& remaining);
// Moves the voice by `frames` × `step` (16.16), as mixing would.
void voice_skip(ChannelState& c, uint32_t frames, int32_t step);
// Advances the channel's voice through one tick of `frames` output frames
// without mixing it (the silent stand-in's bookkeeping of where samples are).
void voice_follow(ChannelState& c, uint32_t frames);

// ---- Channel mixers and output routines ------------------------------------

// Mix one channel's tick of `frames` frames into the mix buffer; `module`
// holds the sample data at the channel's device addresses.
void mix_mono8(SbMemory& m, ChannelState& c, const uint8_t* module, uint32_t frames);
void mix_stereo8(SbMemory& m, ChannelState& c, const uint8_t* module, uint32_t frames);
void mix_stereo16(SbMemory& m, ChannelState& c, const uint8_t* module, uint32_t frames);

// Convert `count` frames of the mix buffer into the ring at frame `f` and
// reset the entries to their bias. `ring` is the ring's 65,536 bytes.
void output_mono8(SbMemory& m, uint8_t* ring, uint32_t f, uint32_t count);
void output_stereo8(SbMemory& m, uint8_t* ring, uint32_t f, uint32_t count);
void output_stereo16(SbMemory& m, uint8_t* ring, uint32_t f, uint32_t count);

// How the 16-bit form mixes the frames of a voice at held volumes: one at a
// time, or eight (AVX2) or sixteen (AVX-512) at once; every way gives the
// same sums. The mixer takes the best the processor has. For tests and
// benchmarks: a way the processor lacks runs as the best it has; returns
// the way before.
enum class MixerLoops : uint8_t { Plain, Avx2, Avx512 };
MixerLoops mixer_set_loops(MixerLoops loops);

// ---- The driver operations of the mixer -------------------------------------

// 8-bit forms: clip_table for master volume `volume`; 16-bit: master volume.
void sb_set_master_volume(DeviceRecord& device, uint32_t volume);
// Slices per tick = channel_count; every sample is made playable in place
// (16-bit data thinned to its high bytes for 8-bit output, moved to an even
// address for 16-bit output); pitch_scale for the mixing rate.
void sb_load_samples(DeviceRecord& device, PlayerState& player);
// Frames per tick for a tick rate in Hz × 65,536, from the next tick on.
void sb_set_tick_rate(DeviceRecord& device, uint32_t rate);

// The mixer's part of init before the card starts: output form, tables, mix
// buffer at its bias.
void mixer_prepare(SbMemory& m);
// The rest after the DMA is programmed: lead, write position, IRQ count,
// the initial tick rate, and mix_scheduler on the timer at 140 Hz.
void mixer_start(SbMemory& m);

// The timer callback: mixes ahead of the card's play position, one channel
// per slice of output time, and completes each tick into the ring.
void mix_scheduler();

}  // namespace sound
