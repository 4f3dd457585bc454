// A GF1 / InterWave card on a bare port bus, driven with the register
// sequences its driver uses, and the output collected frame by frame.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/machine/audio_out.h"
#include "platform/machine/gus.h"
#include "platform/machine/pic.h"
#include "platform/machine/port_bus.h"
#include "tests/sound/strongest_frequency.h"

namespace gus_test {

using sound_test::zero_crossing_hz;

using platform::AudioFrame;
using platform::Gus;
using platform::GusChip;
using platform::GusSettings;

// The voices' arithmetic is pinned at a line level of unity (16 sixteenths);
// the board's own level has a test of its own.
inline GusSettings gf1(uint32_t dram_kib = 1024) {
    GusSettings s;
    s.dram_kib = dram_kib;
    s.line_out_sixteenths = 16;
    return s;
}

inline GusSettings interwave(uint32_t dram_kib = 1024) {
    GusSettings s = gf1(dram_kib);
    s.chip = GusChip::InterWave;
    return s;
}

// The register pair of a sample address with a 9-bit fraction.
constexpr uint16_t address_high(uint32_t address) { return uint16_t(address >> 7); }
constexpr uint16_t address_low(uint32_t address, uint32_t fraction = 0) {
    return uint16_t((address << 9 | fraction) & 0xFFFF);
}

struct Card {
    platform::PortBus bus;
    platform::Pic pic;
    platform::AudioOut audio;
    Gus gus;
    uint16_t base;
    uint64_t now_ns = 0;
    std::vector<AudioFrame> frames;  // everything put out since the last take()

    explicit Card(const GusSettings& s) : gus(pic, audio, s), base(s.base_port) {
        pic.reset();
        gus.attach(bus);
    }

    // Port access as the driver does it: a 16-bit write is two byte writes.
    void out8(uint16_t offset, uint8_t v) { bus.write(uint16_t(base + offset), v); }
    void out16(uint16_t offset, uint16_t v) {
        out8(offset, uint8_t(v));
        out8(uint16_t(offset + 1), uint8_t(v >> 8));
    }
    uint8_t in8(uint16_t offset) { return bus.read(uint16_t(base + offset)); }

    void select(int voice) { out8(Gus::VOICE_SELECT, uint8_t(voice)); }
    void reg8(uint8_t r, uint8_t v) {
        out8(Gus::REGISTER_SELECT, r);
        out8(Gus::DATA_HIGH, v);
    }
    void reg16(uint8_t r, uint16_t v) {
        out8(Gus::REGISTER_SELECT, r);
        out16(Gus::DATA_LOW, v);
    }
    uint8_t get8(uint8_t r) {
        out8(Gus::REGISTER_SELECT, r);
        return in8(Gus::DATA_HIGH);
    }
    uint16_t get16(uint8_t r) {
        out8(Gus::REGISTER_SELECT, r);
        uint8_t lo = in8(Gus::DATA_LOW);
        return uint16_t(lo | in8(Gus::DATA_HIGH) << 8);
    }

    void dram_address(uint32_t a) {
        reg16(Gus::DRAM_ADDRESS_LOW, uint16_t(a));
        reg8(Gus::DRAM_ADDRESS_HIGH, uint8_t(a >> 16));
    }
    void poke(uint32_t a, uint8_t v) {
        dram_address(a);
        out8(Gus::DRAM_DATA, v);
    }
    uint8_t peek(uint32_t a) {
        dram_address(a);
        return in8(Gus::DRAM_DATA);
    }
    void load8(uint32_t a, const std::vector<int8_t>& data) {
        for (size_t i = 0; i < data.size(); ++i) poke(uint32_t(a + i), uint8_t(data[i]));
    }
    void load16(uint32_t byte_address, const std::vector<int16_t>& data) {
        for (size_t i = 0; i < data.size(); ++i) {
            poke(uint32_t(byte_address + 2 * i), uint8_t(data[i]));
            poke(uint32_t(byte_address + 2 * i + 1), uint8_t(uint16_t(data[i]) >> 8));
        }
    }

