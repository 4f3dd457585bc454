// Power-on of the virtual PC, and the host's hold on the services.
#pragma once

#include "platform/machine/machine.h"

namespace platform {

// (Re)builds the virtual PC from `settings` and the platform services' state
// over it: the pools in its memory, the BIOS's interrupt vectors and
// handlers, the DOS environment and command tail, the video ROM.
void boot(const Settings& settings);

// The machine booted last.
Machine& machine();

// Called by program_exit after the interrupt state is restored; it must not
// return (the host closes its window and audio and ends the process).
using ExitHandler = void (*)(int code);
void set_exit_handler(ExitHandler handler);

}  // namespace platform
