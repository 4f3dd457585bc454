// The 8253/8254 programmable interval timer, channel 0 (IRQ 0).
#pragma once

#include <cstdint>

#include "platform/machine/device.h"

namespace platform {

class Pic;

class Pit : public Device {
public:
    static constexpr uint16_t CHANNEL0_PORT = 0x40;
    static constexpr uint16_t CONTROL_PORT = 0x43;
    static constexpr int IRQ = 0;
    // Input clock 105/88 MHz = 1,193,181.8 Hz (a third of the NTSC colour burst).
    static constexpr uint64_t CLOCK_NUMERATOR = 105;      // clocks ...
    static constexpr uint64_t CLOCK_DENOMINATOR = 88000;  // ... per this many ns

    explicit Pit(Pic& pic) : pic_(&pic) {}

    void attach(PortBus& bus) override;
    void reset() override;
    uint64_t next_event() const override { return next_irq_ns_; }
    // Raises IRQ 0 for every period that has ended by `now`.
    void advance(uint64_t now) override;

    // Current divisor (65,536 for a programmed 0).
    uint32_t divisor() const { return divisor_; }
    uint64_t irqs_raised() const { return irqs_; }

    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);

private:
    uint64_t time_of_period(uint64_t k) const;

    Pic* pic_;
    uint32_t divisor_ = 65536;
    uint64_t reload_ns_ = 0;  // when counting with the current divisor began
    uint64_t periods_ = 0;    // periods completed since then
    uint64_t next_irq_ns_ = 0;
    uint64_t irqs_ = 0;
    uint64_t now_ = 0;
    // Write state of channel 0: low byte then high byte.
    uint8_t access_ = 3;
    bool low_written_ = false;
    uint8_t low_ = 0;
};

}  // namespace platform
