// What every device model of the virtual PC offers the machine: its ports,
// its power-on state, and its place on the one clock.
#pragma once

#include <cstdint>

namespace platform {

class PortBus;

// A device is told the time; it never reads a clock of its own. Between two
// advance() calls nothing about it changes except through its ports.
class Device {
public:
    virtual ~Device() = default;

    // Registers the device's port handlers.
    virtual void attach(PortBus& bus) = 0;
    // Power-on state.
    virtual void reset() = 0;
    // The virtual time (ns) of the device's next event of its own (an
    // interrupt it will raise, the end of a block); UINT64_MAX when none.
    virtual uint64_t next_event() const = 0;
    // Brings the device to virtual time `now_ns`: it raises the interrupts
    // and puts out the sound that fall into the span since its last advance.
    virtual void advance(uint64_t now_ns) = 0;
};

}  // namespace platform
