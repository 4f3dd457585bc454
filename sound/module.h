// The music module: its compact byte layout, the checking walk for modules
// that come from outside, and module_load.
//
// A module is an Extended Module song in the player's own layout. All values
// are little-endian; every variable-length part carries its size, so the
// loader walks it without parsing the content.
//
//   ModuleHeader  32 bytes: song_length 1..256, restart_position (an order
//                 index below song_length), channel_count 1..32,
//                 pattern_count 1..256, instrument_count 1..128, flags
//                 (bit 0 LINEAR_FREQUENCIES), speed (ticks per row), bpm
//                 (tick rate = bpm x 2 / 5 Hz), eight 32-bit fields.
//   orders        song_length bytes, pattern numbers.
//   patterns      pattern_count records: u32 record size (including these
//                 8 bytes), u32 rows, packed rows. A record of size 8 holds
//                 no data: all its rows are empty. Otherwise rows follow one
//                 another, each the channels' cells in order; a cell is a
//                 count byte n (0..8) and n two-byte entries (type,
//                 parameter) in execution order:
//                   type 0x81..0xE0  note entry, note = type & 0x7F (1 = C-0,
//                                    49 = C-4, 96 = B-7); parameter =
//                                    instrument 1..instrument_count, or 0 for
//                                    "the channel's last instrument".
//                   type 0x80        instrument without a note: parameter =
//                                    instrument 1..instrument_count. It sets
//                                    the channel's instrument memory and, as
//                                    any instrument number does, resets
//                                    volume, panning, envelopes and key state
//                                    on the sample already sounding; it
//                                    starts nothing and keeps the pitch.
//                   type 0x00..0x2F  command of that number (enum Command),
//                                    parameter its argument byte; signed
//                                    commands store two's complement.
//                 A tone portamento or note delay that acts on the note of
//                 its cell is stored before the note entry; volume and
//                 panning commands meant to override the instrument's
//                 defaults after it.
//   instruments   instrument_count records, numbered from 1: u8 sample count
//                 (0 = empty instrument: the record is these 2 bytes), u8
//                 flags (INSTRUMENT_*), then as flagged: sample map (96
//                 bytes, sample index per note), volume envelope (Envelope +
//                 u16 fadeout speed), panning envelope (Envelope),
//                 auto-vibrato (4 bytes: waveform 0..3, sweep, depth, rate),
//                 then sample count Sample records.
//   Envelope      u8 last_point, u8 sustain (0xFF none), u8 loop start, u8
//                 loop end (0xFF no loop), then last_point + 1 points of u16
//                 ticks since the previous point (0 for point 0) and u16
//                 value 0..256.
//   Sample        22-byte header: u32 record size = 22 + (length + 3) x bytes
//                 per frame, u32 loop start, u32 length in frames (a looping
//                 sample ends at its loop end), u32 device address (0 in the
//                 file), u8 flags (SAMPLE_*), s8 finetune (1/64 semitone), s8
//                 relative note, u8 volume 0..64, u8 panning 0..255, u8
//                 reduction shift (0 in the file); then length + 3 frames of
//                 signed PCM (8-bit, or 16-bit when SAMPLE_16BIT). The three
//                 guard frames repeat the loop start and the two frames after
//                 it, or for a ping-pong loop the frame before the loop end,
//                 or without a loop the last frame, so an interpolating reader
//                 may always read one frame ahead.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/little_endian.h"

