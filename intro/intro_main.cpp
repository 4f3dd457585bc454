// Start-up, frame loop and exit (skeleton).
#include "intro/intro_main.h"

#include "platform/system.h"

namespace intro {

void intro_main() { platform::program_exit(0); }

}  // namespace intro
