// The embedded data: byte arrays built from data/ and linked into the program.
#pragma once

#include <cstdint>
#include <span>

namespace data {

// Code page 437 text ending in "$", printed through DOS before and after graphics.
extern const std::span<const uint8_t> STARTUP_BANNER;
extern const std::span<const uint8_t> CLOSING_SCREEN;

}  // namespace data
