// The 8237 DMA controllers and page registers, through their ports.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine/dma.h"
#include "platform/machine/port_bus.h"

namespace {

using namespace platform;

// Ports of each channel as the AT decodes them.
struct ChannelPorts {
    int channel;
    uint16_t address, count, page, single_mask, mode, flip_flop, status;
};

const ChannelPorts CHANNELS[] = {
    {0, 0x00, 0x01, 0x87, 0x0A, 0x0B, 0x0C, 0x08}, {1, 0x02, 0x03, 0x83, 0x0A, 0x0B, 0x0C, 0x08},
    {2, 0x04, 0x05, 0x81, 0x0A, 0x0B, 0x0C, 0x08}, {3, 0x06, 0x07, 0x82, 0x0A, 0x0B, 0x0C, 0x08},
    {5, 0xC4, 0xC6, 0x8B, 0xD4, 0xD6, 0xD8, 0xD0}, {6, 0xC8, 0xCA, 0x89, 0xD4, 0xD6, 0xD8, 0xD0},
    {7, 0xCC, 0xCE, 0x8A, 0xD4, 0xD6, 0xD8, 0xD0},
};

class DmaTest : public ::testing::Test {
protected:
    DmaTest() : memory(1u << 20), dma(memory.data(), memory.size()) {
        for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i ^ (i >> 8) ^ (i >> 16));
        dma.attach(bus);
        dma.reset();
    }

    // Single transfer, read from memory, optionally auto-initialising.
    void program(const ChannelPorts& c, uint16_t address, uint16_t count, uint8_t page, bool auto_init) {
        uint8_t k = uint8_t(c.channel & 3);
        bus.write(c.single_mask, uint8_t(k | 4));
        bus.write(c.flip_flop, 0);
        bus.write(c.mode, uint8_t(0x48 | (auto_init ? 0x10 : 0) | k));
        bus.write(c.address, uint8_t(address));
        bus.write(c.address, uint8_t(address >> 8));
        bus.write(c.count, uint8_t(count));
        bus.write(c.count, uint8_t(count >> 8));
        bus.write(c.page, page);
        bus.write(c.single_mask, k);
    }
    uint16_t read_register(const ChannelPorts& c, uint16_t port) {
        bus.write(c.flip_flop, 0);
        uint8_t lo = bus.read(port);
        return uint16_t(lo | bus.read(port) << 8);
    }
    // One transfer: a byte (channels 0-3) or a word (5-7).
    std::optional<uint16_t> transfer(int channel) {
        if (channel < 4) {
            auto b = dma.read_byte(channel);
            return b ? std::optional<uint16_t>(*b) : std::nullopt;
        }
        return dma.read_word(channel);
    }
    uint16_t memory_unit(int channel, uint32_t address) {
        if (channel < 4) return memory[address];
        return uint16_t(memory[address] | memory[address + 1] << 8);
    }

    std::vector<uint8_t> memory;
    PortBus bus;
    Dma dma;
};

TEST_F(DmaTest, EachChannelReadsItsBlockAndCountsDown) {
    for (const ChannelPorts& c : CHANNELS) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel);
        bool word = c.channel >= 4;
        program(c, 0x1234, 9, 0x05, false);
        EXPECT_EQ(read_register(c, c.address), 0x1234);
        EXPECT_EQ(read_register(c, c.count), 9);
        EXPECT_EQ(bus.read(c.page), 0x05);
        // Channels 5-7 address words: page bit 0 is not an address bit.
        uint32_t start = word ? (0x04u << 16 | 0x1234u << 1) : (0x05u << 16 | 0x1234u);
        EXPECT_EQ(dma.next_address(c.channel), start);
        for (uint32_t i = 0; i < 10; ++i) {
            std::optional<uint16_t> v = transfer(c.channel);
            ASSERT_TRUE(v);
            EXPECT_EQ(*v, memory_unit(c.channel, start + i * (word ? 2 : 1)));
        }
        EXPECT_EQ(read_register(c, c.address), 0x123E);
        EXPECT_EQ(read_register(c, c.count), 0xFFFF);
        // Count + 1 transfers reach terminal count: without auto-initialise
        // the channel masks itself.
        EXPECT_FALSE(transfer(c.channel));
        EXPECT_TRUE(dma.controller(c.channel >> 2).masked(c.channel & 3));
        EXPECT_EQ(bus.read(c.status) & (1 << (c.channel & 3)), 1 << (c.channel & 3));
        EXPECT_EQ(bus.read(c.status) & 0x0F, 0);  // reading cleared it
    }
}

