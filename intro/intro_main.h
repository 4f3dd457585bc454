// The whole program seen from above: start-up, frame loop, exit.
#pragma once

namespace intro {

// Entered once in the text mode DOS started the program in; never returns.
[[noreturn]] void intro_main();

}  // namespace intro
