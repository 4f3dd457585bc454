// The replay engine: one tick of the player, the order and row walk, note
// starts, envelopes and the per-channel outputs the drivers read.
#include "sound/replay.h"

#include <algorithm>
#include <cstdlib>

namespace sound {

namespace {

// The program's one player. The pointer is atomic because a timer callback
// may look at it at any time; module, device and driver are written only
// while the player is STOPPED, before the release store of PLAYING that the
// tick's acquire load of play_state pairs with.
std::atomic<PlayerState*> bound_player{nullptr};
uint8_t* bound_module = nullptr;
DeviceRecord* bound_device = nullptr;
const SoundDriver* bound_driver = nullptr;
// Both hooks run around the tick even when it returns at once because the player is STOPPED. They
// are skipped only while no player is bound.
std::atomic<void (*)()> observe_before{nullptr};
std::atomic<void (*)()> observe_after{nullptr};

constexpr uint32_t FREQUENCY_TOP = 1'070'464;  // Hz, periods below 14
constexpr uint32_t FREQUENCY_BOTTOM = 131;     // Hz, periods of 109,293 and up
constexpr uint32_t PERIOD_CLOCK = 14'317'456;  // 8,363 Hz x 1,712
// Shorter periods, zero and negatives included, take FREQUENCY_TOP instead of a division, so
// PERIOD_CLOCK is not divided by zero.
constexpr int32_t PERIOD_MIN = 14;

// Decodes the next packed row into the channels' cells.
void decode_row(PlayerState& p, const uint8_t* m) {
    // A packed row holds, channel by channel, a count byte and then that many type and parameter
    // pairs, so a count of 2 takes 5 bytes. With offset 0 no byte is read and each channel gets an
    // empty cell.
    uint32_t at = p.row_data;
    for (uint32_t ch = 0; ch < p.header.channel_count; ++ch) {
        ChannelState& c = p.channels[ch];
        c.row_note = 0;
        uint8_t n = at ? m[at++] : 0;
        c.cell_count = n;
        for (uint32_t k = 0; k < n; ++k, at += 2) {
            uint8_t type = m[at];
            if (type & NOTE_ENTRY) {
                c.row_note = type & 0x7F;
                type = NOTE;
            }
            c.cell_types[k] = type;
            c.cell_params[k] = m[at + 1];
        }
        c.row_start = 1;
    }
    // Rows have no fixed length, so the end of this one is the only way to find the next. Offset 0
    // stays 0, which keeps an empty pattern empty on later rows.
    if (at) p.row_data = at;
}

}  // namespace

// Null arguments become the silent device and driver, so bound_driver is non-null from here on;
// start_playing uses that to tell whether anything was attached. The player is stored last, with
// release, so a tick that sees it sees the device and driver too.
void player_attach(PlayerState* player, DeviceRecord* device, const SoundDriver* driver) {
    bound_device = device ? device : &silent_device();
    bound_driver = driver ? driver : &silent_driver;
    bound_player.store(player, std::memory_order_release);
}

PlayerState* player() { return bound_player.load(std::memory_order_acquire); }
uint8_t* player_module() { return bound_module; }
DeviceRecord* player_device() { return bound_device; }
const SoundDriver* player_driver() { return bound_driver; }

bool replay_request_stop(PlayerState& p) {
    uint8_t expected = PLAYING;
    // The exchange succeeds only from PLAYING, so a second request, or one made while STOPPING or
    // STOPPED, cannot set the state back.
    return p.play_state.compare_exchange_strong(expected, STOP_REQUESTED, std::memory_order_acq_rel);
}

// 125 bpm gives 125 x 26,214 = 3,276,750, which is 50 Hz in 16.16 to within rounding.
uint32_t tick_rate_for_bpm(uint32_t bpm) { return std::max(bpm, MIN_BPM) * BPM_TO_TICK_RATE; }

// module_load's last steps, after the walk: tables, initial play state,
// samples, tick rate, PLAYING.
void start_playing(uint8_t* module, PlayerState& p, int32_t global_volume) {
    build_tables(p);
    p.global_volume = global_volume;
    // Makes the first read_row enter position 0, row 0 as stored; without it the row would be
    // stepped first.
    p.jump_pending = 1;
    p.song_position.store(0, std::memory_order_relaxed);
    p.song_row.store(0, std::memory_order_relaxed);
    p.tick = 0;
    p.extra_ticks = 0;
    p.pattern_rows = 0;
    p.row_data = 0;
    p.played_position = 0;
    p.played_row = 0;
    bound_module = module;
    if (!bound_driver) player_attach(&p, nullptr, nullptr);
    // When another record was attached before, only the record is swapped; the device and driver
    // stay.
    if (bound_player.load(std::memory_order_relaxed) != &p) bound_player.store(&p, std::memory_order_release);
    bound_driver->load_samples(*bound_device, p);
    bound_driver->set_tick_rate(*bound_device, tick_rate_for_bpm(p.header.bpm));
    p.play_state.store(PLAYING, std::memory_order_release);
}

void replay_set_observer(void (*before)(), void (*after)()) {
    observe_before.store(before, std::memory_order_release);
    observe_after.store(after, std::memory_order_release);
}

namespace {
void tick(PlayerState& p);
}  // namespace

void replay_tick() {
    PlayerState* pp = bound_player.load(std::memory_order_acquire);
    if (!pp) return;
    if (auto f = observe_before.load(std::memory_order_acquire)) f();
    tick(*pp);
    if (auto f = observe_after.load(std::memory_order_acquire)) f();
}

namespace {

void tick(PlayerState& p) {
    // Nothing sounds while STOPPED, so the start-of-tick copies are skipped
    // too: the main program may then be rewriting the record.
    uint8_t state = p.play_state.load(std::memory_order_acquire);
    if (state == STOPPED) return;

    uint32_t count = p.header.channel_count;
    for (uint32_t ch = 0; ch < count; ++ch) {
        ChannelState& c = p.channels[ch];
        // Saved before compute_outputs overwrites them. A silent channel is skipped there, so its
        // current and previous values become equal.
        c.prev_final_volume = c.final_volume;
        c.prev_left_volume = c.left_volume;
        c.prev_right_volume = c.right_volume;
        // Start and stop flags last one tick: a voice marked STOP and START in one tick is plain
        // PLAYING in the next, unless the row's commands mark it again.
        uint8_t f = c.voice_flags & ~VOICE_STOP;
        if (f & VOICE_START) f = (f & ~VOICE_START) | VOICE_PLAYING;
        c.voice_flags = f;
    }

    if (state == PLAYING) {
        uint8_t* m = bound_module;
        if (p.tick == 0) {
            // Cleared before the new row's commands run, so a delay lengthens only the row that
            // asked for it.
            p.extra_ticks = 0;
            read_row(p, m);
        }
        run_commands(p, m);
        compute_outputs(p, m);
        // A note delay before a smaller SET_SPEED, or a delayed PATTERN_DELAY,
        // can leave the row already past its end: it ends then too.
        if (++p.tick >= p.header.speed + p.extra_ticks) p.tick = 0;
    } else if (state == STOP_REQUESTED) {
        // The loop above has already turned VOICE_START into VOICE_PLAYING, so voices started on
        // the previous tick are caught here as well. STOPPED waits for the next tick, which leaves
        // the driver one tick to act on VOICE_STOP.
        for (uint32_t ch = 0; ch < count; ++ch) {
            ChannelState& c = p.channels[ch];
            if (c.voice_flags & VOICE_PLAYING) c.voice_flags = (c.voice_flags & ~VOICE_PLAYING) | VOICE_STOP;
        }
        p.play_state.store(STOPPING, std::memory_order_release);
    } else if (state == STOPPING) {
        p.play_state.store(STOPPED, std::memory_order_release);
    }
}

}  // namespace

void read_row(PlayerState& p, const uint8_t* m) {
    uint32_t pos = p.song_position.load(std::memory_order_relaxed);
    uint32_t row = p.song_row.load(std::memory_order_relaxed);
    if (p.jump_pending) {
        p.jump_pending = 0;
    } else {
        // Without a jump the row steps by one. Inside the pattern only the next packed row is
        // decoded; past its end, the next order is entered at row 0.
        ++row;
        if (row < p.pattern_rows) {
            p.song_row.store(row, std::memory_order_relaxed);
            p.played_row = row;
            decode_row(p, m);
            return;
        }
        ++pos;
        row = 0;
    }

    // Enter the target pattern; a target row beyond the pattern moves on to
    // row 0 of the next order, whether the pattern has data, is stored
    // empty or is missing (64 empty rows). Row 0 of an empty pattern is
    // always entered.
    p.rows_to_decode = int32_t(row);
    for (;;) {
        // Covers both the normal end of the song and a jump target beyond it.
        if (pos >= p.header.song_length) pos = p.header.restart_position;
        uint32_t rec = p.pattern_table[p.order_table[pos]];
        bool empty = true;
        if (rec == 0) {
            p.pattern_rows = EMPTY_PATTERN_ROWS;
            p.row_data = 0;
        } else {
            uint32_t size = read_u32(m + rec);
            p.pattern_rows = read_u32(m + rec + 4);
            empty = size <= PATTERN_HEADER_SIZE;
            p.row_data = empty ? 0 : rec + PATTERN_HEADER_SIZE;
        }
        // A jump to row 70 of a 64-row pattern fails here and goes on to row 0 of the next order,
        // with nothing left to skip.
        if (row < p.pattern_rows || (empty && row == 0)) break;
        ++pos;
        row = 0;
        p.rows_to_decode = 0;
    }
    p.song_position.store(pos, std::memory_order_relaxed);
    p.song_row.store(row, std::memory_order_relaxed);
    p.played_position = pos;
    p.played_row = row;

    // A jump into the middle of a pattern decodes the rows before the target
    // too (only the target's cells remain); empty patterns have nothing to skip.
    int32_t rows = p.row_data ? p.rows_to_decode + 1 : 1;
    // Packed rows cannot be indexed, so a jump to row 16 decodes 17 rows, each call moving
    // row_data on and overwriting the cells of the one before.
    for (int32_t k = 0; k < rows; ++k) decode_row(p, m);
}

int32_t pitch_to_period(const PlayerState& p, int32_t v) {
    if (p.header.flags & LINEAR_FREQUENCIES) return v;
    if (v < 0) v = 0;
    // The table covers one octave and each octave up halves the period. C-4 of an untuned sample
    // is 1,536 + 48 x 64 = 4,608, so octave 6, entry 0, shifted right by 6. The result is negated
    // so that a larger value means a higher pitch in both modes. Shifting by 32 or more would be
    // undefined, hence the 0.
    uint32_t octave = uint32_t(v) / PITCH_TABLE_SIZE;
    uint32_t r = uint32_t(v) % PITCH_TABLE_SIZE;
    return octave >= 32 ? 0 : -int32_t(p.pitch_table[r] >> octave);
}

void retrigger(ChannelState& c, const uint8_t* m) {
    c.voice_flags = uint8_t((c.voice_flags & ~VOICE_PLAYING) | VOICE_STOP | VOICE_START);
    // Read afresh from the sample record because SAMPLE_OFFSET may have moved the channel's copy.
    c.start_address = read_u32(m + c.sample + SAMPLE_DEVICE_ADDRESS);
}

void trigger_note(PlayerState& p, const uint8_t* m, ChannelState& c, uint8_t cell_instrument) {
    // The instrument comes from the channel's memory, so a note without a number in its cell can
    // still start. cell_instrument only decides whether volume, envelopes and vibrato are reset
    // below.
    uint8_t number = c.effect_memory[NOTE];
    if (number == 0) return;
    if (c.row_note != 0) {
        // The old voice is cut before the checks that follow, so a note whose instrument is empty
        // or whose sample is not loaded silences the channel.
        if (c.voice_flags & VOICE_PLAYING)
            c.voice_flags = uint8_t((c.voice_flags & ~VOICE_PLAYING) | VOICE_STOP);
        uint32_t ins = p.instrument_table[number - 1];
        c.instrument = ins;
        if (ins == 0) return;
        uint8_t sample_count = m[ins + INSTRUMENT_SAMPLE_COUNT];
        bool mapped = (m[ins + INSTRUMENT_FLAGS] & INSTRUMENT_SAMPLE_MAP) != 0;
        uint32_t index = mapped ? m[ins + INSTRUMENT_HEADER_SIZE + c.row_note - 1] : 0;
        if (index >= sample_count) return;
        uint32_t s = p.first_sample_table[number - 1];
        // Each sample record begins with its own size, so sample 2 is reached by adding the sizes
        // of samples 0 and 1.
        for (uint32_t k = 0; k < index; ++k) s += read_u32(m + s);
        c.sample = s;
        uint32_t address = read_u32(m + s + SAMPLE_DEVICE_ADDRESS);
        if (address == NOT_LOADED) return;
        c.start_address = address;
        c.loop_start_address = address + read_u32(m + s + SAMPLE_LOOP_START);
        c.loop_end_address = address + read_u32(m + s + SAMPLE_LENGTH);
        c.sample_flags = m[s + SAMPLE_FLAGS];
        c.sample_shift = (c.sample_flags & SAMPLE_REDUCED) ? m[s + SAMPLE_REDUCTION_SHIFT] : 0;
        // A relative note of -12 with finetune 32 gives -768 + 32 + 1,536 = 800.
        c.base_pitch = 64 * int8_t(m[s + SAMPLE_RELATIVE_NOTE]) + int8_t(m[s + SAMPLE_FINETUNE]) + 1536;
        c.pitch = pitch_to_period(p, c.base_pitch + 64 * (c.row_note - 1));
        c.voice_flags |= VOICE_START;
    }
    if (cell_instrument != 0) {
        c.voice_flags |= KEY_ON;
        // The volume stays 0 unless a voice is playing or starting. An instrument number without a
        // note therefore restores the sample's volume and panning on the running voice and does
        // not restart it.
        c.volume = 0;
        c.volume_delta = 0;
        c.fadeout = FADEOUT_START;
        c.volume_envelope_index = 0;
        c.volume_envelope_time = 0;
        c.panning_envelope_index = 0;
        c.panning_envelope_time = 0;
        c.autovib_pos = 0;
        c.autovib_sweep = 0;
        // Bit 2 of the stored waveform lets the position run on across notes.
        if (!(c.effect_memory[VIBRATO_WAVEFORM] & 4)) c.vibrato_pos = 0;
        if (!(c.effect_memory[TREMOLO_WAVEFORM] & 4)) c.tremolo_pos = 0;
        if ((c.voice_flags & (VOICE_PLAYING | VOICE_START)) && c.sample != 0) {
            c.volume = m[c.sample + SAMPLE_VOLUME];
            c.panning = m[c.sample + SAMPLE_PANNING];
        }
    }
}

int32_t envelope_step(const uint8_t* e, uint32_t& i, uint16_t& t, bool key_on) {
    uint8_t last = e[ENVELOPE_LAST_POINT], sustain = e[ENVELOPE_SUSTAIN], loop_start = e[ENVELOPE_LOOP_START],
            loop_end = e[ENVELOPE_LOOP_END];
    auto ticks = [e](uint32_t k) { return read_u16(e + envelope_point(k) + ENVELOPE_POINT_TICKS); };
    auto value = [e](uint32_t k) { return int32_t(read_u16(e + envelope_point(k) + ENVELOPE_POINT_VALUE)); };

    // A point's ticks count from the point before it. From 0 to 256 over 8 ticks, time 1 gives 32,
    // time 7 gives 224, and time 8 falls through to the point's own value.
    uint16_t d = ticks(i);
    if (t < d) {
        // 32-bit: a step of 256 over 128 ticks and more overflows 16 bits.
        int32_t a = value(i - 1), b = value(i);
        int32_t v = a + (b - a) * int32_t(t) / int32_t(d);
        ++t;
        return v;
    }
    int32_t v = value(i);
    bool at_sustain = sustain != ENVELOPE_NONE && i == sustain;
    bool at_loop_end = loop_end != ENVELOPE_NONE && i == loop_end;
    // Index and time are left alone, so each later call ends here again until the key is released.
    if (key_on && at_sustain && !at_loop_end) return v;
    // No 16-bit tick count exceeds 0xFFFF, so at the last point the value is held from now on.
    t = 0xFFFF;
    // The loop is left only when the key is off and its end is also the sustain point. Otherwise
    // the loop start's value replaces the end's on this tick.
    if (at_loop_end && !(!key_on && at_sustain)) {
        i = loop_start;
        v = value(i);
    }
    if (i < last) {
        ++i;
        t = 1;
    }
    return v;
}

void compute_outputs(PlayerState& p, const uint8_t* m) {
    bool linear = (p.header.flags & LINEAR_FREQUENCIES) != 0;
    uint32_t count = p.header.channel_count;
    for (uint32_t ch = 0; ch < count; ++ch) {
        ChannelState& c = p.channels[ch];
        if (!(c.voice_flags & (VOICE_PLAYING | VOICE_START))) continue;

        // Full volume is 64 x 64 >> 4 = 256, the top of the final range.
        int32_t v = std::clamp(c.volume + c.volume_delta, 0, MAX_VOLUME);
        // SET_GLOBAL_VOLUME stores any byte; the drivers' tables end at 256.
        int32_t fv = std::clamp((v * p.global_volume) >> 4, 0, int32_t(MAX_FINAL_VOLUME));
        int32_t fp = c.panning;
        bool key_on = (c.voice_flags & KEY_ON) != 0;

        if (c.instrument != 0) {
            const uint8_t* q = m + c.instrument;
            uint8_t flags = q[INSTRUMENT_FLAGS];
            // The optional parts follow the header in a fixed order: sample map, volume envelope,
            // panning envelope, auto-vibrato. q must step over each one present, even if its
            // result were not wanted, or the next is read from the wrong place.
            q += INSTRUMENT_HEADER_SIZE;
            if (flags & INSTRUMENT_SAMPLE_MAP) q += SAMPLE_MAP_SIZE;
            if (flags & INSTRUMENT_VOLUME_ENVELOPE) {
                int32_t e = envelope_step(q, c.volume_envelope_index, c.volume_envelope_time, key_on);
                uint8_t last = q[ENVELOPE_LAST_POINT];
                if (!key_on)
                    c.fadeout = std::max(c.fadeout - int32_t(read_u16(q + envelope_fadeout(last))), 0);
                // Envelope 128 at fadeout 16,384 gives 64, which scales a volume of 256 to 64. The
                // fadeout is applied only here, so an instrument without a volume envelope does
                // not fade after key-off.
                fv = (((e * c.fadeout) >> 15) * fv) >> 8;
                q += envelope_size(last, true);
            }
            if (flags & INSTRUMENT_PANNING_ENVELOPE) {
                int32_t e = envelope_step(q, c.panning_envelope_index, c.panning_envelope_time, key_on);
                // The swing is limited to the distance to the nearer edge: at panning 192 it is
                // 64, so envelope values 0 and 256 give 128 and 256.
                fp = c.panning + (((e - 128) * (128 - std::abs(c.panning - 128))) >> 7);
                q += envelope_size(q[ENVELOPE_LAST_POINT], false);
            }
            if (flags & INSTRUMENT_AUTO_VIBRATO) {
                uint8_t waveform = q[AUTO_VIBRATO_WAVEFORM] & 3, sweep = q[AUTO_VIBRATO_SWEEP],
                        depth = q[AUTO_VIBRATO_DEPTH], rate = q[AUTO_VIBRATO_RATE];
                uint8_t pos = c.autovib_pos;
                // The 8-bit position wraps at the waveform's 256 entries.
                c.autovib_pos = uint8_t(pos + rate);
                int32_t a = p.waveform_tables[waveform][pos] * depth;
                // Depth grows in step with the counter: at 16 of a sweep of 64 it is a quarter. A
                // key released before the sweep is over silences the auto-vibrato.
                if (sweep != 0 && c.autovib_sweep <= sweep) {
                    if (key_on) {
                        a = a * int32_t(c.autovib_sweep) / sweep;
                        ++c.autovib_sweep;
                    } else {
                        a = 0;
                    }
                }
                c.pitch_delta += a >> 6;
            }
        }
        c.final_volume = uint32_t(fv);
        c.final_panning = uint32_t(fp);

        // Frequency in Hz, 24.8 fixed point.
        uint32_t f8;
        if (linear) {
            int32_t pv = std::max(c.pitch + c.pitch_delta, 0);
            uint32_t octave = uint32_t(pv) / PITCH_TABLE_SIZE;
            uint32_t r = uint32_t(pv) % PITCH_TABLE_SIZE;
            // Table entries stand for octave 12, and each octave below halves them: pitch 4,608 is
            // octave 6, a shift of 6. Higher octaves are held at the last entry, unshifted. A
            // reduced sample is shifted further by its reduction.
            int32_t s = 12 - int32_t(octave);
            if (s < 0) {
                r = PITCH_TABLE_SIZE - 1;
                s = 0;
            }
            f8 = (p.pitch_table[r] << 8) >> (s + c.sample_shift);
        } else {
            int32_t period = -(c.pitch + c.pitch_delta);
            uint32_t f;
            if (period < PERIOD_MIN) {
                f = FREQUENCY_TOP;
            } else {
                f = std::max(PERIOD_CLOCK / uint32_t(period), FREQUENCY_BOTTOM);
            }
            // Period 1,712 gives 8,363 Hz; the semitone factor also brings in the 8 fraction bits.
            // The offset is then cleared, so an arpeggio must set it again for each tick.
            f8 = f * p.semitone_table[c.arpeggio_semitones & (SEMITONE_TABLE_SIZE - 1)];
            c.arpeggio_semitones = 0;
            f8 >>= c.sample_shift;
        }
        p.output_frequency[ch] = f8;
        // The product needs 64 bits. With the Sound Blaster's scale of 2^40 / rate the result is
        // frequency over rate in 16.16: 11,025 Hz at a rate of 22,050 is about 32,768, half a
        // frame per output frame.
        c.pitch_step = uint32_t((uint64_t(f8) * p.pitch_scale) >> 32);
    }
}

}  // namespace sound
