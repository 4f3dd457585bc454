// The Sound Blaster driver: BLASTER parsing, the DSP protocol, probe, rate,
// init with the DMA ring and the interrupt, the interrupt handler, the play
// position, shutdown.
//
// Facts from the cards' programming documentation it relies on:
// - Ports from the base: +0x04/+0x05 mixer index and data, +0x06 reset,
//   +0x0A read data, +0x0C write (bit 7 of a read: busy), +0x0E read
//   status (bit 7: data waiting; reading it acknowledges an 8-bit
//   interrupt), +0x0F acknowledges a 16-bit interrupt.
// - A reset is 1 then 0 at +0x06; the DSP then answers 0xAA. E1h answers
//   the major and the minor version.
// - The time constant (40h) is 256 − 1,000,000 ÷ byte rate; a 4.x DSP takes
//   the rate in Hz (41h, high byte first).
// - 8237 DMA: channels 0-3 at ports 0x00-0x0F (address and count at 2c and
//   2c + 1), channels 4-7 at 0xC0-0xDF (4k and 4k + 2 for channel 4 + k,
//   counting words); mask, mode and flip-flop at 0x0A, 0x0B, 0x0C and 0xD4,
//   0xD6, 0xD8; page registers 0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89,
//   0x8A. Mode 0x58 + channel: single transfer, auto-initialise, read from
//   memory.
#include "sound/sb_driver.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "platform/irq.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "sound/replay.h"

