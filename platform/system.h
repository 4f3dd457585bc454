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

// Halts until the next interrupt has been served (or virtual time has moved
// on). Every busy-wait of the program that polls no device calls it.
void wait_for_interrupt();

// Restores the interrupt masks and vectors changed since start and returns
// to DOS with `code`.
[[noreturn]] void program_exit(int code);

}  // namespace platform