TEST_F(DmaTest, AutoInitialiseWrapsToTheBase) {
    for (const ChannelPorts& c : {CHANNELS[1], CHANNELS[4]}) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel);
        program(c, 0xFFFE, 3, 0x02, true);
        std::vector<uint16_t> seen;
        for (int i = 0; i < 8; ++i) seen.push_back(*transfer(c.channel));
        // The address wraps inside its 16 bits (the page stays), then the
        // fourth transfer reloads address and count.
        uint32_t step = c.channel < 4 ? 1 : 2;
        std::vector<uint16_t> expected;
        for (int i = 0; i < 8; ++i) {
            uint32_t a = uint16_t(0xFFFE + i % 4);
            expected.push_back(memory_unit(c.channel, 0x20000 + a * step));
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(read_register(c, c.address), 0xFFFE);
        EXPECT_EQ(read_register(c, c.count), 3);
        EXPECT_FALSE(dma.controller(c.channel >> 2).masked(c.channel & 3));
        EXPECT_NE(bus.read(c.status) & (1 << (c.channel & 3)), 0);
    }
}

TEST_F(DmaTest, MasksComeFromFourRegisters) {
    const ChannelPorts& c = CHANNELS[1];
    program(c, 0, 100, 0, true);
    ASSERT_TRUE(transfer(1));
    bus.write(0x0F, 0x02);  // all-mask register: channel 1 only
    EXPECT_FALSE(transfer(1));
    EXPECT_EQ(dma.controller(0).mask_bits(), 0x02);
    bus.write(0x0E, 0);  // clear all masks
    EXPECT_TRUE(transfer(1));
    bus.write(0x0A, 0x05);  // single mask: set channel 1
    EXPECT_FALSE(transfer(1));
    bus.write(0x0A, 0x01);
    EXPECT_TRUE(transfer(1));
    // Master clear masks everything and clears the flip-flop, but keeps the
    // channel's registers.
    bus.write(0x02, 0x12);  // a low byte: the flip-flop now points high
    bus.write(0x0D, 0);
    EXPECT_EQ(dma.controller(0).mask_bits(), 0x0F);
    EXPECT_FALSE(dma.controller(0).flip_flop());
    EXPECT_FALSE(transfer(1));
    EXPECT_EQ(read_register(c, c.address), 0x0012);
    EXPECT_EQ(dma.controller(0).channel(1).mode, 0x58 | 1);
    // Controller 2's registers sit at even ports; the odd one above aliases.
    bus.write(0xDF, 0x0D);  // all-mask through 0xDF = 0xDE
    EXPECT_EQ(dma.controller(1).mask_bits(), 0x0D);
}

TEST_F(DmaTest, OnlyMemoryReadsTransfer) {
    const ChannelPorts& c = CHANNELS[2];
    struct Mode {
        uint8_t mode;
        bool transfers;
    };
    const Mode modes[] = {
        {0x4A, true},   // single, read
        {0x0A, true},   // demand, read
        {0x46, false},  // write to memory
        {0x42, false},  // verify
        {0xC2, false},  // cascade
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(m.mode));
        program(c, 0x100, 10, 0, false);
        bus.write(0x0B, m.mode);
        EXPECT_EQ(bool(transfer(2)), m.transfers);
    }
    // Address decrement walks down.
    program(c, 0x100, 10, 0, false);
    bus.write(0x0B, 0x6A);
    EXPECT_EQ(*transfer(2), memory[0x100]);
    EXPECT_EQ(*transfer(2), memory[0xFF]);
    // A disabled controller transfers nothing.
    bus.write(0x08, 0x04);
    EXPECT_FALSE(transfer(2));
}