namespace sound {

static_assert(std::endian::native == std::endian::little, "module fields are read in place");

struct PlayerState;

struct ModuleHeader {
    uint32_t song_length;
    uint32_t restart_position;
    uint32_t channel_count;
    uint32_t pattern_count;
    uint32_t instrument_count;
    uint32_t flags;
    uint32_t speed;
    uint32_t bpm;
};
static_assert(sizeof(ModuleHeader) == 32);

constexpr uint32_t LINEAR_FREQUENCIES = 0x01;

constexpr uint32_t MAX_ORDERS = 256;
constexpr uint32_t MAX_PATTERNS = 256;
constexpr uint32_t MAX_INSTRUMENTS = 128;
constexpr uint32_t MAX_CHANNELS = 32;
constexpr uint32_t MAX_CELL_ENTRIES = 8;
constexpr uint32_t MAX_PATTERN_ROWS = 256;
constexpr uint32_t EMPTY_PATTERN_ROWS = 64;  // an order naming no pattern
constexpr uint32_t PATTERN_HEADER_SIZE = 8;
constexpr uint32_t NOTE_COUNT = 96;

// Cell entry types.
constexpr uint8_t NOTE_ENTRY = 0x80;  // or-ed with the note; 0x80 alone = instrument only
constexpr uint8_t LAST_COMMAND_TYPE = 0x2F;

// Instrument flags.
constexpr uint8_t INSTRUMENT_SAMPLE_MAP = 0x01;
constexpr uint8_t INSTRUMENT_VOLUME_ENVELOPE = 0x02;
constexpr uint8_t INSTRUMENT_PANNING_ENVELOPE = 0x04;
constexpr uint8_t INSTRUMENT_AUTO_VIBRATO = 0x08;

constexpr uint32_t SAMPLE_MAP_SIZE = 96;
constexpr uint32_t AUTO_VIBRATO_SIZE = 4;
constexpr uint8_t ENVELOPE_NONE = 0xFF;  // sustain or loop end not set
constexpr uint32_t ENVELOPE_MAX_VALUE = 256;

// Instrument record field offsets; the flagged parts follow the header in
// the order sample map, volume envelope, panning envelope, auto-vibrato.
constexpr uint32_t INSTRUMENT_SAMPLE_COUNT = 0x00;
constexpr uint32_t INSTRUMENT_FLAGS = 0x01;
constexpr uint32_t INSTRUMENT_HEADER_SIZE = 2;

// Envelope record field offsets; point k lies at envelope_point(k), and a
// volume envelope's fadeout speed (u16) after its last point.
constexpr uint32_t ENVELOPE_LAST_POINT = 0x00;
constexpr uint32_t ENVELOPE_SUSTAIN = 0x01;
constexpr uint32_t ENVELOPE_LOOP_START = 0x02;
constexpr uint32_t ENVELOPE_LOOP_END = 0x03;
constexpr uint32_t ENVELOPE_POINTS = 0x04;
constexpr uint32_t ENVELOPE_POINT_SIZE = 4;
constexpr uint32_t ENVELOPE_POINT_TICKS = 0x00;  // within a point: u16 ticks since the previous one
constexpr uint32_t ENVELOPE_POINT_VALUE = 0x02;  // u16 value 0..256

constexpr uint32_t envelope_point(uint32_t k) { return ENVELOPE_POINTS + ENVELOPE_POINT_SIZE * k; }
constexpr uint32_t envelope_fadeout(uint32_t last_point) { return envelope_point(last_point + 1); }

// Auto-vibrato field offsets.
constexpr uint32_t AUTO_VIBRATO_WAVEFORM = 0x00;
constexpr uint32_t AUTO_VIBRATO_SWEEP = 0x01;
constexpr uint32_t AUTO_VIBRATO_DEPTH = 0x02;
constexpr uint32_t AUTO_VIBRATO_RATE = 0x03;

// Sample record.
constexpr uint32_t SAMPLE_HEADER_SIZE = 22;
constexpr uint32_t GUARD_FRAMES = 3;
constexpr uint32_t NOT_LOADED = 0xFFFF'FFFF;
constexpr uint8_t SAMPLE_16BIT = 0x04;
constexpr uint8_t SAMPLE_LOOP = 0x08;
constexpr uint8_t SAMPLE_PINGPONG = 0x10;
constexpr uint8_t SAMPLE_REDUCED = 0x80;
constexpr uint8_t SAMPLE_FILE_FLAGS = SAMPLE_16BIT | SAMPLE_LOOP | SAMPLE_PINGPONG;

// Sample header field offsets.
constexpr uint32_t SAMPLE_RECORD_SIZE = 0x00;
constexpr uint32_t SAMPLE_LOOP_START = 0x04;
constexpr uint32_t SAMPLE_LENGTH = 0x08;
constexpr uint32_t SAMPLE_DEVICE_ADDRESS = 0x0C;
constexpr uint32_t SAMPLE_FLAGS = 0x10;
constexpr uint32_t SAMPLE_FINETUNE = 0x11;
constexpr uint32_t SAMPLE_RELATIVE_NOTE = 0x12;
constexpr uint32_t SAMPLE_VOLUME = 0x13;
constexpr uint32_t SAMPLE_PANNING = 0x14;
constexpr uint32_t SAMPLE_REDUCTION_SHIFT = 0x15;

// Command numbers of the cell entries; NOTE is how a note entry runs.
enum Command : uint8_t {
    ARPEGGIO = 0x00,
    PORTA_UP = 0x01,
    PORTA_DOWN = 0x02,
    FINE_PORTA_UP = 0x03,
    FINE_PORTA_DOWN = 0x04,
    EXTRA_FINE_PORTA_UP = 0x05,
    EXTRA_FINE_PORTA_DOWN = 0x06,
    TONE_PORTA = 0x07,
    VIBRATO = 0x09,
    VIBRATO_SPEED = 0x0A,
    VIBRATO_WAVEFORM = 0x0B,
    SET_VOLUME = 0x0C,
    VOLUME_SLIDE_PLAIN = 0x0D,
    VOLUME_SLIDE = 0x0E,
    FINE_VOLUME_SLIDE_PLAIN = 0x0F,
    FINE_VOLUME_UP = 0x10,
    FINE_VOLUME_DOWN = 0x11,
    TREMOLO = 0x12,
    TREMOLO_SPEED = 0x13,
    TREMOLO_WAVEFORM = 0x14,
    NOTE_CUT = 0x15,
    TREMOR = 0x16,
    SET_GLOBAL_VOLUME = 0x17,
    GLOBAL_VOLUME_SLIDE = 0x18,
    SET_PANNING = 0x19,
    PANNING_SLIDE_PLAIN = 0x1A,
    PANNING_SLIDE = 0x1B,
    POSITION_JUMP = 0x1C,
    PATTERN_BREAK = 0x1D,
    PATTERN_DELAY = 0x1E,
    PATTERN_LOOP = 0x1F,
    SET_SPEED = 0x20,
    SET_BPM = 0x21,
    SAMPLE_OFFSET = 0x22,
    NOTE_DELAY = 0x23,
    KEY_OFF = 0x24,
    SET_ENVELOPE_POSITION = 0x25,
    RETRIGGER = 0x26,
    MULTI_RETRIGGER = 0x27,
    MULTI_RETRIGGER_VOLUME = 0x28,
    NOTE = 0x30,
};
constexpr uint32_t COMMAND_COUNT = 0x31;

// Fields of the layout sit at any byte offset.
using platform::read_u16;
using platform::read_u32;
using platform::write_u16;
using platform::write_u32;

// Bytes of an envelope record, the volume envelope's fadeout speed included.
constexpr uint32_t envelope_size(uint8_t last_point, bool volume) {
    return envelope_fadeout(last_point) + (volume ? 2u : 0u);
}
static_assert(envelope_size(0, true) == 10 && envelope_size(255, false) == 4 * 255 + 8);

// The result of module_check: whether the bytes hold a module the player can
// play safely, its size, and if not, why.
struct ModuleCheck {
    bool ok;
    uint32_t size;      // bytes the module occupies (it may be followed by others)
    char message[160];  // what is wrong and where, when !ok
};

// Walks `size` bytes as a module and checks what the player relies on:
// header counts within the table sizes, every record and length inside the
// bytes present, pattern records exactly as long as their rows, cell entries
// of known types with notes 1..96 and instruments 1..instrument_count,
// envelope indices within the stored points with values 0..256, auto-vibrato
// waveforms 0..3, sample records whose size matches their length and whose
// loop lies inside them. Every module from a file goes through this first.
bool module_check(const uint8_t* data, size_t size, ModuleCheck& result);

// Builds the player's tables for the module at `module` (pattern, instrument
// and first-sample tables, pitch, semitone and waveform tables) and its
// initial play state, loads the samples into the device, sets the tick rate
// and starts playing. Trusts the module: modules from outside pass
// module_check first. The player must be STOPPED; the module stays in place
// and writable while it plays. `global_volume` is in place before PLAYING is.
void module_load(uint8_t* module, PlayerState& player, int32_t global_volume = 64);

// For a driver that plays samples from the module in place: every sample's
// device address becomes the module offset of its frame data.
void load_samples_in_place(PlayerState& player, uint8_t* module);

// module_check, then module_load; false (and nothing loaded) when the check
// fails.
bool module_load_checked(uint8_t* module, size_t size, PlayerState& player, ModuleCheck& result);

}  // namespace sound
