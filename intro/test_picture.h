// A moving test picture for the frame loop before the 3D world exists.
#pragma once

#include <cstdint>

namespace intro {

// Draws picture number `n` into rows 20..219 of the frame buffer.
void draw_test_picture(uint8_t* frame, uint32_t n);

}  // namespace intro
