// The 8 × 8 character set of the virtual VGA (stand-in until the drawn set lands).
#include "platform/machine/display_render.h"

namespace platform {

const uint8_t* font8x8(uint8_t ch) {
    static const uint8_t blank[8] = {};
    static const uint8_t box[8] = {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};
    return ch == ' ' || ch == 0 ? blank : box;
}

}  // namespace platform