namespace sound {

namespace {

constexpr uint16_t DSP_MIXER_ADDRESS = 0x04;
constexpr uint16_t DSP_MIXER_DATA = 0x05;
constexpr uint16_t DSP_RESET = 0x06;
constexpr uint16_t DSP_READ_DATA = 0x0A;
constexpr uint16_t DSP_WRITE = 0x0C;
constexpr uint16_t DSP_READ_STATUS = 0x0E;
constexpr uint16_t DSP_ACK16 = 0x0F;
constexpr uint8_t DSP_STATUS_BIT = 0x80;
// Reads of the reset port between the two writes of a reset (about 3 µs).
constexpr int DSP_RESET_DELAY = 255;

constexpr uint8_t CMD_SINGLE_CYCLE_8 = 0x14;
constexpr uint8_t CMD_AUTO_INIT_8 = 0x1C;
constexpr uint8_t CMD_TIME_CONSTANT = 0x40;
constexpr uint8_t CMD_OUTPUT_RATE = 0x41;
constexpr uint8_t CMD_BLOCK_SIZE = 0x48;
constexpr uint8_t CMD_HIGH_SPEED_AUTO_8 = 0x90;
constexpr uint8_t CMD_AUTO_16 = 0xB6;
constexpr uint8_t CMD_AUTO_8 = 0xC6;
constexpr uint8_t CMD_SPEAKER_ON = 0xD1;
constexpr uint8_t CMD_SPEAKER_OFF = 0xD3;
constexpr uint8_t CMD_VERSION = 0xE1;
constexpr uint8_t MODE_STEREO = 0x20;  // unsigned data in every form

// The SB Pro mixer's output register: bit 1 stereo, bit 5 filter bypassed.
constexpr uint8_t MIXER_OUTPUT = 0x0E;
constexpr uint8_t MIXER_OUTPUT_KEEP = 0xDD;
constexpr uint8_t MIXER_OUTPUT_STEREO = 0x22;

constexpr uint16_t DMA1_MASK = 0x0A, DMA1_MODE = 0x0B, DMA1_FLIP_FLOP = 0x0C;
constexpr uint16_t DMA2_MASK = 0xD4, DMA2_MODE = 0xD6, DMA2_FLIP_FLOP = 0xD8;
constexpr uint16_t DMA2_ADDRESS = 0xC0, DMA2_COUNT = 0xC2;
constexpr uint8_t DMA_MASK_SET = 0x04;
constexpr uint8_t DMA_MODE_PLAYBACK = 0x58;
constexpr uint16_t DMA_PAGE_PORTS[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

constexpr uint16_t PIC_MASTER = 0x20, PIC_SLAVE = 0xA0;
constexpr uint8_t PIC_EOI = 0x20;
constexpr uint8_t CASCADE_IRQ = 2, CASCADE_TARGET = 9;

constexpr uint32_t DEFAULT_RATE = 22'050;
constexpr uint32_t HIGH_RATE = 44'100;
constexpr uint32_t TIME_CONSTANT_CLOCK = 1'000'000;

// The card init started. The handlers find it here; written only before
// the interrupt and the timer callback are installed and after they are gone.
std::atomic<SbMemory*> active{nullptr};
platform::IrqHandler saved_handler = nullptr;
uint32_t saved_real_mode_vector = 0;

uint16_t base_of(const DeviceRecord& d) { return uint16_t(d.base_port); }
bool sixteen_bit(const SbMemory& m) { return m.record.output_flags & OUTPUT_16BIT; }
bool stereo(const SbMemory& m) { return m.record.output_flags & OUTPUT_STEREO; }

// The IRQ count advances by one ring of frames per interrupt, in the
// position's units: frames ÷ 2 for 8-bit output (the address is shifted
// once), frames for 16-bit (addresses count words).
uint32_t ring_pass(const SbMemory& m) { return sixteen_bit(m) ? 0x4000 : 0x8000; }

void dsp_command(uint16_t base, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
        if (!dsp_write(base, b)) return;
    }
}

void program_dma(const SbMemory& m) {
    const uint8_t page = m.dma_page;
    if (!sixteen_bit(m)) {
        const uint8_t d = m.record.dma_channel;
        platform::outb(DMA1_MASK, uint8_t(d | DMA_MASK_SET));
        platform::outb(DMA1_FLIP_FLOP, 0);
        platform::outb(DMA1_MODE, uint8_t(DMA_MODE_PLAYBACK + d));
        platform::outb(uint16_t(d * 2), 0);
        platform::outb(uint16_t(d * 2), 0);
        platform::outb(uint16_t(d * 2 + 1), 0xFF);  // 65,536 bytes
        platform::outb(uint16_t(d * 2 + 1), 0xFF);
        platform::outb(DMA_PAGE_PORTS[d], page);
        platform::outb(DMA1_MASK, d);
        return;
    }
    const uint8_t h = m.record.high_dma_channel, k = h & 3;
    platform::outb(DMA2_MASK, uint8_t(h));  // h has bit 2 set: the mask bit
    platform::outb(DMA2_FLIP_FLOP, 0);
    platform::outb(DMA2_MODE, uint8_t(DMA_MODE_PLAYBACK + k));
    // Controller 2 counts words; the word address of the ring is its
    // physical address ÷ 2 within the 128 KiB the page (bit 0 aside) selects.
    platform::outb(uint16_t(DMA2_ADDRESS + 4 * k), 0);
    platform::outb(uint16_t(DMA2_ADDRESS + 4 * k), uint8_t((page & 1) << 7));
    platform::outb(uint16_t(DMA2_COUNT + 4 * k), 0xFF);  // 32,768 words
    platform::outb(uint16_t(DMA2_COUNT + 4 * k), 0x7F);
    platform::outb(DMA_PAGE_PORTS[h], page);
    platform::outb(DMA2_MASK, k);
}

void start_dsp(const SbMemory& m) {
    const uint16_t base = base_of(m.record);
    dsp_write(base, CMD_SPEAKER_ON);
    switch (m.record.variant) {
    case DSP_1X: dsp_command(base, {CMD_SINGLE_CYCLE_8, 0xFF, 0xFF}); break;
    case DSP_200: dsp_command(base, {CMD_BLOCK_SIZE, 0xFF, 0xFF, CMD_AUTO_INIT_8}); break;
    case DSP_201:
    case DSP_3X: dsp_command(base, {CMD_BLOCK_SIZE, 0xFF, 0xFF, CMD_HIGH_SPEED_AUTO_8}); break;
    default:
        dsp_command(base, {sixteen_bit(m) ? CMD_AUTO_16 : CMD_AUTO_8, stereo(m) ? MODE_STEREO : uint8_t(0),
                           0xFF, uint8_t(sixteen_bit(m) ? 0x7F : 0xFF)});
        break;
    }
}

int sb_probe(DeviceRecord& d) {
    if (!blaster_resources_valid(d)) return 0;
    const uint16_t base = base_of(d);
    if (dsp_reset(base) != DSP_RESET_ANSWER) return 0;
    if (!dsp_write(base, CMD_VERSION)) return 0;
    int major = dsp_read(base);
    int minor = dsp_read(base);
    if (major < 0 || minor < 0) return 0;
    int type = major + (major * 256 + minor > 0x200 ? 1 : 0);
    d.variant = uint8_t(std::min(type, 255));
    d.mixing_rate = (d.variant > DSP_200 && d.variant != DSP_3X) ? HIGH_RATE : DEFAULT_RATE;
    d.output_flags = 0;
    if (d.variant >= DSP_3X) d.output_flags |= OUTPUT_STEREO;
    if (d.variant >= DSP_4X && d.high_dma_channel >= 5) d.output_flags |= OUTPUT_16BIT;
    d.driver_memory_size = SB_DRIVER_MEMORY;
    d.dma_buffer_size = SB_DMA_BUFFER;
    return 1;
}

void sb_init(DeviceRecord& d, const platform::LowBlock& block) {
    SbMemory& m = sb_memory(d);
    // The ring: the first 64 KiB boundary at or after the block's start.
    m.ring_linear = (block.linear + RING_BYTES - 1) & ~(RING_BYTES - 1);
    m.dma_page = uint8_t(m.ring_linear >> 16);
    // Silence in the ring's own form: 0x80 bytes, or for 16-bit output the
    // words 0x8000 (unsigned), which 0x80 bytes would miss by 128.
    if (uint8_t* ring = platform::conventional(m.ring_linear, RING_BYTES)) {
        std::memset(ring, 0x80, RING_BYTES);
        if (sixteen_bit(m)) {
            for (uint32_t i = 0; i < RING_BYTES; i += 2) ring[i] = 0x00;
        }
    }
    dsp_set_rate(d);
    mixer_prepare(m);
    const uint16_t base = base_of(d);
    if (d.variant == DSP_3X) {
        platform::outb(uint16_t(base + DSP_MIXER_ADDRESS), MIXER_OUTPUT);
        uint8_t v = platform::inb(uint16_t(base + DSP_MIXER_DATA));
        v = uint8_t((v & MIXER_OUTPUT_KEEP) | (stereo(m) ? MIXER_OUTPUT_STEREO : 0));
        platform::outb(uint16_t(base + DSP_MIXER_ADDRESS), MIXER_OUTPUT);
        platform::outb(uint16_t(base + DSP_MIXER_DATA), v);
    }
    program_dma(m);
    active.store(&m, std::memory_order_release);
    mixer_start(m);

    const int irq = d.irq;
    saved_handler = platform::get_irq_handler(irq);
    platform::set_irq_handler(irq, &sb_interrupt);
    saved_real_mode_vector = platform::route_real_mode_irq(irq);
    platform::set_irq_masked(irq, false);

    start_dsp(m);
    platform::outb(PIC_MASTER, PIC_EOI);
}

void sb_shutdown(DeviceRecord& d) {
    const uint16_t base = base_of(d);
    dsp_reset(base);
    dsp_reset(base);
    dsp_write(base, CMD_SPEAKER_OFF);
    const int irq = d.irq;
    platform::set_irq_masked(irq, true);
    active.store(nullptr, std::memory_order_release);
    if (saved_real_mode_vector != 0) platform::restore_real_mode_irq(irq, saved_real_mode_vector);
    platform::set_irq_handler(irq, saved_handler);
    saved_real_mode_vector = 0;
    saved_handler = nullptr;
}

// Reads a number after an item letter: decimal digits, each shifted in as a
// hexadecimal digit ("10" is 0x10).
uint32_t read_number(const char*& p) {
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = (v << 4) | uint32_t(*p - '0');
        ++p;
    }
    return v;
}

uint8_t byte_or_invalid(uint32_t v) { return v <= 0xFE ? uint8_t(v) : 0xFF; }

}  // namespace