TEST_F(DmaTest, ControllerOneNeedsTheCascadeChannel) {
    program(CHANNELS[1], 0, 100, 0, true);
    ASSERT_TRUE(transfer(1));
    bus.write(0xD4, 0x04);  // mask channel 4
    EXPECT_FALSE(transfer(1));
    EXPECT_FALSE(dma.read_word(4));  // the cascade channel itself moves no data
    bus.write(0xD4, 0x00);
    EXPECT_TRUE(transfer(1));
}

TEST_F(DmaTest, TransfersPastTheEndOfMemoryReadTheOpenBus) {
    program(CHANNELS[4], 0xFFFF, 1, 0x1F, false);  // a word at 0x1FFFFE, far past 1 MiB
    EXPECT_EQ(*dma.read_word(5), 0xFFFF);
    program(CHANNELS[0], 0xFFFF, 1, 0x0F, false);
    EXPECT_EQ(*dma.read_byte(0), memory[0xFFFFF]);
    EXPECT_EQ(*dma.read_byte(0), memory[0xF0000]);  // the address wraps, the page stays
    program(CHANNELS[0], 0, 0, 0x10, false);
    EXPECT_EQ(*dma.read_byte(0), 0xFF);
}

TEST_F(DmaTest, LowByteOfFFIsReadAgainToCatchTheCarry) {
    // The driver's position read: low byte, high byte; a low byte of 0xFF
    // may have carried into the high byte in between, so both are read again.
    const ChannelPorts& c = CHANNELS[1];
    program(c, 0x00FF, 0xFFFF, 0x03, true);
    bus.write(0x0C, 0);
    uint8_t lo = bus.read(0x02);
    ASSERT_EQ(lo, 0xFF);
    transfer(1);  // the card takes a byte between the two reads
    uint8_t hi = bus.read(0x02);
    EXPECT_EQ(lo | hi << 8, 0x01FF);  // a torn value, 255 bytes ahead
    lo = bus.read(0x02);
    hi = bus.read(0x02);
    EXPECT_EQ(lo | hi << 8, 0x0100);
    EXPECT_EQ(dma.next_address(1), 0x30100u);
}

TEST_F(DmaTest, PageRegistersKeepEveryPortAndPowerOnClearsThem) {
    for (uint16_t port = Dma::PAGE_FIRST; port <= Dma::PAGE_LAST; ++port) bus.write(port, uint8_t(port));
    for (uint16_t port = Dma::PAGE_FIRST; port <= Dma::PAGE_LAST; ++port)
        EXPECT_EQ(bus.read(port), uint8_t(port));
    EXPECT_EQ(dma.page(2), 0x81);
    EXPECT_EQ(dma.page(7), 0x8A);
    EXPECT_EQ(bus.read(0x80), 0xFF);  // not a page register here
    dma.reset();
    EXPECT_EQ(bus.read(0x87), 0);
    EXPECT_EQ(dma.controller(0).mask_bits(), 0x0F);
}

}  // namespace

