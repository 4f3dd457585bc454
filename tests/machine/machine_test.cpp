// The virtual PC on its own, without the services above it: its memory, its
// list of devices on one clock, and interrupt delivery through a processor
// that someone plugs in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/machine/machine.h"

namespace {

using namespace platform;

// A card with one port, one event of its own, and a record of its calls.
class ProbeCard : public Device {
public:
    static constexpr uint16_t PORT = 0x2A0;
    static constexpr uint8_t ANSWER = 0x5C;

    explicit ProbeCard(uint64_t event_ns) : event_ns_(event_ns) {}

    void attach(PortBus& bus) override {
        ++attached;
        bus.attach(PORT, PORT, port_handler<ProbeCard, &ProbeCard::read, &ProbeCard::write>(this));
    }
    void reset() override { ++resets; }
    uint64_t next_event() const override {
        return advanced.empty() || advanced.back() < event_ns_ ? event_ns_ : NEVER;
    }
    void advance(uint64_t now_ns) override { advanced.push_back(now_ns); }

    uint8_t read(uint16_t) { return ANSWER; }
    void write(uint16_t, uint8_t value) { written.push_back(value); }

    int attached = 0;
    int resets = 0;
    std::vector<uint64_t> advanced;
    std::vector<uint8_t> written;

private:
    uint64_t event_ns_;
};

TEST(Machine, AnAddedDeviceIsOnTheBusPoweredOnAndOnTheClock) {
    Machine m(Settings{});
    auto& card = m.add_device<ProbeCard>(3 * NS_PER_MS);
    EXPECT_EQ(card.attached, 1);
    EXPECT_EQ(card.resets, 1);
    EXPECT_EQ(m.read8(ProbeCard::PORT), ProbeCard::ANSWER);
    m.write8(ProbeCard::PORT, 0x11);
    EXPECT_EQ(card.written, std::vector<uint8_t>{0x11});

    // Its event bounds a step: the clock stops at 3 ms on its way to 10 ms,
    // and every step reaches the card.
    m.advance_to(10 * NS_PER_MS);
    EXPECT_EQ(m.now(), 10 * NS_PER_MS);
    ASSERT_FALSE(card.advanced.empty());
    EXPECT_NE(std::find(card.advanced.begin(), card.advanced.end(), 3 * NS_PER_MS), card.advanced.end());
    EXPECT_EQ(card.advanced.back(), 10 * NS_PER_MS);
    EXPECT_TRUE(std::is_sorted(card.advanced.begin(), card.advanced.end()));
}

TEST(Machine, PortsNoDeviceClaimsReadAsAnOpenBus) {
    Machine m(Settings{});
    for (uint16_t port : {uint16_t(0x220), uint16_t(0x226), uint16_t(0x240), uint16_t(0x388)}) {
        EXPECT_EQ(m.read8(port), 0xFF) << std::hex << port;
    }
}

// A processor that counts what it is given; it can refuse (cli).
class CountingCpu : public InterruptCpu {
public:
    bool in_handler() const override { return false; }
    bool try_begin_delivery() override { return accepting; }
    void end_delivery() override {}
    void run_handler(int irq) override {
        taken.push_back(irq);
        machine->pic.write_port(Pic::MASTER_COMMAND, Pic::EOI_NONSPECIFIC);
    }
    uint64_t handlers_run() const override { return taken.size(); }

    Machine* machine = nullptr;
    bool accepting = true;
    std::vector<int> taken;
};

TEST(Machine, InterruptsWaitAtTheControllerUntilAProcessorTakesThem) {
    Machine m(Settings{});
    // No processor: the timer's requests stay pending (one edge is one request).
    m.advance_to(NS_PER_SECOND);
    EXPECT_EQ(m.pit.irqs_raised(), 18u);  // 65,536 clocks: 18.2 Hz
    EXPECT_TRUE(m.pic.requested(Pit::IRQ));

    CountingCpu cpu;
    cpu.machine = &m;
    cpu.accepting = false;
    m.set_cpu(&cpu);
    m.service_interrupts();
    EXPECT_TRUE(cpu.taken.empty());
    EXPECT_TRUE(m.pic.requested(Pit::IRQ));

    cpu.accepting = true;
    m.service_interrupts();
    EXPECT_EQ(cpu.taken, std::vector<int>{Pit::IRQ});
    // From now on each pulse is taken as the clock passes it.
    m.advance_to(2 * NS_PER_SECOND);
    EXPECT_EQ(cpu.taken.size(), 1u + (m.pit.irqs_raised() - 18u));
}

TEST(Machine, MemoryIsOneMebibyteOnA64KiBBoundary) {
    Machine m(Settings{});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.ram.data()) % 65536, 0u);
    struct Case {
        uint32_t linear, size;
        bool inside;
    };
    for (const Case& c : {Case{0, Ram::SIZE, true}, Case{0xFFFFF, 1, true}, Case{0xFFFFF, 2, false},
                          Case{Ram::SIZE, 0, true}, Case{Ram::SIZE, 1, false}, Case{0x10FFEF, 1, false},
                          Case{0, Ram::SIZE + 1, false}, Case{0xFFFFFFFFu, 2, false}}) {
        EXPECT_EQ(m.ram.at(c.linear, c.size) != nullptr, c.inside) << c.linear << "+" << c.size;
    }
    uint32_t linear = 0;
    EXPECT_TRUE(m.ram.physical(m.ram.data() + 0xA0000, linear));
    EXPECT_EQ(linear, 0xA0000u);
    EXPECT_FALSE(m.ram.physical(m.ram.data() + Ram::SIZE, linear));
    // Power-on leaves the text screen blank in the machine's own memory.
    const uint8_t* text = m.ram.at(Vga::TEXT_MEMORY, 2);
    EXPECT_EQ(text[0], ' ');
    EXPECT_EQ(text[1], 0x07);
}

}  // namespace
