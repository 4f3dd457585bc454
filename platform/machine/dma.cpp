// The PC's DMA controllers and page registers.
//
// Only transfers that read memory (memory to device) are carried out: the
// sound card's playback is the one user. A transfer happens when a device
// asks for it; the controller has no clock of its own.
#include "platform/machine/dma.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/machine/port_bus.h"

namespace platform {

// ---------------------------------------------------------------------------
// One 8237
// ---------------------------------------------------------------------------

void Dma8237::reset() {
    channels_ = {};
    // The channels are cleared separately because master_clear() leaves addresses, counts and
    // modes alone; it supplies the masked, idle control state.
    master_clear();
}

void Dma8237::master_clear() {
    command_ = 0;
    status_ = 0;
    request_ = 0;
    mask_ = 0x0F;
    flip_flop_ = false;
}

uint8_t Dma8237::read_half(uint16_t value) {
    // The flip-flop is shared by all four channels and by reads and writes, so accesses must come
    // in pairs or follow REG_CLEAR_FLIP_FLOP. A count of 0x1234 reads as 0x34, then 0x12. The
    // register is sampled anew for each half, so a transfer between the two reads can give halves
    // of different values.
    bool high = flip_flop_;
    flip_flop_ = !flip_flop_;
    return high ? uint8_t(value >> 8) : uint8_t(value);
}

void Dma8237::write_half(uint16_t& base, uint16_t& current, uint8_t value) {
    // A write sets the base and the current register together.
    if (flip_flop_) {
        // Writing 0x34 and then 0x12 over a base of 0 gives 0x0034 after the first write and
        // 0x1234 after the second.
        base = uint16_t((base & 0x00FF) | (value << 8));
    } else {
        base = uint16_t((base & 0xFF00) | value);
    }
    // The copy is made after each half, not just after the second, so progress in the current
    // register is lost with the first byte. A transfer between the two writes would use the new
    // low byte with the old high byte.
    current = base;
    flip_flop_ = !flip_flop_;
}

uint8_t Dma8237::read(int reg) {
    if (reg < REG_STATUS) {
        // Registers 0-7 alternate address and count for channels 0-3: register 5 is channel 2 (5
        // >> 1) and, being odd, its count.
        const Channel& ch = channels_[reg >> 1];
        return read_half((reg & 1) ? ch.current_count : ch.current_address);
    }
    switch (reg) {
    case REG_STATUS: {
        // Reading the status clears the terminal-count bits.
        uint8_t v = uint8_t(status_ | (request_ << 4));
        // The request bits in the upper half come from request_ and survive the read.
        status_ = 0;
        return v;
    }
    case REG_MASTER_CLEAR: return 0;  // the temporary register: used by memory-to-memory only
    default: return 0xFF;             // write-only registers
    }
}

void Dma8237::write(int reg, uint8_t value) {
    if (reg < REG_STATUS) {
        Channel& ch = channels_[reg >> 1];
        if (reg & 1) {
            write_half(ch.base_count, ch.current_count, value);
        } else {
            write_half(ch.base_address, ch.current_address, value);
        }
        return;
    }
    // Used by the request and single-mask registers, whose low two bits name the channel. Writing
    // 0x05 to REG_SINGLE_MASK gives bit 0x02 and masks channel 1; writing 0x01 unmasks it.
    uint8_t bit = uint8_t(1u << (value & 3));
    switch (reg) {
    case REG_STATUS: command_ = value; break;
    case REG_REQUEST: request_ = (value & 0x04) ? uint8_t(request_ | bit) : uint8_t(request_ & ~bit); break;
    case REG_SINGLE_MASK:
        mask_ = (value & SINGLE_MASK_SET) ? uint8_t(mask_ | bit) : uint8_t(mask_ & ~bit);
        break;
    case REG_MODE: channels_[value & 3].mode = value; break;
    case REG_CLEAR_FLIP_FLOP: flip_flop_ = false; break;
    case REG_MASTER_CLEAR: master_clear(); break;
    case REG_CLEAR_MASKS: mask_ = 0; break;
    case REG_ALL_MASKS: mask_ = value & 0x0F; break;
    default: break;
    }
}

std::optional<uint16_t> Dma8237::read_cycle(int c) {
    c &= 3;
    Channel& ch = channels_[c];
    // The three refusals come before any change of state, so a device may ask a channel that is
    // not ready as often as it likes without losing a transfer.
    if ((command_ & COMMAND_DISABLE) || masked(c)) return std::nullopt;
    if ((ch.mode & MODE_SELECT_MASK) == MODE_CASCADE) return std::nullopt;
    if ((ch.mode & MODE_TYPE_MASK) != MODE_TYPE_READ) return std::nullopt;

    uint16_t address = ch.current_address;
    // The address wraps within 16 bits, 0xFFFF to 0x0000. The page register is outside the chip
    // and gets no carry, so a transfer stays inside its page.
    ch.current_address = uint16_t(ch.current_address + ((ch.mode & MODE_DECREMENT) ? -1 : 1));
    // The count runs from its programmed value down through 0; the transfer
    // that finds it at 0 is the last one (count + 1 transfers in all).
    if (ch.current_count-- == 0) {
        status_ |= uint8_t(1u << c);
        if (ch.mode & MODE_AUTO_INIT) {
            ch.current_address = ch.base_address;
            ch.current_count = ch.base_count;
        } else {
            // The channel now refuses further cycles until the program unmasks it.
            mask_ |= uint8_t(1u << c);
        }
    }
    return address;
}

uint32_t Dma8237::read_run(int c, uint32_t n, uint16_t& first) {
    c &= 3;
    Channel& ch = channels_[c];
    if (n == 0) return 0;
    // The run below assumes rising addresses, so a channel counting down goes through read_cycle
    // one transfer at a time.
    if ((ch.mode & MODE_DECREMENT) || n == 1) {
        std::optional<uint16_t> a = read_cycle(c);
        if (!a) return 0;
        first = *a;
        return 1;
    }
    // These tests must match those in read_cycle, or block transfers and single transfers would
    // disagree about when a channel is ready.
    if ((command_ & COMMAND_DISABLE) || masked(c)) return 0;
    if ((ch.mode & MODE_SELECT_MASK) == MODE_CASCADE) return 0;
    if ((ch.mode & MODE_TYPE_MASK) != MODE_TYPE_READ) return 0;

    // The run stops where the address would wrap and at the terminal count.
    const uint32_t to_wrap = 0x10000u - ch.current_address;
    // Widened before the addition, so a count of 0xFFFF gives 65536 and not 0.
    const uint32_t to_terminal = uint32_t(ch.current_count) + 1;
    // With address 0xFFF0, count 0x1F and n = 100 the limits are 100, 16 and 32, so this run makes
    // 16 transfers. The next call starts at address 0 with count 0x0F and makes the last 16.
    const uint32_t k = std::min({n, to_wrap, to_terminal});
    first = ch.current_address;
    ch.current_address = uint16_t(ch.current_address + k);
    if (k == to_terminal) {
        status_ |= uint8_t(1u << c);
        ch.current_count = 0xFFFF;  // where the count stands after it passed 0
        if (ch.mode & MODE_AUTO_INIT) {
            ch.current_address = ch.base_address;
            ch.current_count = ch.base_count;
        } else {
            mask_ |= uint8_t(1u << c);
        }
    } else {
        // Here k is at most current_count, so the subtraction cannot pass 0.
        ch.current_count = uint16_t(ch.current_count - k);
    }
    return k;
}

// ---------------------------------------------------------------------------
// The two controllers and the page registers
// ---------------------------------------------------------------------------

void Dma::attach(PortBus& bus) {
    auto h = port_handler<Dma, &Dma::read_port, &Dma::write_port>(this);
    bus.attach(CONTROLLER1_FIRST, CONTROLLER1_LAST, h);
    bus.attach(CONTROLLER2_FIRST, CONTROLLER2_LAST, h);
    bus.attach(PAGE_FIRST, PAGE_LAST, h);
}

void Dma::reset() {
    chips_[0].reset();
    chips_[1].reset();
    pages_ = {};
    // As the BIOS leaves it: channel 4 in cascade mode and unmasked, so
    // controller 1's channels reach the bus.
    chips_[1].write(Dma8237::REG_MODE, Dma8237::MODE_CASCADE | 0);
    // Both writes must follow the chip's reset, which masks every channel and clears its mode.
    // Value 0 means "clear the mask of channel 0", which is channel 4 of the machine.
    chips_[1].write(Dma8237::REG_SINGLE_MASK, 0);
}

bool Dma::cascade_open() const {
    const Dma8237& c2 = chips_[1];
    return !c2.masked(0) && (c2.channel(0).mode & Dma8237::MODE_SELECT_MASK) == Dma8237::MODE_CASCADE;
}

uint8_t Dma::memory_byte(uint32_t address) const { return address < size_ ? memory_[address] : 0xFF; }

uint32_t Dma::next_address(int channel) const {
    channel &= 7;
    uint32_t a = chips_[channel >> 2].channel(channel & 3).current_address;
    if (channel < 4) return uint32_t(page(channel)) << 16 | a;
    // The word address moves up one bit, so its bit 15 lands on address bit 16, the place of page
    // bit 0. Page 0x03 with word address 0x8000 gives 0x020000 | 0x010000 = 0x030000.
    return uint32_t(page(channel) & 0xFE) << 16 | a << 1;
}

std::optional<uint8_t> Dma::read_byte(int channel) {
    // A closed cascade is refused before read_cycle is called, so controller 1's address and count
    // do not move.
    if (channel < 0 || channel > 3 || !cascade_open()) return std::nullopt;
    std::optional<uint16_t> a = chips_[0].read_cycle(channel);
    if (!a) return std::nullopt;
    return memory_byte(uint32_t(page(channel)) << 16 | *a);
}

std::optional<uint16_t> Dma::read_word(int channel) {
    if (channel <= CASCADE_CHANNEL || channel > 7) return std::nullopt;
    std::optional<uint16_t> a = chips_[1].read_cycle(channel & 3);
    if (!a) return std::nullopt;
    uint32_t address = uint32_t(page(channel) & 0xFE) << 16 | uint32_t(*a) << 1;
    return uint16_t(memory_byte(address) | memory_byte(address + 1) << 8);
}

size_t Dma::read_bytes(int channel, uint8_t* out, size_t n) {
    if (channel < 0 || channel > 3 || !cascade_open()) return 0;
    size_t done = 0;
    while (done < n) {
        uint16_t first = 0;
        // One run ends at an address wrap or at terminal count, so the loop asks again: an
        // auto-initialised channel starts its next lap, a channel that has masked itself returns 0
        // and ends the loop. The cap of 65536 keeps the cast from truncating a large n; no run can
        // be longer.
        uint32_t k = chips_[0].read_run(channel, uint32_t(std::min<size_t>(n - done, 0x10000)), first);
        if (k == 0) break;
        const uint32_t at = uint32_t(page(channel)) << 16 | first;
        // A run does not wrap, so its bytes lie in one piece from `at`. If any of them lies beyond
        // memory, the bytewise path supplies 0xFF for those and real data for the rest.
        if (at + k <= size_) {
            std::memcpy(out + done, memory_ + at, k);
        } else {
            for (uint32_t i = 0; i < k; ++i) out[done + i] = memory_byte(at + i);
        }
        done += k;
    }
    return done;
}

size_t Dma::read_words(int channel, uint16_t* out, size_t n) {
    if (channel <= CASCADE_CHANNEL || channel > 7) return 0;
    size_t done = 0;
    while (done < n) {
        uint16_t first = 0;
        uint32_t k = chips_[1].read_run(channel & 3, uint32_t(std::min<size_t>(n - done, 0x10000)), first);
        if (k == 0) break;
        const uint32_t at = uint32_t(page(channel) & 0xFE) << 16 | uint32_t(first) << 1;
        if (at + 2 * size_t(k) <= size_) {
            const uint8_t* b = memory_ + at;
            // Memory holds words low byte first, so only a little-endian host can copy them
            // unchanged.
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out + done, b, 2 * size_t(k));
            } else {
                for (uint32_t i = 0; i < k; ++i) out[done + i] = uint16_t(b[2 * i] | b[2 * i + 1] << 8);
            }
        } else {
            for (uint32_t i = 0; i < k; ++i) {
                out[done + i] = uint16_t(memory_byte(at + 2 * i) | memory_byte(at + 2 * i + 1) << 8);
            }
        }
        done += k;
    }
    return done;
}

