// The PC's DMA: two cascaded 8237 controllers and the page registers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/machine/device.h"

namespace platform {

class PortBus;

// One 8237: four channels with base and current address and count, mode,
// masks, status and the byte-pointer flip-flop that orders the two halves
// of every 16-bit register access.
class Dma8237 {
public:
    // Register numbers as the chip decodes its four address lines.
    static constexpr int REG_STATUS = 0x08;  // read: status; write: command
    static constexpr int REG_REQUEST = 0x09;
    static constexpr int REG_SINGLE_MASK = 0x0A;
    static constexpr int REG_MODE = 0x0B;
    static constexpr int REG_CLEAR_FLIP_FLOP = 0x0C;
    static constexpr int REG_MASTER_CLEAR = 0x0D;  // read: temporary register
    static constexpr int REG_CLEAR_MASKS = 0x0E;
    static constexpr int REG_ALL_MASKS = 0x0F;

    // Mode register: bits 1-0 channel, 3-2 transfer type, 4 auto-initialise,
    // 5 address decrement, 7-6 demand/single/block/cascade.
    static constexpr uint8_t MODE_TYPE_MASK = 0x0C;
    static constexpr uint8_t MODE_TYPE_VERIFY = 0x00;
    static constexpr uint8_t MODE_TYPE_WRITE = 0x04;  // device to memory
    static constexpr uint8_t MODE_TYPE_READ = 0x08;   // memory to device
    static constexpr uint8_t MODE_AUTO_INIT = 0x10;
    static constexpr uint8_t MODE_DECREMENT = 0x20;
    static constexpr uint8_t MODE_SELECT_MASK = 0xC0;
    static constexpr uint8_t MODE_CASCADE = 0xC0;
    // Command register bit 2 turns the whole controller off.
    static constexpr uint8_t COMMAND_DISABLE = 0x04;
    // Single mask register: bits 1-0 channel, bit 2 set (1) or clear (0).
    static constexpr uint8_t SINGLE_MASK_SET = 0x04;

    struct Channel {
        uint16_t base_address = 0;
        uint16_t base_count = 0;
        uint16_t current_address = 0;
        uint16_t current_count = 0;
        uint8_t mode = 0;
    };

    // Power-on: every register 0, every channel masked.
    void reset();
    // The master-clear command: command, status, request and flip-flop
    // cleared, every channel masked; addresses, counts and modes stay.
    void master_clear();

    uint8_t read(int reg);
    void write(int reg, uint8_t value);

    // One transfer cycle of channel `c` that reads memory: the address it
    // uses (bits 0-15), after which address and count step on; at terminal
    // count the channel reloads (auto-initialise) or masks itself. nullopt
    // when the channel is masked, the controller is off, or the channel is
    // not programmed to read memory.
    std::optional<uint16_t> read_cycle(int c);
    // Up to `n` read cycles of channel `c` at once, as many calls of
    // read_cycle would make them, over addresses that follow on from `first`
    // without a wrap and at most up to the terminal count (which it then
    // handles): how many it made, 0 when the channel does not transfer now.
    // A channel that counts its address down makes one cycle a call.
    uint32_t read_run(int c, uint32_t n, uint16_t& first);

    const Channel& channel(int c) const { return channels_[c & 3]; }
    bool masked(int c) const { return mask_ & (1u << (c & 3)); }
    uint8_t mask_bits() const { return mask_; }
    bool flip_flop() const { return flip_flop_; }

private:
    // Low byte first, then high byte; each access turns the flip-flop.
    uint8_t read_half(uint16_t value);
    void write_half(uint16_t& base, uint16_t& current, uint8_t value);

    std::array<Channel, 4> channels_{};
    uint8_t command_ = 0;
    uint8_t status_ = 0;  // bits 0-3 terminal count, 4-7 requests
    uint8_t request_ = 0;
    uint8_t mask_ = 0x0F;
    bool flip_flop_ = false;  // false: the next access is the low byte
};

// The DMA of an AT: controller 1 (channels 0-3, byte transfers, ports
// 0x00-0x0F), controller 2 (channels 4-7, word transfers, ports 0xC0-0xDF)
// with its channel 4 carrying controller 1's requests, and the page
// registers at 0x81-0x8F that supply address bits 16-23. A device asks for
// the next byte or word of its channel; the transfers read the machine's
// conventional memory.
class Dma : public Device {
public:
    static constexpr uint16_t CONTROLLER1_FIRST = 0x00;
    static constexpr uint16_t CONTROLLER1_LAST = 0x0F;
    static constexpr uint16_t CONTROLLER2_FIRST = 0xC0;
    static constexpr uint16_t CONTROLLER2_LAST = 0xDF;
    static constexpr uint16_t PAGE_FIRST = 0x81;
    static constexpr uint16_t PAGE_LAST = 0x8F;
    static constexpr int CASCADE_CHANNEL = 4;
    // Page register port of each channel, as the AT wires them.
    static constexpr std::array<uint16_t, 8> PAGE_PORT = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

    // `memory` is the machine's physical memory from address 0; transfers
    // outside it read the open bus (0xFF).
    Dma(const uint8_t* memory, size_t size) : memory_(memory), size_(size) {}

    void attach(PortBus& bus) override;
    void reset() override;
    uint64_t next_event() const override { return UINT64_MAX; }
    void advance(uint64_t) override {}

    // The next byte of channel 0-3, or nullopt when the channel does not
    // transfer now.
    std::optional<uint8_t> read_byte(int channel);
    // The next word of channel 5-7: physical address = (page & 0xFE) << 16 |
    // word address << 1 (controller 2's address lines sit one bit up, so
    // page bit 0 is not used).
    std::optional<uint16_t> read_word(int channel);
    // Up to `n` bytes (channel 0-3) or words (5-7) at once, exactly as that
    // many calls of read_byte or read_word would deliver them until the
    // first that delivers nothing: how many were delivered.
    size_t read_bytes(int channel, uint8_t* out, size_t n);
    size_t read_words(int channel, uint16_t* out, size_t n);

    // The physical address of the channel's next transfer.
    uint32_t next_address(int channel) const;
    uint8_t page(int channel) const { return pages_[PAGE_PORT[channel & 7] - PAGE_FIRST]; }
    const Dma8237& controller(int index) const { return chips_[index & 1]; }

    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);

private:
    // Controller 1 reaches the bus only through controller 2's channel 4.
    bool cascade_open() const;
    uint8_t memory_byte(uint32_t address) const;

    const uint8_t* memory_;
    size_t size_;
    std::array<Dma8237, 2> chips_{};
    std::array<uint8_t, PAGE_LAST - PAGE_FIRST + 1> pages_{};
};

}  // namespace platform
