// The processor's side of a hardware interrupt, as the machine sees it.
#pragma once

#include <cstdint>

namespace platform {

// Whoever models the program's processor (its interrupt flag, its handler
// table, which thread runs a handler) plugs this into the machine. The
// machine takes every interrupt through it and runs no code of the program
// any other way; without one, requests stay pending at the controllers.
class InterruptCpu {
public:
    virtual ~InterruptCpu() = default;

    // The calling thread runs an interrupt handler now.
    virtual bool in_handler() const = 0;
    // Takes the interrupt lock for a delivery without waiting; false when the
    // calling thread cannot be interrupted now (it runs a handler or has
    // interrupts off) or the program holds the lock (cli).
    virtual bool try_begin_delivery() = 0;
    virtual void end_delivery() = 0;
    // Runs the handler of `irq`, between begin and end of a delivery.
    virtual void run_handler(int irq) = 0;
    // Handlers run so far (to wait for "the next interrupt").
    virtual uint64_t handlers_run() const = 0;
};

}  // namespace platform