uint8_t Dma::read_port(uint16_t port) {
    if (port <= CONTROLLER1_LAST) return chips_[0].read(port);
    // Controller 2's registers sit at even ports (its A0 is the bus's A1);
    // an odd port reaches the register below it.
    if (port >= CONTROLLER2_FIRST && port <= CONTROLLER2_LAST) {
        // Ports 0xD0 and 0xD1 both give 0x10 >> 1 or 0x11 >> 1, which is 8, REG_STATUS.
        return chips_[1].read((port - CONTROLLER2_FIRST) >> 1);
    }
    if (port >= PAGE_FIRST && port <= PAGE_LAST) return pages_[port - PAGE_FIRST];
    return 0xFF;
}

void Dma::write_port(uint16_t port, uint8_t value) {
    if (port <= CONTROLLER1_LAST) {
        chips_[0].write(port, value);
    } else if (port >= CONTROLLER2_FIRST && port <= CONTROLLER2_LAST) {
        chips_[1].write((port - CONTROLLER2_FIRST) >> 1, value);
    } else if (port >= PAGE_FIRST && port <= PAGE_LAST) {
        // Ports in this range that PAGE_PORT does not list, such as 0x84, just keep their value
        // for reading back; no transfer uses them.
        pages_[port - PAGE_FIRST] = value;
    }
}

}  // namespace platform
