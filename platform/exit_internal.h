// How the host takes over when the program ends.
#pragma once

namespace platform {

// Called by program_exit after the interrupt state is restored; it must not
// return (the host closes its window and audio and ends the process).
using ExitHandler = void (*)(int code);
void set_exit_handler(ExitHandler handler);

}  // namespace platform