    // The probe's reset: register 0x4C to 0, then 1, each followed by a delay
    // of 16 reads of the DRAM data port.
    void reset_pulse() {
        out8(Gus::MIX_CONTROL, Gus::MIX_LINE_OUT_OFF);
        reg8(Gus::RESET, 0);
        for (int i = 0; i < 16; ++i) in8(Gus::DRAM_DATA);
        reg8(Gus::RESET, Gus::RESET_RUN);
        for (int i = 0; i < 16; ++i) in8(Gus::DRAM_DATA);
    }

    // The driver's bank count: 0xAA and 0x55 at the start of each 256 KB
    // bank, stopping at the first bank that does not keep the 0xAA.
    int dram_banks() {
        int banks = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            poke(k * Gus::BANK_BYTES, 0xAA);
            poke(k * Gus::BANK_BYTES + 1, 0x55);
            if (peek(k * Gus::BANK_BYTES) != 0xAA) break;
            ++banks;
        }
        return banks;
    }

    // Every voice stopped at a near-silent volume; the InterWave also clears
    // its voice mode and effect registers. Then the DAC and line output on.
    void init_voices() {
        for (int v = 31; v >= 0; --v) {
            select(v);
            reg8(0x00, 3);
            reg8(0x0D, 3);
            reg16(0x09, 0x4000);
            if (gus.interwave()) {
                reg8(0x15, 0);
                reg8(0x14, 0);
                for (uint8_t r : {uint8_t(0x16), uint8_t(0x1D)}) {
                    out8(Gus::REGISTER_SELECT, r);
                    out16(Gus::DATA_HIGH, 0);  // the 16-bit write lands on 0x105 and 0x106
                }
            }
        }
        reg8(Gus::RESET, Gus::RESET_RUN | Gus::RESET_DAC_ENABLE | Gus::RESET_IRQ_ENABLE);
        out8(Gus::MIX_CONTROL, 0);
    }

    // Stopped voices keep sounding the sample at their position (0) at the
    // near-silent volume of init; the tests clear the probe's bytes there so
    // that levels come out exact.
    void clear_address_0() {
        for (uint32_t a = 0; a < 4; ++a) poke(a, 0);
    }

    void init_gf1(int active_voices = 14) {
        reset_pulse();
        reg8(Gus::ACTIVE_VOICES, uint8_t(0xC0 | (active_voices - 1)));
        init_voices();
        clear_address_0();
    }

    // Enhanced mode and the probing configuration (each bank a 4 MB window),
    // auto-increment on; returns the configuration chosen and its bytes.
    struct MemoryChoice {
        int config;
        uint32_t bytes;
    };
    MemoryChoice init_interwave() {
        reset_pulse();
        reg8(Gus::GLOBAL_MODE, Gus::ENHANCED_MODE);
        uint16_t kept = get16(Gus::MEMORY_CONFIG) & 0xFFF0;
        reg16(Gus::MEMORY_CONFIG, kept | 0x0C);
        reg8(Gus::MEMORY_CONTROL, uint8_t((get8(Gus::MEMORY_CONTROL) & 0xFC) + 1));
        MemoryChoice choice = memory_config();
        reg16(Gus::MEMORY_CONFIG, uint16_t(kept | choice.config));
        init_voices();
        clear_address_0();
        return choice;
    }