const SoundDriver sb_driver = {
    &sb_probe, &sb_init, &sb_shutdown, &sb_set_master_volume, &sb_load_samples, &sb_set_tick_rate,
};

SbMemory* sb_active() { return active.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------
// BLASTER
// ---------------------------------------------------------------------------

void blaster_parse(const char* p, DeviceRecord& d) {
    for (;;) {
        while (*p == ' ') ++p;
        if (*p == 0) return;
        char letter = char(std::toupper(static_cast<unsigned char>(*p++)));
        uint32_t v = read_number(p);
        switch (letter) {
        case 'A': d.base_port = v; break;
        case 'I': d.irq = byte_or_invalid(v >= 0x10 ? v - 6 : v); break;
        case 'D': d.dma_channel = byte_or_invalid(v); break;
        case 'H': d.high_dma_channel = byte_or_invalid(v); break;
        default: break;
        }
    }
}

bool blaster_scan(std::span<const uint8_t> env, DeviceRecord& d) {
    static constexpr char NAME[] = "BLASTER=";
    constexpr size_t NAME_LENGTH = sizeof NAME - 1;
    size_t at = 0;
    while (at < env.size() && env[at] != 0) {
        const char* s = reinterpret_cast<const char*>(env.data() + at);
        size_t n = strnlen(s, env.size() - at);
        if (n >= NAME_LENGTH && std::memcmp(s, NAME, NAME_LENGTH) == 0) {
            // The block ends every string with a zero byte inside it.
            if (at + n < env.size()) blaster_parse(s + NAME_LENGTH, d);
            return true;
        }
        at += n + 1;
    }
    return false;
}

bool blaster_resources_valid(DeviceRecord& d) {
    if (d.irq == CASCADE_IRQ) d.irq = CASCADE_TARGET;
    bool base = d.base_port >= 0x200 && d.base_port <= 0x2F0 && (d.base_port & 0x0F) == 0;
    bool irq = d.irq >= 3 && d.irq <= 15;
    return base && irq && d.dma_channel <= 3 && d.high_dma_channel <= 7;
}

// ---------------------------------------------------------------------------
// DSP
// ---------------------------------------------------------------------------

uint8_t dsp_reset(uint16_t base) {
    platform::outb(uint16_t(base + DSP_RESET), 1);
    for (int i = 0; i < DSP_RESET_DELAY; ++i) platform::inb(uint16_t(base + DSP_RESET));
    platform::outb(uint16_t(base + DSP_RESET), 0);
    uint8_t status = 0;
    for (uint32_t i = 0; i < DSP_RESET_POLLS; ++i) {
        status = platform::inb(uint16_t(base + DSP_READ_STATUS));
        if (status & DSP_STATUS_BIT) return platform::inb(uint16_t(base + DSP_READ_DATA));
    }
    return status;
}

bool dsp_write(uint16_t base, uint8_t value) {
    for (uint32_t i = 0; i < DSP_WAIT_LIMIT; ++i) {
        if (!(platform::inb(uint16_t(base + DSP_WRITE)) & DSP_STATUS_BIT)) {
            platform::outb(uint16_t(base + DSP_WRITE), value);
            return true;
        }
    }
    return false;
}

int dsp_read(uint16_t base) {
    for (uint32_t i = 0; i < DSP_WAIT_LIMIT; ++i) {
        if (platform::inb(uint16_t(base + DSP_READ_STATUS)) & DSP_STATUS_BIT) {
            return platform::inb(uint16_t(base + DSP_READ_DATA));
        }
    }
    return -1;
}

void dsp_set_rate(DeviceRecord& d) {
    const uint16_t base = base_of(d);
    const bool two = d.output_flags & OUTPUT_STEREO;
    uint32_t rate = std::max<uint32_t>(d.mixing_rate, 1);
    if (d.variant < DSP_4X) {
        // The byte clock: a stereo frame takes two bytes.
        uint32_t bytes = two ? rate * 2 : rate;
        uint32_t t = std::min<uint32_t>(TIME_CONSTANT_CLOCK / bytes + 1, 256);
        dsp_write(base, CMD_TIME_CONSTANT);
        dsp_write(base, uint8_t(256 - t));
        rate = TIME_CONSTANT_CLOCK / (two ? t * 2 : t);
    } else {
        dsp_write(base, CMD_OUTPUT_RATE);
        dsp_write(base, uint8_t(rate >> 8));
        dsp_write(base, uint8_t(rate));
    }
    d.mixing_rate = rate;
    if (PlayerState* p = player()) p->pitch_scale = uint32_t((uint64_t(1) << 40) / rate);
}

// ---------------------------------------------------------------------------
// Interrupt and play position
// ---------------------------------------------------------------------------

void sb_interrupt() {
    SbMemory* mp = active.load(std::memory_order_acquire);
    if (!mp) return;
    SbMemory& m = *mp;
    const uint16_t base = base_of(m.record);
    if (m.record.variant <= DSP_1X) dsp_command(base, {CMD_SINGLE_CYCLE_8, 0xFF, 0xFF});
    platform::inb(uint16_t(base + (sixteen_bit(m) ? DSP_ACK16 : DSP_READ_STATUS)));
    std::atomic_ref<uint32_t>(m.irq_count).fetch_add(ring_pass(m), std::memory_order_relaxed);
    if (m.record.irq > 7) platform::outb(PIC_SLAVE, PIC_EOI);
    platform::outb(PIC_MASTER, PIC_EOI);
}

uint32_t dma_play_position(SbMemory& m) {
    const bool sixteen = sixteen_bit(m);
    const uint16_t flip_flop = sixteen ? DMA2_FLIP_FLOP : DMA1_FLIP_FLOP;
    const uint16_t port = sixteen ? uint16_t(DMA2_ADDRESS + 4 * (m.record.high_dma_channel & 3))
                                  : uint16_t(m.record.dma_channel * 2);
    std::atomic_ref<uint32_t> irq_count(m.irq_count);
    uint32_t passes, again;
    uint32_t address;
    do {
        passes = irq_count.load(std::memory_order_relaxed);
        platform::outb(flip_flop, 0);
        uint8_t lo = platform::inb(port);
        uint8_t hi = platform::inb(port);
        if (lo == 0xFF) {
            // The low byte was about to carry into the high one: read again.
            lo = platform::inb(port);
            hi = platform::inb(port);
        }
        address = uint32_t(lo | hi << 8);
        again = irq_count.load(std::memory_order_relaxed);
    } while (again != passes);
    address &= sixteen ? 0x7FFF : 0xFFFF;
    uint32_t position = (address >> 1) + passes;
    return stereo(m) ? position : position * 2;
}

uint64_t sb_output_lag_ns() {
    SbMemory* m = sb_active();
    if (!m || m->record.mixing_rate == 0) return 0;
    int32_t ahead = int32_t(m->write_position - dma_play_position(*m));
    if (ahead <= 0) return 0;
    return uint64_t(ahead) * 1'000'000'000ull / m->record.mixing_rate;
}

}  // namespace sound
