// A bare board for the sound card tests: port bus, interrupt controllers,
// DMA, 1 MiB of memory, a Sound Blaster and its output, stepped from one
// card event to the next; plus the register sequences a driver sends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/machine/audio_out.h"
#include "platform/machine/dma.h"
#include "platform/machine/pic.h"
#include "platform/machine/port_bus.h"
#include "platform/machine/sound_blaster.h"

namespace sbtest {

using namespace platform;

constexpr uint64_t NS_PER_S = 1'000'000'000;
constexpr uint32_t RING_BYTES = 65536;
// The 128 KiB conventional block the driver is given, and the 64 KiB
// boundary inside it where the ring goes.
constexpr uint32_t BLOCK_ADDRESS = 0x2A310;
constexpr uint32_t RING_ADDRESS = 0x30000;
constexpr uint8_t OUTPUT_STEREO = 0x01;
constexpr uint8_t OUTPUT_16BIT = 0x02;

// What the driver learns in its probe.
struct Probe {
    int dsp_type = 0;
    uint32_t rate = 0;
    uint8_t flags = 0;
};

class Rig {
public:
    explicit Rig(const SoundBlasterSettings& s, bool card_present = true)
        : memory(1u << 20),
          dma(memory.data(), memory.size()),
          blaster(pic, dma, out, s),
          s_(s),
          port_base(s.base) {
        pic.attach(bus);
        pic.reset();
        dma.attach(bus);
        dma.reset();
        if (card_present) blaster.attach(bus);
        blaster.reset();
    }

    std::vector<uint8_t> memory;
    PortBus bus;
    Pic pic;
    Dma dma;
    AudioOut out;
    SoundBlaster blaster;
    uint64_t now = 0;

    // The card's interrupts as the program saw them.
    std::vector<uint64_t> irq_times;
    // Replaces the driver's handler (nullptr: the driver's own).
    std::function<void()> handler;
    uint32_t irq_count = 0;

    uint8_t in(uint16_t port) { return bus.read(port); }
    void put(uint16_t port, uint8_t value) { bus.write(port, value); }
    uint16_t base() const { return port_base; }

    // Moves virtual time to `t`, stopping at every card event (and at
    // every `step_ns` when given) to take the interrupts, as the machine does.
    void run_to(uint64_t t, uint64_t step_ns = 0) {
        for (;;) {
            uint64_t next = std::min(t, blaster.next_event());
            if (step_ns) next = std::min(next, now + step_ns);
            next = std::max(next, now);
            dma.advance(next);
            blaster.advance(next);
            now = next;
            deliver();
            if (now >= t) break;
        }
    }
    void run_for(uint64_t ns, uint64_t step_ns = 0) { run_to(now + ns, step_ns); }

    void deliver() {
        for (int irq; (irq = pic.deliverable()) >= 0;) {
            pic.acknowledge(irq);
            if (irq == blaster.pic_line()) {
                irq_times.push_back(now);
                if (handler) {
                    handler();
                } else {
                    sb_interrupt();
                }
            } else {
                eoi(irq);
            }
        }
    }

    void eoi(int irq) {
        if (irq > 7) put(Pic::SLAVE_COMMAND, Pic::EOI_NONSPECIFIC);
        put(Pic::MASTER_COMMAND, Pic::EOI_NONSPECIFIC);
    }

    std::vector<AudioFrame> take_frames() {
        std::vector<AudioFrame> frames;
        for (AudioRun run; out.take(run);) frames.insert(frames.end(), run.frames.begin(), run.frames.end());
        return frames;
    }

    // ---- The driver's register sequences ---------------------------------

    int status_polls = 0;  // reads of a status port by the last wait

    uint8_t dsp_reset() {
        put(uint16_t(base() + 0x06), 1);
        put(uint16_t(base() + 0x06), 0);
        uint8_t status = 0;
        for (status_polls = 1; status_polls <= 100000; ++status_polls) {
            status = in(uint16_t(base() + 0x0E));
            if (status & 0x80) return in(uint16_t(base() + 0x0A));
        }
        return status;
    }

    // The waits have a limit here so that a broken model fails the test
    // instead of hanging it.
    bool dsp_write(uint8_t b) {
        for (status_polls = 1; status_polls <= 1000; ++status_polls) {
            if (!(in(uint16_t(base() + 0x0C)) & 0x80)) {
                put(uint16_t(base() + 0x0C), b);
                return true;
            }
        }
        return false;
    }
    int dsp_read() {
        for (status_polls = 1; status_polls <= 1000; ++status_polls) {
            if (in(uint16_t(base() + 0x0E)) & 0x80) return in(uint16_t(base() + 0x0A));
        }
        return -1;
    }

    // Returns false when the reset handshake fails.
    bool probe() {
        if (dsp_reset() != 0xAA) return false;
        dsp_write(0xE1);
        int major = dsp_read();
        int minor = dsp_read();
        p.dsp_type = major + (major * 256 + minor > 0x200 ? 1 : 0);
        p.rate = (p.dsp_type > 2 && p.dsp_type != 4) ? 44100 : 22050;
        p.flags = 0;
        if (p.dsp_type >= 4) p.flags |= OUTPUT_STEREO;
        if (p.dsp_type >= 5 && s_.high_dma >= 5) p.flags |= OUTPUT_16BIT;
        return true;
    }