    // The driver's search: count the 256 KB blocks that answer in each 4 MB
    // bank, then take the configuration that reaches the most memory.
    MemoryChoice memory_config() {
        uint32_t count[4] = {};
        for (uint32_t b = 0; b < 4; ++b) {
            uint32_t bank = b * Gus::INTERWAVE_BANK_WINDOW;
            for (uint32_t c = 0; c < 16; ++c) {
                uint32_t a = bank + c * Gus::BANK_BYTES;
                poke(a, uint8_t(0xAA + c));
                poke(a + 1, uint8_t(~(0xAA + c)));
                bool ok = peek(bank) == 0xAA && peek(bank + 1) == 0x55 && peek(a) == uint8_t(0xAA + c) &&
                          peek(a + 1) == uint8_t(~(0xAA + c));
                if (!ok) break;
                count[b] = c + 1;
            }
        }
        MemoryChoice best{0, 0};
        for (int k = 0; k < 12; ++k) {
            const auto& sizes = platform::INTERWAVE_MEMORY_CONFIGS[size_t(k)];
            uint32_t units = 0;
            for (int b = 0; b < 4; ++b) {
                if (count[b] < sizes[b]) {
                    units += count[b];
                    break;
                }
                units += sizes[b];
                bool later = false;
                for (int l = b + 1; l < 4; ++l) later |= count[l] != 0;
                if (!later) break;
            }
            if (units * Gus::BANK_BYTES > best.bytes) best = {k, units * Gus::BANK_BYTES};
        }
        return best;
    }

    // A voice started as the driver starts a note: ramp stopped, loop bounds,
    // position, then the voice control bits. Addresses are in samples (for
    // 16-bit data on the GF1, in its bank-and-word form).
    struct Note {
        uint32_t start = 0;
        uint32_t loop_start = 0;
        uint32_t loop_end = 0;
        uint16_t frequency = 1024;
        uint8_t flags = 0;         // 0x04 16-bit, 0x08 loop, 0x10 bidirectional
        uint16_t volume = 0xFFF0;  // register form: 12 bits in 15-4
        uint8_t pan = 0;
    };
    void start(int voice, const Note& n) {
        select(voice);
        reg8(0x0D, 3);
        reg16(0x02, address_high(n.loop_start));
        reg16(0x03, address_low(n.loop_start));
        reg16(0x04, address_high(n.loop_end));
        reg16(0x05, address_low(n.loop_end));
        reg16(0x09, n.volume);
        reg16(0x0A, address_high(n.start));
        reg16(0x0B, address_low(n.start));
        reg16(0x01, n.frequency);
        reg8(0x0C, n.pan);
        reg8(0x00, n.flags & 0x1C);
    }

    // Moves virtual time on until exactly `n` more frames have come out.
    const std::vector<AudioFrame>& run(uint64_t n) {
        uint64_t target = gus.frames_rendered() + n;
        for (;;) {
            uint64_t left = target - gus.frames_rendered();
            if (left == 0) break;
            if (left > 1) {
                now_ns += uint64_t(double(left - 1) * 1e9 / gus.output_rate());
            } else {
                now_ns += 1000;
            }
            gus.advance(now_ns);
        }
        collect();
        return frames;
    }
    void run_ns(uint64_t ns) {
        now_ns += ns;
        gus.advance(now_ns);
        collect();
    }
    void collect() {
        platform::AudioRun r;
        while (audio.take(r)) frames.insert(frames.end(), r.frames.begin(), r.frames.end());
    }
    std::vector<AudioFrame> take() {
        collect();
        std::vector<AudioFrame> out;
        out.swap(frames);
        return out;
    }
};

inline std::vector<int16_t> left_of(const std::vector<AudioFrame>& f) {
    std::vector<int16_t> out;
    for (auto x : f) out.push_back(x.left);
    return out;
}

inline int peak(const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t x : s) p = std::max(p, std::abs(int(x)));
    return p;
}

// One period of a sine over `period` frames, `periods` times, with the
// first frame repeated after the end (what the card reads past a loop end).
inline std::vector<int16_t> sine16(int period, int periods, double amplitude = 30000) {
    std::vector<int16_t> s;
    for (int i = 0; i <= period * periods; ++i) {
        s.push_back(int16_t(std::lrint(amplitude * std::sin(2 * M_PI * i / period))));
    }
    return s;
}

}  // namespace gus_test
