// The keyboard service's power-on state, for boot.
#pragma once

namespace platform::keyboard_internal {

// Forgets an installed handler and clears the KeyTable.
void reset();

}  // namespace platform::keyboard_internal