    void dsp_set_rate() {
        bool stereo = p.flags & OUTPUT_STEREO;
        if (p.dsp_type < 5) {
            uint32_t c = stereo ? p.rate * 2 : p.rate;
            uint32_t t = 1000000 / c + 1;
            dsp_write(0x40);
            dsp_write(uint8_t(256 - t));
            p.rate = 1000000 / (stereo ? t * 2 : t);
        } else {
            dsp_write(0x41);
            dsp_write(uint8_t(p.rate >> 8));
            dsp_write(uint8_t(p.rate));
        }
    }

    // Ring, rate, SB Pro mixer, DMA, IRQ and the DSP start, as the driver's
    // init does them; the ring is filled with 0x80 and then by `fill`.
    // Without `speaker` the D1h is left out.
    void init(const std::function<void(uint8_t* ring)>& fill = {}, bool speaker = true) {
        page = uint8_t(RING_ADDRESS >> 16);
        std::fill_n(memory.data() + RING_ADDRESS, RING_BYTES, uint8_t(0x80));
        if (fill) fill(memory.data() + RING_ADDRESS);
        dsp_set_rate();
        bool stereo = p.flags & OUTPUT_STEREO;
        bool sixteen = p.flags & OUTPUT_16BIT;
        if (p.dsp_type == 4) {
            put(uint16_t(base() + 4), 0x0E);
            uint8_t v = in(uint16_t(base() + 5));
            put(uint16_t(base() + 4), 0x0E);
            put(uint16_t(base() + 5), uint8_t((v & 0xDD) | (stereo ? 0x22 : 0)));
        }
        if (!sixteen) {
            uint8_t d = uint8_t(s_.dma);
            put(0x0A, d | 4);
            put(0x0C, 0);
            put(0x0B, uint8_t(0x58 + d));
            put(uint16_t(d * 2), 0);
            put(uint16_t(d * 2), 0);
            put(uint16_t(d * 2 + 1), 0xFF);
            put(uint16_t(d * 2 + 1), 0xFF);
            put(Dma::PAGE_PORT[d], page);
            put(0x0A, d);
        } else {
            uint8_t h = uint8_t(s_.high_dma), k = h & 3;
            put(0xD4, h);
            put(0xD8, 0);
            put(0xD6, uint8_t(0x58 + k));
            put(uint16_t(0xC0 + 4 * k), 0);
            put(uint16_t(0xC0 + 4 * k), uint8_t((page & 1) << 7));
            put(uint16_t(0xC2 + 4 * k), 0xFF);
            put(uint16_t(0xC2 + 4 * k), 0x7F);
            put(Dma::PAGE_PORT[h], page);
            put(0xD4, k);
        }
        irq_count = 0;
        pic.set_masked(blaster.pic_line(), false);
        if (speaker) dsp_write(0xD1);
        switch (p.dsp_type) {
        case 1:
            for (uint8_t b : {0x14, 0xFF, 0xFF}) dsp_write(b);
            break;
        case 2:
            for (uint8_t b : {0x48, 0xFF, 0xFF, 0x1C}) dsp_write(b);
            break;
        case 3:
        case 4:
            for (uint8_t b : {0x48, 0xFF, 0xFF, 0x90}) dsp_write(b);
            break;
        default:
            dsp_write(sixteen ? 0xB6 : 0xC6);
            dsp_write(stereo ? 0x20 : 0x00);
            dsp_write(0xFF);
            dsp_write(sixteen ? 0x7F : 0xFF);
            break;
        }
        put(Pic::MASTER_COMMAND, Pic::EOI_NONSPECIFIC);
    }

    void sb_interrupt() {
        bool sixteen = p.flags & OUTPUT_16BIT;
        if (p.dsp_type <= 1) {
            for (uint8_t b : {0x14, 0xFF, 0xFF}) dsp_write(b);
        }
        in(uint16_t(base() + (sixteen ? 0x0F : 0x0E)));
        irq_count += sixteen ? 0x4000 : 0x8000;
        eoi(blaster.pic_line());
    }

    uint32_t dma_play_position() {
        bool sixteen = p.flags & OUTPUT_16BIT;
        uint16_t address_port;
        if (sixteen) {
            put(0xD8, 0);
            address_port = uint16_t(0xC0 + 4 * (s_.high_dma & 3));
        } else {
            put(0x0C, 0);
            address_port = uint16_t(s_.dma * 2);
        }
        uint8_t lo = in(address_port);
        uint8_t hi = in(address_port);
        if (lo == 0xFF) {
            lo = in(address_port);
            hi = in(address_port);
        }
        uint32_t a = uint32_t(lo | hi << 8) & (sixteen ? 0x7FFF : 0xFFFF);
        uint32_t position = (a >> 1) + irq_count;
        return (p.flags & OUTPUT_STEREO) ? position : position * 2;
    }

    Probe p;
    uint8_t page = 0;

private:
    SoundBlasterSettings s_;

public:
    // The base port the driver talks to (its BLASTER A value).
    uint16_t port_base;
};

inline SoundBlasterSettings card(DspGeneration g, int high_dma = 5) {
    SoundBlasterSettings s;
    s.base = 0x220;
    s.irq = 5;
    s.dma = 1;
    s.high_dma = high_dma;
    s.generation = g;
    return s;
}

}  // namespace sbtest
