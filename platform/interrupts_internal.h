// What the machine needs of the interrupt services: the interrupt lock, the
// handler table and the per-thread state of cli/sti and handler nesting.
#pragma once

#include <cstdint>
#include <mutex>

namespace platform::interrupts {

std::mutex& lock();
// This thread is running a handler (handlers never nest).
bool in_handler();
// This thread has done cli without sti.
bool program_holds_lock();
// Runs the handler of `irq`; the caller holds the interrupt lock.
void run_handler(int irq);
// Handlers run so far (for waiting on "the next interrupt").
uint64_t dispatch_count();
// Back to the BIOS's handlers and vectors.
void reset_table();

}  // namespace platform::interrupts
