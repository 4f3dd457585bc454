// The rest of the extender's services: physical memory mapping, the DOS
// environment and command tail, waiting for an interrupt, program exit.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Makes physical memory addressable (the linear frame buffer); null when
// nothing exists there.
uint8_t* map_physical(uint32_t physical, uint32_t size);

// The DOS environment block: "NAME=value" strings, each ending in a zero
// byte, the block ending in an empty string.
std::span<const uint8_t> environment_block();

// The command tail of the program segment prefix: a length byte, that many
// characters, then a carriage return.
std::span<const uint8_t> command_tail();

// Tells the virtual monitor that display memory holds a finished frame (the
// end of a conversion into it). The monitor shows it, capture records it.
void present_display();

// The extender's own real-mode transfer buffer: TRANSFER_BYTES of
// conventional memory outside the pools, for passing short texts and
// records to real-mode calls.
constexpr uint32_t TRANSFER_BYTES = 2048;
struct TransferBuffer {
    uint8_t* address;
    uint32_t linear;
};
TransferBuffer transfer_buffer();

// Halts until the next interrupt has been served (or virtual time has moved
// on). Every busy-wait of the program that polls no device calls it.
void wait_for_interrupt();

// Restores the interrupt masks and vectors changed since start and returns
// to DOS with `code`.
[[noreturn]] void program_exit(int code);

}  // namespace platform
