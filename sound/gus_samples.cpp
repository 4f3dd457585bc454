// The GUS driver's sample memory: placement in the GF1's banks, the uploads,
// and the thinned 8-bit copy when the samples do not fit.
//
// Samples go into card memory once, at music start, in the visiting order
// of the module (highest instrument first). A sample takes its frames
// 0 .. length: the last is the first guard frame, which the card's
// interpolation reads past a loop end. Device addresses are what the voice
// registers take: the byte address for 8-bit data; for 16-bit data the word
// address, which on a classic GF1 keeps the 256 KB bank in bits 19-18 and
// counts words within it. Only the first GUS_ADDRESS_REACH bytes are used,
// as far as a 20-bit address reaches.
#include <algorithm>
#include <optional>

#include "platform/ports.h"
#include "sound/gus_driver_internal.h"

namespace sound {

namespace {

struct SampleInfo {
    uint8_t* record;
    uint32_t length;
    uint32_t loop_start;
    uint8_t flags;
    bool data16;
    uint32_t bytes;  // frames 0 .. length
    const uint8_t* frames() const { return record + SAMPLE_HEADER_SIZE; }
};

SampleInfo sample_at(uint8_t* m, uint32_t s) {
    SampleInfo i;
    i.record = m + s;
    i.length = read_u32(i.record + SAMPLE_LENGTH);
    i.loop_start = read_u32(i.record + SAMPLE_LOOP_START);
    i.flags = i.record[SAMPLE_FLAGS];
    i.data16 = (i.flags & SAMPLE_16BIT) != 0;
    i.bytes = (i.length + 1) * (i.data16 ? 2 : 1);
    return i;
}

uint32_t round_even(uint32_t n) { return (n + 1) & ~1u; }

// The byte address of a GF1 16-bit device address: bank bits kept, the word
// offset within the bank doubled.
uint32_t gf1_word_to_byte(uint32_t word_address) {
    return (word_address & 0xC0000) | ((word_address << 1) & 0x3FFFE);
}

// A classic GF1 takes DRAM a byte at a time at the address in 0x43/0x44;
// 0x44 changes only when the low 16 bits wrap.
class Gf1Writer {
public:
    Gf1Writer(const GusPorts& ports, uint32_t address) : ports_(ports), address_(address) {}
    void put(uint8_t value) {
        if (first_ || (address_ & 0xFFFF) == 0) ports_.reg8(GUS_DRAM_HIGH, uint8_t(address_ >> 16));
        first_ = false;
        ports_.reg16(GUS_DRAM_LOW, uint16_t(address_));
        ports_.dram_write(value);
        ++address_;
    }

private:
    const GusPorts& ports_;
    uint32_t address_;
    bool first_ = true;
};

// The InterWave's byte path: the address once, then the auto-increment.
class IwByteWriter {
public:
    IwByteWriter(const GusPorts& ports, uint32_t address) : ports_(ports) { ports_.dram_address(address); }
    void put(uint8_t value) { ports_.dram_write(value); }

private:
    const GusPorts& ports_;
};

}  // namespace

bool gus_place_samples(GusDriverMemory& g, const PlayerState& p, uint8_t* m) {
    uint32_t banks = std::min(g.memory_units, GUS_BANKS);
    for (uint32_t b = 0; b < GUS_BANKS; ++b) {
        g.bank_fill[b] = b >= banks ? GUS_BANK_BYTES : b == 0 ? GUS_RESERVED_BYTES : 0;
    }
    bool all_fit = true;
    gus_for_each_sample(p, m, [&](uint32_t s) {
        SampleInfo i = sample_at(m, s);
        uint32_t* fill = g.bank_fill;
        bool placed = false;
        uint32_t address = 0;
        if (!i.data16) {
            // 8-bit data may run on into the empty banks after its own.
            for (uint32_t b = 0; b < GUS_BANKS && !placed; ++b) {
                uint64_t room = GUS_BANK_BYTES - fill[b];
                for (uint32_t k = b + 1; k < GUS_BANKS && fill[k] == 0; ++k) room += GUS_BANK_BYTES;
                if (i.bytes > room) continue;
                placed = true;
                address = b * GUS_BANK_BYTES + fill[b];
                uint32_t left = i.bytes;
                for (uint32_t k = b; left > 0; ++k) {
                    uint32_t take = std::min(left, GUS_BANK_BYTES - fill[k]);
                    fill[k] += take;
                    left -= take;
                }
            }
        } else {
            // 16-bit data stays inside one bank: the card's word addresses
            // never leave it.
            for (uint32_t b = 0; b < GUS_BANKS && !placed; ++b) {
                uint32_t at = round_even(fill[b]);
                if (uint64_t(at) + i.bytes > GUS_BANK_BYTES) continue;
                placed = true;
                address = (b << 18) | (at >> 1);
                fill[b] = at + i.bytes;
            }
        }
        if (placed) {
            write_u32(i.record + SAMPLE_DEVICE_ADDRESS, address);
        } else {
            all_fit = false;
        }
    });
    g.all_fit = all_fit;
    return all_fit;
}

void gus_upload_placed(GusDriverMemory& g, const PlayerState& p, uint8_t* m) {
    GusPorts ports = GusPorts::of(g);
    gus_for_each_sample(p, m, [&](uint32_t s) {
        SampleInfo i = sample_at(m, s);
        uint32_t device = read_u32(i.record + SAMPLE_DEVICE_ADDRESS);
        Gf1Writer out(ports, i.data16 ? gf1_word_to_byte(device) : device);
        for (uint32_t k = 0; k < i.bytes; ++k) out.put(i.frames()[k]);
    });
}

bool iw_upload_samples(GusDriverMemory& g, const PlayerState& p, uint8_t* m) {
    // Bytes against bytes (against the memory in 256 KB units nothing would
    // fit, and every sample would be thinned).
    uint64_t total = 0;
    gus_for_each_sample(p, m, [&](uint32_t s) { total += round_even(sample_at(m, s).bytes); });
    if (total > gus_usable_bytes(g)) return false;
    GusPorts ports = GusPorts::of(g);
    ports.dram_address(0);
    // Words through register 0x51, the address moving on by 2 each.
    platform::outb(ports.register_select, IW_DRAM_DATA16);
    uint32_t address = 0;
    gus_for_each_sample(p, m, [&](uint32_t s) {
        SampleInfo i = sample_at(m, s);
        write_u32(i.record + SAMPLE_DEVICE_ADDRESS, i.data16 ? address >> 1 : address);
        const uint8_t* f = i.frames();
        for (uint32_t k = 0; k < i.bytes; k += 2) {
            uint8_t high = k + 1 < i.bytes ? f[k + 1] : 0;
            platform::outw(uint16_t(ports.register_select + 1), uint16_t(f[k] | high << 8));
        }
        address += round_even(i.bytes);
    });
    return true;
}

void gus_reduce_samples(GusDriverMemory& g, const PlayerState& p, uint8_t* m, uint32_t start) {
    int64_t memory = gus_usable_bytes(g);
    // Long samples count by their frames (they are thinned), short ones by
    // their bytes at full length, and every long one by its guard byte.
    int64_t big = 0, small = start;
    gus_for_each_sample(p, m, [&](uint32_t s) {
        SampleInfo i = sample_at(m, s);
        if (i.length > GUS_SHORT_SAMPLE) {
            big += i.length;
            small += 1;
        } else {
            small += i.length + 1;
        }
    });
    // The base shift: the smallest at which the long samples would fit even
    // if every one took one more.
    uint8_t shift = 0;
    while (shift < GUS_MAX_BASE_SHIFT && !((big >> (shift + 1)) < memory - small)) ++shift;
    g.base_shift = shift;
    g.big_frames = uint32_t(big);
    g.small_bytes = uint32_t(small);
    g.remaining_memory = int32_t(memory);

    GusPorts ports = GusPorts::of(g);
    bool iw = gus_is_interwave(g.device);
    Gf1Writer gf1(ports, start);
    std::optional<IwByteWriter> interwave;
    if (iw) interwave.emplace(ports, start);
    uint32_t address = start;
    int64_t remaining = memory;
    bool out_of_memory = false;
    gus_for_each_sample(p, m, [&](uint32_t s) {
        SampleInfo i = sample_at(m, s);
        bool is_long = i.length > GUS_SHORT_SAMPLE;
        // One more step for as long as the rest would not fit at the base.
        uint8_t c = (big >> shift) + small > remaining ? uint8_t(shift + 1) : shift;
        if (is_long) {
            big -= i.length;
            small -= 1;
        } else {
            small -= i.length + 1;
            c = 0;
        }
        uint32_t length = i.length >> c;
        uint32_t size = length + 1;
        remaining -= size;
        // The sum leaves out the bytes before `start`: the end is checked
        // against the memory as well, so nothing is written past it.
        if (remaining < 0 || uint64_t(address) + size > uint64_t(memory)) out_of_memory = true;
        if (out_of_memory) {
            write_u32(i.record + SAMPLE_DEVICE_ADDRESS, NOT_LOADED);
            return;
        }
        uint32_t loop_start = i.loop_start >> c;
        write_u32(i.record + SAMPLE_DEVICE_ADDRESS, address);
        write_u32(i.record + SAMPLE_LOOP_START, loop_start);
        write_u32(i.record + SAMPLE_LENGTH, length);
        i.record[SAMPLE_REDUCTION_SHIFT] = c;
        i.record[SAMPLE_FLAGS] = uint8_t((i.flags | SAMPLE_REDUCED) & ~SAMPLE_16BIT);
        // 16-bit frames give their high byte.
        auto frame = [&](uint32_t k) { return i.data16 ? i.frames()[2 * k + 1] : i.frames()[k]; };
        auto put = [&](uint8_t v) {
            if (interwave) {
                interwave->put(v);
            } else {
                gf1.put(v);
            }
        };
        for (uint32_t k = 0; k < length; ++k) put(frame(k << c));
        bool plain_loop = (i.flags & SAMPLE_LOOP) && !(i.flags & SAMPLE_PINGPONG);
        put(frame((plain_loop ? loop_start : length) << c));
        address += size;
    });
    g.remaining_memory = int32_t(std::max<int64_t>(remaining, INT32_MIN));
}

}  // namespace sound
