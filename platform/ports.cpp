// Port access from the program: forwarded to the machine's bus.
#include "platform/ports.h"

#include "platform/boot.h"

namespace platform {

uint8_t inb(uint16_t port) { return machine().read8(port); }
void outb(uint16_t port, uint8_t value) { machine().write8(port, value); }
uint16_t inw(uint16_t port) { return machine().read16(port); }
void outw(uint16_t port, uint16_t value) { machine().write16(port, value); }

}  // namespace platform
