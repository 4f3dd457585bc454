// The Gravis UltraSound / InterWave driver: probe and start-up, the volume
// and ramp tables, and the two phases of every tick.
//
// Every module channel is one card voice (channel i on voice
// channel_count - 1 - i) and the samples live in card memory, so a tick only
// programs voices. To keep the card from clicking a tick is split in two:
// gus_tick runs the replay and ramps the volumes of changing and stopping
// voices at once; gus_note_start, NOTE_START_DELAY ms later when those ramps
// have ended, stops, reprograms and starts voices. Programmed I/O only: no
// DMA channel, no card interrupt.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/ports.h"
#include "sound/gus_driver.h"
#include "sound/gus_driver_internal.h"
#include "sound/replay.h"
#include "sound/timer.h"

namespace sound {

namespace {

// Written by init and load_samples in the main program before the ticks are
// registered, read by the ticks (timer_set_callback orders the two).
GusDriverMemory* active_memory = nullptr;

// A delay after a reset write: 16 reads of the DRAM data port.
void gus_delay(const GusPorts& ports) {
    for (int i = 0; i < 16; ++i) ports.dram_read();
}

}  // namespace

// ---------------------------------------------------------------- ports

void GusPorts::voice(uint32_t v) const { platform::outb(voice_select, uint8_t(v)); }

void GusPorts::reg8(uint8_t r, uint8_t value) const {
    platform::outb(register_select, r);
    platform::outb(uint16_t(register_select + 2), value);
}

void GusPorts::reg16(uint8_t r, uint16_t value) const {
    platform::outb(register_select, r);
    platform::outw(uint16_t(register_select + 1), value);
}

uint8_t GusPorts::get8(uint8_t r) const {
    platform::outb(register_select, r);
    return platform::inb(uint16_t(register_select + 2));
}

uint16_t GusPorts::get16(uint8_t r) const {
    platform::outb(register_select, r);
    return platform::inw(uint16_t(register_select + 1));
}

void GusPorts::dram_address(uint32_t address) const {
    reg16(GUS_DRAM_LOW, uint16_t(address));
    reg8(GUS_DRAM_HIGH, uint8_t(address >> 16));
}

void GusPorts::dram_write(uint8_t value) const { platform::outb(uint16_t(register_select + 4), value); }
uint8_t GusPorts::dram_read() const { return platform::inb(uint16_t(register_select + 4)); }

void GusPorts::poke(uint32_t address, uint8_t value) const {
    dram_address(address);
    dram_write(value);
}

uint8_t GusPorts::peek(uint32_t address) const {
    dram_address(address);
    return dram_read();
}

void GusPorts::address(uint8_t high_register, uint32_t a) const {
    reg16(high_register, uint16_t(a >> 7));
    reg16(uint8_t(high_register + 1), uint16_t(a << 9));
}

// ---------------------------------------------------------------- memory

uint32_t gus_dram_banks(uint16_t base_port) {
    GusPorts ports = GusPorts::at(base_port);
    uint32_t banks = 0;
    for (uint32_t k = 0; k < GUS_BANKS; ++k) {
        uint32_t a = k * GUS_BANK_BYTES;
        ports.poke(a, 0xAA);
        ports.poke(a + 1, 0x55);
        if (ports.peek(a) != 0xAA) break;
        ++banks;
    }
    return banks;
}

uint32_t iw_usable_units(const uint8_t config[GUS_BANKS], const uint32_t found[GUS_BANKS]) {
    uint32_t units = 0;
    for (uint32_t b = 0; b < GUS_BANKS; ++b) {
        if (found[b] < config[b]) return units + found[b];
        units += config[b];
        bool more = false;
        for (uint32_t later = b + 1; later < GUS_BANKS; ++later) more = more || found[later] != 0;
        if (!more) break;
    }
    return units;
}

uint32_t iw_memory_config(GusDriverMemory& g) {
    GusPorts ports = GusPorts::of(g);
    uint32_t found[GUS_BANKS] = {};
    for (uint32_t b = 0; b < GUS_BANKS; ++b) {
        uint32_t bank = b * IW_BANK_BYTES;
        for (uint32_t c = 0; c < IW_BLOCKS_PER_BANK; ++c) {
            uint32_t a = bank + c * GUS_BANK_BYTES;
            uint8_t mark = uint8_t(0xAA + c);
            ports.poke(a, mark);
            ports.poke(a + 1, uint8_t(~mark));
            // A block that aliases the bank's start overwrites its marks.
            bool ok = ports.peek(bank) == 0xAA && ports.peek(bank + 1) == 0x55 && ports.peek(a) == mark &&
                      ports.peek(a + 1) == uint8_t(~mark);
            if (!ok) break;
            found[b] = c + 1;
        }
    }
    uint32_t best = 0, best_units = 0;
    for (uint32_t k = 0; k < IW_MEMORY_CONFIG_COUNT; ++k) {
        uint32_t units = iw_usable_units(IW_MEMORY_CONFIGS[k], found);
        if (units > best_units) {
            best = k;
            best_units = units;
        }
    }
    g.memory_units = best_units;
    return best;
}

uint32_t gus_usable_bytes(const GusDriverMemory& g) {
    return uint32_t(std::min<uint64_t>(uint64_t(g.memory_units) * GUS_BANK_BYTES, GUS_ADDRESS_REACH));
}

// ---------------------------------------------------------------- tables

void gus_build_volume_table(uint8_t table[GUS_VOLUME_TABLE_SIZE], uint32_t m) {
    // a is the linear gain in units of 2^-12; its logarithm in the card's
    // form is the exponent j + 4 (gain 2^(j - 12)) and the first 4 bits of
    // the mantissa (a × 2^(12 - j)) mod 4,096.
    for (uint32_t i = 0; i < GUS_VOLUME_TABLE_SIZE; ++i) {
        uint32_t a = i * m * 171 / 256 + 1;
        // a is at least 1; or-ing in bit 0 keeps its width and lets the
        // exponent never underflow for any reader of the arithmetic.
        uint32_t j = uint32_t(std::bit_width(a | 1u)) - 1;
        uint32_t mantissa = (j <= 12 ? a << (12 - j) : a >> (j - 12)) % 4096;
        uint32_t entry = ((j + 4) << 4) | (mantissa >> 8);
        // Master volumes above 23 would reach past the loudest bound.
        table[i] = uint8_t(std::min<uint32_t>(entry, 0xFF));
    }
}

void gus_build_ramp_table(uint8_t table[GUS_RAMP_TABLE_SIZE], uint32_t voices) {
    // A bound distance d is d × 16 steps of the 12-bit volume; at
    // 3 × d × n ÷ 256 steps per frame and 617,400 ÷ n frames per second the
    // ramp takes 4,096 ÷ (3 × 617,400) s, about 2.2 ms.
    for (uint32_t d = 0; d < GUS_RAMP_TABLE_SIZE; ++d) {
        table[d] = uint8_t(std::clamp<uint32_t>((3 * d * voices) >> 8, 1, 63));
    }
}

// ---------------------------------------------------------------- ticks

GusDriverMemory* gus_active_memory() { return active_memory; }

void gus_volume_ramp(const GusDriverMemory& g, uint8_t from, uint8_t to) {
    if (from == to) return;
    GusPorts ports = GusPorts::of(g);
    // Only the bound the ramp runs towards is set; the card ignores the other.
    if (to > from) {
        ports.reg8(GUS_RAMP_END, to);
        ports.reg8(GUS_RAMP_RATE, g.gus_ramp_table[to - from]);
        ports.reg8(GUS_RAMP_CONTROL, RAMP_UP);
    } else {
        ports.reg8(GUS_RAMP_START, to);
        ports.reg8(GUS_RAMP_RATE, g.gus_ramp_table[from - to]);
        ports.reg8(GUS_RAMP_CONTROL, RAMP_DOWN);
    }
}

namespace {

uint8_t volume_bound(const GusDriverMemory& g, uint32_t final_volume) {
    return g.gus_volume_table[std::min(final_volume, MAX_FINAL_VOLUME)];
}

uint32_t voice_of(const PlayerState& p, uint32_t channel) { return p.header.channel_count - 1 - channel; }

}  // namespace

void gus_tick() {
    timer_set_callback(&gus_note_start, NOTE_START_DELAY);
    replay_tick();
    PlayerState* p = player();
    GusDriverMemory* g = active_memory;
    if (!p || !g) return;
    GusPorts ports = GusPorts::of(*g);
    uint32_t count = std::min(p->header.channel_count, MAX_CHANNELS);
    for (uint32_t ch = 0; ch < count; ++ch) {
        const ChannelState& c = p->channels[ch];
        if (!(c.voice_flags & (VOICE_STOP | VOICE_PLAYING))) continue;
        ports.voice(voice_of(*p, ch));
        uint8_t to = (c.voice_flags & VOICE_STOP) ? GUS_SILENCE : volume_bound(*g, c.final_volume);
        gus_volume_ramp(*g, volume_bound(*g, c.prev_final_volume), to);
    }
}

void gus_note_start() {
    PlayerState* p = player();
    GusDriverMemory* g = active_memory;
    if (!p || !g) return;
    GusPorts ports = GusPorts::of(*g);
    uint32_t count = std::min(p->header.channel_count, MAX_CHANNELS);
    for (uint32_t ch = 0; ch < count; ++ch) {
        const ChannelState& c = p->channels[ch];
        uint8_t flags = c.voice_flags;
        if (!(flags & (VOICE_STOP | VOICE_PLAYING | VOICE_START))) continue;
        ports.voice(voice_of(*p, ch));
        if (flags & VOICE_STOP) {
            ports.reg8(GUS_VOICE_CONTROL, VOICE_HALT);
            if (!(flags & VOICE_START)) continue;
        }
        ports.reg16(GUS_FREQUENCY, uint16_t(c.pitch_step));
        // Pan positions 0 (left) .. 15 (right); a final panning of 256 (the
        // top of a panning envelope) is full right too.
        ports.reg8(GUS_PAN, uint8_t(std::min<uint32_t>(c.final_panning, 255) >> 4));
        if (!(flags & VOICE_START)) continue;
        uint8_t mode = c.sample_flags & VOICE_MODE_BITS;
        // A loop of no length plays as no loop: the card would stand at its
        // start and hold one frame.
        if (c.loop_start_address >= c.loop_end_address) mode &= uint8_t(~(SAMPLE_LOOP | SAMPLE_PINGPONG));
        // A sample offset beyond the end starts at the end: a looping sample
        // then goes on at its loop, any other stops at once.
        uint32_t start = std::min(c.start_address, c.loop_end_address);
        ports.reg8(GUS_RAMP_CONTROL, VOICE_HALT);
        ports.address(GUS_LOOP_START, c.loop_start_address);
        ports.address(GUS_LOOP_END, c.loop_end_address);
        ports.reg16(GUS_VOLUME, GUS_SILENCE_VOLUME);
        ports.address(GUS_POSITION, start);
        gus_volume_ramp(*g, GUS_SILENCE, volume_bound(*g, c.final_volume));
        ports.reg8(GUS_VOICE_CONTROL, mode);
    }
}

// ---------------------------------------------------------------- operations

namespace {

int gus_probe(DeviceRecord& d) {
    uint16_t base = uint16_t(d.base_port);
    GusPorts ports = GusPorts::at(base);
    platform::outb(uint16_t(base + GUS_MIX_CONTROL), MIX_LINE_OUT_OFF);
    ports.reg8(GUS_RESET, 0);
    gus_delay(ports);
    ports.reg8(GUS_RESET, 1);
    gus_delay(ports);
    if (gus_dram_banks(base) == 0) return 0;
    ports.reg8(GUS_DMA_CONTROL, 0);
    ports.reg8(GUS_TIMER_CONTROL, 0);
    ports.reg8(GUS_SAMPLING_CONTROL, 0);
    // Reading the status registers clears what is pending.
    platform::inb(uint16_t(base + GUS_IRQ_STATUS));
    ports.get8(GUS_DMA_CONTROL);
    ports.get8(GUS_SAMPLING_CONTROL);
    ports.get8(GUS_VOICE_IRQ_STATUS);
    d.driver_memory_size = GUS_DRIVER_MEMORY;
    return 1;
}

void gus_init(DeviceRecord& d, const platform::LowBlock&) {
    GusDriverMemory& g = gus_memory(d);
    uint16_t base = uint16_t(d.base_port);
    g.voice_select_port = uint16_t(base + GUS_VOICE_SELECT);
    g.register_select_port = uint16_t(base + GUS_REGISTER_SELECT);
    GusPorts ports = GusPorts::of(g);
    bool iw = gus_is_interwave(d);
    if (!iw) {
        g.memory_units = gus_dram_banks(base);
        ports.reg8(GUS_ACTIVE_VOICES, uint8_t(ACTIVE_VOICES_FIXED | (GUS_MAX_VOICES - 1)));
    } else {
        ports.reg8(IW_GLOBAL_MODE, 1);  // enhanced mode
        g.iw_memory_config = ports.get16(IW_MEMORY_CONFIG) & 0xFFF0;
        ports.reg16(IW_MEMORY_CONFIG, uint16_t(g.iw_memory_config | IW_MEMORY_PROBE_CONFIG));
        // Low bits 01: every DRAM access moves the address on.
        ports.reg8(IW_MEMORY_CONTROL, uint8_t((ports.get8(IW_MEMORY_CONTROL) & 0xFC) + 1));
        uint32_t config = iw_memory_config(g);
        ports.reg16(IW_MEMORY_CONFIG, uint16_t(g.iw_memory_config | config));
    }
    // Stopped voices rest at address 0 and still put out what is there at
    // the silence volume: the memory test's marks go, so that they are
    // silent rather than a small offset (on the InterWave all 32 voices).
    for (uint32_t a = 0; a < GUS_RESERVED_BYTES; ++a) ports.poke(a, 0);
    for (int v = int(GUS_MAX_VOICES) - 1; v >= 0; --v) {
        ports.voice(uint32_t(v));
        ports.reg8(GUS_VOICE_CONTROL, VOICE_HALT);
        ports.reg8(GUS_RAMP_CONTROL, VOICE_HALT);
        ports.reg16(GUS_VOLUME, GUS_SILENCE_VOLUME);
        if (iw) {
            ports.reg8(IW_VOICE_MODE, 0);  // the voice takes part in enhanced mode
            ports.reg8(IW_EFFECTS_VOLUME, 0);
            // A 16-bit write at the 8-bit data port: the port after it gets 0 too.
            for (uint8_t r : {IW_EFFECTS_ACCUMULATOR, IW_EFFECTS_FINAL}) {
                platform::outb(g.register_select_port, r);
                platform::outw(uint16_t(base + GUS_DATA8), 0);
            }
        }
    }
    ports.reg8(GUS_RESET, RESET_RUN_ALL);
    platform::outb(uint16_t(base + GUS_MIX_CONTROL), 0);
    active_memory = &g;
}

void gus_shutdown(DeviceRecord& d) {
    // The voices go on; the line output is off. The ticks are done.
    timer_set_callback(&gus_tick, 0);
    timer_set_callback(&gus_note_start, 0);
    platform::outb(uint16_t(d.base_port + GUS_MIX_CONTROL), MIX_LINE_OUT_OFF);
}

void gus_set_master_volume(DeviceRecord& d, uint32_t m) {
    gus_build_volume_table(gus_memory(d).gus_volume_table, m);
}

void gus_load_samples(DeviceRecord& d, PlayerState& p) {
    GusDriverMemory& g = gus_memory(d);
    GusPorts ports = GusPorts::of(g);
    bool iw = gus_is_interwave(d);
    // The InterWave in enhanced mode runs every voice at 44,100 Hz, the
    // rate of 14 GF1 voices; the GF1 runs as many as there are channels.
    uint32_t n = GUS_MIN_VOICES;
    if (!iw) {
        n = std::clamp(p.header.channel_count, GUS_MIN_VOICES, GUS_MAX_VOICES);
        ports.reg8(GUS_ACTIVE_VOICES, uint8_t(ACTIVE_VOICES_FIXED | (n - 1)));
    }
    p.pitch_scale = n * GUS_PITCH_PER_VOICE;
    gus_build_ramp_table(g.gus_ramp_table, n);
    uint8_t* m = player_module();
    if (!iw) {
        if (gus_place_samples(g, p, m)) {
            gus_upload_placed(g, p, m);
        } else {
            gus_reduce_samples(g, p, m, GUS_RESERVED_BYTES);
        }
    } else if (!iw_upload_samples(g, p, m)) {
        gus_reduce_samples(g, p, m, 0);
    }
    active_memory = &g;
}

void gus_set_tick_rate(DeviceRecord&, uint32_t rate) { timer_set_callback(&gus_tick, rate); }

}  // namespace

const SoundDriver gus_driver = {
    &gus_probe, &gus_init, &gus_shutdown, &gus_set_master_volume, &gus_load_samples, &gus_set_tick_rate,
};

}  // namespace sound
