// Physical memory mapping, the environment and command tail, waiting for an
// interrupt, and program exit.
#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

#include "platform/boot.h"
#include "platform/interrupts_internal.h"
#include "platform/memory.h"
#include "platform/memory_internal.h"

namespace platform {

namespace {
ExitHandler exit_handler = nullptr;
}  // namespace

void set_exit_handler(ExitHandler handler) { exit_handler = handler; }

uint8_t* map_physical(uint32_t physical, uint32_t size) {
    if (physical >= VbeAdapter::LFB_PHYSICAL) {
        uint64_t off = uint64_t(physical) - VbeAdapter::LFB_PHYSICAL;
        if (off + size > VbeAdapter::MEMORY_BYTES) return nullptr;
        return machine().vbe.memory() + off;
    }
    return conventional(physical, size);
}

std::span<const uint8_t> environment_block() {
    const uint8_t* env = conventional(memory_map::ENVIRONMENT, memory_map::ENVIRONMENT_BYTES);
    uint32_t n = 0;
    // Up to and including the empty string that ends the block.
    while (n + 1 < memory_map::ENVIRONMENT_BYTES && !(env[n] == 0 && (n == 0 || env[n - 1] == 0))) ++n;
    return {env, n + 1};
}

std::span<const uint8_t> command_tail() {
    const uint8_t* tail = conventional(memory_map::COMMAND_TAIL, 128);
    return {tail, size_t(tail[0]) + 2};
}

void present_display() { machine().publish_display(true); }

TransferBuffer transfer_buffer() {
    return {conventional(memory_map::TRANSFER, TRANSFER_BYTES), memory_map::TRANSFER};
}

void wait_for_interrupt() { machine().wait_for_interrupt(); }

void program_exit(int code) {
    // Back to the vectors and masks the program found at start.
    interrupts::reset_table();
    {
        std::lock_guard lock(machine().device_mutex);
        machine().pic.reset();
    }
    if (exit_handler) exit_handler(code);
    std::fflush(stdout);
    std::exit(code);
}

}  // namespace platform
