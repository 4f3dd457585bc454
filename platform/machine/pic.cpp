// The two cascaded 8259 interrupt controllers.
//
// Fully nested mode as a PC BIOS programs it: priority 0 (highest) to 7 on
// the master, with the slave's eight lines taking the place of master line 2.
// Only what the program uses is modelled: masks (OCW1), non-specific EOI and
// the IRR/ISR read selection (OCW2/OCW3); initialisation words are accepted
// and ignored.
#include "platform/machine/pic.h"

#include "platform/machine/port_bus.h"

namespace platform {

void Pic::attach(PortBus& bus) {
    auto h = port_handler<Pic, &Pic::read_port, &Pic::write_port>(this);
    bus.attach(MASTER_COMMAND, MASTER_DATA, h);
    bus.attach(SLAVE_COMMAND, SLAVE_DATA, h);
}

void Pic::reset() {
    master_ = Chip{};
    slave_ = Chip{};
    // The BIOS leaves everything unmasked except the lines no device uses;
    // the program's drivers unmask what they need.
    master_.imr = 0xB8;  // 3, 4, 5, 7 masked; 0, 1, 2 (cascade) and 6 open
    slave_.imr = 0xFF;
}

void Pic::raise(int irq) {
    if (irq < 8) {
        master_.irr |= uint8_t(1u << irq);
    } else {
        slave_.irr |= uint8_t(1u << (irq - 8));
    }
}

bool Pic::masked(int irq) const {
    if (irq < 8) return master_.imr & (1u << irq);
    return (slave_.imr & (1u << (irq - 8))) || (master_.imr & (1u << CASCADE_IRQ));
}

bool Pic::in_service(int irq) const {
    return irq < 8 ? master_.isr & (1u << irq) : slave_.isr & (1u << (irq - 8));
}

bool Pic::requested(int irq) const {
    return irq < 8 ? master_.irr & (1u << irq) : slave_.irr & (1u << (irq - 8));
}

int Pic::deliverable() const {
    // A line in service blocks itself and every line of lower priority.
    for (int m = 0; m < 8; ++m) {
        if (master_.isr & (1u << m)) return -1;
        if (m != CASCADE_IRQ) {
            if (requested(m) && !masked(m)) return m;
            continue;
        }
        for (int s = 8; s < 16; ++s) {
            if (in_service(s)) return -1;
            if (requested(s) && !masked(s)) return s;
        }
    }
    return -1;
}

void Pic::acknowledge(int irq) {
    if (irq < 8) {
        master_.irr &= uint8_t(~(1u << irq));
        master_.isr |= uint8_t(1u << irq);
    } else {
        slave_.irr &= uint8_t(~(1u << (irq - 8)));
        slave_.isr |= uint8_t(1u << (irq - 8));
        master_.isr |= uint8_t(1u << CASCADE_IRQ);
    }
}

void Pic::set_masked(int irq, bool m) {
    Chip& c = irq < 8 ? master_ : slave_;
    uint8_t bit = uint8_t(1u << (irq & 7));
    c.imr = m ? uint8_t(c.imr | bit) : uint8_t(c.imr & ~bit);
}

void Pic::end_of_interrupt(Chip& chip) {
    // Non-specific EOI clears the highest-priority bit in service (bit 0 first).
    for (int b = 0; b < 8; ++b) {
        if (chip.isr & (1u << b)) {
            chip.isr &= uint8_t(~(1u << b));
            return;
        }
    }
}

uint8_t Pic::read_port(uint16_t port) {
    Chip& c = port < SLAVE_COMMAND ? master_ : slave_;
    if (port == MASTER_DATA || port == SLAVE_DATA) return c.imr;
    return c.read_isr ? c.isr : c.irr;
}

void Pic::write_port(uint16_t port, uint8_t value) {
    Chip& c = port < SLAVE_COMMAND ? master_ : slave_;
    if (port == MASTER_DATA || port == SLAVE_DATA) {
        c.imr = value;
        return;
    }
    if (value & 0x10) return;      // ICW1: initialisation sequence, not modelled
    if ((value & 0x18) == 0x08) {  // OCW3
        if (value & 0x02) c.read_isr = value & 0x01;
        return;
    }
    if (value == EOI_NONSPECIFIC) end_of_interrupt(c);  // OCW2
}

}  // namespace platform
