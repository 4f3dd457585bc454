// The I/O port bus.
#include "platform/machine/port_bus.h"

namespace platform {

void PortBus::attach(uint16_t first, uint16_t last, const PortHandler& handler) {
    // The counter is wider than a port number, so a range ending at 0xFFFF still terminates; a
    // port attached twice keeps the later handler.
    for (uint32_t p = first; p <= last; ++p) handlers_[p] = handler;
}

uint8_t PortBus::read(uint16_t port) const {
    const PortHandler& h = handlers_[port];
    // A port with no read handler gives all ones, like an undriven bus.
    return h.read ? h.read(h.device, port) : 0xFF;
}

void PortBus::write(uint16_t port, uint8_t value) const {
    const PortHandler& h = handlers_[port];
    // Without a write handler the byte is dropped.
    if (h.write) h.write(h.device, port, value);
}

}  // namespace platform
