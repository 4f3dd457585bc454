// The programmable interval timer, channel 0.
//
// Channel 0 counts the 1.19 MHz input clock down from its divisor and pulses
// IRQ 0 once per pass; a divisor of 0 means 65,536 (18.2 Hz, the BIOS
// default). Writing a complete divisor restarts the count, as it does after
// a control word in modes 2 and 3.
#include "platform/machine/pit.h"

#include "platform/machine/pic.h"
#include "platform/machine/port_bus.h"

namespace platform {

void Pit::attach(PortBus& bus) {
    auto h = port_handler<Pit, &Pit::read_port, &Pit::write_port>(this);
    bus.attach(CHANNEL0_PORT, CONTROL_PORT, h);
}

void Pit::reset() {
    divisor_ = 65536;
    reload_ns_ = 0;
    now_ = 0;
    periods_ = 0;
    irqs_ = 0;
    access_ = 3;
    low_written_ = false;
    next_irq_ns_ = time_of_period(1);
}

uint64_t Pit::time_of_period(uint64_t k) const {
    // ns = clocks × 88000 / 105, rounded up so the pulse is never early.
    unsigned __int128 clocks = (unsigned __int128)k * divisor_;
    unsigned __int128 ns = (clocks * CLOCK_DENOMINATOR + CLOCK_NUMERATOR - 1) / CLOCK_NUMERATOR;
    return reload_ns_ + uint64_t(ns);
}

void Pit::advance(uint64_t now) {
    now_ = now;
    while (next_irq_ns_ <= now) {
        ++periods_;
        ++irqs_;
        pic_->raise(IRQ);
        next_irq_ns_ = time_of_period(periods_ + 1);
    }
}

uint8_t Pit::read_port(uint16_t) {
    return 0;  // counter read-back is not used by the program
}

void Pit::write_port(uint16_t port, uint8_t value) {
    if (port == CONTROL_PORT) {
        if ((value >> 6) == 0) {  // channel 0
            access_ = (value >> 4) & 3;
            low_written_ = false;
        }
        return;
    }
    if (port != CHANNEL0_PORT) return;  // channels 1 and 2 drive nothing here
    uint32_t count;
    if (access_ == 3) {
        if (!low_written_) {
            low_ = value;
            low_written_ = true;
            return;
        }
        low_written_ = false;
        count = low_ | (uint32_t(value) << 8);
    } else if (access_ == 1) {
        count = value;
    } else if (access_ == 2) {
        count = uint32_t(value) << 8;
    } else {
        return;
    }
    divisor_ = count == 0 ? 65536 : count;
    reload_ns_ = now_;
    periods_ = 0;
    next_irq_ns_ = time_of_period(1);
}

}  // namespace platform
