// The interrupt services' side of the machine: the processor that takes its
// interrupts, and the BIOS's handler table.
#pragma once

#include "platform/machine/cpu.h"

namespace platform::interrupts {

// The program's processor: the interrupt lock (cli/sti), the handler table
// and the per-thread state of handler nesting.
InterruptCpu& cpu();
// Back to the BIOS's handlers and vectors.
void reset_table();

}  // namespace platform::interrupts