// The card takes whole runs of bytes or words at once: each run delivers
// what as many single transfers deliver, and leaves the controller where
// they leave it (address, count, mask, terminal-count status), through
// address wraps, terminal counts with and without auto-initialise, a
// decrementing address and memory's end.
TEST(DmaRuns, ARunDeliversWhatSingleTransfersDeliver) {
    struct Case {
        const char* name;
        int channel;
        uint16_t address, count;
        uint8_t page, mode_bits;  // 0x10 auto-initialise, 0x20 decrement
        std::vector<size_t> runs;
    };
    const Case cases[] = {
        {"bytes within one block", 1, 0x0100, 999, 0x03, 0x10, {10, 300, 1, 77}},
        {"bytes across auto-initialise", 1, 0x8000, 99, 0x03, 0x10, {250, 3, 130}},
        {"bytes to the terminal count and past it", 3, 0x4000, 20, 0x02, 0x00, {7, 30, 5}},
        {"bytes across the address wrap", 0, 0xFFF0, 40, 0x05, 0x10, {100}},
        {"bytes counted down", 2, 0x0010, 15, 0x01, 0x30, {5, 40}},
        {"bytes past memory's end", 1, 0xFFF0, 31, 0x0F, 0x10, {20, 20}},
        {"words across auto-initialise", 5, 0x2000, 511, 0x04, 0x10, {600, 1, 1000}},
        {"words to the terminal count", 6, 0x0000, 9, 0x06, 0x00, {4, 20}},
        {"words across the address wrap", 7, 0xFFFC, 11, 0x02, 0x10, {30}},
        {"words past memory's end", 5, 0xFFFA, 7, 0x0E, 0x10, {12}},
    };
    const ChannelPorts* ports[8] = {&CHANNELS[0], &CHANNELS[1], &CHANNELS[2], &CHANNELS[3],
                                    nullptr,      &CHANNELS[4], &CHANNELS[5], &CHANNELS[6]};
    // Memory ends 5 bytes short of 1 MiB, inside a word and a page.
    std::vector<uint8_t> memory((1u << 20) - 5);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 7 ^ (i >> 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChannelPorts& p = *ports[c.channel];
        PortBus bus_one, bus_run;
        Dma one(memory.data(), memory.size()), run(memory.data(), memory.size());
        one.attach(bus_one);
        run.attach(bus_run);
        for (auto [dma, bus] : {std::pair{&one, &bus_one}, std::pair{&run, &bus_run}}) {
            dma->reset();
            const uint8_t k = uint8_t(p.channel & 3);
            bus->write(p.single_mask, uint8_t(k | 4));
            bus->write(p.flip_flop, 0);
            bus->write(p.mode, uint8_t(0x48 | c.mode_bits | k));
            bus->write(p.address, uint8_t(c.address));
            bus->write(p.address, uint8_t(c.address >> 8));
            bus->write(p.count, uint8_t(c.count));
            bus->write(p.count, uint8_t(c.count >> 8));
            bus->write(p.page, c.page);
            bus->write(p.single_mask, k);
        }
        for (size_t n : c.runs) {
            std::vector<uint16_t> singles;
            for (size_t i = 0; i < n; ++i) {
                std::optional<uint16_t> v;
                if (c.channel < 4) {
                    std::optional<uint8_t> b = one.read_byte(c.channel);
                    if (b) v = *b;
                } else {
                    v = one.read_word(c.channel);
                }
                if (!v) break;
                singles.push_back(*v);
            }
            std::vector<uint16_t> runs(n, 0xABCD);
            size_t got;
            if (c.channel < 4) {
                std::vector<uint8_t> bytes(n);
                got = run.read_bytes(c.channel, bytes.data(), n);
                for (size_t i = 0; i < got; ++i) runs[i] = bytes[i];
            } else {
                got = run.read_words(c.channel, runs.data(), n);
            }
            runs.resize(got);
            EXPECT_EQ(runs, singles) << "a run of " << n;
            const Dma8237::Channel& a = one.controller(c.channel >> 2).channel(c.channel & 3);
            const Dma8237::Channel& b = run.controller(c.channel >> 2).channel(c.channel & 3);
            EXPECT_EQ(a.current_address, b.current_address);
            EXPECT_EQ(a.current_count, b.current_count);
            EXPECT_EQ(one.controller(c.channel >> 2).mask_bits(), run.controller(c.channel >> 2).mask_bits());
        }
        EXPECT_EQ(bus_one.read(p.status), bus_run.read(p.status));
    }
}
