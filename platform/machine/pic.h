// The two cascaded 8259 interrupt controllers (master at 0x20, slave at 0xA0).
#pragma once

#include <cstdint>

#include "platform/machine/clock.h"
#include "platform/machine/device.h"

namespace platform {

class Pic : public Device {
public:
    static constexpr uint16_t MASTER_COMMAND = 0x20;
    static constexpr uint16_t MASTER_DATA = 0x21;
    static constexpr uint16_t SLAVE_COMMAND = 0xA0;
    static constexpr uint16_t SLAVE_DATA = 0xA1;
    static constexpr uint8_t EOI_NONSPECIFIC = 0x20;
    static constexpr int CASCADE_IRQ = 2;

    void attach(PortBus& bus) override;
    void reset() override;
    // Requests come from the other devices; the controllers have no clock.
    uint64_t next_event() const override { return NEVER; }
    void advance(uint64_t) override {}

    // A device raises its line (edge triggered: a raise while the request is
    // still pending is one interrupt).
    void raise(int irq);

    // The IRQ the CPU would take now, or -1: requested, not masked, and no
    // line of equal or higher priority in service.
    int deliverable() const;
    // The CPU takes it: the request moves into service.
    void acknowledge(int irq);

    void set_masked(int irq, bool masked);
    bool masked(int irq) const;
    bool in_service(int irq) const;
    bool requested(int irq) const;

    uint8_t read_port(uint16_t port);
    void write_port(uint16_t port, uint8_t value);

private:
    struct Chip {
        uint8_t irr = 0;  // interrupt requests
        uint8_t isr = 0;  // in service
        uint8_t imr = 0;  // masks
        bool read_isr = false;
    };
    static void end_of_interrupt(Chip& chip);

    Chip master_, slave_;
};

}  // namespace platform
