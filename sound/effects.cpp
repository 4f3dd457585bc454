// The effect commands: CommandInfo and run_commands, which runs every cell
// entry of every channel once per tick.
#include <algorithm>
#include <array>

#include "sound/replay.h"

namespace sound {

namespace {

// CommandInfo bits.
constexpr uint8_t CI_NEGATE = 0x01;        // the action receives -m
constexpr uint8_t CI_SIGNED = 0x02;        // ... m as a signed byte
constexpr uint8_t CI_FIRST = 0x04;         // runs on the row's first tick
constexpr uint8_t CI_LATER = 0x08;         // runs on its later ticks
constexpr uint8_t CI_MEMORY = 0x10;        // a parameter of 0 keeps the slot
constexpr uint8_t CI_SPLIT_MEMORY = 0x20;  // high nibble to the next slot, low to its own

// One flag byte per command number 0x00..0x30; numbers without a command
// (0x08, and 0x28..0x2F, which are memory slots only) run nothing.
constexpr std::array<uint8_t, COMMAND_COUNT> COMMAND_INFO = [] {
    std::array<uint8_t, COMMAND_COUNT> t{};
    t[ARPEGGIO] = CI_LATER;
    t[PORTA_UP] = CI_LATER | CI_MEMORY;
    t[PORTA_DOWN] = CI_LATER | CI_MEMORY | CI_NEGATE;
    t[FINE_PORTA_UP] = CI_FIRST | CI_MEMORY;
    t[FINE_PORTA_DOWN] = CI_FIRST | CI_MEMORY | CI_NEGATE;
    t[EXTRA_FINE_PORTA_UP] = CI_FIRST | CI_MEMORY;
    t[EXTRA_FINE_PORTA_DOWN] = CI_FIRST | CI_MEMORY | CI_NEGATE;
    t[TONE_PORTA] = CI_FIRST | CI_LATER | CI_MEMORY;
    t[VIBRATO] = CI_FIRST | CI_LATER | CI_SPLIT_MEMORY;
    t[VIBRATO_SPEED] = CI_MEMORY;
    t[VIBRATO_WAVEFORM] = 0;  // a slot that VIBRATO and new notes read
    t[SET_VOLUME] = CI_FIRST;
    t[VOLUME_SLIDE_PLAIN] = CI_LATER | CI_SIGNED;
    t[VOLUME_SLIDE] = CI_LATER | CI_MEMORY | CI_SIGNED;
    t[FINE_VOLUME_SLIDE_PLAIN] = CI_FIRST | CI_SIGNED;
    t[FINE_VOLUME_UP] = CI_FIRST | CI_MEMORY;
    t[FINE_VOLUME_DOWN] = CI_FIRST | CI_MEMORY | CI_NEGATE;
    t[TREMOLO] = CI_LATER | CI_SPLIT_MEMORY;
    t[TREMOLO_SPEED] = 0;     // a slot, filled by TREMOLO's split memory
    t[TREMOLO_WAVEFORM] = 0;  // a slot that TREMOLO and new notes read
    t[NOTE_CUT] = CI_FIRST | CI_LATER;
    t[TREMOR] = CI_LATER | CI_MEMORY;
    t[SET_GLOBAL_VOLUME] = CI_FIRST;
    t[GLOBAL_VOLUME_SLIDE] = CI_LATER | CI_MEMORY | CI_SIGNED;
    t[SET_PANNING] = CI_FIRST;
    t[PANNING_SLIDE_PLAIN] = CI_LATER | CI_SIGNED;
    t[PANNING_SLIDE] = CI_LATER | CI_MEMORY | CI_SIGNED;
    t[POSITION_JUMP] = CI_FIRST;
    t[PATTERN_BREAK] = CI_FIRST;
    t[PATTERN_DELAY] = CI_FIRST;
    t[PATTERN_LOOP] = CI_FIRST;
    t[SET_SPEED] = CI_FIRST;
    t[SET_BPM] = CI_FIRST;
    t[SAMPLE_OFFSET] = CI_FIRST | CI_MEMORY;
    t[NOTE_DELAY] = CI_FIRST | CI_LATER;
    t[KEY_OFF] = CI_FIRST;
    t[SET_ENVELOPE_POSITION] = CI_FIRST;
    t[RETRIGGER] = CI_FIRST | CI_LATER;
    t[MULTI_RETRIGGER] = CI_FIRST | CI_LATER | CI_SPLIT_MEMORY;
    t[NOTE] = CI_FIRST | CI_MEMORY;
    return t;
}();

// Pitch stays far inside the range where the frequency is already pinned at
// its top or bottom, so endless slides cannot overflow it.
constexpr int32_t PITCH_LIMIT = 1 << 24;

void slide_pitch(ChannelState& c, int32_t delta) {
    c.pitch = std::clamp(c.pitch + delta, -PITCH_LIMIT, PITCH_LIMIT);
}

void set_volume(ChannelState& c, int32_t v) {
    c.volume = std::clamp(v, 0, MAX_VOLUME);
    c.volume_delta = 0;
}

void remember(ChannelState& c, uint8_t n, uint8_t a, uint8_t info) {
    if (info & CI_SPLIT_MEMORY) {
        if (a >> 4) c.effect_memory[n + 1] = a >> 4;
        if (a & 15) c.effect_memory[n] = a & 15;
    } else if (info & CI_MEMORY) {
        if (a) c.effect_memory[n] = a;
    } else {
        c.effect_memory[n] = a;
    }
}

bool has_volume_envelope(const uint8_t* m, const ChannelState& c) {
    return c.instrument != 0 && (m[c.instrument + INSTRUMENT_FLAGS] & INSTRUMENT_VOLUME_ENVELOPE);
}

// Moves the volume envelope to tick v: the point whose segment holds it, and
// the time within that segment.
void set_envelope_position(const uint8_t* m, ChannelState& c, int32_t v) {
    const uint8_t* e = m + c.instrument + INSTRUMENT_HEADER_SIZE;
    if (m[c.instrument + INSTRUMENT_FLAGS] & INSTRUMENT_SAMPLE_MAP) e += SAMPLE_MAP_SIZE;
    uint32_t last = e[ENVELOPE_LAST_POINT];
    uint32_t i = 0;
    int32_t pos = v;
    while (i < last) {
        ++i;
        pos -= read_u16(e + envelope_point(i) + ENVELOPE_POINT_TICKS);
        if (pos <= 0) break;
    }
    c.volume_envelope_index = i;
    c.volume_envelope_time =
        uint16_t(std::min(pos + int32_t(read_u16(e + envelope_point(i) + ENVELOPE_POINT_TICKS)), 0xFFFF));
}

void multi_retrigger(const uint8_t* m, ChannelState& c) {
    uint32_t interval = c.effect_memory[MULTI_RETRIGGER];
    uint8_t x = c.effect_memory[MULTI_RETRIGGER_VOLUME];
    if (++c.retrig_counter < interval) return;
    c.retrig_counter = 0;
    c.volume_delta = 0;
    int32_t v = c.volume;
    switch (x & 7) {
    case 0: break;
    case 6: v = (x & 8) ? v * 3 / 2 : v * 2 / 3; break;
    case 7: v = (x & 8) ? v * 2 : v / 2; break;
    default: {
        int32_t step = 1 << ((x & 7) - 1);
        v = std::max(v + ((x & 8) ? step : -step), 0);
    }
    }
    c.volume = std::min(v, MAX_VOLUME);
    if (c.voice_flags & VOICE_PLAYING) retrigger(c, m);
}

// The pitch commands: slides, tone portamento, arpeggio and vibrato. False
// when `n` is none of them.
bool pitch_command(PlayerState& p, ChannelState& c, uint8_t n, int32_t v, bool linear) {
    const uint32_t tick = p.tick;
    switch (n) {
    case ARPEGGIO: {
        uint32_t phase = tick % 3;
        if (phase == 0) break;
        int32_t semis = phase == 1 ? (v >> 4) : (v & 15);
        c.arpeggio_semitones = semis;
        if (linear) c.pitch_delta += 64 * semis;
        break;
    }
    case PORTA_UP:
    case PORTA_DOWN:
    case FINE_PORTA_UP:
    case FINE_PORTA_DOWN: slide_pitch(c, 4 * v); break;
    case EXTRA_FINE_PORTA_UP:
    case EXTRA_FINE_PORTA_DOWN: slide_pitch(c, v); break;
    case TONE_PORTA:
        if (c.row_start) {
            if (c.row_note != 0) {
                c.porta_target = pitch_to_period(p, 64 * (c.row_note - 1) + c.base_pitch);
                c.row_note = 0;
            }
        } else if (c.porta_target < c.pitch) {
            c.pitch = std::max(c.pitch - 4 * v, c.porta_target);
        } else {
            c.pitch = std::min(c.pitch + 4 * v, c.porta_target);
        }
        break;
    case VIBRATO: {
        uint32_t w = c.effect_memory[VIBRATO_WAVEFORM] & 3;
        c.pitch_delta -= (p.waveform_tables[w][c.vibrato_pos] * v) >> 3;
        if (tick != 0) c.vibrato_pos = uint8_t(c.vibrato_pos + 4 * c.effect_memory[VIBRATO_SPEED]);
        break;
    }
    default: return false;
    }
    return true;
}

// The volume and panning commands, the channel's and the global ones.
// False when `n` is none of them.
bool volume_command(PlayerState& p, ChannelState& c, uint8_t n, int32_t v) {
    const uint32_t tick = p.tick;
    switch (n) {
    case SET_VOLUME: set_volume(c, v); break;
    case VOLUME_SLIDE_PLAIN:
    case VOLUME_SLIDE:
    case FINE_VOLUME_SLIDE_PLAIN:
    case FINE_VOLUME_UP:
    case FINE_VOLUME_DOWN: set_volume(c, c.volume + v); break;
    case TREMOLO: {
        uint32_t w = c.effect_memory[TREMOLO_WAVEFORM] & 3;
        c.volume_delta = (p.waveform_tables[w][c.tremolo_pos] * v) >> 4;
        c.tremolo_pos = uint8_t(c.tremolo_pos + 4 * c.effect_memory[TREMOLO_SPEED]);
        break;
    }
    case NOTE_CUT:
        if (uint32_t(v) == tick) set_volume(c, 0);
        break;
    case TREMOR: {
        int32_t on = (v >> 4) + 1, off = (v & 15) + 1;
        c.volume_delta = (int32_t(tick) - 1) % (on + off) >= on ? -64 : 0;
        break;
    }
    case SET_GLOBAL_VOLUME: p.global_volume = v; break;
    case GLOBAL_VOLUME_SLIDE: p.global_volume = std::clamp(p.global_volume + v, 0, MAX_VOLUME); break;
    case SET_PANNING: c.panning = v; break;
    case PANNING_SLIDE_PLAIN:
    case PANNING_SLIDE: c.panning = std::clamp(c.panning + v, 0, 255); break;
    default: return false;
    }
    return true;
}

// The commands that move the song: jumps, breaks, delays, loops, speed and
// tempo. False when `n` is none of them.
bool flow_command(PlayerState& p, ChannelState& c, uint8_t n, int32_t v) {
    switch (n) {
    case POSITION_JUMP:
        p.jump_pending = 1;
        p.song_position.store(uint32_t(v), std::memory_order_relaxed);
        p.song_row.store(0, std::memory_order_relaxed);
        break;
    case PATTERN_BREAK:
        p.jump_pending = 1;
        p.song_position.store(p.song_position.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        p.song_row.store(uint32_t(v), std::memory_order_relaxed);
        break;
    case PATTERN_DELAY: p.extra_ticks = uint32_t(v) * p.header.speed; break;
    case PATTERN_LOOP:
        // Each channel keeps its own loop, as XM players do: loops in
        // two channels on one row, or nested across channels, end.
        if (v == 0) {
            c.loop_row = p.played_row;
        } else {
            if (c.loop_count <= 0) c.loop_count = v + 1;
            if (--c.loop_count != 0) {
                p.jump_pending = 1;
                p.song_row.store(c.loop_row, std::memory_order_relaxed);
            }
        }
        break;
    case SET_SPEED:
        if (v == 0) {
            p.jump_pending = 1;
            p.song_position.store(p.header.restart_position, std::memory_order_relaxed);
            p.song_row.store(0, std::memory_order_relaxed);
        } else {
            p.header.speed = uint32_t(v);
        }
        break;
    case SET_BPM: player_driver()->set_tick_rate(*player_device(), tick_rate_for_bpm(uint32_t(v))); break;
    default: return false;
    }
    return true;
}

// The commands of the note itself: sample offset, delay, key-off, envelope
// position, retriggers and the note. False when a note delay holds back the
// rest of the cell until a later tick.
bool note_command(PlayerState& p, uint8_t* m, ChannelState& c, uint8_t n, uint8_t a, int32_t v) {
    const uint32_t tick = p.tick;
    switch (n) {
    case SAMPLE_OFFSET: c.start_address += uint32_t(v) << (8 - c.sample_shift); break;
    case NOTE_DELAY:
        if (uint32_t(v) > tick) return false;
        if (uint32_t(v) == tick) c.row_start = 1;
        break;
    case KEY_OFF:
        if (c.voice_flags & (VOICE_PLAYING | VOICE_START)) {
            c.voice_flags &= uint8_t(~KEY_ON);
            if (!has_volume_envelope(m, c)) set_volume(c, 0);
        }
        break;
    case SET_ENVELOPE_POSITION:
        if ((c.voice_flags & (VOICE_PLAYING | VOICE_START)) && has_volume_envelope(m, c))
            set_envelope_position(m, c, v);
        break;
    case RETRIGGER:
        if (c.voice_flags & VOICE_PLAYING) {
            bool now = v == 0 ? tick == 0 : tick != 0 && tick % uint32_t(v) == 0;
            if (now) retrigger(c, m);
        }
        break;
    case MULTI_RETRIGGER: multi_retrigger(m, c); break;
    case NOTE: trigger_note(p, m, c, a); break;
    default: break;
    }
    return true;
}

}  // namespace

void run_commands(PlayerState& p, uint8_t* m) {
    const bool linear = (p.header.flags & LINEAR_FREQUENCIES) != 0;
    for (uint32_t ch = 0; ch < p.header.channel_count; ++ch) {
        ChannelState& c = p.channels[ch];
        c.pitch_delta = 0;
        for (uint32_t k = 0; k < c.cell_count; ++k) {
            uint8_t n = c.cell_types[k];
            if (n >= COMMAND_COUNT) continue;
            uint8_t a = c.cell_params[k];
            uint8_t info = COMMAND_INFO[n];
            if (c.row_start) {
                remember(c, n, a, info);
                if (!(info & CI_FIRST)) continue;
            } else if (!(info & CI_LATER)) {
                continue;
            }
            uint8_t mem = c.effect_memory[n];
            int32_t v = (info & CI_NEGATE) ? -int32_t(mem) : (info & CI_SIGNED) ? int32_t(int8_t(mem)) : mem;
            bool done =
                pitch_command(p, c, n, v, linear) || volume_command(p, c, n, v) || flow_command(p, c, n, v);
            if (!done && !note_command(p, m, c, n, a, v)) break;  // the rest waits for the delayed note
        }
        c.row_start = 0;
    }
}

}  // namespace sound
