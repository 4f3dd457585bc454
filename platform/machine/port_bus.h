// The I/O port bus: a table of read and write handlers per port.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// How the program's read of a port paces the stepped clock: a status port
// that a loop polls lets virtual time run on to the next device event; the
// keyboard data port costs a microsecond per read.
enum class PollKind : uint8_t { None, UntilEvent, Microsecond };

struct PortHandler {
    uint8_t (*read)(void* device, uint16_t port) = nullptr;
    void (*write)(void* device, uint16_t port, uint8_t value) = nullptr;
    void* device = nullptr;
    PollKind poll = PollKind::None;
};

class PortBus {
public:
    void attach(uint16_t first, uint16_t last, const PortHandler& handler);

    // Unattached ports read 0xFF (an open bus) and ignore writes.
    uint8_t read(uint16_t port) const;
    void write(uint16_t port, uint8_t value) const;
    PollKind poll_kind(uint16_t port) const { return handlers_[port].poll; }

private:
    std::array<PortHandler, 65536> handlers_{};
};

// Registers a member function pair of a device class as port handlers.
template <class Device, uint8_t (Device::*Read)(uint16_t), void (Device::*Write)(uint16_t, uint8_t)>
PortHandler port_handler(Device* device, PollKind poll = PollKind::None) {
    PortHandler h;
    h.read = [](void* d, uint16_t port) { return (static_cast<Device*>(d)->*Read)(port); };
    h.write = [](void* d, uint16_t port, uint8_t v) { (static_cast<Device*>(d)->*Write)(port, v); };
    h.device = device;
    h.poll = poll;
    return h;
}

}  // namespace platform
